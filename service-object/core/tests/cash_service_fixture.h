#pragma once
// A service object opened on a simulated cash changer in the test process: the registry in a
// file of the test's own, the serial device an in-process stream on a test clock, and a
// stand-in for the status monitor that plays the monitor's side of the completion handshake
// (and, on request, one monitor cycle that reads the deposit data).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/cash/cash_text.h"
#include "machine-link/executors/tests/settings_reads.h"
#include "machine-link/link/tests/sim_device.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/registry/registry.h"
#include "service-object/config/device_names.h"
#include "service-object/core/deposit_status.h"
#include "service-object/core/tassil.h"
#include "tools/machine-simulator/cash_machine.h"
#include "service-object/core/tests/service_run_records.h"
#include "service-object/core/tests/test_control_object.h"
#include "service-object/config/registry_config.h"

namespace cash_test {

namespace fs = std::filesystem;

// Records what the service queues; data events count in DataCount as the real queue does.
class RecordingEvents final : public EventQueue {
 public:
  struct Entry {
    char kind;  // 'D' data, 'I' DirectIO, 'S' status update
    int32_t number;
    bool operator==(const Entry&) const = default;
  };
  explicit RecordingEvents(COPOSProperty& props) : props_(props) {}

  void QueueDataEvent(int32_t status) override {
    props_.AddDataCount(1);
    Add({'D', status});
  }
  void QueueDirectIOEvent(int32_t number, int32_t, const std::string&) override {
    Add({'I', number});
  }
  void QueueStatusUpdateEvent(int32_t status) override { Add({'S', status}); }

  std::vector<Entry> Entries() const {
    std::scoped_lock lock(mu_);
    return entries_;
  }
  int Count(char kind) const {
    int n = 0;
    for (const Entry& e : Entries()) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // Waits (real time, generously) until an entry of this kind and number was queued.
  bool WaitFor(char kind, int32_t number) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const Entry& e : entries_) {
        if (e.kind == kind && e.number == number) return true;
      }
      return false;
    });
  }

 private:
  void Add(Entry entry) {
    {
      std::scoped_lock lock(mu_);
      entries_.push_back(entry);
    }
    cv_.notify_all();
  }

  COPOSProperty& props_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
};

// The status monitor's side of the completion handshake, on its own thread: while a wait is in
// progress it takes the line, polls once per leave given, reads the deposit data when a deposit
// is being stopped, hands the status over and waits until it was taken. Hold() keeps it from
// serving, to keep a movement running as long as a test needs.
class StandInMonitor {
 public:
  // `deposit_reply` takes each deposit-data reply as the service's monitor hands it over.
  StandInMonitor(ServiceCore& core, std::function<void(const CCommon&)> deposit_reply)
      : core_(core), deposit_reply_(std::move(deposit_reply)), thread_([this] { Run(); }) {}
  ~StandInMonitor() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Hold(bool on) { held_ = on; }
  int Served() const { return served_.load(); }

  // One idle cycle of the monitor, run on the calling thread: poll, and while the machine is
  // counting or stopped, read the deposit data into the deposit properties.
  int32_t Cycle() {
    platform::CriticalSectionLock lock(core_.link.LineLock());
    const int32_t kind = Poll();
    if (kind == 0x01 || kind == 0x19) {
      ReadDepositData();
      UpdateDeposit();
    }
    return kind;
  }

 private:
  int32_t Poll() {
    int32_t kind = -1;
    CCommon& status = core_.machine.monitor_status;
    status.result = 0;
    core_.link.PollStatus(&kind, status);
    status.reply_kind = kind;
    return kind;
  }

  void ReadDepositData() {
    deposit_read_.SetSSWInfo(core_.machine.settings);
    CMethodRecord record(kMethodOpen, core_.clock);
    if (!core_.exec.ExecDepositDataRead(deposit_read_, false, record)) return;
    have_deposit_reply_ = true;
    const DepositUnitStates units = UnitStatesOf(deposit_read_);
    core_.deposit.SetUnitState(MachineProfile::Current().CoinOnly() ? units.coin : units.bill);
  }
  void UpdateDeposit() {
    if (have_deposit_reply_) deposit_reply_(deposit_read_);
  }

  void Run() {
    MachineContext& machine = core_.machine;
    while (!stop_) {
      if (held_ || !machine.monitor_may_poll.Wait(2)) {
        if (held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      machine.monitor_may_poll.ResetEvent();
      if (machine.wait_in_progress.load() == 0) continue;
      platform::CriticalSectionLock lock(core_.link.LineLock());
      const int32_t kind = Poll();
      // While a deposit is being stopped the last deposit data is evaluated on every served
      // poll, so that the end of the session shows the final counts.
      if (core_.deposit.Stopping()) {
        if (kind == 0x01 || kind == 0x19) ReadDepositData();
        UpdateDeposit();
      }
      ++served_;
      machine.status_taken.ResetEvent();
      machine.poll_done.Set();
      while (!stop_ && !machine.status_taken.Wait(2)) {
      }
    }
  }

  ServiceCore& core_;
  std::function<void(const CCommon&)> deposit_reply_;
  // The last deposit-data reply; the monitor's own (both threads take it under the line lock).
  CDepositDataRead deposit_read_;
  bool have_deposit_reply_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// Counts in the simulator's order: 10000, 5000, 2000, 1000, 500, 100, 50, 10, 5, 1.
inline sim::Counts SimCounts(std::initializer_list<int> counts) {
  sim::Counts out{};
  int i = 0;
  for (int c : counts) out[static_cast<size_t>(i++)] = c;
  return out;
}

// The device key of a model-2 machine on `port` for a whole session in real time: the registry
// file dir/registry.reg, the logs in dir/logs; `extra` adds values.
inline void WriteSessionDeviceKey(const fs::path& dir, const std::string& port,
                                  const std::map<std::string, std::string>& extra) {
  platform::Registry registry((dir / "registry.reg").string());
  auto key = registry.CreateKey(platform::RegistryRoot::kLocalMachine, DeviceKeyPath(kDeviceNames[2]));
  ASSERT_TRUE(key);
  std::map<std::string, std::string> values = {
      {"WriteLog", "TRUE"},        {"LogSaveDir", (dir / "logs").string()},
      {"LogSaveDate", "7"},        {"Port", port},
      {"DeviceName", std::string(kDeviceNames[2])}, {"Description", "cash changer"},
      {"BaudRate", "9600"},        {"RealRead", "FALSE"},
      {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"}};
  for (const auto& [name, value] : extra) values[name] = value;
  for (const auto& [name, value] : values) key->SetString(name, value);
}

class CashServiceTest : public ::testing::Test {
 public:
  using Values = std::map<std::string, std::string>;

  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ostrel-cash-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    ::setenv("OSTREL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    CRelayData::Instance().SetRelayMode(false);
  }

  void TearDown() override {
    if (monitor_) monitor_->Stop();
    if (tassil_ != nullptr) {
      tassil_->CloseService();
      tassil_->Release();
      tassil_ = nullptr;
    }
    monitor_.reset();
    events_.reset();
    cash_.reset();
    machine_.ClearFaults();
    machine_.ClearLog();
    ::unsetenv("OSTREL_REGISTRY");
    model_scope_.Set(0);
    model_scope_.SetLayout(0);
    fs::remove_all(dir_);
  }

  // Opens, claims and enables a service object of `model` on a simulated machine holding
  // `cash`; `values` add to or replace the device key's values. `before_contact` may change the
  // machine's switches before the service reads them.
  void Start(int model, const Values& values = {}, const sim::Counts& cash = DefaultCash(),
             const std::function<void(sim::CashMachine&)>& before_contact = nullptr) {
    Open(model, values, cash, before_contact);
    if (HasFatalFailure()) return;
    Enable();
    machine_.ClearLog();
  }

  // Opens and claims, with the stand-in monitor in place of the service's own.
  void Open(int model, const Values& values = {}, const sim::Counts& cash = DefaultCash(),
            const std::function<void(sim::CashMachine&)>& before_contact = nullptr) {
    model_ = model;
    model_scope_.Set(model);
    cash_ = std::make_unique<sim::CashMachine>(machine_, sim::MachineSettings::ForModel(model));
    cash_->SetInventory(MachineProfile::Of(model).CoinOnly() ? CoinsOnly(cash) : cash);
    if (before_contact) before_contact(*cash_);
    WriteDeviceKey(values);
    tassil_ = new CTassil(module_, clock_);
    Core().serial.SetDeviceOpener(
        [this](const std::string&, int*) { return std::make_unique<SimDevice>(machine_, clock_); });
    const std::string device(kDeviceNames[model]);
    ASSERT_EQ(tassil_->OpenService("CashChanger", device, sink_.Get()), 0);
    // The service's own monitor is stopped: the stand-in below plays its part, one step at a
    // time, so that the tests decide when each status is polled.
    Core().monitor_stop.store(1);
    ASSERT_TRUE(Core().monitor_ended.Wait(20000));
    events_ = std::make_unique<RecordingEvents>(Core().props);
    Core().events = events_.get();
    FirstContact();
    ASSERT_EQ(tassil_->ClaimDevice(1000), 0);
    monitor_ = std::make_unique<StandInMonitor>(
        Core(), [this](const CCommon& reply) { tassil_->Deposits().UpdateDepositStatus(reply); });
  }

  // The first enable (after the enable hook).
  void Enable() {
    if (enable_hook_) enable_hook_();
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    ASSERT_EQ(Number(PIDX_ResultCode), 0);
    ASSERT_EQ(Number(PIDX_DeviceEnabled), 1);
  }

  static sim::Counts DefaultCash() { return SimCounts({5, 5, 5, 20, 20, 50, 50, 50, 50, 50}); }
  static sim::Counts CoinsOnly(sim::Counts counts) {
    for (int i = 0; i < sim::kFirstCoin; ++i) counts[static_cast<size_t>(i)] = 0;
    return counts;
  }

  void WriteDeviceKey(const Values& extra) {
    platform::Registry registry((dir_ / "registry.reg").string());
    platform::RegistryStatus status;
    auto key = registry.CreateKey(
        platform::RegistryRoot::kLocalMachine,
        DeviceKeyPath(kDeviceNames[model_]),
        &status);
    ASSERT_TRUE(key);
    Values values = {{"WriteLog", "TRUE"},     {"LogSaveDir", (dir_ / "logs").string()},
                     {"LogSaveDate", "7"},     {"Port", "COM1"},
                     {"DeviceName", std::string(kDeviceNames[model_])},
                     {"Description", "cash changer"},
                     {"BaudRate", "9600"},     {"RealRead", "FALSE"},
                     {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"},
                     {"Compatibility", "0"}};
    if (MachineProfile::Of(model_).Series710()) values["HardLogSaveDir"] = (dir_ / "logs").string();
    if (model_ == 6) values["DeviceExitValue"] = "2";
    for (const auto& [name, value] : extra) values[name] = value;
    for (const auto& [name, value] : values) key->SetString(name, value);
  }

  // What the monitor does at first contact, done here once: both switch banks, the cash lists,
  // the inventory.
  void FirstContact() {
    ServiceCore& core = Core();
    LineSession line(core.link);
    const CSSWInfo settings = SettingsReads(core.exec, core.machine.settings, clock_).Read(model_);
    core.props.MakeCashLists(settings);
    CAridakaRead read;
    read.SetSSWInfo(core.machine.settings);
    CMethodRecord record(kMethodDiSeisa, clock_);
    ASSERT_TRUE(core.exec.ExecAridakaRead(read, record));
    read.GetCounts(core.machine.inventory, false);
    line.End();
    core.first_status.store(1);
    core.first_inventory.store(1);
  }

  ServiceCore& Core() { return tassil_->Core(); }
  int32_t Number(int32_t pidx) { return Core().props.GetPropertyNumber(pidx); }
  std::string Text(int32_t pidx) { return Core().props.GetPropertyString(pidx); }

  // The command letters the machine received since the service was enabled.
  std::string Letters() { return service_test::ReceivedLetters(machine_); }
  // The same without the deposit-data reads that the monitor makes on its own.
  std::string LettersWithoutReads() {
    std::string letters;
    for (char c : Letters()) {
      if (c != 'A') letters += c;
    }
    return letters;
  }

  // Every line of the operation log and of the history log.
  std::string LogText(char prefix) { return service_test::DailyLogText(dir_ / "logs", prefix); }

  // Real-time wait, checked one way: true as soon as pred holds, false after 20 s.
  template <typename Pred>
  static bool Eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }

  size_t CompletionThreads() { return Core().completion.Count(); }

  fs::path dir_;
  ModelScope model_scope_;
  int model_ = 0;
  platform::ManualClock clock_;
  sim::Machine machine_{clock_};
  std::unique_ptr<sim::CashMachine> cash_;
  platform::ServerModule module_;
  platform::ComPtr<TestControlObject> sink_ =
      platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  CTassil* tassil_ = nullptr;
  std::unique_ptr<RecordingEvents> events_;
  std::unique_ptr<StandInMonitor> monitor_;
  // Runs after the claim, right before the first enable.
  std::function<void()> enable_hook_;
};

}  // namespace cash_test
