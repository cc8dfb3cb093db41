// The machine-log collector inside a running service object: over a pseudo-terminal to the
// simulated changer, in real time, the status monitor collects the event rings into the M file
// while the point-of-sale session goes on, one log read per monitor cycle.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "machine-link/records/direct_io_commands.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/pty_service_fixture.h"

namespace pty_test {
namespace {

// The number of memory reads the host sent between two status polls, at most.
int MostReadsBetweenPolls(const sim::Bytes& received) {
  int most = 0;
  int reads = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    if (received[i] == sim::kEnq) {
      reads = 0;
    } else if (received[i] == sim::kStx) {
      size_t etx = i + 1;
      while (etx < received.size() && received[etx] != sim::kEtx) ++etx;
      if (i + 2 < received.size() && received[i + 2] == '4') most = std::max(most, ++reads);
      i = etx + 1;  // past the check byte
    }
  }
  return most;
}

using MachineLogEndToEndTest = PtyServiceTest;

TEST_F(MachineLogEndToEndTest, TheMonitorCollectsTheRingsWhileTheSessionGoesOn) {
  // Records behind the positions kept from an earlier session.
  std::vector<uint8_t> bill = {0xE5, 1, 2, 3, 4, 5, 0xC6};
  for (int i = 0; i < 27; ++i) bill.push_back(static_cast<uint8_t>(0x40 + i));
  const std::vector<uint8_t> coin = {0xB4, 0x0A, 0x0B, 0x0C, 0x0D, 0xE8, 0xEE};
  const std::string ini = (Logs() / "logdat.ini").string();
  ASSERT_TRUE(platform::WriteProfileStrings(ini, "LOGPTR", {{"VEK", "0"}, {"QN", "0"}}));
  Start(2, {{"RealRead", "TRUE"}}, [&](sim::CashMachine& cash) {
    cash.SetSwitch(1, 23, 0x80);
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
    cash.EditMemory([&](sim::MemoryImage& m) {
      m.AppendToRing(sim::MemoryImage::kBillEventRing, bill);
      m.AppendToRing(sim::MemoryImage::kCoinEventRing, coin);
    });
  });
  // First contact reads memory blocks of its own; count from here on.
  machine_.ClearLog();
  const int64_t start_value = sim::ValueOf(cash_->Inventory());
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(sim::ValueOf(cash_->Inventory()), start_value - 1234);

  const platform::LocalTime today = platform::SystemClock().Now();
  const std::string m_file = (Logs() / platform::Format("M%02d%02d%02d.log", today.year % 100,
                                                        today.month, today.day)).string();
  EXPECT_TRUE(Eventually([&] { return platform::ReadProfileString(ini, "LOGPTR", "QN") == "7"; }));
  EXPECT_EQ(tassil_->DispenseChange(100), 0) << "the session goes on beside the collection";
  EXPECT_EQ(tassil_->CloseService(), 0);

  const std::string text = platform::ReadWholeFile(m_file).value_or("");
  // The second record runs over the first block's end and goes with the next block.
  EXPECT_NE(text.find(",VEK,E50102030405\r\n"), std::string::npos) << text;
  const std::string c6_hex = platform::HexUpper(bill.data() + 6, bill.size() - 6);
  EXPECT_NE(text.find(",VEK," + c6_hex + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",QN,B40A0B0C0DE8EE\r\n"), std::string::npos) << text;
  EXPECT_EQ(platform::ReadProfileString(ini, "LOGPTR", "VEK"), std::to_string(bill.size()));
  EXPECT_EQ(MostReadsBetweenPolls(machine_.ReceivedBytes()), 1)
      << "one log read per monitor cycle";
}

// Watches a FIFO for a reader that waits on it: whenever one does, it opens the FIFO's write
// end, which lets that reader go on (with nothing to read), and remembers that one waited. The
// test so ends either way and asserts on what was seen, not on how long anything took.
class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~FifoWatch() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool SawAReader() const { return saw_reader_; }

 private:
  void Run() {
    while (!stop_) {
      // Fails (ENXIO) while nobody has the FIFO open for reading.
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        saw_reader_ = true;
        ::close(writer);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> saw_reader_{false};
  std::thread thread_;
};

// A FIFO at the position file's name is a "logdat.ini" that cannot be read or written: the
// models 5 and 6 run ends on it as on any file it cannot write, and the monitor, which steps
// the collector with the line held, never waits on the FIFO for a writer. So the next DirectIO
// is answered and the close returns; the FIFO stays.
TEST_F(MachineLogEndToEndTest, AFifoAtThePositionFileNeverHoldsTheLine) {
  const std::string ini = (Logs() / "logdat.ini").string();
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  FifoWatch watch(ini);
  Start(5, {{"RealRead", "TRUE"}}, [&](sim::CashMachine& cash) {
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
    cash.SetLog(10, std::vector<uint8_t>(16, 0x40));  // the operation log's header
    cash.AppendOperationLog(std::vector<uint8_t>(100, 0x5A));
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(Eventually([&] { return LogText('T').find("logdat.ini cannot be written") != std::string::npos; }))
      << "the run never ended on the position file";
  int32_t data = 0;
  std::string text;
  EXPECT_EQ(tassil_->DirectIO(CHAN_DI_ENQ, &data, &text), 0);
  EXPECT_EQ(tassil_->DispenseChange(100), 0);
  EXPECT_EQ(tassil_->CloseService(), 0);
  watch.Stop();
  EXPECT_FALSE(watch.SawAReader()) << "something waited on the FIFO for a writer";
  EXPECT_EQ(fs::symlink_status(ini).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace pty_test
