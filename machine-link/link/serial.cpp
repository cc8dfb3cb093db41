/*
 * Carries bytes between the callers and either a serial device or a pipe, and turns failures into
 * one error word. Open picks the mode in real_port_, which the read, write, purge and error paths
 * then follow. Platform failures are kept in last_error_, and ClearError derives error_ from it or
 * from the line errors. Operations take a start time first and report to the observer afterwards,
 * so the order of the reports follows the order of the steps. The line time-out, the port and the
 * last frame are shared state without a lock of their own.
 */
#include "machine-link/link/serial.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/pipe/pipe.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

namespace {

// This text and the purge flags below go only into the call reports; they select nothing on the
// device.
constexpr char kCreateFileFlags[] =
    "GENERIC_READ | GENERIC_WRITE ,0,NULL,OPEN_EXISTING,FILE_ATTRIBUTE_NORMAL,NULL";
constexpr char kPurgeFlags[] = "PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR";
constexpr int kPipePolls = 6;
constexpr uint32_t kPipePollMs = 10;

// The call log names "COM10" and above with the device-namespace prefix, as the original
// platform had them opened; COM1 to COM9 without.
std::string WithDevicePrefix(const std::string& name) {
  // The length test keeps a bare "COM" out of the number parsing. "COM10" parses as 10 and gets
  // the prefix, "COM9" does not.
  if (name.size() <= 3 || name.compare(0, 3, "COM") != 0) return name;
  const int32_t number = platform::AtoL32(name.substr(3));
  return number > 9 ? "\\\\.\\" + name : name;
}

// The line settings as the original device control block describes them, for the call log.
std::string DeviceControlText(uint32_t baud_rate) {
  // Only the baud rate varies here. The other values are fixed text, not read back from the
  // device, so a change to the real line settings must be repeated here by hand.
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

Serial::Serial(platform::Clock& clock)
    : clock_(clock), open_device_(OpenRealDevice), connect_pipe_(ConnectSimulatorPipe) {}

// Close may still report to the observer, so an observer set from outside must outlive this object
// or be replaced with nullptr first.
Serial::~Serial() { Close(); }

void Serial::SetPort(const std::string& name, const std::string& device_path) {
  port_name_ = name;
  device_path_ = device_path;
}

void Serial::SetPortName(const std::string& name) { SetPort(name, platform::ResolvePortPath(name)); }

std::string Serial::PortName() const { return WithDevicePrefix(port_name_); }

Serial::CallStart Serial::BeginCall() { return CallStart{clock_.Now(), clock_.TickCount()}; }

// May return null, when the port is not open or the pipe is not connected; WriteBytes checks for
// that.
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
  // The line errors are taken from the open device, so this has to come before Close releases it.
  ClearError();
  Close();
  return false;
}

bool Serial::OpenPort() {
  const CallStart start = BeginCall();
  // This value stands when the device path is empty and the opener is not called at all.
  int error = ENOENT;
  if (!device_path_.empty()) device_ = open_device_(device_path_, &error);
  const std::string text = platform::Format("%s,%s", PortName().c_str(), kCreateFileFlags);
  if (device_ == nullptr) {
    error_ = kSerialErrorOpen;
    last_error_ = error;
    Report("CreateFile", start, static_cast<uint32_t>(error), text);
    return false;
  }
  Report("CreateFile", start, 0, text);
  return true;
}

bool Serial::ConfigurePort() {
  CallStart start = BeginCall();
  platform::LineSettings settings;
  settings.baud_rate = baud_rate_;
  int error = 0;
  const bool configured = device_->Configure(settings, &error);
  if (!configured) last_error_ = error;
  Report("SetCommState", start, configured ? 0 : static_cast<uint32_t>(error),
              DeviceControlText(baud_rate_));
  if (!configured) return false;
  // The kernel sizes its own queues; the line is still written for the call log.
  start = BeginCall();
  Report("SetupComm", start, 0, "dwInQueue=1024,dwOutQueue=1024");
  // A failed purge makes the whole configuration fail, and Open then closes the port again.
  return Purge();
}

void Serial::Close() {
  // Noted before the resets, so that closing a link with no device and no pipe reports nothing.
  // This makes repeated calls harmless to the call log.
  const bool had_handle = device_ != nullptr || pipe_ != nullptr;
  const CallStart start = BeginCall();
  device_.reset();
  pipe_.reset();
  opened_pipe_mode_ = false;
  if (had_handle) Report("CloseHandle", start, 0, "");
}

bool Serial::Purge() {
  if (!real_port_) return true;
  if (device_ == nullptr) return false;
  const CallStart start = BeginCall();
  int error = 0;
  const bool purged = device_->Purge(&error);
  if (!purged) last_error_ = error;
  Report("PurgeComm", start, purged ? 0 : static_cast<uint32_t>(error), kPurgeFlags);
  return purged;
}

// Sets the error word rather than zeroing it. On a real port a nonzero mask gives the line-error
// word, and otherwise the last platform code is used. If the line errors cannot be taken, error_
// keeps its earlier value and only last_error_ changes.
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
    Report("ClearCommError", start, static_cast<uint32_t>(error), "");
    return false;
  }
  Report("ClearCommError", start, 0, platform::Format("0x%08X", mask));
  error_ = mask != 0 ? kSerialErrorLine : static_cast<uint32_t>(last_error_);
  // Purging comes after the error word is set, so a purge that fails changes last_error_ but not
  // the word just stored.
  Purge();
  return true;
}

bool Serial::SetTimeOut(uint32_t ms) {
  // In pipe mode the value is not stored, so ReadTimeOut keeps returning the earlier one.
  if (!real_port_) return true;
  if (device_ == nullptr) {
    ClearError();
    return false;
  }
  // Reads wait with poll() for exactly this long; nothing to ask of the kernel here.
  const CallStart start = BeginCall();
  read_timeout_ = ms;
  Report("SetTimeOut", start, 0, platform::Format("ReadTotalTimeoutConstant=%d", ms));
  return true;
}

int Serial::ReadByte() { return ReadOne(true); }

int Serial::ReadByteSilent() { return ReadOne(false); }

int Serial::ReadOne(bool log) {
  const CallStart start = BeginCall();
  uint8_t byte = 0;
  // With a real port but no device no read takes place, and the initial kError and EBADF go to
  // Judge as a failed read.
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
  // An empty pipe costs 6 x 10 = 60 ms before the time-out is returned. A pipe that is not
  // connected counts as empty and waits just as long, while an error or a byte ends the loop at
  // once.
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
    // Reported before ClearError, so that the failed read precedes the error query it causes in
    // the call log.
    if (log) ReportData("ReadFile", start, static_cast<uint32_t>(error), nullptr, 0);
    ClearError();
    return -1;
  }
  const bool timed_out = got == platform::ByteStream::ReadResult::kTimeout;
  // 0xFE is the error character and is refused even though the read itself succeeded, so callers
  // cannot receive it as data.
  if (timed_out || byte == 0xFE) {
    // A pipe that stayed empty reports the platform's last error, as its peek did.
    const uint32_t result = timed_out && !real_port_ ? static_cast<uint32_t>(last_error_) : 0;
    if (log) ReportData("ReadFile", start, result, nullptr, 0);
    error_ = timed_out ? kSerialErrorTimeout : kSerialErrorChar;
    return -1;
  }
  if (log) ReportData("ReadFile", start, 0, &byte, 1);
  return byte;
}

void Serial::TakeFrameFault(ReplyFrameReader::Fault fault) {
  using Fault = ReplyFrameReader::Fault;
  switch (fault) {
    case Fault::kNotStx:
    case Fault::kMask:
    case Fault::kTooLong:
      // OR-ing keeps the cause bits already there: a word of 0x10001000 becomes 0x10005000.
      // Successful reads do not reset error_, so the older bits may come from an earlier exchange.
      error_ |= kSerialErrorFraming;
      break;
    case Fault::kCheckByte:
      error_ = kSerialErrorCheck;
      break;
    case Fault::kLength:
      error_ = kSerialErrorLength;
      break;
    case Fault::kNoByte:
    case Fault::kNone:
      break;
  }
}

// The call log gets one "ReadFile" line with what arrived of the frame (nothing when no STX
// came), written before the check byte and the length are judged.
bool Serial::ReadFrame(uint8_t* buffer, size_t max_length, uint8_t mask) {
  // On a real port without a device this fails before anything is read, leaving the buffer and the
  // frame copy untouched.
  if (!SetTimeOut(read_timeout_)) return false;
  frame_copy_.clear();
  const CallStart start = BeginCall();
  // The reader takes its bytes through the silent read, since logged reads would add a line for
  // each byte to the one reported below.
  ReplyFrameReader reader([this] { return ReadByteSilent(); }, mask, max_length);
  ReplyFrameReader::Fault fault = reader.ReadStx();
  if (fault == ReplyFrameReader::Fault::kNone) {
    if (!SetTimeOut(read_timeout_)) return false;
    fault = reader.ReadBody();
  }
  frame_copy_ = reader.Wire();
  const std::string_view text = reader.Text();
  // The copy is made for refused frames too, so the buffer then holds the characters accepted so
  // far and callers must go by the return value. With a nonzero max_length the text is at least
  // one character shorter, which leaves room for the zero.
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  ReportData("ReadFile", start, 0, frame_copy_.data(), frame_copy_.size());
  TakeFrameFault(fault);
  return fault == ReplyFrameReader::Fault::kNone;
}

bool Serial::WriteFrame(const uint8_t* data, size_t length) {
  // The limit counts the text alone; 256 characters become 259 bytes on the wire. A refusal leaves
  // the error word and the frame copy as they were.
  if (length > kMaxFrameText) return false;
  frame_copy_ = FrameOf(data, length);
  return WriteBytes(frame_copy_.data(), frame_copy_.size());
}

// Leaves the frame copy alone, so FrameCopy still shows the last framed exchange after a raw
// write.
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
  // Each failed connection attempt holds the caller for 10 ms, which slows down a caller that
  // tries again at once.
  clock_.Sleep(10);
  return false;
}

bool Serial::WriteBytes(const uint8_t* bytes, size_t n) {
  // The pipe is connected here on demand. If that fails, no "WriteFile" report is made, because no
  // write was attempted.
  if (!real_port_ && pipe_ == nullptr && !OpenPipe()) return false;
  const CallStart start = BeginCall();
  platform::ByteStream* stream = Stream();
  int error = EBADF;
  const bool written = stream != nullptr && stream->Write(bytes, n, &error);
  ReportData("WriteFile", start, written ? 0 : static_cast<uint32_t>(error), bytes, n);
  if (written) return true;
  // Stored before ClearError, which builds the error word from it when there are no line errors,
  // and in pipe mode in any case.
  last_error_ = error;
  ClearError();
  // A broken pipe is dropped so that the next write connects again.
  if (!real_port_) pipe_.reset();
  return false;
}

void Serial::SetCallLog(const std::string& path, int32_t size_kb, int32_t history) {
  call_log_.Configure(path, size_kb, history);
}

// For calls described by text; ReportData is the counterpart for bytes, and the flag after the
// result tells the observer which of the two it has. The duration is the tick count now minus the
// one taken by BeginCall.
void Serial::Report(const char* label, const CallStart& start, uint32_t result, std::string text) {
  if (observer_ == nullptr) return;
  observer_->OnSerialCall(SerialCall{label, start.time, clock_.TickCount() - start.tick, result,
                                     false, std::move(text)});
}

// The bytes may belong to a local variable, as in Judge, so the pointer passed in is good only
// until this call returns. Reads that gave nothing pass a null pointer and a count of 0.
void Serial::ReportData(const char* label, const CallStart& start, uint32_t result,
                        const uint8_t* bytes, size_t n) {
  if (observer_ == nullptr) return;
  observer_->OnSerialCall(SerialCall{label, start.time, clock_.TickCount() - start.tick, result,
                                     true, {}, bytes, n});
}
