/*
 * Serves the machine on a pseudo-terminal: a reader thread passes what the host writes to
 * Machine::Receive and hands the answers to an OutputPump, whose thread writes them back through
 * WriteToMaster. Both threads use the descriptors in fds_, so Start sets these before creating the
 * threads and Stop joins both before closing them. Stop leaves the object ready for another Start.
 */
#include "tools/machine-simulator/pty_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/sync/sync.h"

namespace sim {
namespace {

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

uint32_t BaudOf(speed_t speed) {
  struct Pair {
    speed_t code;
    uint32_t baud;
  };
  static constexpr Pair kSpeeds[] = {
      {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const Pair& p : kSpeeds) {
    if (p.code == speed) return p.baud;
  }
  // A speed missing from the table reads as 0.
  return 0;
}

int DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// A single flag left on, such as ECHO or OPOST, makes this false. Character size and parity are
// not looked at; ObserveLine reports them separately.
bool IsRaw(const termios& t) {
  const bool no_local = (t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) == 0;
  const bool no_input = (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY)) == 0;
  return no_local && no_input && (t.c_oflag & OPOST) == 0;
}

// Replaces an old symlink at path, but never a file or directory someone else put there.
bool Publish(const std::string& target, const std::string& path, int* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = EEXIST;
      return false;
    }
    ::unlink(path.c_str());
  }
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

// Removes the symlink only while it still points at our slave.
void Unpublish(const std::string& target, const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminating zero, so the string is built from the returned length. A link
  // that another process has since pointed elsewhere stays.
  if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target) ::unlink(path.c_str());
}

}  // namespace

// Owns the four descriptors, with -1 for one not open, so a half-finished Open is cleaned up by
// the destructor. The slave is held open for the whole run: on Linux, reads from the master fail
// with EIO while no slave is open, as between two hosts.
struct PtyTransport::Fds {
  int master = -1;
  int slave = -1;
  int wake_read = -1;
  int wake_write = -1;
  ~Fds() {
    CloseFd(&master);
    CloseFd(&slave);
    CloseFd(&wake_read);
    CloseFd(&wake_write);
  }
  bool Open(std::string* slave_path, int* error);
};

bool PtyTransport::Fds::Open(std::string* slave_path, int* error) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  // The master is non-blocking so that a host that does not read cannot hold a write forever and
  // keep Stop from finishing.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0 ||
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    *error = errno;
    return false;
  }
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
    *error = errno;
    return false;
  }
  // Echo is on by default; a host that opens the port must not get its own bytes back.
  ::cfmakeraw(&t);
  int wake[2];
  if (::tcsetattr(slave, TCSANOW, &t) != 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = errno;
    return false;
  }
  wake_read = wake[0];
  wake_write = wake[1];
  *slave_path = name;
  return true;
}

PtyTransport::PtyTransport(Machine& machine) : machine_(machine) {}

PtyTransport::~PtyTransport() { Stop(); }

bool PtyTransport::Start(const std::string& link_path, int* error) {
  if (fds_) {
    *error = EALREADY;
    return false;
  }
  auto fds = std::make_unique<Fds>();
  std::string slave_path;
  // The descriptors stay in a local until link and pty both exist; an early return closes them and
  // leaves fds_ empty, so Start can be tried again.
  if (!fds->Open(&slave_path, error)) return false;
  if (!link_path.empty() && !Publish(slave_path, link_path, error)) return false;
  fds_ = std::move(fds);
  slave_path_ = slave_path;
  link_path_ = link_path;
  stopping_ = false;
  pump_ = std::make_unique<OutputPump>(
      machine_, "sim-pty-write", [this](const Bytes& bytes) { return WriteToMaster(bytes); },
      [this] { machine_.Note("a pty cannot drop its line; drop ignored"); });
  reader_ = std::thread([this] { ReadLoop(); });
  machine_.Note("serving pty " + slave_path_);
  return true;
}

void PtyTransport::Stop() {
  if (!fds_) return;
  stopping_ = true;
  const uint8_t wake = 1;
  // The reader polls without a timeout, so the flag alone would not wake it; the byte in the pipe
  // does.
  [[maybe_unused]] ssize_t ignored = ::write(fds_->wake_write, &wake, 1);
  // The reader goes first because it calls pump_->Add; the pump may be destroyed only after that
  // thread has ended.
  if (reader_.joinable()) reader_.join();
  pump_->Stop();
  pump_.reset();
  if (!link_path_.empty()) Unpublish(slave_path_, link_path_);
  fds_.reset();
}

void PtyTransport::ReadLoop() {
  platform::SetCurrentThreadName("sim-pty-read");
  uint8_t buf[256];
  while (!stopping_) {
    // With a timeout of -1 the thread sleeps until the host writes or Stop writes to the wake
    // pipe. The pipe is checked first, so a stop wins over waiting input.
    pollfd fds[2] = {{fds_->master, POLLIN, 0}, {fds_->wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) break;
    const ssize_t n = ::read(fds_->master, buf, sizeof buf);
    if (n > 0) {
      pump_->Add(machine_.Receive(buf, static_cast<size_t>(n)));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // No slave open (cannot happen while ours is): wait for the stop instead of spinning.
      pollfd wake{fds_->wake_read, POLLIN, 0};
      ::poll(&wake, 1, 10);
    }
  }
}

bool PtyTransport::WriteToMaster(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (stopping_) return false;
    // A write may take only part of the bytes, so done moves on by what was accepted. False after
    // a partial write means the pump logs none of the answer.
    const ssize_t put = ::write(fds_->master, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The host has not read for a while; wait for room, looking at the stop flag now and then.
      pollfd out{fds_->master, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

// Reads the settings through our own slave descriptor. They belong to the terminal and not to one
// opener, so this shows what the host has set on its side.
bool PtyTransport::ObserveLine(ObservedLine* line, int* error) const {
  termios t{};
  if (!fds_) {
    *error = EBADF;
    return false;
  }
  if (::tcgetattr(fds_->slave, &t) != 0) {
    *error = errno;
    return false;
  }
  line->baud_rate = BaudOf(::cfgetospeed(&t));
  line->data_bits = DataBitsOf(t.c_cflag);
  line->parity = (t.c_cflag & PARENB) != 0;
  line->odd_parity = (t.c_cflag & PARODD) != 0;
  line->stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  line->raw = IsRaw(t);
  line->iflag = t.c_iflag;
  line->oflag = t.c_oflag;
  line->cflag = t.c_cflag;
  line->lflag = t.c_lflag;
  return true;
}

}  // namespace sim
