/*
 * Exercises the transfer port over a pseudo-terminal pair, with the test acting as the unit on the
 * master end. Most tests use g_CommPort, the instance DrainInput reads from, so the fixture has to
 * restore it after each one. The read time-out is measured in real time, while the drain limit is
 * checked on a manual clock with an in-process device.
 */
#include "download-tool/port/comm_port.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "download-tool/core/parameter_files.h"
#include "download-tool/testing/babbling_line.h"
#include "download-tool/testing/tool_fixture.h"
#include "platform/text/text.h"
#include "tools/unit-simulator/pty_pair.h"

namespace vosik {
namespace {

using platform::LineSettings;
using platform::Parity;

class CommPortTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(pty_.Ok());
  }
  void TearDown() override {
    // g_CommPort outlives the fixture. An opener left in place could hold a pointer to a destroyed
    // test, as the one in the babbling-line test does.
    g_CommPort.Close();
    g_CommPort.SetDeviceOpener(nullptr);
    ToolTest::TearDown();
  }
  void MasterWrite(const std::string& bytes) {
    // A fatal failure here ends only this helper; the calling test goes on.
    ASSERT_EQ(::write(pty_.Master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string MasterRead(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{pty_.Master(), POLLIN, 0};
      // Waits up to 5 s for each piece, not for the whole. On a time-out the shorter string is
      // returned and the caller's comparison fails.
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[512];
      // Never asks for more than is still missing, so bytes beyond n stay in the pty for the next
      // call.
      const ssize_t r = ::read(pty_.Master(), buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  unitsim::PtyPair pty_;
};

TEST_F(CommPortTest, OpensWithEveryFramingTheToolUses) {
  // want is what the port recorded; its last two fields are the control lines, off because Open is
  // given kLineOff twice. The rate and master_stop are compared with what the master end sees.
  const struct { int rate, parity, bits, stop; LineSettings want; unsigned master_stop; } cases[] = {
      {9600, kParityEven, 7, kOneStopBit, {9600, 7, Parity::kEven, 1, false, false}, 1},
      {38400, kParityEven, 8, kOneStopBit, {38400, 8, Parity::kEven, 1, false, false}, 1},
      {38400, kParityOdd, 8, kOneStopBit, {38400, 8, Parity::kOdd, 1, false, false}, 1},
      {115200, kParityNone, 8, kOneStopBit, {115200, 8, Parity::kNone, 1, false, false}, 1},
      {2400, kParityMark, 8, kTwoStopBits, {2400, 8, Parity::kMark, 2, false, false}, 2},
      {4800, kParitySpace, 7, kTwoStopBits, {4800, 7, Parity::kSpace, 2, false, false}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(g_CommPort.Open(pty_.SlavePath(), c.rate, c.parity, c.bits, c.stop, kLineOff,
                                kLineOff));
    EXPECT_EQ(g_CommPort.Requested(), c.want);
    EXPECT_EQ(pty_.View().baud_rate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(pty_.View().stop_bits, static_cast<int>(c.master_stop));
    EXPECT_EQ(g_CommPort.ReadTimeout(), 100);
    g_CommPort.Close();
  }
}

TEST_F(CommPortTest, RefusesWhatNoLinuxPortOffers) {
  EXPECT_FALSE(g_CommPort.Open(pty_.SlavePath(), 9600, kParityEven, 7, kOneAndHalfStopBits,
                               kLineOff, kLineOff));
  // The stop-bit code is refused after the device has been opened, so this shows that Open closed
  // it again.
  EXPECT_FALSE(g_CommPort.IsOpen());
  EXPECT_FALSE(g_CommPort.Open(pty_.SlavePath(), 9600, 5, 7, kOneStopBit, kLineOff, kLineOff));
  // 1200 passes the setter's own check, which stops only zero and negative rates; the refusal
  // comes from the device's Configure.
  EXPECT_FALSE(g_CommPort.Open(pty_.SlavePath(), 1200, kParityEven, 7, 0, kLineOff, kLineOff));
  EXPECT_FALSE(g_CommPort.Open(Path("none"), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
  EXPECT_FALSE(g_CommPort.Open("LPT1", 9600, kParityEven, 7, 0, kLineOff, kLineOff));
}

TEST_F(CommPortTest, ReadsWithATimeOutAndWrites) {
  ASSERT_TRUE(g_CommPort.Open(pty_.SlavePath(), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
  const uint8_t frame[] = {0x02, 0x11, 0x4A, 0x30, 0x30, 0x03, 0x58};
  ASSERT_TRUE(g_CommPort.Write(frame, 7));
  ASSERT_TRUE(g_CommPort.Flush());
  EXPECT_EQ(MasterRead(7), std::string(reinterpret_cast<const char*>(frame), 7));
  // The escape ends after 06 because 'x' is no hex digit, so four bytes are sent. ReadByte takes
  // the first and leaves "xyz" for the Read below.
  MasterWrite("\x06xyz");
  EXPECT_EQ(g_CommPort.ReadByte(2000), 0x06);
  uint8_t buf[8] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(g_CommPort.Read(buf, 8, 200), 3);  // fewer than asked: only at the time-out
  // The 10 ms of slack allows for rounding between the tool's clock and the steady clock used
  // here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "xyz");
  EXPECT_EQ(g_CommPort.ReadByte(50), -1);
}

TEST_F(CommPortTest, ReconfiguresWhileOpenAndDrainsWhatCameBefore) {
  EXPECT_FALSE(g_CommPort.Reconfigure(38400, kParityEven, 8, kOneStopBit));  // closed
  ASSERT_TRUE(g_CommPort.Open(pty_.SlavePath(), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
  MasterWrite("stale");
  // Gives the bytes time to reach the slave end, so that Reconfigure has something to drop; the -1
  // further down shows that they are gone.
  usleep(20000);
  ASSERT_TRUE(g_CommPort.Reconfigure(115200, kParityNone, 8, kTwoStopBits));
  EXPECT_EQ(g_CommPort.Requested(), (LineSettings{115200, 8, Parity::kNone, 2, false, false}));
  EXPECT_EQ(pty_.View().baud_rate, 115200u);
  EXPECT_EQ(pty_.View().stop_bits, 2);
  EXPECT_EQ(g_CommPort.ReadByte(50), -1);
  // Stop bits are the last of the four settings, so the first three have been applied when this
  // fails.
  EXPECT_FALSE(g_CommPort.Reconfigure(38400, kParityEven, 8, kOneAndHalfStopBits));
}

TEST_F(CommPortTest, DrainingABabblingLineEndsInTime) {
  UseManualClock();
  g_CommPort.SetDeviceOpener([this](const std::string&, int*) { return std::make_unique<testing::BabblingLine>(clock_); });
  // The name has to pass the port-name rule, but the opener above ignores the path it is given.
  ASSERT_TRUE(g_CommPort.Open("COM1", 9600, kParityEven, 7, kOneStopBit, kLineOff, kLineOff));
  uint64_t start = clock_.Elapsed();
  DrainInput();
  // On a line that never falls silent for 15 ms, only the total limit can end the drain.
  EXPECT_LE(clock_.Elapsed() - start, 1000u);
  start = clock_.Elapsed();
  EXPECT_TRUE(g_CommPort.Reconfigure(38400, kParityEven, 8, kOneStopBit));
  // 15 is the pause before the drain and 1000 the drain's limit.
  EXPECT_LE(clock_.Elapsed() - start, 15u + 1000u);
}

TEST_F(CommPortTest, PortSettingsGoToTheDebugLogAtLevelTwo) {
  UseManualClock();
  // Set before Open, because each setter checks the level at the moment it runs.
  g_DownloadParams.debug_log = 2;
  ASSERT_TRUE(g_CommPort.Open(pty_.SlavePath(), 9600, kParityOdd, 7, kTwoStopBits, 0, 0));
  const std::string stamp = "2020/06/14 13:45:10  ";
  // The manual clock fixes both the date in the file name and the stamp on each line. Exactly four
  // lines are expected, as the DTR and RTS setters trace nothing.
  EXPECT_EQ(ReadFile("debuglog_20200614.Log"),
            stamp + platform::Sjis(u8"ボーレート 9600bps に設定") + "\r\n" + stamp +
                platform::Sjis(u8"奇数パリティに設定") + "\r\n" + stamp +
                platform::Sjis(u8"データ長 7bit に設定") + "\r\n" + stamp +
                platform::Sjis(u8"2ストップビットに設定") + "\r\n");
}

TEST_F(CommPortTest, SecondOpenOfTheSamePortIsRefused) {
  ASSERT_TRUE(g_CommPort.Open(pty_.SlavePath(), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
  CCommPort other;
  // A separate object with its own device is refused as well, so the exclusion lies in the opened
  // port and not in g_CommPort. Closing the first one is enough to free it.
  EXPECT_FALSE(other.Open(pty_.SlavePath(), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
  g_CommPort.Close();
  EXPECT_TRUE(other.Open(pty_.SlavePath(), 9600, kParityEven, 7, 0, kLineOff, kLineOff));
}

}  // namespace
}  // namespace vosik
