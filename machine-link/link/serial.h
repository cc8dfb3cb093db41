#pragma once
// The byte-level link to the machine: a serial port at 7E1, or the command simulator's pipe when
// the port is named "PIPE". It moves bytes, writes and reads whole frames (STX, text, ETX, check
// byte; the reading is ReplyFrameReader's) and keeps the error word; what the bytes mean is the
// unit frame's business. Each platform call it makes is reported to an observer, by default its
// own serial call log. Not thread-safe: callers hold the line lock (except while the service
// opens, closes or renegotiates the rate).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine-link/link/reply_frame.h"
#include "machine-link/link/serial_call_log.h"
#include "platform/clock/clock.h"
#include "platform/serial/serial.h"

// Error words. Every link error carries the link-error bit with one cause bit; a failed open
// and the platform's own codes stand apart.
inline constexpr uint32_t kLinkErrorBit = 0x10000000;
inline constexpr uint32_t kSerialErrorOpen = 0x10;
inline constexpr uint32_t kSerialErrorChar = kLinkErrorBit | 0x4;       // 0xFE read
inline constexpr uint32_t kSerialErrorLine = kLinkErrorBit | 0x10;      // line errors
inline constexpr uint32_t kSerialErrorTimeout = kLinkErrorBit | 0x1000;  // no byte in time
inline constexpr uint32_t kSerialErrorFraming = kLinkErrorBit | 0x4000;  // OR-ed into the word
inline constexpr uint32_t kSerialErrorCheck = kLinkErrorBit | 0x800;
inline constexpr uint32_t kSerialErrorLength = kLinkErrorBit | 0x10000;

inline constexpr char kSimulatorPipeName[] = "\\\\.\\pipe\\CmdSimulator";

class Serial {
 public:
  using DeviceOpener =
      std::function<std::unique_ptr<platform::SerialDevice>(const std::string& path, int* error)>;
  using PipeConnector = std::function<std::unique_ptr<platform::ByteStream>(int* error)>;

  explicit Serial(platform::Clock& clock = platform::SystemClock());
  ~Serial();
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  // Opens the link for the current port name and baud rate. "PIPE" only selects the pipe; it is
  // connected by the first write.
  bool Open();
  void Close();
  bool Purge();
  bool ClearError();
  bool SetTimeOut(uint32_t ms);
  // One byte 0..255, or -1 with the error word set.
  int ReadByte();
  int ReadByteSilent();
  // Reads STX, text, ETX and check byte. On success `buffer` holds the text (two length
  // characters and the data) followed by a terminating zero, so it must have room for
  // kMaxFrameText + 1 bytes. max_length 0 means the buffer's capacity.
  bool ReadFrame(uint8_t* buffer, size_t max_length, uint8_t mask);
  // Sends STX, data, ETX and the check byte; refuses 257 bytes or more.
  bool WriteFrame(const uint8_t* data, size_t length);
  // Sends up to 256 bytes as they are.
  bool WriteRaw(const uint8_t* data, size_t length);
  bool WriteByte(uint8_t byte);

  uint32_t ErrorWord() const { return error_; }
  bool IsOpen() const { return device_ != nullptr || (!real_port_ && opened_pipe_mode_); }
  bool IsRealPort() const { return real_port_; }
  // The port as the registry names it ("COM3", a device path, or "PIPE") and the device it
  // stands for, which Open opens (no device: the open fails). SetPortName looks the device up
  // itself (platform::ResolvePortPath, which reads the registry's serial-port map).
  void SetPort(const std::string& name, const std::string& device_path);
  void SetPortName(const std::string& name);
  // The port name as the call log shows it: "\\.\" in front of COM10 and above.
  std::string PortName() const;
  void SetBaudRate(uint32_t rate) { baud_rate_ = rate; }
  uint32_t BaudRate() const { return baud_rate_; }
  uint32_t ReadTimeOut() const { return read_timeout_; }
  // The last frame written or read, STX to check byte.
  const uint8_t* FrameCopy() const { return frame_copy_.data(); }
  size_t FrameCopyLength() const { return frame_copy_.size(); }

  // The serial call log: an empty path switches it off. size_kb and history are 1..32767.
  void SetCallLog(const std::string& path, int32_t size_kb, int32_t history);
  const std::string& CallLogPath() const { return call_log_.Path(); }
  // Who is told of each platform call (the call log unless set); nullptr: nobody.
  void SetCallObserver(SerialCallObserver* observer) { observer_ = observer; }

  // Seams for tests and the simulator: how a device path is opened and the pipe is connected.
  void SetDeviceOpener(DeviceOpener opener) { open_device_ = std::move(opener); }
  void SetPipeConnector(PipeConnector connector) { connect_pipe_ = std::move(connector); }

 private:
  struct CallStart {
    platform::LocalTime time;
    uint32_t tick;
  };
  CallStart BeginCall();
  platform::ByteStream* Stream() const;
  bool OpenPort();
  bool ConfigurePort();
  bool OpenPipe();
  bool WriteBytes(const uint8_t* bytes, size_t n);
  int ReadOne(bool log);
  platform::ByteStream::ReadResult ReadPipeByte(uint8_t* byte, int* error);
  // What one read gave: the byte, or -1 with the error word (a time-out, the error character,
  // or a failed read, which also clears the port's error state).
  int Judge(platform::ByteStream::ReadResult got, uint8_t byte, int error, bool log,
            const CallStart& start);
  // The error word of a refused reply frame: the framing word is added to what the failed read
  // left; the check and length words replace it; a failed read's own word stays.
  void TakeFrameFault(ReplyFrameReader::Fault fault);
  void Report(const char* label, const CallStart& start, uint32_t result, std::string text);
  void ReportData(const char* label, const CallStart& start, uint32_t result,
                  const uint8_t* bytes, size_t n);

  platform::Clock& clock_;
  uint32_t error_ = 0;
  std::unique_ptr<platform::SerialDevice> device_;
  std::unique_ptr<platform::ByteStream> pipe_;
  std::string port_name_;
  std::string device_path_;
  uint32_t baud_rate_ = 9600;
  uint32_t read_timeout_ = 0;
  std::vector<uint8_t> frame_copy_;
  SerialCallLog call_log_;
  SerialCallObserver* observer_ = &call_log_;
  bool real_port_ = true;
  bool opened_pipe_mode_ = false;
  int last_error_ = 0;
  DeviceOpener open_device_;
  PipeConnector connect_pipe_;
};
