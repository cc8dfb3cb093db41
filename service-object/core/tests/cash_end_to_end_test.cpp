// The cash and deposit methods with the service's own status monitor, over a pseudo-terminal
// to the simulated changer, in real time: a dispense in both modes and a deposit session with
// its data events and the repay. Waits are bounded generously and checked one way.

#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/pty_service_fixture.h"

namespace pty_test {
namespace {

using CashEndToEndTest = PtyServiceTest;

TEST_F(CashEndToEndTest, DispenseAndDepositThroughTheRunningMonitor) {
  Start(2, {{"DataEventTiming", "Realtime"}}, [](sim::CashMachine& cash) {
    cash.SetSwitch(1, 23, 0x80);  // movements are followed through the monitor's polls
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
  });
  TestControlObject& events = *sink_.Get();

  const int64_t start_value = sim::ValueOf(cash_->Inventory());
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(sim::ValueOf(cash_->Inventory()), start_value - 1234);

  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  EXPECT_EQ(tassil_->DispenseChange(100), 0);
  EXPECT_TRUE(events.WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 0);
  EXPECT_TRUE(Eventually([&] { return Number(PIDX_State) == COPOSProperty::kStateIdle; }));

  tassil_->SetPropertyNumberMethod(PIDXChan_RealTimeDataEnabled, 1);
  tassil_->SetPropertyNumberMethod(PIDX_DataEventEnabled, 1);
  ASSERT_EQ(tassil_->BeginDeposit(), 0);
  cash_->InsertCash(cash_test::SimCounts({0, 0, 0, 0, 0, 3, 0, 0, 0, 0}), 3);
  EXPECT_TRUE(Eventually([&] { return Number(PIDXChan_DepositAmount) == 300; }));
  EXPECT_TRUE(events.WaitForAny('D')) << "a data event reached the control object";
  EXPECT_EQ(tassil_->FixDeposit(), 0);
  EXPECT_EQ(tassil_->EndDeposit(3), 0);
  EXPECT_EQ(sim::ValueOf(cash_->Inventory()), start_value - 1334) << "the deposit went back";
  EXPECT_EQ(tassil_->CloseService(), 0);

  tassil_.Reset();
  EXPECT_EQ(module_.ObjectCount(), 0);
}

}  // namespace
}  // namespace pty_test
