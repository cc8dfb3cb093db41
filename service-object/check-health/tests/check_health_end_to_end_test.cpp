// CheckHealth with the service's own status monitor, over a pseudo-terminal to the simulated
// changer, in real time: the external test pays and follows the movement to its end, a jam
// ends it with its text, and the internal test reads the statuses the monitor keeps.

#include "platform/clock/clock.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/test_control_object.h"
#include "tools/machine-simulator/pty_transport.h"

namespace cash_test {
namespace {

constexpr uint8_t kSub = 0x1A, kCan = 0x18, kAck = 0x06;

TEST(CheckHealthEndToEndTest, ExternalAndInternalThroughTheRunningMonitor) {
  ModelScope model;
  const fs::path dir =
      fs::temp_directory_path() / ("ostrel-check-health-e2e-" + std::to_string(::getpid()));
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
  WriteSessionDeviceKey(dir, pty.SlavePath(), {});

  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  ASSERT_EQ(tassil->OpenService("CashChanger", std::string(kDeviceNames[2]), sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(15000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  ASSERT_EQ(tassil->GetPropertyNumber(PIDX_DeviceEnabled), 1);

  const int64_t start_value = sim::ValueOf(cash.Inventory());
  cash.PushMovement(sim::MovementKind::kDispense, {{kSub, kSub, kSub}, kAck});
  EXPECT_EQ(tassil->CheckHealth(2), 0);
  EXPECT_EQ(tassil->GetPropertyString(PIDX_CheckHealthText), "External Hcheck:Successful");
  EXPECT_EQ(start_value - sim::ValueOf(cash.Inventory()), 16666) << "one of each but 2000 yen";

  cash.PushMovement(sim::MovementKind::kDispense, {{kSub}, kCan});
  EXPECT_EQ(tassil->CheckHealth(2), 0);
  EXPECT_EQ(tassil->GetPropertyString(PIDX_CheckHealthText), "External Hcheck:Error");

  // The machine rests in the jam: the monitor reports it and the internal test reads it.
  cash.SetSteadyStatus(kCan);
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return tassil->GetPropertyNumber(PIDXChan_DeviceStatus) == 31; }));
  EXPECT_EQ(tassil->CheckHealth(1), 0);
  EXPECT_EQ(tassil->GetPropertyString(PIDX_CheckHealthText), "Internal Hcheck:Jam");
  EXPECT_EQ(tassil->CloseService(), 0);

  tassil.Reset();
  EXPECT_EQ(module.ObjectCount(), 0);
  ::unsetenv("OSTREL_REGISTRY");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
