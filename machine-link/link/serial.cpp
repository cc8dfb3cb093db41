#include "machine-link/link/serial.h"

#include <cerrno>
#include <cstring>

#include "platform/files/files.h"
#include "platform/pipe/pipe.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

namespace {

constexpr char kCreateFileFlags[] =
    "GENERIC_READ | GENERIC_WRITE ,0,NULL,OPEN_EXISTING,FILE_ATTRIBUTE_NORMAL,NULL";
constexpr char kPurgeFlags[] = "PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR";
constexpr int kPipePolls = 6;
constexpr uint32_t kPipePollMs = 10;

// The call log names "COM10" and above with the device-namespace prefix, as the original
// platform had them opened; COM1 to COM9 without.
std::string WithDevicePrefix(const std::string& name) {
  if (name.size() <= 3 || name.compare(0, 3, "COM") != 0) return name;
  const int32_t number = platform::AtoL32(name.substr(3));
  return number > 9 ? "\\\\.\\" + name : name;
}

// The line settings as the original device control block describes them, for the call log.
std::string DeviceControlText(uint32_t baud_rate) {
  return platform::Format(
      "DCBlength=%d,BaudRate=%u,fBinary=%d,fParity=%d,fOutxCtsFlow=%d,fOutxDsrFlow=%d,"
      "fDtrControl=%d,fDsrSensitivity=%d,fTXContinueOnXoff=%d,fOutX=%d,fInX=%d,fErrorChar=%d,"
      "fNull=%d,fRtsControl=%d,fAbortOnError=%d,XonLim=%d,XoffLim=%d,ByteSize=%d,Parity=%d,"
      "StopBits=%d,XonChar=%d,XoffChar=%d,ErrorChar=%d,EofChar=%d,EvtChar=%d",
      28, baud_rate, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 2048, 512, 7, 2, 0, 0x11, 0x13, 0xFE,
      0, 0);
}

std::unique_ptr<platform::SerialDevice> OpenRealDevice(const std::string& path, int* error) {
  return platform::OpenSerialDevice(path, error);
}

std::unique_ptr<platform::ByteStream> ConnectSimulatorPipe(int* error) {
  return platform::ConnectPipe(kSimulatorPipeName, error);
}

}  // namespace

std::string CallLogBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

Serial::Serial(platform::Clock& clock)
    : clock_(clock), open_device_(OpenRealDevice), connect_pipe_(ConnectSimulatorPipe) {}

Serial::~Serial() { Close(); }

void Serial::SetPort(const std::string& name, const std::string& device_path) {
  port_name_ = name;
  device_path_ = device_path;
}

void Serial::SetPortName(const std::string& name) { SetPort(name, platform::ResolvePortPath(name)); }

std::string Serial::PortName() const { return WithDevicePrefix(port_name_); }

Serial::CallStart Serial::BeginCall() { return CallStart{clock_.Now(), clock_.TickCount()}; }

platform::ByteStream* Serial::Stream() const {
  if (real_port_) return device_.get();
  return pipe_.get();
}

bool Serial::Open() {
  if (port_name_ == "PIPE") {
    error_ = 0;
    real_port_ = false;
    opened_pipe_mode_ = true;
    return true;
  }
  real_port_ = true;
  opened_pipe_mode_ = false;
  if (!OpenPort()) return false;
  if (ConfigurePort()) return true;
  ClearError();
  Close();
  return false;
}

bool Serial::OpenPort() {
  const CallStart start = BeginCall();
  int error = ENOENT;
  if (!device_path_.empty()) device_ = open_device_(device_path_, &error);
  const std::string text = platform::Format("%s,%s", PortName().c_str(), kCreateFileFlags);
  if (device_ == nullptr) {
    error_ = kSerialErrorOpen;
    last_error_ = error;
    WriteApiLog("CreateFile", start, static_cast<uint32_t>(error), text);
    return false;
  }
  WriteApiLog("CreateFile", start, 0, text);
  return true;
}

bool Serial::ConfigurePort() {
  CallStart start = BeginCall();
  platform::LineSettings settings;
  settings.baud_rate = baud_rate_;
  int error = 0;
  const bool configured = device_->Configure(settings, &error);
  if (!configured) last_error_ = error;
  WriteApiLog("SetCommState", start, configured ? 0 : static_cast<uint32_t>(error),
              DeviceControlText(baud_rate_));
  if (!configured) return false;
  // The kernel sizes its own queues; the line is still written for the call log.
  start = BeginCall();
  WriteApiLog("SetupComm", start, 0, "dwInQueue=1024,dwOutQueue=1024");
  return Purge();
}

void Serial::Close() {
  const bool had_handle = device_ != nullptr || pipe_ != nullptr;
  const CallStart start = BeginCall();
  device_.reset();
  pipe_.reset();
  opened_pipe_mode_ = false;
  if (had_handle) WriteApiLog("CloseHandle", start, 0, "");
}

bool Serial::Purge() {
  if (!real_port_) return true;
  if (device_ == nullptr) return false;
  const CallStart start = BeginCall();
  int error = 0;
  const bool purged = device_->Purge(&error);
  if (!purged) last_error_ = error;
  WriteApiLog("PurgeComm", start, purged ? 0 : static_cast<uint32_t>(error), kPurgeFlags);
  return purged;
}

bool Serial::ClearError() {
  const CallStart start = BeginCall();
  if (!real_port_) {
    // A pipe has no line errors; what failed is the platform call itself.
    error_ = static_cast<uint32_t>(last_error_);
    return true;
  }
  uint32_t mask = 0;
  int error = EBADF;
  if (device_ == nullptr || !device_->TakeLineErrors(&mask, &error)) {
    last_error_ = error;
    WriteApiLog("ClearCommError", start, static_cast<uint32_t>(error), "");
    return false;
  }
  WriteApiLog("ClearCommError", start, 0, platform::Format("0x%08X", mask));
  error_ = mask != 0 ? kSerialErrorLine : static_cast<uint32_t>(last_error_);
  Purge();
  return true;
}

bool Serial::SetTimeOut(uint32_t ms) {
  if (!real_port_) return true;
  if (device_ == nullptr) {
    ClearError();
    return false;
  }
  // Reads wait with poll() for exactly this long; nothing to ask of the kernel here.
  const CallStart start = BeginCall();
  read_timeout_ = ms;
  WriteApiLog("SetTimeOut", start, 0, platform::Format("ReadTotalTimeoutConstant=%d", ms));
  return true;
}

int Serial::ReadByte() { return ReadOne(true); }

int Serial::ReadByteSilent() { return ReadOne(false); }

int Serial::ReadOne(bool log) {
  const CallStart start = BeginCall();
  uint8_t byte = 0;
  int error = EBADF;
  auto got = platform::ByteStream::ReadResult::kError;
  if (!real_port_) {
    got = ReadPipeByte(&byte, &error);
  } else if (device_ != nullptr) {
    got = device_->ReadByte(&byte, read_timeout_, &error);
  }
  return Judge(got, byte, error, log, start);
}

// The pipe is asked six times, 10 ms apart, whatever read time-out is set.
platform::ByteStream::ReadResult Serial::ReadPipeByte(uint8_t* byte, int* error) {
  for (int poll = 0; poll < kPipePolls; ++poll) {
    const auto got = pipe_ != nullptr ? pipe_->ReadByte(byte, 0, error)
                                      : platform::ByteStream::ReadResult::kTimeout;
    if (got != platform::ByteStream::ReadResult::kTimeout) return got;
    clock_.Sleep(kPipePollMs);
  }
  *error = last_error_;
  return platform::ByteStream::ReadResult::kTimeout;
}

int Serial::Judge(platform::ByteStream::ReadResult got, uint8_t byte, int error, bool log,
                  const CallStart& start) {
  if (got == platform::ByteStream::ReadResult::kError) {
    last_error_ = error;
    if (log) WriteApiLogData("ReadFile", start, static_cast<uint32_t>(error), nullptr, 0);
    ClearError();
    return -1;
  }
  const bool timed_out = got == platform::ByteStream::ReadResult::kTimeout;
  if (timed_out || byte == 0xFE) {
    // A pipe that stayed empty reports the platform's last error, as its peek did.
    const uint32_t result = timed_out && !real_port_ ? static_cast<uint32_t>(last_error_) : 0;
    if (log) WriteApiLogData("ReadFile", start, result, nullptr, 0);
    error_ = timed_out ? kSerialErrorTimeout : kSerialErrorChar;
    return -1;
  }
  if (log) WriteApiLogData("ReadFile", start, 0, &byte, 1);
  return byte;
}

namespace {

bool PassesMask(uint8_t byte, uint8_t mask) {
  if (mask == '0') return (byte & 0xF0) == 0x30;
  return (byte & mask) == mask;
}

}  // namespace

bool Serial::FailFrame(uint32_t word, const CallStart& start, bool or_into_word) {
  error_ = or_into_word ? (error_ | word) : word;
  WriteApiLogData("ReadFile", start, 0, frame_copy_, frame_copy_length_);
  return false;
}

bool Serial::ReadFrame(uint8_t* buffer, size_t max_length, uint8_t mask) {
  if (!SetTimeOut(read_timeout_)) return false;
  std::memset(frame_copy_, 0, sizeof(frame_copy_));
  frame_copy_length_ = 0;
  const CallStart start = BeginCall();
  const int first = ReadByteSilent();
  if (first != kStx) {
    WriteApiLogData("ReadFile", start, 0, nullptr, 0);
    if (first != -1) error_ |= kSerialErrorFraming;
    return false;
  }
  frame_copy_[frame_copy_length_++] = kStx;
  if (!SetTimeOut(read_timeout_)) return false;
  const size_t limit = max_length != 0 ? max_length : kMaxFrameText + 1;
  size_t count = 0;
  uint8_t check = 0;
  for (;;) {
    const int byte = ReadByteSilent();
    if (byte == -1) return FailFrame(error_, start, false);
    frame_copy_[frame_copy_length_++] = static_cast<uint8_t>(byte);
    if (byte == kEtx) break;
    if (count + 1 >= limit || !PassesMask(static_cast<uint8_t>(byte), mask)) {
      return FailFrame(kSerialErrorFraming, start, true);
    }
    buffer[count++] = static_cast<uint8_t>(byte);
    buffer[count] = 0;
    check ^= static_cast<uint8_t>(byte);
  }
  const int check_byte = ReadByteSilent();
  if (check_byte == -1) return FailFrame(error_, start, false);
  frame_copy_[frame_copy_length_++] = static_cast<uint8_t>(check_byte);
  WriteApiLogData("ReadFile", start, 0, frame_copy_, frame_copy_length_);
  if (check_byte != (check ^ kEtx)) {
    error_ = kSerialErrorCheck;
    return false;
  }
  const uint8_t length_field = static_cast<uint8_t>((buffer[0] << 4) + (buffer[1] & 0x0F));
  if (count < 2 || length_field != static_cast<uint8_t>(count - 2)) {
    error_ = kSerialErrorLength;
    return false;
  }
  return true;
}

bool Serial::WriteFrame(const uint8_t* data, size_t length) {
  if (length >= 257) return false;
  std::memset(frame_copy_, 0, sizeof(frame_copy_));
  uint8_t check = 0;
  frame_copy_[0] = kStx;
  for (size_t i = 0; i < length; ++i) {
    frame_copy_[1 + i] = data[i];
    check ^= data[i];
  }
  frame_copy_[1 + length] = kEtx;
  frame_copy_[2 + length] = check ^ kEtx;
  frame_copy_length_ = length + 3;
  return WriteBytes(frame_copy_, frame_copy_length_);
}

bool Serial::WriteRaw(const uint8_t* data, size_t length) {
  if (length > 256) return false;
  return WriteBytes(data, length);
}

bool Serial::WriteByte(uint8_t byte) { return WriteBytes(&byte, 1); }

bool Serial::OpenPipe() {
  int error = 0;
  pipe_ = connect_pipe_(&error);
  if (pipe_ != nullptr) return true;
  last_error_ = error;
  clock_.Sleep(10);
  return false;
}

bool Serial::WriteBytes(const uint8_t* bytes, size_t n) {
  if (!real_port_ && pipe_ == nullptr && !OpenPipe()) return false;
  const CallStart start = BeginCall();
  platform::ByteStream* stream = Stream();
  int error = EBADF;
  const bool written = stream != nullptr && stream->Write(bytes, n, &error);
  WriteApiLogData("WriteFile", start, written ? 0 : static_cast<uint32_t>(error), bytes, n);
  if (written) return true;
  last_error_ = error;
  ClearError();
  // A broken pipe is dropped so that the next write connects again.
  if (!real_port_) pipe_.reset();
  return false;
}

void Serial::SetCallLog(const std::string& path, int32_t size_kb, int32_t history) {
  call_log_path_ = path;
  call_log_size_kb_ = size_kb;
  call_log_history_ = history;
}

void Serial::WriteApiLog(const char* label, const CallStart& start, uint32_t result,
                         const std::string& text) {
  if (call_log_path_.empty()) return;
  const platform::LocalTime& t = start.time;
  AppendCallLogLine(platform::Format(
      "%04d%02d%02d,%02d:%02d:%02d.%03d,0x%08X,%-12s,%4d,0x%08X,%s\r\n", t.year, t.month, t.day,
      t.hour, t.minute, t.second, t.millisecond, platform::CurrentThreadId(), label,
      static_cast<int>(clock_.TickCount() - start.tick), result, text.c_str()));
}

void Serial::WriteApiLogData(const char* label, const CallStart& start, uint32_t result,
                             const uint8_t* bytes, size_t n) {
  if (call_log_path_.empty()) return;
  const platform::LocalTime& t = start.time;
  AppendCallLogLine(platform::Format(
      "%04d%02d%02d,%02d:%02d:%02d.%03d,0x%08X,%-12s,%4d,0x%08X,%3d,%s\r\n", t.year, t.month,
      t.day, t.hour, t.minute, t.second, t.millisecond, platform::CurrentThreadId(), label,
      static_cast<int>(clock_.TickCount() - start.tick), result, static_cast<int>(n),
      platform::HexUpper(bytes, n).c_str()));
}

void Serial::AppendCallLogLine(const std::string& line) {
  RotateCallLog();
  // The call log is a diagnostic: a line that cannot be written is simply lost.
  platform::AppendToFile(call_log_path_, line);
}

void Serial::RotateCallLog() {
  const int64_t size = platform::FileSize(call_log_path_);
  if (size < 0 || size <= static_cast<int64_t>(call_log_size_kb_) * 1024) return;
  const std::string base = CallLogBaseName(call_log_path_);
  for (int32_t n = call_log_history_ - 1; n >= 2; --n) {
    const std::string older = platform::Format("%s.%03d", base.c_str(), n - 1);
    if (platform::FileExists(older) &&
        !platform::MoveReplacing(older, platform::Format("%s.%03d", base.c_str(), n))) {
      return;
    }
  }
  const std::string bak = base + ".bak";
  if (call_log_history_ > 1 && platform::FileExists(bak) &&
      !platform::MoveReplacing(bak, base + ".001")) {
    return;
  }
  platform::MoveReplacing(call_log_path_, bak);
}
