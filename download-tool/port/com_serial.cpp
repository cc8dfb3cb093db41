/*
 * Runs the log reader's serial port as short locked operations on one owned device. A setter
 * stores its value and, once connected, writes the whole set of line settings to the device again,
 * so settings may be given before or after connecting. Connect resolves the stored path, opens it
 * and applies what was stored, and DisConnect drops the device. The lock has to be recursive
 * because operations call each other, as SetConfig does with the setters.
 */
#include "download-tool/port/com_serial.h"

#include <algorithm>
#include <optional>

#include "download-tool/port/comm_port.h"

namespace vosik {
namespace {

std::unique_ptr<platform::SerialDevice> OpenRealDevice(const std::string& path, int* error) {
  return platform::OpenSerialDevice(path, error);
}

// Rates outside the list fall back to 9600 instead of failing: 115200 stays, 57600 gives 9600.
// baud_rate_ keeps the number as given, and the mapping is made anew at each Settings call.
uint32_t LibraryRate(int rate) {
  switch (rate) {
    case 2400: case 4800: case 19200: case 38400: case 115200: return static_cast<uint32_t>(rate);
    default: return 9600;
  }
}

std::optional<platform::Parity> ParityOf(int code) {
  switch (code) {
    case kParityNone: return platform::Parity::kNone;
    case kParityOdd: return platform::Parity::kOdd;
    case kParityEven: return platform::Parity::kEven;
    case kParityMark: return platform::Parity::kMark;
    case kParitySpace: return platform::Parity::kSpace;
    default: return std::nullopt;
  }
}

}  // namespace

const CommLibraryVersion& GetCommLibraryVersion() {
  static const CommLibraryVersion version;
  return version;
}

// Takes the lock for one operation and records the first operation that holds it.
class CComSerial::Guard {
 public:
  // lock_ is taken before this body runs, so the count and the name change together under the
  // mutex. A nested call finds busy_ above 0 and leaves the outer name: while SetConfig runs
  // SetComName, the holder stays "CComSerial::SetConfig".
  Guard(CComSerial& port, const char* name) : port_(port), lock_(port.lock_) {
    if (port_.busy_++ == 0) port_.holder_ = name;
  }
  // This body runs before lock_ is destroyed, so the name is cleared while the mutex is still
  // held.
  ~Guard() {
    if (--port_.busy_ == 0) port_.holder_ = nullptr;
  }

 private:
  CComSerial& port_;
  std::lock_guard<std::recursive_mutex> lock_;
};

CComSerial::CComSerial(DeviceOpener opener)
    : opener_(opener ? std::move(opener) : DeviceOpener(OpenRealDevice)) {
  GetCommLibraryVersion();
}

CComSerial::~CComSerial() { DisConnect(); }

bool CComSerial::SetComName(const std::string& name) {
  Guard guard(*this, "CComSerial::SetComName");
  if (!IsToolPortName(name)) return false;
  // Without a '/', an accepted name has 4 to 6 characters, so size 4 means a single digit. Windows
  // needs the prefix from COM10 up.
  const bool own_device = name.size() == 4 || name.find('/') != std::string::npos;
  device_path_ = own_device ? name : "\\\\.\\" + name;
  return true;
}

platform::LineSettings CComSerial::Settings() const {
  platform::LineSettings s;
  s.baud_rate = LibraryRate(baud_rate_);
  s.data_bits = byte_size_;
  // Even parity stands in for an unmapped code so that Requested can still answer; WriteSettings
  // rejects such a code before it gets here.
  s.parity = ParityOf(parity_).value_or(platform::Parity::kEven);
  s.stop_bits = stop_bits_ == kTwoStopBits ? 2 : 1;
  return s;
}

bool CComSerial::WriteSettings() {
  // The setters store codes unchecked, so a bad one is caught here: SetStopBits(1) returns true
  // while not connected, and the next Connect fails.
  if (!ParityOf(parity_) || (stop_bits_ != kOneStopBit && stop_bits_ != kTwoStopBits)) {
    return false;
  }
  int error = 0;
  return device_->Configure(Settings(), &error);
}

bool CComSerial::SetBaudRate(int rate) {
  Guard guard(*this, "CComSerial::SetBaudRate");
  baud_rate_ = rate;
  return !connected_ || WriteSettings();
}

bool CComSerial::SetParity(int code) {
  Guard guard(*this, "CComSerial::SetParity");
  parity_ = code;
  return !connected_ || WriteSettings();
}

bool CComSerial::SetByteSize(int bits) {
  Guard guard(*this, "CComSerial::SetByteSize");
  if (bits != 7 && bits != 8) return false;
  byte_size_ = bits;
  return !connected_ || WriteSettings();
}

bool CComSerial::SetStopBits(int code) {
  Guard guard(*this, "CComSerial::SetStopBits");
  stop_bits_ = code;
  return !connected_ || WriteSettings();
}

bool CComSerial::SetTimeouts(int time_up_ms) {
  Guard guard(*this, "CComSerial::SetTimeouts");
  time_up_ms_ = time_up_ms;
  // Tests device_ rather than connected_, because Connect calls this before it sets connected_.
  return device_ != nullptr;
}

bool CComSerial::SetConfig(const std::string& name, int rate) {
  Guard guard(*this, "CComSerial::SetConfig");
  return SetComName(name) && SetBaudRate(rate) && SetByteSize(7) && SetParity(kParityEven) &&
         SetStopBits(kOneStopBit);
}

bool CComSerial::Connect() {
  Guard guard(*this, "CComSerial::Connect");
  // A name set while connected takes effect only after DisConnect and a new Connect.
  if (connected_) return true;
  const std::string path = platform::ResolvePortPath(device_path_);
  int error = 0;
  device_ = path.empty() ? nullptr : opener_(path, &error);
  if (device_ == nullptr) return false;
  // connected_ is still false, so the setters have written nothing yet. On failure the device is
  // released, which lets a later Connect try again.
  if (!WriteSettings() || !SetTimeouts(time_up_ms_)) {
    device_.reset();
    return false;
  }
  connected_ = true;
  return true;
}

bool CComSerial::IsConnected() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return device_ != nullptr;
}

void CComSerial::DisConnect() {
  Guard guard(*this, "CComSerial::DisConnect");
  device_.reset();
  connected_ = false;
}

int CComSerial::Send(const uint8_t* bytes, int count) {
  Guard guard(*this, "CComSerial::Send");
  int error = 0;
  if (device_ == nullptr || count < 0) return -1;
  return device_->Write(bytes, static_cast<size_t>(count), &error) ? count : -1;
}

int CComSerial::Receive(uint8_t* buffer, int count) {
  Guard guard(*this, "CComSerial::Receive");
  if (device_ == nullptr) return -1;
  int error = 0;
  uint32_t line_errors = 0;
  if (!device_->TakeLineErrors(&line_errors, &error) || line_errors != 0) return 0;
  const int waiting = device_->Available(&error);
  if (waiting < 0) return -1;
  // Asks only for bytes already counted, so the reads below can use a time-out of 0. With 3
  // waiting and a count of 100, n is 3.
  const int n = std::min(waiting, count);
  for (int i = 0; i < n; ++i) {
    uint8_t byte = 0;
    if (device_->ReadByte(&byte, 0, &error) != platform::ByteStream::ReadResult::kByte) {
      // Bytes stored before the failure are still handed over; only a failure on the first one
      // gives -1.
      return i > 0 ? i : -1;
    }
    buffer[i] = byte;
  }
  return n;
}

bool CComSerial::IsBusy() { return busy_ != 0; }

std::string CComSerial::GetFuncName() {
  // Loaded once, since another thread may clear holder_ between the null test and the use. The
  // names are string literals, so the pointer outlives the guard.
  const char* holder = holder_;
  return holder != nullptr ? holder : "";
}

std::string CComSerial::DevicePath() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return device_path_;
}

platform::LineSettings CComSerial::Requested() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return device_ != nullptr ? device_->Requested() : Settings();
}

}  // namespace vosik
