/*
 * Drives the transfer port, one serial device owned by the port object. Open finds and opens the
 * device, then sends each setting through its setter; a setter copies the current settings,
 * changes one field and passes the whole set to Apply, which records it only once the device has
 * taken it. A read works against one deadline on the tool's clock, and DrainInput repeats byte
 * reads to empty the line after a change of settings. The mutex covers the settings record, not
 * the device, so calls that use the device must stay on one thread.
 */
#include "download-tool/port/comm_port.h"

#include <algorithm>
#include <optional>

#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace vosik {

CCommPort g_CommPort;

namespace {

constexpr int kOpenReadTimeoutMs = 100;
// Serves twice: as the pause in Reconfigure before the drain, and as the silence that ends a
// drain.
constexpr uint32_t kSettleMs = 15;
// A drain ends after this time even when bytes keep coming: longer than any reply of a unit
// takes (a version reply of 149 bytes takes 0.62 s at 2400 bit/s), so a babbling line cannot
// hold the tool.
constexpr uint32_t kDrainLimitMs = 1000;
constexpr char kDebugLogPath[] = "c:\\Log.txt";

std::unique_ptr<platform::SerialDevice> OpenRealDevice(const std::string& path, int* error) {
  return platform::OpenSerialDevice(path, error);
}

std::optional<platform::Parity> ParityFor(int code) {
  switch (code) {
    case kParityNone: return platform::Parity::kNone;
    case kParityOdd: return platform::Parity::kOdd;
    case kParityEven: return platform::Parity::kEven;
    case kParityMark: return platform::Parity::kMark;
    case kParitySpace: return platform::Parity::kSpace;
    default: return std::nullopt;
  }
}

// Only level 2 exactly turns on the port's lines in the debug log.
bool PortTrace() { return g_DownloadParams.debug_log == 2; }

void TraceParity(int code) {
  const char8_t* text = code == kParityOdd    ? u8"奇数パリティに設定"
                        : code == kParityEven ? u8"偶数パリティに設定"
                                              : u8"パリティ不明";
  WriteDebugLog(kDebugLogPath, platform::Sjis(text));
}

void TraceStopBits(int code) {
  // SetStopBits refuses other codes before it traces, so the last text, "stop bits unknown", is
  // not reached from there.
  const char8_t* text = code == kOneStopBit     ? u8"1ストップビットに設定"
                        : code == kTwoStopBits  ? u8"2ストップビットに設定"
                                                : u8"ストップビット不明";
  WriteDebugLog(kDebugLogPath, platform::Sjis(text));
}

}  // namespace

bool IsToolPortName(std::string_view name) {
  // A '/' settles the matter: the path is accepted without a look at whether it exists, so a
  // missing device fails later, in Open or Connect.
  if (name.find('/') != std::string_view::npos) return true;
  if (name.size() < 4 || name.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'C' is 0x43 and becomes 0x63,
    // 'c'. No other character than the two cases of a letter can match.
    if ((name[i] | 0x20) != "com"[i]) return false;
  }
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CCommPort::CCommPort() : opener_(OpenRealDevice) {}
CCommPort::~CCommPort() = default;

void CCommPort::SetDeviceOpener(DeviceOpener opener) {
  opener_ = opener ? std::move(opener) : DeviceOpener(OpenRealDevice);
}

bool CCommPort::Open(const std::string& name, int baud_rate, int parity, int byte_size,
                     int stop_bits, int dtr_control, int rts_control) {
  // Closing first frees a device this object still holds, which would otherwise block a second
  // exclusive open of the same port. It also means that a failed Open leaves the port closed.
  Close();
  const std::string path = IsToolPortName(name) ? platform::ResolvePortPath(name) : std::string();
  if (path.empty()) return false;
  int error = 0;
  device_ = opener_(path, &error);
  if (device_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(settings_mu_);
    // The setters below change one field each and resend the rest, so they must start from this
    // device's own settings, not from those of the port opened before.
    settings_ = device_->Requested();
  }
  // Stops at the first refusal. The order can be seen in the debug log: rate, parity, data bits,
  // stop bits; the DTR and RTS steps write no line.
  if (!SetBaudRate(baud_rate) || !SetParity(parity) || !SetByteSize(byte_size) ||
      !SetStopBits(stop_bits) || !SetDtrControl(dtr_control) || !SetRtsControl(rts_control)) {
    Close();
    return false;
  }
  read_timeout_ms_ = kOpenReadTimeoutMs;
  return true;
}

// settings_ is kept, so Requested still gives the last settings after a close.
void CCommPort::Close() { device_.reset(); }

bool CCommPort::Apply(const platform::LineSettings& settings) {
  if (device_ == nullptr) return false;
  int error = 0;
  // A refused set returns before settings_ changes, so the bad value is not carried into the next
  // setter. The lock is taken only for the copy, not while the device works.
  if (!device_->Configure(settings, &error)) return false;
  std::lock_guard<std::mutex> lock(settings_mu_);
  settings_ = settings;
  return true;
}

platform::LineSettings CCommPort::Requested() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return settings_;
}

bool CCommPort::Write(const uint8_t* bytes, int count) {
  int error = 0;
  return device_ != nullptr && count >= 0 &&
         device_->Write(bytes, static_cast<size_t>(count), &error);
}

int CCommPort::Read(uint8_t* buffer, int count, int timeout_ms) {
  if (device_ == nullptr) return 0;
  platform::Clock& clock = ToolClock();
  // One deadline covers the whole call, not each byte: with 200 ms given and a byte after 50 ms,
  // the next wait is at most 150 ms. A negative time-out counts as 0.
  const uint64_t until = clock.MonotonicMs() + static_cast<uint64_t>(std::max(timeout_ms, 0));
  int got = 0;
  while (got < count) {
    const uint64_t now = clock.MonotonicMs();
    // Past the deadline this gives 0, where the unsigned difference would wrap to a huge wait. The
    // device is still asked, so bytes already there can be collected.
    const uint32_t left = now < until ? static_cast<uint32_t>(until - now) : 0;
    int error = 0;
    uint8_t byte = 0;
    const auto result = device_->ReadByte(&byte, left, &error);
    // A time-out and a failure end the loop alike, and the caller gets the bytes read so far.
    if (result != platform::ByteStream::ReadResult::kByte) break;
    buffer[got++] = byte;
  }
  return got;
}

bool CCommPort::WriteByte(uint8_t byte) { return Write(&byte, 1); }

int CCommPort::ReadByte(int timeout_ms) {
  uint8_t byte = 0;
  // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for -1.
  return Read(&byte, 1, timeout_ms) == 1 ? byte : -1;
}

bool CCommPort::Flush() {
  int error = 0;
  return device_ != nullptr && device_->Drain(&error);
}

bool CCommPort::SetBaudRate(int rate) {
  // Checked before the cast, which would turn -1 into 4294967295. Whether a positive rate is
  // possible is left to the device.
  if (rate <= 0) return false;
  platform::LineSettings want = settings_;
  want.baud_rate = static_cast<uint32_t>(rate);
  if (!Apply(want)) return false;
  if (PortTrace()) {
    WriteDebugLog(kDebugLogPath, platform::Format(platform::Sjis(u8"ボーレート %dbps に設定").c_str(), rate));
  }
  return true;
}

bool CCommPort::SetParity(int code) {
  const std::optional<platform::Parity> parity = ParityFor(code);
  if (!parity) return false;
  platform::LineSettings want = settings_;
  want.parity = *parity;
  if (!Apply(want)) return false;
  if (PortTrace()) TraceParity(code);
  return true;
}

bool CCommPort::SetByteSize(int bits) {
  platform::LineSettings want = settings_;
  want.data_bits = bits;
  if (!Apply(want)) return false;
  if (PortTrace()) {
    WriteDebugLog(kDebugLogPath, platform::Format(platform::Sjis(u8"データ長 %dbit に設定").c_str(), bits));
  }
  return true;
}

bool CCommPort::SetStopBits(int code) {
  // Linux ports offer one or two stop bits; one and a half is refused rather than faked.
  if (code != kOneStopBit && code != kTwoStopBits) return false;
  platform::LineSettings want = settings_;
  want.stop_bits = code == kTwoStopBits ? 2 : 1;
  if (!Apply(want)) return false;
  if (PortTrace()) TraceStopBits(code);
  return true;
}

bool CCommPort::SetDtrControl(int code) {
  platform::LineSettings want = settings_;
  want.dtr = code != kLineOff;
  return Apply(want);
}

bool CCommPort::SetRtsControl(int code) {
  platform::LineSettings want = settings_;
  want.rts = code != kLineOff;
  return Apply(want);
}

bool CCommPort::Reconfigure(int baud_rate, int parity, int byte_size, int stop_bits) {
  if (!IsOpen()) return false;
  // Unlike in Open, a refusal leaves the port open, with the settings before it already applied.
  if (!SetBaudRate(baud_rate) || !SetParity(parity) || !SetByteSize(byte_size) ||
      !SetStopBits(stop_bits)) {
    return false;
  }
  // The order matters: output leaves first, the pause gives late bytes time to arrive, and the
  // drain then drops them so that the next reply starts on an empty line.
  Flush();
  ToolClock().Sleep(kSettleMs);
  DrainInput();
  return true;
}

void DrainInput() {
  platform::Clock& clock = ToolClock();
  const uint64_t until = clock.MonotonicMs() + kDrainLimitMs;
  // The time is tested before each read, so a read begun just under the limit may run up to 15 ms
  // past it. On a closed port ReadByte gives -1 and the loop ends at once.
  while (clock.MonotonicMs() < until && g_CommPort.ReadByte(static_cast<int>(kSettleMs)) != -1) {
  }
}

}  // namespace vosik
