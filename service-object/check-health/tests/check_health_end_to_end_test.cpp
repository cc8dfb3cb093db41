// CheckHealth with the service's own status monitor, over a pseudo-terminal to the simulated
// changer, in real time: the external test pays and follows the movement to its end, a jam
// ends it with its text, and the internal test reads the statuses the monitor keeps.

#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/pty_service_fixture.h"

namespace pty_test {
namespace {

constexpr uint8_t kSub = 0x1A, kCan = 0x18, kAck = 0x06;

using CheckHealthEndToEndTest = PtyServiceTest;

TEST_F(CheckHealthEndToEndTest, ExternalAndInternalThroughTheRunningMonitor) {
  Start(2, {}, [](sim::CashMachine& cash) {
    cash.SetSwitch(1, 23, 0x80);  // movements are followed through the monitor's polls
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
  });

  const int64_t start_value = sim::ValueOf(cash_->Inventory());
  cash_->PushMovement(sim::MovementKind::kDispense, {{kSub, kSub, kSub}, kAck});
  EXPECT_EQ(tassil_->CheckHealth(2), 0);
  EXPECT_EQ(Text(PIDX_CheckHealthText), "External Hcheck:Successful");
  EXPECT_EQ(start_value - sim::ValueOf(cash_->Inventory()), 16666) << "one of each but 2000 yen";

  cash_->PushMovement(sim::MovementKind::kDispense, {{kSub}, kCan});
  EXPECT_EQ(tassil_->CheckHealth(2), 0);
  EXPECT_EQ(Text(PIDX_CheckHealthText), "External Hcheck:Error");

  // The machine rests in the jam: the monitor reports it and the internal test reads it.
  cash_->SetSteadyStatus(kCan);
  EXPECT_TRUE(Eventually([&] { return Number(PIDXChan_DeviceStatus) == 31; }));
  EXPECT_EQ(tassil_->CheckHealth(1), 0);
  EXPECT_EQ(Text(PIDX_CheckHealthText), "Internal Hcheck:Jam");
  EXPECT_EQ(tassil_->CloseService(), 0);

  tassil_.Reset();
  EXPECT_EQ(module_.ObjectCount(), 0);
}

}  // namespace
}  // namespace pty_test
