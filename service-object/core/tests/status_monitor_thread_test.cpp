// The status monitor as a running thread: the rate search at link start-up over a real pty,
// first contact letting a claim through, a dispense followed to its end through the status
// exchange with the real completion waits, and stops that never hang.

#include "service-object/core/status_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/link/tests/sim_device.h"
#include "machine-link/records/method_names.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/com/com.h"
#include "platform/com/dispatch_table.h"
#include "platform/registry/registry.h"
#include "service-object/core/tassil.h"
#include "service-object/core/tests/eventually.h"
#include "service-object/logs/machine_info_log.h"
#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/pty_transport.h"
#include "service-object/core/tests/pty_service_fixture.h"
#include "service-object/core/tests/test_control_object.h"
#include "service-object/config/registry_config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDevice[] = "BelmiVEK-90-E/QN-90";  // model 0

// Generous one-way bounds: a slow machine only makes the tests slower.
constexpr auto kContactBound = 20s;
constexpr auto kStopBound = 20s;

// Waits until `ready` holds or the bound passes; true when it holds.
bool Eventually(const std::function<bool()>& ready, std::chrono::seconds bound = kContactBound) {
  return service_test::Eventually(ready, bound);
}

// A stop that does not come back would hang the whole run: end it with a message instead.
void ExpectStopsWithin(StatusMonitor& monitor) {
  service_test::ReturnsWithin(kStopBound, "the monitor's stop", [&monitor] { monitor.Stop(); });
  EXPECT_FALSE(monitor.Running());
}

// A machine on a pty that hears the host only at one line speed, as a real one would: at any
// other speed its bytes are noise and it says nothing. The speed is the one the host set on
// the slave, read when the bytes arrive.
class RateGatedPty {
 public:
  RateGatedPty(sim::Machine& machine, uint32_t answer_rate)
      : machine_(machine), answer_rate_(answer_rate) {}
  ~RateGatedPty() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  bool Start() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      return false;
    }
    slave_path_ = name;
    // Kept open so that the host's closes and reopens never hang the pair up.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) return false;
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  const std::string& SlavePath() const { return slave_path_; }
  // The line speed at each burst of bytes the host sent.
  std::vector<uint32_t> RatesHeard() const {
    std::scoped_lock lock(mu_);
    return rates_;
  }

 private:
  static uint32_t Baud(speed_t speed) {
    switch (speed) {
      case B2400: return 2400;
      case B4800: return 4800;
      case B9600: return 9600;
      default: return 0;
    }
  }

  void Serve() {
    uint8_t buf[256];
    while (!stopping_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      termios t{};
      ::tcgetattr(slave_, &t);
      const uint32_t rate = Baud(::cfgetospeed(&t));
      {
        std::scoped_lock lock(mu_);
        rates_.push_back(rate);
      }
      if (rate != answer_rate_) continue;
      for (const sim::Chunk& chunk : machine_.Receive(buf, static_cast<size_t>(n))) {
        if (!chunk.bytes.empty()) {
          [[maybe_unused]] ssize_t put = ::write(master_, chunk.bytes.data(), chunk.bytes.size());
        }
      }
    }
  }

  sim::Machine& machine_;
  const uint32_t answer_rate_;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<uint32_t> rates_;
  std::thread thread_;
};

// A registry file of the test's own, named by the environment for the whole process.
class RegistryFile {
 public:
  RegistryFile() {
    dir_ = fs::temp_directory_path() /
           ("so-monitor-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    path_ = (dir_ / "registry.reg").string();
    ::setenv(platform::kRegistryFileVariable, path_.c_str(), 1);
  }
  ~RegistryFile() {
    ::unsetenv(platform::kRegistryFileVariable);
    fs::remove_all(dir_);
  }
  std::optional<platform::RegistryKey> CreateDeviceKey(const char* device = kDevice) const {
    return platform::Registry(path_).CreateKey(platform::RegistryRoot::kLocalMachine,
                                               DeviceKeyPath(device));
  }
  std::string BaudRate() const {
    const auto key = platform::Registry(path_).OpenKey(platform::RegistryRoot::kLocalMachine,
                                                       DeviceKeyPath(kDevice));
    return key ? key->QueryText("BaudRate") : "(no key)";
  }
  fs::path LogDir() const { return dir_ / "logs"; }

 private:
  fs::path dir_;
  std::string path_;
};

TEST(StatusMonitorThreadTest, TheStartUpFindsTheMachinesRateAndWritesItBack) {
  struct Case {
    const char* name;
    bool key_exists;
    uint32_t rate_after;
    const char* registry_after;
  };
  const Case cases[] = {
      {"written back", true, 4800, "4800"},
      {"no key to write to: the configured rate comes back", false, 9600, "(no key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFile registry;
    if (c.key_exists) {
      auto key = registry.CreateDeviceKey();
      ASSERT_TRUE(key);
      key->SetString("BaudRate", "9600");
    }
    sim::Machine machine;
    RateGatedPty pty(machine, 4800);
    ASSERT_TRUE(pty.Start());

    ServiceCore core;
    core.device_name = kDevice;
    core.config.auto_nego = true;
    core.serial.SetPortName(pty.SlavePath());
    core.serial.SetBaudRate(9600);
    ASSERT_TRUE(core.serial.Open());
    StatusMonitor monitor(core);
    monitor.StartLink();

    // 9600 first (the configured rate, not tried twice), then 4800, which answers.
    EXPECT_EQ(pty.RatesHeard(), (std::vector<uint32_t>{9600, 4800}));
    EXPECT_EQ(core.serial.BaudRate(), c.rate_after);
    EXPECT_EQ(registry.BaudRate(), c.registry_after);
    core.serial.Close();
  }
}

using StatusMonitorServiceTest = pty_test::PtyServiceTest;

TEST_F(StatusMonitorServiceTest, OpenStartsTheMonitorWhoseFirstContactLetsTheClaimThrough) {
  StartMachine(0);
  WriteDeviceKey();
  Open();
  // A claim waits for the monitor's first status and inventory (here up to 20 s).
  EXPECT_EQ(tassil_->ClaimDevice(15000), 0);
  EXPECT_EQ(tassil_->Core().machine.settings.Snapshot().Version(),
            sim::MachineSettings::ForModel(0).version);
  EXPECT_TRUE(fs::exists(Logs() / kMachineInfoLogName));
  EXPECT_EQ(tassil_->CloseService(), 0);
  EXPECT_EQ(tassil_->Core().opened.load(), 0);
}

// After a switch write (here the enable's) the monitor reads the switch back, after a
// deposit-mode change four of them, on its later cycles, and a read the machine leaves
// unanswered is made again on the next. The set-up's wait follows the monitor's own request,
// so once it is over the machine hears nothing but the polls.
TEST_F(StatusMonitorServiceTest, NoSwitchReadBackComesAfterTheWaitForIt) {
  struct Row {
    const char* name;
    bool first_read_back_unanswered;
    int32_t deposit_mode;  // the DirectIO deposit-mode word after the enable, or -1
  };
  const Row rows[] = {
      {"the enable's write, read back at once", false, -1},
      {"the enable's write, its first read-back unanswered", true, -1},
      {"a deposit-mode change that asks for four switches", false, 0x0100},
  };
  const auto polls = [this] {
    int count = 0;
    for (const sim::LogEntry& entry : machine_.Log()) {
      if (entry.direction == sim::LogEntry::Direction::kReceived &&
          entry.bytes == sim::Bytes{sim::kEnq}) {
        ++count;
      }
    }
    return count;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // Model 0's enable writes switch 50 when its top bits differ.
    StartMachine(0, [](sim::CashMachine& cash) { cash.SetSwitch(0, 50, 0x00); });
    WriteDeviceKey();
    Open();
    if (row.first_read_back_unanswered) {
      // First contact reads model 0's switches from memory: the first switch read is the
      // read-back.
      sim::Fault silence = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kCommand);
      silence.letter = '>';
      machine_.InjectFault(silence);
    }
    ClaimAndEnable();
    if (row.deposit_mode >= 0) {
      int32_t data = row.deposit_mode;
      std::string text;
      ASSERT_EQ(tassil_->DirectIO(18, &data, &text), 0);
      WaitForSwitchReadBack();
    }
    EXPECT_EQ(machine_.PendingFaults(), 0u);
    machine_.ClearLog();
    ASSERT_TRUE(Eventually([&] { return polls() >= 5; }));
    EXPECT_EQ(Letters(), "");
  }
}

// The enable writes the model's switches from the caller's thread; after each write the running
// monitor reads that switch back into the same settings record and writes the machine
// information log from it. Both threads work on the record at once, so under the thread
// sanitizer this shows any access to it that is not under its one rule. Each round is a new
// open on a machine whose switches differ again from what the enable wants.
TEST(StatusMonitorThreadTest, AnEnablesSwitchWritesAndTheMonitorsRereadsShareTheSettings) {
  constexpr char kModel2[] = "BelmiVEK-520/QN-520";
  ModelScope model;
  RegistryFile registry;
  sim::Machine machine;
  sim::CashMachine cash(machine, sim::MachineSettings::ForModel(2));
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;
  {
    auto key = registry.CreateDeviceKey(kModel2);
    ASSERT_TRUE(key);
    key->SetString("WriteLog", "TRUE");
    key->SetString("LogSaveDir", registry.LogDir().string());
    key->SetString("LogSaveDate", "7");
    key->SetString("Port", pty.SlavePath());
    key->SetString("DeviceName", kModel2);
    key->SetString("Description", "cash changer");
    key->SetString("BaudRate", "9600");
    // With the machine-log reading on, model 2's enable writes six switches.
    key->SetString("RealRead", "TRUE");
    key->SetString("BeginDepositWorking", "Start");
    key->SetString("ReadCashCounts", "FALSE");
    key->SetString("ReadCashCountsStyle", "1");
  }
  platform::ServerModule module;
  auto sink = platform::ComPtr<platform::IDispatch>::Adopt(new TestControlObject);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    cash.SetSwitch(0, 50, 0x00);
    cash.SetSwitch(0, 14, 0x80);
    cash.SetSwitch(0, 49, 0x08);
    cash.SetSwitch(0, 53, 0x00);
    cash.SetSwitch(1, 28, 0x00);
    cash.SetSwitch(0, 54, 0x00);
    auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
    ASSERT_EQ(tassil->OpenService("CashChanger", kModel2, sink.Get()), 0);
    ASSERT_EQ(tassil->ClaimDevice(15000), 0);
    tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    EXPECT_EQ(tassil->GetPropertyNumber(PIDX_ResultCode), 0);
    EXPECT_TRUE(Eventually([&] {
      const CSSWInfo known = tassil->Core().machine.settings.Snapshot();
      return (known.Bank0Switch(50) & 0xC0) == 0x80 && (known.Bank0Switch(14) & 0x80) == 0 &&
             (known.Bank0Switch(49) & 0x08) == 0 && known.Bank0Switch(53) == 0xFF &&
             known.Bank1Switch(28) == 0xFF && (known.Bank0Switch(54) & 0x08) != 0;
    })) << "the record holds every switch the enable wrote";
    EXPECT_EQ(tassil->CloseService(), 0);
  }
  CRelayData::Instance().SetRelayMode(false);
}

TEST(StatusMonitorThreadTest, ADispenseIsFollowedThroughEveryStatusToItsEnd) {
  ModelScope model;
  sim::Machine machine;
  sim::MachineSettings settings = sim::MachineSettings::ForModel(0);
  // Not answering the dispense: the wait judges every status through the monitor.
  settings.SetSwitch(1, 23, settings.Switch(1, 23) & ~0x04);
  sim::CashMachine cash(machine, settings);
  sim::Counts plenty;
  plenty.fill(50);
  cash.SetInventory(plenty);
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;

  ServiceCore core;
  core.serial.SetPortName(pty.SlavePath());
  ASSERT_TRUE(core.serial.Open());
  core.props.InitAtOpen(core.machine.settings.Snapshot());
  core.opened.store(1);
  StatusMonitor monitor(core);
  ASSERT_TRUE(monitor.Start());
  ASSERT_TRUE(Eventually([&] { return core.first_inventory.load() == 1; }));

  core.link.BeginTransaction();
  CSyukkin dispense;
  dispense.SetSSWInfo(core.machine.settings);
  CMethodRecord record(kMethodDispenseChange);
  bool accepted = dispense.PrepareAmount(150, core.props.GetPropertyString(PIDXChan_ExitCashList),
                                         core.machine.inventory, kMethodDispenseChange) &&
                  core.exec.ExecSyukkin(dispense, record);
  if (accepted) {
    core.machine.wait_in_progress.store(1);
    core.machine.monitor_may_poll.ResetEvent();
  }
  core.link.EndTransaction();
  ASSERT_TRUE(accepted) << record.ResultCode() << "/" << record.ResultCodeExtended();
  EXPECT_EQ(dispense.reply_kind, -1);
  const size_t log_mark = machine.Log().size();

  EXPECT_TRUE(core.exec.WaitDispenseDone(dispense, record));
  EXPECT_EQ(record.ResultCode(), 0);
  EXPECT_EQ(core.machine.wait_in_progress.load(), 0);
  EXPECT_EQ(dispense.reply_kind, sim::kAck) << "the status that ended the wait";
  int subs = 0;
  const std::vector<sim::LogEntry> log = machine.Log();
  for (size_t i = log_mark; i < log.size(); ++i) {
    if (log[i].direction != sim::LogEntry::Direction::kSent) continue;
    for (uint8_t b : log[i].bytes) subs += b == sim::kSub;
  }
  EXPECT_EQ(subs, 2) << "each status of the movement is polled once, then ACK ends the wait";

  // The monitor goes back to its own polling.
  const size_t later = machine.Log().size();
  EXPECT_TRUE(Eventually([&] { return machine.Log().size() > later + 4; }));
  ExpectStopsWithin(monitor);
  core.serial.Close();
}

// A monitor serving a completion wait on a test clock, started with the wait already set.
struct ServedWait {
  ServedWait() {
    core.serial.SetDeviceOpener(
        [this](const std::string&, int*) { return std::make_unique<SimDevice>(machine, clock); });
    core.serial.SetPortName("COM1");
    EXPECT_TRUE(core.serial.Open());
    core.opened.store(1);
    core.machine.wait_in_progress.store(1);
    EXPECT_TRUE(monitor.Start());
  }
  ~ServedWait() {
    monitor.Stop();
    core.serial.Close();
  }

  ModelScope model;
  platform::ManualClock clock;
  sim::Machine machine{clock};
  sim::CashMachine cash{machine, sim::MachineSettings::ForModel(0)};
  ServiceCore core{clock};
  StatusMonitor monitor{core};
};

TEST(StatusMonitorThreadTest, AStopEndsTheWaitForLeaveToPoll) {
  ServedWait bench;
  // While the wait is set the monitor holds the line and waits to be asked.
  ASSERT_TRUE(Eventually([&] { return bench.core.link.LineLock().RecursionCount() > 0; }));
  ExpectStopsWithin(bench.monitor);
  EXPECT_TRUE(bench.core.monitor_ended.IsSet());
}

TEST(StatusMonitorThreadTest, AStopEndsTheWaitForAStatusNobodyTakes) {
  ServedWait bench;
  MachineContext& m = bench.core.machine;
  m.poll_done.ResetEvent();
  m.monitor_may_poll.Set();
  ASSERT_TRUE(m.poll_done.Wait(20000)) << "the monitor polls when asked";
  EXPECT_EQ(m.monitor_status.reply_kind, sim::kAck);
  // The waiter never sets status-taken, as when it has gone.
  ExpectStopsWithin(bench.monitor);
}

TEST(StatusMonitorThreadTest, AWaiterThatEndsWithoutAskingLeavesTheMonitorFree) {
  ServedWait bench;
  MachineContext& m = bench.core.machine;
  ASSERT_TRUE(Eventually([&] { return bench.core.link.LineLock().RecursionCount() > 0; }));
  // The waiter's own reply decided: it clears the flag and lets the monitor go once.
  m.wait_in_progress.store(0);
  m.monitor_may_poll.Set();
  ASSERT_TRUE(Eventually([&] { return bench.core.first_status.load() == 1; }))
      << "the monitor went back to its idle cycles and made first contact";
  ExpectStopsWithin(bench.monitor);
}

}  // namespace
