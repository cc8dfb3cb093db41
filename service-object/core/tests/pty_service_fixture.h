#pragma once
// The end-to-end set-up of the service object in the test process: a simulated changer of one
// model served on a pseudo-terminal, the device key written for it into a registry file of the
// test's own (logs in the test's own directory), and the service object opened, claimed and
// enabled on it with its own status monitor and event thread, in real time. The tests that
// follow the service through whole sessions start from here; TearDown closes what was opened,
// in the order the service needs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/clock/clock.h"
#include "platform/com/com_server.h"
#include "platform/registry/registry.h"
#include "service-object/config/device_names.h"
#include "service-object/config/registry_config.h"
#include "service-object/core/tassil.h"
#include "service-object/core/tests/eventually.h"
#include "service-object/core/tests/service_run_records.h"
#include "service-object/core/tests/test_control_object.h"
#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/pty_transport.h"

namespace pty_test {

namespace fs = std::filesystem;

class PtyServiceTest : public ::testing::Test {
 public:
  using Values = std::map<std::string, std::string>;
  using MachineSetUp = std::function<void(sim::CashMachine&)>;

  // Real time, checked one way: true as soon as `done` holds, false after 30 s.
  template <typename Pred>
  static bool Eventually(Pred done) {
    return service_test::Eventually(done, std::chrono::seconds(30));
  }

 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ostrel-pty-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    ::setenv(platform::kRegistryFileVariable, (dir_ / "registry.reg").c_str(), 1);
    CRelayData::Instance().SetRelayMode(false);
  }

  void TearDown() override {
    StopService();
    ::unsetenv(platform::kRegistryFileVariable);
    CRelayData::Instance().SetRelayMode(false);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Closes and releases the service, then stops the machine; safe to call twice.
  void StopService() {
    if (tassil_) {
      tassil_->CloseService();
      tassil_.Reset();
    }
    pty_.Stop();
    cash_.reset();
  }

  // The simulated changer of `model` on a pseudo-terminal; `before` may set it up (switches,
  // inventory, memory) before the service first reads it.
  void StartMachine(int model, const MachineSetUp& before = nullptr) {
    model_ = model;
    model_scope_.Set(model);
    cash_ = std::make_unique<sim::CashMachine>(machine_, sim::MachineSettings::ForModel(model));
    if (before) before(*cash_);
    int error = 0;
    ASSERT_TRUE(pty_.Start("", &error)) << error;
  }

  // The device key of the model for the pty: logs in dir_/logs, the machine logs of models 5
  // and 6 in dir_/hard; `extra` adds values or replaces them.
  void WriteDeviceKey(const Values& extra = {}) {
    platform::Registry registry((dir_ / "registry.reg").string());
    auto key = registry.CreateKey(platform::RegistryRoot::kLocalMachine,
                                  DeviceKeyPath(kDeviceNames[model_]));
    ASSERT_TRUE(key);
    Values values = {{"WriteLog", "TRUE"},
                     {"LogSaveDir", (dir_ / "logs").string()},
                     {"LogSaveDate", "7"},
                     {"Port", pty_.SlavePath()},
                     {"DeviceName", std::string(kDeviceNames[model_])},
                     {"Description", "cash changer"},
                     {"BaudRate", "9600"},
                     {"RealRead", "FALSE"},
                     {"ReadCashCounts", "FALSE"},
                     {"ReadCashCountsStyle", "1"},
                     {"Compatibility", "0"}};
    if (model_ == 5 || model_ == 6) values["HardLogSaveDir"] = (dir_ / "hard").string();
    if (model_ == 6) values["DeviceExitValue"] = "2";
    for (const auto& [name, value] : extra) values[name] = value;
    for (const auto& [name, value] : values) key->SetString(name, value);
  }

  // Opens the service on the device key, with `clock` (which must outlive it).
  void Open(platform::Clock& clock = platform::SystemClock()) {
    tassil_ = platform::ComPtr<CTassil>::Adopt(new CTassil(module_, clock));
    ASSERT_EQ(tassil_->OpenService("CashChanger", std::string(kDeviceNames[model_]), sink_.Get()),
              0);
  }

  // Claims (waiting for the monitor's first contact) and enables.
  void ClaimAndEnable() {
    ASSERT_EQ(tassil_->ClaimDevice(20000), 0);
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    ASSERT_EQ(tassil_->GetPropertyNumber(PIDX_DeviceEnabled), 1);
    WaitForSwitchReadBack();
  }

  // A switch write (the enable's) leaves the monitor a read-back of that switch, a deposit-mode
  // change one of four switches; the monitor makes it on a later cycle and keeps the request
  // until the reads succeeded, trying again each cycle. Waiting until it holds no request keeps
  // those reads out of what a test sees after clearing the machine's log.
  void WaitForSwitchReadBack() {
    ASSERT_TRUE(Eventually([&] { return !SwitchReadBackPending(); }))
        << "the monitor still has a switch to read back; the machine received " << Letters();
  }

  // Looked at under the line lock, which guards the request and which the monitor holds for a
  // whole cycle: so this sees the request between two cycles, never halfway through one.
  bool SwitchReadBackPending() {
    ServiceCore& core = tassil_->Core();
    platform::CriticalSectionLock line(core.link.LineLock());
    return core.machine.switch_reread.Pending();
  }

  // All of it: the machine, the key, open, claim, enable.
  void Start(int model, const Values& extra = {}, const MachineSetUp& before = nullptr,
             platform::Clock& clock = platform::SystemClock()) {
    StartMachine(model, before);
    if (HasFatalFailure()) return;
    WriteDeviceKey(extra);
    if (HasFatalFailure()) return;
    Open(clock);
    if (HasFatalFailure()) return;
    ClaimAndEnable();
  }

  int32_t Number(int32_t pidx) { return tassil_->GetPropertyNumber(pidx); }
  std::string Text(int32_t pidx) { return tassil_->GetPropertyString(pidx); }
  fs::path Logs() const { return dir_ / "logs"; }

  // Every daily log file of a letter ('J' the operation log, 'H' the history) joined.
  std::string LogText(char letter) const { return service_test::DailyLogText(Logs(), letter); }

  // The command letters the machine received (since its log was last cleared).
  std::string Letters() const { return service_test::ReceivedLetters(machine_); }

  fs::path dir_;
  int model_ = 0;
  ModelScope model_scope_;
  sim::Machine machine_;
  std::unique_ptr<sim::CashMachine> cash_;
  sim::PtyTransport pty_{machine_};
  platform::ServerModule module_;
  platform::ComPtr<TestControlObject> sink_ =
      platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  platform::ComPtr<CTassil> tassil_;
};

}  // namespace pty_test
