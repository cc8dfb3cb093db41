#pragma once
// Byte streams to the machine: a serial port (raw termios, 7E1) or any other stream that the
// link reads one byte at a time (the simulator pipe, test doubles).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class RegistrySnapshot;

// What the link needs of any byte stream. One reader and one writer at a time; the caller
// serialises (the link's line lock).
class ByteStream {
 public:
  enum class ReadResult { kByte, kTimeout, kError };
  virtual ~ByteStream() = default;
  // Writes all n bytes, retrying partial writes. False with an errno value in *error on failure.
  // Never raises SIGPIPE.
  virtual bool Write(const uint8_t* data, size_t n, int* error) = 0;
  // Waits up to timeout_ms for one byte. kTimeout when none came in time; kError (with *error)
  // when the stream failed or the peer hung up.
  virtual ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) = 0;
  // Number of bytes that can be read without waiting; -1 with *error on failure.
  virtual int Available(int* error) = 0;
};

// Mark and space send a parity bit that is always 1 or always 0.
enum class Parity { kNone, kOdd, kEven, kMark, kSpace };

// Line settings of a serial port. Only 2400 to 115200 bit/s are offered.
struct LineSettings {
  uint32_t baud_rate = 9600;
  int data_bits = 7;
  Parity parity = Parity::kEven;
  int stop_bits = 1;
  // The modem lines DTR and RTS: raised (true) or held low.
  bool dtr = true;
  bool rts = true;
  bool operator==(const LineSettings&) const = default;
};

// Serial line error counts since the previous TakeLineErrors, as a bit mask in the original
// platform's layout.
inline constexpr uint32_t kLineErrorOverrun = 0x0002;  // receive buffer overrun
inline constexpr uint32_t kLineErrorParity = 0x0004;
inline constexpr uint32_t kLineErrorFrame = 0x0008;
inline constexpr uint32_t kLineErrorBreak = 0x0010;

// An open serial device. Raw mode: no echo, no line editing, no character translation, no flow
// control, receiver on, modem control lines ignored.
class SerialDevice : public ByteStream {
 public:
  // Applies the settings, the modem lines included. A pseudo-terminal refuses CS7, PARENB and
  // the modem-line calls; that is tolerated on a pty and the requested settings are still
  // recorded.
  virtual bool Configure(const LineSettings& settings, int* error) = 0;
  // Waits until every byte written has left the port; nothing is discarded. A stream without a
  // transmit queue of its own has nothing to wait for.
  virtual bool Drain(int* /*error*/) { return true; }
  // Discards both queues.
  virtual bool Purge(int* error) = 0;
  // The line errors seen since the last call (0 when the driver cannot count them).
  virtual bool TakeLineErrors(uint32_t* mask, int* error) = 0;
  // The settings last asked of Configure (the shadow record that tests read on a pty).
  virtual LineSettings Requested() const = 0;
  virtual bool IsPseudoTerminal() const = 0;
};

// Opens an existing device for exclusive use (a second open, by this or any process that honours
// the lock, fails with EBUSY). Never creates a file. Returns null with an errno value in *error.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& path, int* error);

// Maps a port name to a device path: a name holding "/" is a path and used as it is; "COMn"
// (also written "\\.\COMn", any letter case) is the device that the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM maps it to (value name: device path, data:
// "COMn"), else /dev/ttyS(n-1). Returns "" for any other name. The first form reads the
// default registry; the second asks a snapshot the caller has read already.
std::string ResolvePortPath(std::string_view port_name);
std::string ResolvePortPath(std::string_view port_name, const RegistrySnapshot& registry);

}  // namespace platform
