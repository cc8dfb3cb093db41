#pragma once
// The log reader's port on the serial library (CComSerial): the configured rate with 7 data bits
// outside the machine's reading mode, 115200 bit/s with 8 data bits inside it, even parity and
// one stop bit both ways.

#include <memory>
#include <string>

#include "download-tool/log-reader/log_reader.h"

namespace vosik {

// The port named as every function of the tool names it ("COMn" or a device path), connected at
// the rate with 7 data bits and even parity; null when it cannot be named or connected.
std::unique_ptr<logread::LogPort> OpenSerialLogPort(const std::string& port_name, int baud_rate);

}  // namespace vosik
