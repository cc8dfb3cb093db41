/*
 * Exercises the serial device against a real pseudo-terminal, and the port-name resolver against a
 * registry file of its own. PtyTest holds the master, where it plays the far end, and a second
 * slave descriptor on the same terminal as the device under test, so line settings and the
 * exclusive flag can be inspected from outside the device. Bytes are checked by sending them
 * through one end and reading them at the other. ResolvePortPathTest points an environment
 * variable at a per-process file before names are resolved, and removes both afterwards.
 */
#include "platform/serial/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Generous bound for anything that should happen at once; only a hung test ever reaches it.
constexpr auto kPatience = std::chrono::seconds(5);

// A pseudo-terminal pair. The test plays the machine on the master and keeps a slave descriptor
// of its own open, so the master never reads EIO while the device under test is closed.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0) << strerror(errno);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_path_ = ::ptsname(master_);
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0) << strerror(errno);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // holds the real directory name afterwards.
    char pattern[] = "/tmp/serial_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // A failed Configure is recorded but the device is still returned; null means only that the open
  // failed, so callers check for null alone.
  std::unique_ptr<SerialDevice> OpenConfigured(const LineSettings& settings) {
    int error = 0;
    auto device = OpenSerialDevice(slave_path_, &error);
    EXPECT_NE(device, nullptr) << strerror(error);
    if (device == nullptr) return nullptr;
    EXPECT_TRUE(device->Configure(settings, &error)) << strerror(error);
    return device;
  }

  termios SlaveTermios() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return t;
  }

  void MasterWrite(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Polls in 100 ms slices so that the deadline is looked at even when nothing arrives. It asks
  // for no more than the bytes still lacking, and after kPatience returns what it has, so a
  // shortfall shows up in the caller's comparison.
  std::vector<uint8_t> MasterRead(size_t n) {
    std::vector<uint8_t> got;
    const auto give_up = steady_clock::now() + kPatience;
    while (got.size() < n && steady_clock::now() < give_up) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      uint8_t chunk[512];
      const ssize_t r = ::read(master_, chunk, std::min(sizeof chunk, n - got.size()));
      if (r > 0) got.insert(got.end(), chunk, chunk + r);
    }
    return got;
  }

  // -1 marks a descriptor that is not open; TearDown skips it, which also lets a test close one
  // early.
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string dir_;
};

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

TEST_F(PtyTest, ConfigureRecordsTheRequestAndLeavesTheLineRawAtTheAskedSpeed) {
  int error = 0;
  auto device = OpenSerialDevice(slave_path_, &error);
  ASSERT_NE(device, nullptr) << strerror(error);
  EXPECT_TRUE(device->IsPseudoTerminal());
  const std::pair<uint32_t, speed_t> rates[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},
                                                {19200, B19200}, {38400, B38400}, {57600, B57600},
                                                {115200, B115200}};
  for (const auto& [rate, speed] : rates) {
    SCOPED_TRACE(rate);
    // A pty keeps 8 data bits without parity, so the 7 and kEven asked for here can be seen only
    // through Requested(); the termios checks below leave out CSIZE and PARENB.
    const LineSettings asked{rate, 7, Parity::kEven, 1};
    ASSERT_TRUE(device->Configure(asked, &error)) << strerror(error);
    EXPECT_EQ(device->Requested(), asked);
    // Terminal settings belong to the terminal and not to a descriptor, so slave_ shows what
    // Configure set through the device's own descriptor.
    const termios t = SlaveTermios();
    EXPECT_EQ(::cfgetispeed(&t), speed);
    EXPECT_EQ(::cfgetospeed(&t), speed);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | INPCK | PARMRK),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
  }
}

TEST_F(PtyTest, RefusesSettingsOutsideTheOfferAndKeepsTheLastRecord) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  // Each entry breaks one rule: two rates absent from SpeedFor, then 9 data bits, then 3 stop
  // bits. Configure rejects them before it touches the terminal or requested_.
  const LineSettings refused[] = {{1200, 7, Parity::kEven, 1},
                                  {230400, 7, Parity::kEven, 1},
                                  {9600, 9, Parity::kEven, 1},
                                  {9600, 7, Parity::kEven, 3}};
  for (const auto& settings : refused) {
    SCOPED_TRACE(settings.baud_rate);
    int error = 0;
    EXPECT_FALSE(device->Configure(settings, &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(device->Requested(), LineSettings{});
  }
}

// The 256 values include those a cooked terminal would act on: 0x03 raises a signal, 0x04 ends
// input, 0x11 and 0x13 steer flow control, 0x0D turns into 0x0A on input and 0x0A gains a 0x0D on
// output. Any raw-mode flag left wrong for these shows up as a changed or missing byte.
TEST_F(PtyTest, EveryByteValuePassesBothWaysUnchanged) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  const std::vector<uint8_t> all = EveryByteValue();

  int error = 0;
  ASSERT_TRUE(device->Write(all.data(), all.size(), &error)) << strerror(error);
  EXPECT_EQ(MasterRead(all.size()), all);

  MasterWrite(all);
  std::vector<uint8_t> got;
  for (size_t i = 0; i < all.size(); ++i) {
    uint8_t byte = 0;
    ASSERT_EQ(device->ReadByte(&byte, 5000, &error), ByteStream::ReadResult::kByte) << i;
    got.push_back(byte);
  }
  EXPECT_EQ(got, all);
}

TEST_F(PtyTest, ReadWaitsAtLeastTheAskedTimeThenTimesOut) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  uint8_t byte = 0;
  int error = 0;
  const auto start = steady_clock::now();
  EXPECT_EQ(device->ReadByte(&byte, 200, &error), ByteStream::ReadResult::kTimeout);
  const auto waited = steady_clock::now() - start;
  // The lower bound is the real requirement; the upper one is loose so that a busy machine does
  // not fail the test.
  EXPECT_GE(waited, milliseconds(200));
  EXPECT_LT(waited, kPatience);
}

TEST_F(PtyTest, HangUpOfTheOtherSideIsAnErrorNotATimeout) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  ::close(master_);
  // Keeps TearDown from closing the same number a second time.
  master_ = -1;
  uint8_t byte = 0;
  int error = 0;
  const auto start = steady_clock::now();
  // The 10 s time-out is longer than the 5 s of kPatience, so a read that merely waited it out
  // would also fail the elapsed-time check below.
  EXPECT_EQ(device->ReadByte(&byte, 10000, &error), ByteStream::ReadResult::kError);
  EXPECT_NE(error, 0);
  EXPECT_LT(steady_clock::now() - start, kPatience);
}

TEST_F(PtyTest, AvailableCountsWaitingBytesAndPurgeDropsThem) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  MasterWrite({0x02, 0x30, 0x31, 0x03, 0x02});
  int error = 0;
  // Bytes written to the master may take a moment to reach the slave's input queue, so the count
  // is polled until all five are there.
  const auto give_up = steady_clock::now() + kPatience;
  while (device->Available(&error) < 5 && steady_clock::now() < give_up) ::usleep(1000);
  ASSERT_EQ(device->Available(&error), 5);

  ASSERT_TRUE(device->Purge(&error)) << strerror(error);
  EXPECT_EQ(device->Available(&error), 0);
  uint8_t byte = 0;
  EXPECT_EQ(device->ReadByte(&byte, 50, &error), ByteStream::ReadResult::kTimeout);
}

TEST_F(PtyTest, LineErrorsOfAPtyAreNoneAndNoFailure) {
  auto device = OpenConfigured(LineSettings{});
  ASSERT_NE(device, nullptr);
  // Starts with all bits set, so the zero expected below must have been written by TakeLineErrors.
  uint32_t mask = 0xFFFFFFFF;
  int error = 0;
  EXPECT_TRUE(device->TakeLineErrors(&mask, &error)) << strerror(error);
  EXPECT_EQ(mask, 0u);
}

TEST_F(PtyTest, OneUserAtATimeAndTheNextOpenAtAnotherRateWorks) {
  const std::string link = dir_ + "/COM3";
  ASSERT_EQ(::symlink(slave_path_.c_str(), link.c_str()), 0);
  auto first = OpenConfigured(LineSettings{9600, 7, Parity::kEven, 1});
  ASSERT_NE(first, nullptr);
  // Both names lead to the same device, so the link must not get round the lock. An ordinary user
  // is already refused by open() because of the exclusive flag; root gets past that and is stopped
  // by flock, which LockExclusive also reports as EBUSY.
  for (const std::string& path : {slave_path_, link}) {
    SCOPED_TRACE(path);
    int error = 0;
    EXPECT_EQ(OpenSerialDevice(path, &error), nullptr);
    EXPECT_EQ(error, EBUSY);
  }

  // Root is not held back by the exclusive flag, so it is read back rather than tried.
  int exclusive = 0;
  ASSERT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  // slave_ keeps the terminal open here, so the flag goes away only because the destructor clears
  // it with TIOCNXCL.
  first.reset();
  ASSERT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the flag would refuse the next open of anyone but root";

  int error = 0;
  auto second = OpenSerialDevice(link, &error);
  ASSERT_NE(second, nullptr) << strerror(error);
  EXPECT_TRUE(second->IsPseudoTerminal());
  ASSERT_TRUE(second->Configure(LineSettings{2400, 7, Parity::kEven, 1}, &error));
  const termios t = SlaveTermios();
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B2400});
}

TEST_F(PtyTest, ClosingGivesBackTheLineSettingsFoundAtOpen) {
  // The starting state differs from what Configure sets in both mode and speed (cooked at 38400
  // against raw at 4800), so leftovers of either would be noticed.
  termios before = SlaveTermios();
  before.c_lflag |= ICANON | ECHO;
  ::cfsetospeed(&before, B38400);
  ::cfsetispeed(&before, B38400);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before), 0);

  // The device is destroyed within this statement, and its destructor writes back the termios
  // saved at open.
  OpenConfigured(LineSettings{4800, 7, Parity::kEven, 1}).reset();
  const termios after = SlaveTermios();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
  EXPECT_EQ(::cfgetospeed(&after), speed_t{B38400});
}

TEST_F(PtyTest, RefusesWhatIsNoTerminalAndCreatesNothing) {
  const std::string missing = dir_ + "/ttyNone";
  const std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "x";
  struct Case {
    std::string path;
    int want_error;
  };
  // The missing path fails in stat; the plain file and the directory fail the character-device
  // check. /dev/null passes that check and is opened, then fails in tcgetattr, so it covers the
  // later refusal.
  const Case cases[] = {{missing, ENOENT}, {plain, ENOTTY}, {dir_, ENOTTY}, {"/dev/null", ENOTTY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int error = 0;
    EXPECT_EQ(OpenSerialDevice(c.path, &error), nullptr);
    EXPECT_EQ(error, c.want_error);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(std::filesystem::file_size(plain), 1u);
}

// Every resolver test reads its own registry file, never the user's.
class ResolvePortPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a file.
    file_ = std::filesystem::temp_directory_path() /
            ("ostrel-serialcomm-" + std::to_string(::getpid()) + ".reg");
    std::filesystem::remove(file_);
    ::setenv("OSTREL_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_REGISTRY");
    std::filesystem::remove(file_);
    std::filesystem::remove(file_.string() + ".lock");
  }
  std::filesystem::path file_;
};

TEST_F(ResolvePortPathTest, ComNamesFollowTheRegistrysSerialPortMap) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // first lookup.
  std::ofstream(file_) << "REGEDIT4\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"
                          "\"/dev/ttyUSB0\"=\"COM3\"\r\n";
  EXPECT_EQ(ResolvePortPath("COM3"), "/dev/ttyUSB0");
  // Without a match in the map this would come out as /dev/ttyS2, so the lookup has to accept the
  // prefix and the lower case too.
  EXPECT_EQ(ResolvePortPath("\\\\.\\com3"), "/dev/ttyUSB0");
  EXPECT_EQ(ResolvePortPath("COM4"), "/dev/ttyS3") << "a name the map lacks counts from ttyS0";
}

TEST_F(ResolvePortPathTest, MapsComNamesAndKeepsPaths) {
  struct Case {
    const char* name;
    const char* want;
  };
  // No registry file is written here, so COM names take the fallback of number minus one: COM12
  // gives ttyS11. A name with a slash is returned as it stands. The rest give an empty string: a
  // leading zero, more than nine digits, a sign or letter that from_chars will not take, or no COM
  // at the front.
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"\\\\.\\COM12", "/dev/ttyS11"},
      {"com3", "/dev/ttyS2"},
      {"\\\\.\\cOm7", "/dev/ttyS6"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"./relative/port", "./relative/port"},
      {"PIPE", ""},
      {"COM0", ""},
      {"COMx", ""},
      {"COM", ""},
      {"COM1x", ""},
      {"COM-1", ""},
      {"COM+1", ""},
      {"COM01", ""},
      {"COM99999999999", ""},
      {"\\\\.\\", ""},
      {"", ""},
      {"XCOM1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolvePortPath(c.name), c.want);
  }
}

}  // namespace
}  // namespace platform
