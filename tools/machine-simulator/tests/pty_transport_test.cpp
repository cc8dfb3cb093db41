#include "tools/machine-simulator/pty_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace sim {
namespace {

// The host's side, in plain POSIX, so that this test does not lean on the serial service.
class Host {
 public:
  explicit Host(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Host() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool SetRaw(speed_t speed) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;  // the machine's 7E1; a pty keeps 8N1
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  bool Send(const Bytes& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads n bytes or stops after a generous time.
  Bytes Read(size_t n, int timeout_ms = 5000) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      uint8_t b = 0;
      if (::read(fd_, &b, 1) == 1) got.push_back(b);
    }
    return got;
  }

 private:
  int fd_;
};

const Bytes kCommandS = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};

TEST(PtyTransportTest, AnswersOverThePtyAcrossReopensAndReportsTheLine) {
  char dir_template[] = "/tmp/sim-pty-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string link = std::string(dir_template) + "/COM7";
  Machine machine;
  machine.SetReply('S', Reply::Data("15"));
  PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start(link, &error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), pty.SlavePath());
  {
    Host host(link);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.SetRaw(B4800));
    ObservedLine line;
    ASSERT_TRUE(pty.ObserveLine(&line, &error));
    EXPECT_EQ(line.baud_rate, 4800u);
    EXPECT_TRUE(line.raw);
    ASSERT_TRUE(host.Send(kCommandS));
    EXPECT_EQ(host.Read(8), (Bytes{0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}));
  }
  // The host closed the port; the line still works when it opens it again.
  machine.InjectFault(Fault::Late(200, Fault::Target::kEnq));
  Host again(link);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.SetRaw(B9600));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(again.Send({kEnq}));
  EXPECT_EQ(again.Read(1), Bytes{kAck});
  // The machine schedules in whole milliseconds of its own clock: allow that rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(198));
  EXPECT_EQ(machine.ReceivedBytes(), (Bytes{0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41, kEnq}));
  pty.Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::filesystem::remove_all(dir_template);
}

TEST(PtyTransportTest, StopsWhileBabblingIntoAPortNobodyReads) {
  Machine machine;
  machine.InjectFault(Fault::Babble(0, 1, 0x3F));
  PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error));
  {
    Host host(pty.SlavePath());
    ASSERT_TRUE(host.SetRaw(B9600));
    ASSERT_TRUE(host.Send({kEnq}));
    EXPECT_EQ(host.Read(3), (Bytes{0x3F, 0x3F, 0x3F}));
  }
  pty.Stop();  // must return although the babble never ends and nobody reads
}

}  // namespace
}  // namespace sim
