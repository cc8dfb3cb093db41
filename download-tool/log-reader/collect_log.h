#pragma once
// Log collection: reads the machine's logs of the given kinds through the log reader and
// writes them, unchanged, into the output file. Main thread; the reader's data pass runs on its
// worker meanwhile, and the progress hook (g_pfnProgress) is fed every 300 ms.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download-tool/log-reader/log_reader.h"

namespace vosik {

// True when the whole collection was read and written; otherwise false with g_ErrorCode:
// 0xF21 port not opened, 0xF23 refused, 0xF24 busy, 0xF22 no reply, 0xF0D a bad or empty kind
// or a mismatching reply, 0xF34 any other failure (more bytes than announced among them), 0xF18
// the output file not written (also when something else than a regular file with no other
// name stands at its name: a link, a hard link's second name, a FIFO, a device). No file is
// written unless the whole collection succeeded; a file written earlier under that name stays
// as it was. The file holds the total the machine announced: when its kinds brought fewer
// bytes, zeros follow what came, and once the file is written "Vosik.Log" gets a "[LogRead]" line
// naming the shortfall (none when the file is refused or cannot be written: 0xF18).
// output_path is a file-system name, as MakeDatedLogName gives it.
bool CollectLog(const std::string& port_name, int baud_rate, const std::vector<uint8_t>& kinds,
                const std::string& output_path);

// How the reader's port is made: the serial port named, connected at the rate with 7 data bits
// and even parity; null when it cannot be. Tests put a machine of their own in its place.
using LogPortFactory = std::function<std::unique_ptr<logread::LogPort>(const std::string& port_name, int baud_rate)>;
void SetLogPortFactory(LogPortFactory factory);  // empty: the serial port again

}  // namespace vosik
