// The cash and deposit methods with the service's own status monitor, over a pseudo-terminal
// to the simulated changer, in real time: a dispense in both modes and a deposit session with
// its data events and the repay. Waits are bounded generously and checked one way.

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/messages/messages.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/test_control_object.h"
#include "service-object/config/registry_config.h"
#include "tools/machine-simulator/pty_transport.h"

namespace cash_test {
namespace {

TEST(CashEndToEndTest, DispenseAndDepositThroughTheRunningMonitor) {
  ModelScope model;
  const fs::path dir = fs::temp_directory_path() / ("ostrel-cash-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  ::setenv("OSTREL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  CRelayData::Instance().SetRelayMode(false);

  sim::Machine machine;
  sim::MachineSettings settings = sim::MachineSettings::ForModel(2);
  settings.SetSwitch(1, 23, 0x80);  // movements are followed through the monitor's polls
  sim::CashMachine cash(machine, settings);
  cash.SetInventory(CashServiceTest::DefaultCash());
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;
  {
    platform::Registry registry((dir / "registry.reg").string());
    platform::RegistryStatus status;
    auto key = registry.CreateKey(
        platform::RegistryRoot::kLocalMachine,
        DeviceKeyPath(kDeviceNames[2]),
        &status);
    ASSERT_TRUE(key);
    const std::pair<const char*, std::string> values[] = {
        {"WriteLog", "TRUE"},        {"LogSaveDir", (dir / "logs").string()},
        {"LogSaveDate", "7"},        {"Port", pty.SlavePath()},
        {"DeviceName", std::string(kDeviceNames[2])}, {"Description", "cash changer"},
        {"BaudRate", "9600"},        {"RealRead", "FALSE"},
        {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"},
        {"DataEventTiming", "Realtime"}};
    for (const auto& [name, value] : values) key->SetString(name, value);
  }

  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  TestControlObject& events = *sink.Get();
  ASSERT_EQ(tassil->OpenService("CashChanger", std::string(kDeviceNames[2]), sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(15000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  ASSERT_EQ(tassil->GetPropertyNumber(PIDX_DeviceEnabled), 1);

  const int64_t start_value = sim::ValueOf(cash.Inventory());
  EXPECT_EQ(tassil->DispenseChange(1234), 0);
  EXPECT_EQ(sim::ValueOf(cash.Inventory()), start_value - 1234);

  tassil->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  EXPECT_EQ(tassil->DispenseChange(100), 0);
  EXPECT_TRUE(events.WaitFor('S', 91));
  EXPECT_EQ(tassil->GetPropertyNumber(PIDXChan_AsyncResultCode), 0);
  tassil->SetPropertyNumberMethod(PIDXChan_AsyncMode, 0);
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return tassil->GetPropertyNumber(PIDX_State) == COPOSProperty::kStateIdle; }));

  tassil->SetPropertyNumberMethod(PIDXChan_RealTimeDataEnabled, 1);
  tassil->SetPropertyNumberMethod(PIDX_DataEventEnabled, 1);
  ASSERT_EQ(tassil->BeginDeposit(), 0);
  cash.InsertCash(SimCounts({0, 0, 0, 0, 0, 3, 0, 0, 0, 0}), 3);
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return tassil->GetPropertyNumber(PIDXChan_DepositAmount) == 300; }));
  EXPECT_TRUE(events.WaitForAny('D')) << "a data event reached the control object";
  EXPECT_EQ(tassil->FixDeposit(), 0);
  EXPECT_EQ(tassil->EndDeposit(3), 0);
  EXPECT_EQ(sim::ValueOf(cash.Inventory()), start_value - 1334) << "the deposit went back";
  EXPECT_EQ(tassil->CloseService(), 0);

  tassil.Reset();
  EXPECT_EQ(module.ObjectCount(), 0);
  ::unsetenv("OSTREL_REGISTRY");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
