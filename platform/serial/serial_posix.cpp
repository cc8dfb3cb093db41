#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/posix/posix_fd.h"
#include "platform/serial/serial.h"

#include "platform/registry/registry.h"

namespace platform {
namespace {

using posix::UniqueFd;

// Callers may pass a null error pointer; errors then go here.
int* ErrorOut(int* error) {
  thread_local int ignored = 0;
  return error != nullptr ? error : &ignored;
}

std::optional<speed_t> SpeedFor(uint32_t baud_rate) {
  switch (baud_rate) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return std::nullopt;
  }
}

std::optional<tcflag_t> CharacterSizeFor(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

// The character-device majors of pseudo-terminals: Unix98 masters (128-135) and slaves
// (136-143), the old BSD pairs (2, 3) and the multiplexer /dev/ptmx (5, 2).
bool IsPtyDevice(dev_t device) {
  const unsigned int device_major = major(device);
  return (device_major >= 128 && device_major <= 143) || device_major == 2 || device_major == 3 ||
         (device_major == 5 && minor(device) == 2);
}

constexpr tcflag_t kRawInputOff = IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF |
                                  IXANY | INPCK | IGNPAR | PARMRK;
constexpr tcflag_t kRawLocalOff = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
constexpr tcflag_t kControlChecked =
    CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CREAD | CLOCAL | CRTSCTS;
// A pty always reports 8 data bits without parity, whatever was asked.
constexpr tcflag_t kPtyIgnoredControl = CSIZE | PARENB | PARODD | CMSPAR;

// Raw mode with the given character format; reads wait for one byte (poll does the timing).
void MakeRaw(const LineSettings& settings, tcflag_t size, speed_t speed, termios* t) {
  t->c_iflag &= ~kRawInputOff;
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~kRawLocalOff;
  t->c_cflag &= ~kControlChecked;
  t->c_cflag |= size | CREAD | CLOCAL;
  if (settings.parity != Parity::kNone) t->c_cflag |= PARENB;
  // Mark parity is "sticky odd", space parity "sticky even".
  if (settings.parity == Parity::kOdd || settings.parity == Parity::kMark) t->c_cflag |= PARODD;
  if (settings.parity == Parity::kMark || settings.parity == Parity::kSpace) t->c_cflag |= CMSPAR;
  if (settings.stop_bits == 2) t->c_cflag |= CSTOPB;
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
  ::cfsetispeed(t, speed);
  ::cfsetospeed(t, speed);
}

// tcsetattr succeeds when any part of the change took, so the result is read back.
bool Took(const termios& want, const termios& got, tcflag_t ignored_control) {
  const tcflag_t control = kControlChecked & ~ignored_control;
  return (got.c_iflag & kRawInputOff) == (want.c_iflag & kRawInputOff) &&
         (got.c_oflag & OPOST) == (want.c_oflag & OPOST) &&
         (got.c_lflag & kRawLocalOff) == (want.c_lflag & kRawLocalOff) &&
         (got.c_cflag & control) == (want.c_cflag & control) &&
         ::cfgetispeed(&got) == ::cfgetispeed(&want) && ::cfgetospeed(&got) == ::cfgetospeed(&want);
}

uint32_t LineErrorMask(const serial_icounter_struct& before, const serial_icounter_struct& now) {
  uint32_t mask = 0;
  if (now.overrun != before.overrun || now.buf_overrun != before.buf_overrun) {
    mask |= kLineErrorOverrun;
  }
  if (now.parity != before.parity) mask |= kLineErrorParity;
  if (now.frame != before.frame) mask |= kLineErrorFrame;
  if (now.brk != before.brk) mask |= kLineErrorBreak;
  return mask;
}

class SerialPosix final : public SerialDevice {
 public:
  SerialPosix(UniqueFd fd, const termios& original, bool is_pty)
      : fd_(std::move(fd)), original_(original), is_pty_(is_pty) {
    // Errors counted before the port was ours are not reported.
    have_counts_ = ::ioctl(fd_.Get(), TIOCGICOUNT, &counts_) == 0;
  }

  ~SerialPosix() override {
    ::tcsetattr(fd_.Get(), TCSANOW, &original_);
    // On a pty the exclusive flag outlives the close and would refuse the next open.
    ::ioctl(fd_.Get(), TIOCNXCL);
  }

  bool Write(const uint8_t* data, size_t n, int* error) override {
    return posix::WriteAll(fd_.Get(), data, n, posix::WriteCall::kWrite, ErrorOut(error));
  }

  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override {
    return posix::ReadOneByte(fd_.Get(), byte, timeout_ms, EIO, ErrorOut(error));
  }

  int Available(int* error) override { return posix::BytesAvailable(fd_.Get(), ErrorOut(error)); }

  bool Configure(const LineSettings& settings, int* error) override;
  bool Drain(int* error) override;
  bool Purge(int* error) override;
  bool TakeLineErrors(uint32_t* mask, int* error) override;
  LineSettings Requested() const override { return requested_; }
  bool IsPseudoTerminal() const override { return is_pty_; }

 private:
  bool Apply(const termios& want, int* error);
  bool SetModemLines(const LineSettings& settings, int* error);

  UniqueFd fd_;
  termios original_;
  bool is_pty_;
  LineSettings requested_;
  serial_icounter_struct counts_{};
  bool have_counts_ = false;
};

bool SerialPosix::Configure(const LineSettings& settings, int* error) {
  error = ErrorOut(error);
  const std::optional<speed_t> speed = SpeedFor(settings.baud_rate);
  const std::optional<tcflag_t> size = CharacterSizeFor(settings.data_bits);
  if (!speed || !size || (settings.stop_bits != 1 && settings.stop_bits != 2)) {
    *error = EINVAL;
    return false;
  }
  termios want{};
  if (::tcgetattr(fd_.Get(), &want) != 0) {
    *error = errno;
    return false;
  }
  MakeRaw(settings, *size, *speed, &want);
  if (!Apply(want, error) || !SetModemLines(settings, error)) return false;
  // A pty refuses CS7 and PARENB; keep what was asked so that tests can still read it.
  requested_ = settings;
  return true;
}

bool SerialPosix::Apply(const termios& want, int* error) {
  // A pty may answer EINVAL for the character format although it applied everything else.
  if (::tcsetattr(fd_.Get(), TCSANOW, &want) != 0 && !(is_pty_ && errno == EINVAL)) {
    *error = errno;
    return false;
  }
  termios got{};
  if (::tcgetattr(fd_.Get(), &got) != 0) {
    *error = errno;
    return false;
  }
  if (!Took(want, got, is_pty_ ? kPtyIgnoredControl : 0)) {
    *error = EINVAL;
    return false;
  }
  return true;
}

bool SerialPosix::SetModemLines(const LineSettings& settings, int* error) {
  if (is_pty_) return true;  // a pty has no modem lines
  const int raise = (settings.dtr ? TIOCM_DTR : 0) | (settings.rts ? TIOCM_RTS : 0);
  const int lower = (settings.dtr ? 0 : TIOCM_DTR) | (settings.rts ? 0 : TIOCM_RTS);
  if ((raise == 0 || ::ioctl(fd_.Get(), TIOCMBIS, &raise) == 0) &&
      (lower == 0 || ::ioctl(fd_.Get(), TIOCMBIC, &lower) == 0)) {
    return true;
  }
  *error = errno;
  return false;
}

bool SerialPosix::Drain(int* error) {
  if (::tcdrain(fd_.Get()) == 0) return true;
  *ErrorOut(error) = errno;
  return false;
}

bool SerialPosix::Purge(int* error) {
  if (::tcflush(fd_.Get(), TCIOFLUSH) == 0) return true;
  *ErrorOut(error) = errno;
  return false;
}

bool SerialPosix::TakeLineErrors(uint32_t* mask, int* error) {
  *mask = 0;
  serial_icounter_struct now{};
  if (::ioctl(fd_.Get(), TIOCGICOUNT, &now) != 0) {
    // Ptys and some USB adapters keep no counters: there is nothing to report.
    if (errno == ENOTTY || errno == EINVAL) return true;
    *ErrorOut(error) = errno;
    return false;
  }
  if (have_counts_) *mask = LineErrorMask(counts_, now);
  counts_ = now;
  have_counts_ = true;
  return true;
}

// Opening a path that is not a character device is refused before open(), which could have
// side effects on a FIFO or a file that is not ours.
bool CheckCharacterDevice(const std::string& path, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISCHR(st.st_mode)) {
    *error = ENOTTY;
    return false;
  }
  return true;
}

// Takes the advisory lock that other users of the port honour; a held lock reads as EBUSY.
bool LockExclusive(int fd, int* error) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  *error = (errno == EWOULDBLOCK) ? EBUSY : errno;
  return false;
}

// A COM name that the registry's map does not hold is the n-th standard serial port.
std::string DevicePathForComNumber(uint32_t number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& path, int* error) {
  error = ErrorOut(error);
  if (!CheckCharacterDevice(path, error)) return nullptr;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsValid()) {
    *error = errno;
    return nullptr;
  }
  struct stat st {};
  termios original{};
  if (::fstat(fd.Get(), &st) != 0 || ::tcgetattr(fd.Get(), &original) != 0) {
    *error = errno;  // tcgetattr fails with ENOTTY on a device that is not a terminal
    return nullptr;
  }
  if (!LockExclusive(fd.Get(), error)) return nullptr;
  // Also refuse other openers that do not take the lock (root is not held back by this).
  if (::ioctl(fd.Get(), TIOCEXCL) != 0) {
    *error = errno;
    return nullptr;
  }
  return std::make_unique<SerialPosix>(std::move(fd), original, IsPtyDevice(st.st_rdev));
}

namespace {

// The number n of "COMn" (also written "\\.\COMn", any letter case); nullopt for any other
// name.
std::optional<uint32_t> ComNumber(std::string_view port_name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (port_name.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    port_name.remove_prefix(kDevicePrefix.size());
  }
  if (port_name.size() < 4 || !EqualsIgnoringCase(port_name.substr(0, 3), "COM")) return std::nullopt;
  const std::string_view digits = port_name.substr(3);
  if (digits.front() == '0' || digits.size() > 9) return std::nullopt;  // "COM01" names no port
  uint32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

std::string ResolvePortPath(std::string_view port_name, const RegistrySnapshot& registry) {
  if (port_name.find('/') != std::string_view::npos) return std::string(port_name);
  const std::optional<uint32_t> number = ComNumber(port_name);
  if (!number) return "";
  // The registry's serial-port map names the device behind a COM name; without an entry the
  // name counts from the first on-board port.
  const std::string mapped = LookupSerialCommDevice(registry, port_name);
  if (!mapped.empty()) return mapped;
  return DevicePathForComNumber(*number);
}

std::string ResolvePortPath(std::string_view port_name) {
  // Only a COM name needs the registry; the other names are answered without reading it.
  if (port_name.find('/') != std::string_view::npos || !ComNumber(port_name)) {
    return ResolvePortPath(port_name, RegistrySnapshot());
  }
  return ResolvePortPath(port_name, Registry::Default().Read());
}

}  // namespace platform
