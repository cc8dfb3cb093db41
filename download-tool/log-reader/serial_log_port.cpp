/*
 * Puts the log reader's port calls onto one CComSerial connection. OpenSerialLogPort hands out a
 * port only after its configuration and first connect succeeded; from then on the reader changes
 * speed through Reconnect.
 */
#include "download-tool/log-reader/serial_log_port.h"

#include "download-tool/port/com_serial.h"

namespace vosik {
namespace {

constexpr int kEvenParity = 2;
constexpr int kOneStopBit = 0;

class SerialLogPort final : public logread::LogPort {
 public:
  bool Open(const std::string& port_name, int baud_rate) {
    return serial_.SetConfig(port_name, baud_rate) && serial_.Connect();
  }
  bool Reconnect(int baud_rate, int data_bits) override {
    // The connection is closed before its settings change. The chain stops at the first setter
    // that fails, so Connect runs only once all four were accepted.
    serial_.DisConnect();
    return serial_.SetBaudRate(baud_rate) && serial_.SetByteSize(data_bits) && serial_.SetParity(kEvenParity) &&
           serial_.SetStopBits(kOneStopBit) && serial_.Connect();
  }
  void Disconnect() override { serial_.DisConnect(); }
  int Send(const uint8_t* bytes, int count) override { return serial_.Send(bytes, count); }
  int Receive(uint8_t* buffer, int count) override { return serial_.Receive(buffer, count); }

 private:
  CComSerial serial_;
};

}  // namespace

std::unique_ptr<logread::LogPort> OpenSerialLogPort(const std::string& port_name, int baud_rate) {
  auto port = std::make_unique<SerialLogPort>();
  if (!port->Open(port_name, baud_rate)) return nullptr;
  return port;
}

}  // namespace vosik
