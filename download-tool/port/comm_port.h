#pragma once
// The transfer port: the serial port that carries the unit commands, the version read and the
// firmware update. It reads with a time-out and can be set to another rate and framing while
// open. One program-wide instance, g_CommPort, used by one thread at a time (the tool never runs
// two exchanges at once). Every wait runs on the tool's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/serial/serial.h"

namespace vosik {

// Setting codes of the line: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one,
// 1 one and a half (no Linux port offers it: refused), 2 two; DTR and RTS control 0 off, 1 on,
// 2 handshake (RTS also 3 toggle; both taken as on).
inline constexpr int kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3,
                     kParitySpace = 4;
inline constexpr int kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2;
inline constexpr int kLineOff = 0, kLineOn = 1;

// The one rule for port names in every function of the tool: "COM" and one to three digits
// (any letter case), or the path of a device (a name holding "/"), as the main dialog lists
// them. A COM name leads to its device through the registry's serial-port map.
bool IsToolPortName(std::string_view name);

class CCommPort {
 public:
  using DeviceOpener =
      std::function<std::unique_ptr<platform::SerialDevice>(const std::string& path, int* error)>;

  CCommPort();
  ~CCommPort();
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  // Opens the port (a name by IsToolPortName) for exclusive use and sets the four line
  // settings, then DTR and RTS, then the read time-out of 100 ms. False (port closed) when any
  // step fails.
  bool Open(const std::string& name, int baud_rate, int parity, int byte_size, int stop_bits,
            int dtr_control, int rts_control);
  void Close();
  bool IsOpen() const { return device_ != nullptr; }

  // Writes all bytes; false when that failed or the port is closed.
  bool Write(const uint8_t* bytes, int count);
  // Reads up to count bytes within timeout_ms; returns how many came (0 on any failure).
  int Read(uint8_t* buffer, int count, int timeout_ms);
  bool WriteByte(uint8_t byte);
  // The byte (0..255), or -1 when none came in time.
  int ReadByte(int timeout_ms);
  // Waits until the bytes written have left the port.
  bool Flush();

  // Each changes one setting of the open port; false when the port is closed, the value is not
  // one the port can take, or the port refused it.
  bool SetBaudRate(int rate);
  bool SetParity(int code);
  bool SetByteSize(int bits);
  bool SetStopBits(int code);
  bool SetDtrControl(int code);
  bool SetRtsControl(int code);
  // The four line settings, then Flush, 15 ms and DrainInput (at most 1 s). False when closed or
  // refused.
  bool Reconfigure(int baud_rate, int parity, int byte_size, int stop_bits);

  // The line settings last asked of the port (a pty cannot show its framing; a simulator reads
  // it here). Any thread.
  platform::LineSettings Requested() const;
  // The read time-out that Read and ReadByte use when given none (100 ms after Open).
  int ReadTimeout() const { return read_timeout_ms_; }

  // Replaces how devices are opened (tests use an in-process unit); null puts the real one back.
  void SetDeviceOpener(DeviceOpener opener);

 private:
  bool Apply(const platform::LineSettings& settings);

  DeviceOpener opener_;
  std::unique_ptr<platform::SerialDevice> device_;
  platform::LineSettings settings_;
  mutable std::mutex settings_mu_;  // only for readers on other threads
  int read_timeout_ms_ = 0;
};

extern CCommPort g_CommPort;

// Reads and drops bytes from g_CommPort until 15 ms pass without one, or 1000 ms have passed
// in all, whatever keeps arriving.
void DrainInput();

}  // namespace vosik
