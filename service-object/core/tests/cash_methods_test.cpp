// DispenseChange and DispenseCash against a simulated changer: the commands sent, the wait for
// the end of the movement through the monitor's handshake, the asynchronous result, the retry
// after an over-dispense, the time-out, and closing while a movement runs.

#include <functional>

#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {
namespace {

// The status bytes that the scripted movements below answer with: the inner list is given out one
// status per poll, and the byte after it ends the movement.
constexpr uint8_t kAck = 0x06, kSub = 0x1A, kDc2 = 0x12, kCan = 0x18;

// A machine that does not answer its movement commands, so that every movement is followed
// through the monitor's polls (models with a bill unit; layout 2 kept).
void SilentMovements(sim::CashMachine& cash) { cash.SetSwitch(1, 23, 0x80); }

class DispenseTest : public CashServiceTest {};

// One row of the synchronous table. A null arrange means that no preparation is needed; code is
// expected both as the return value and in the ResultCode property.
struct DispenseCase {
  const char* name;
  std::function<void(DispenseTest&)> arrange;
  std::function<int32_t(CTassil&)> call;
  int32_t code;
  int32_t extended;
  // The command letters the machine logged during the call, in order; empty when the call was
  // refused before sending.
  std::string letters;
  int64_t paid;  // yen that left the machine's stores
};

// The rows share one service and one machine, so their order matters: the jam row leaves the
// machine at fault, and the row after it relies on that fault to be refused.
TEST_F(DispenseTest, SynchronousCallsEndWithTheMovement) {
  Start(2, {}, DefaultCash(), SilentMovements);
  // In a cash count text, coins stand before the semicolon and bills after it: 10:2,100:1;1000:1
  // is 20 + 100 + 1000 = 1120 yen.
  const std::vector<DispenseCase> cases = {
      {"change by amount", nullptr, [](CTassil& t) { return t.DispenseChange(1234); }, 0, 0,
       "1", 1234},
      {"cash by counts", nullptr,
       [](CTassil& t) { return t.DispenseCash("10:2,100:1;1000:1"); }, 0, 0, "5", 1120},
      {"change to the collect exit",
       [](DispenseTest& f) { f.Core().props.SetNumber(PIDXChan_CurrentExit, 2); },
       [](CTassil& t) { return t.DispenseChange(1500); }, 0, 0, "8", 1500},
      {"cash to the collect exit",
       [](DispenseTest& f) { f.Core().props.SetNumber(PIDXChan_CurrentExit, 2); },
       [](CTassil& t) { return t.DispenseCash("100:2"); }, 0, 0, "8", 200},
      {"an amount the exit cannot make up is refused before sending", nullptr,
       [](CTassil& t) { return t.DispenseChange(-5); }, 106, 0, "", 0},
      {"a jam in the middle of the movement",
       [](DispenseTest& f) {
         // Two polls find the movement still running, then kCan ends it as failed. The row still
         // expects 100 yen to have left the stores, so an error code does not mean that nothing
         // was paid.
         f.cash_->PushMovement(sim::MovementKind::kDispense, {{kSub, kSub}, kCan});
       },
       [](CTassil& t) { return t.DispenseChange(100); }, 114, 207, "1", 100},
      {"a machine at fault refuses before anything is sent", nullptr,
       [](CTassil& t) { return t.DispenseChange(100); }, 114, 207, "", 0},
  };
  for (const DispenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the exit that an earlier row may have changed to 2. It comes before arrange, which
    // may choose another.
    Core().props.SetNumber(PIDXChan_CurrentExit, 1);
    if (c.arrange) c.arrange(*this);
    // Cleared after arrange and just before the call, so Letters() shows this row's commands
    // alone.
    machine_.ClearLog();
    const std::string history_before = LogText('H');
    const int64_t before = sim::ValueOf(cash_->Inventory());
    EXPECT_EQ(c.call(*tassil_), c.code);
    EXPECT_EQ(Number(PIDX_ResultCode), c.code);
    EXPECT_EQ(Number(PIDX_ResultCodeExtended), c.extended);
    EXPECT_EQ(Letters(), c.letters);
    EXPECT_EQ(before - sim::ValueOf(cash_->Inventory()), c.paid);
    // One history line for every command the machine took, none for a refusal.
    EXPECT_EQ(LogText('H').size() > history_before.size(), !c.letters.empty());
    EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
    // A wait flag left set would keep a status monitor from polling unless asked, and a busy mark
    // left behind would make the next call fail with 113.
    EXPECT_EQ(Core().machine.wait_in_progress.load(), 0);
    EXPECT_FALSE(Core().IsBusy());
  }
  EXPECT_NE(LogText('J').find("2,1500"), std::string::npos) << "the exit in the parameter text";
}

TEST_F(DispenseTest, OverDispenseReadsTheInventoryOnceAndRunsAgain) {
  Start(2, {}, DefaultCash(), SilentMovements);
  // What the service holds is stale: the machine has more than it thinks.
  Core().machine.inventory.Set({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The held counts are all zero, so 1234 cannot be made up from them. The service reads the
  // inventory (letter 2), finds enough and then dispenses (letter 1), which gives 21.
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(Letters(), "21");
  EXPECT_EQ(Core().machine.inventory.Get(3), 20) << "the re-read inventory is kept";

  machine_.ClearLog();
  // More than the machine holds even after the re-read, so the call must give up with 114 and 201
  // rather than read again and again.
  EXPECT_EQ(tassil_->DispenseChange(99999), 114);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 201);
  EXPECT_EQ(Letters(), "2") << "one re-read, nothing dispensed";
}

TEST_F(DispenseTest, DispenseTimeOutEndsAWaitThatRunsTooLong) {
  Start(5, {{"DispenseTimeOut", "1"}}, DefaultCash(), SilentMovements);
  // Eight running statuses would count as 4000 ms. The wait is expected to end at the third,
  // counted as 1500 ms, so the closing kAck is never reached.
  cash_->PushMovement(sim::MovementKind::kDispense,
                      {{kSub, kSub, kSub, kSub, kSub, kSub, kSub, kSub}, kAck});
  EXPECT_EQ(tassil_->DispenseChange(100), 112);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 0);
  EXPECT_EQ(monitor_->Served(), 3) << "500 ms counted per status";
}

TEST_F(DispenseTest, CollectionEndsAtTheCassetteWaitWhenAsked) {
  Start(2, {{"Compatibility", "44"}}, DefaultCash(), SilentMovements);
  Core().props.SetNumber(PIDXChan_CurrentExit, 2);
  // Exit 2 makes this a collection, so the script is queued for that kind. The wait ends at the
  // first kDc2, the second status served; the other kDc2 and the kAck are not waited for.
  cash_->PushMovement(sim::MovementKind::kCollect, {{kSub, kDc2, kDc2}, kAck});
  EXPECT_EQ(tassil_->DispenseChange(500), 0);
  EXPECT_EQ(monitor_->Served(), 2);
  EXPECT_EQ(events_->Count('I'), 1);
}

TEST_F(DispenseTest, AsynchronousCallReturnsAtOnceAndReportsTheEnd) {
  Start(2, {}, DefaultCash(), SilentMovements);
  Core().props.SetNumber(PIDXChan_AsyncMode, 1);
  // Holding the monitor keeps the movement unfinished, so the busy checks below do not depend on
  // timing.
  monitor_->Hold(true);
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateBusy);
  EXPECT_EQ(tassil_->DispenseChange(100), 113) << "busy while the movement runs";
  monitor_->Hold(false);
  ASSERT_TRUE(events_->WaitFor('S', 91));
  // The thread that raised the event may still be counted for a moment, so one is allowed.
  EXPECT_TRUE(Eventually([&] { return CompletionThreads() <= 1; }));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  EXPECT_EQ(Number(PIDXChan_AsyncResultCodeExtended), 0);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
  EXPECT_EQ(Number(PIDX_ResultCode), 113) << "the async end leaves the caller's result alone";

  cash_->PushMovement(sim::MovementKind::kDispense, {{kSub}, kCan});
  // Counted before the call, so that the event of the first movement cannot pass for that of the
  // second.
  const int before = events_->Count('S');
  // Returns 0 although the movement will fail: the call reports only the start, and the failure
  // arrives in the asynchronous result properties.
  EXPECT_EQ(tassil_->DispenseChange(100), 0);
  EXPECT_TRUE(Eventually([&] { return events_->Count('S') > before; }));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 114);
  EXPECT_EQ(Number(PIDXChan_AsyncResultCodeExtended), 207);
}

TEST_F(DispenseTest, LineCutDuringTheMovementFailsButKeepsTheHistory) {
  Start(2, {}, DefaultCash(), SilentMovements);
  Core().props.SetNumber(PIDXChan_AsyncMode, 1);
  monitor_->Hold(true);
  const std::string history_before = LogText('H');
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_GT(LogText('H').size(), history_before.size()) << "written before the wait";
  // Only the polls go unanswered. The fault is set after the dispense command was taken and while
  // the monitor is held, so it strikes during the wait; 1000 repeats outlast any retry the test
  // meets.
  sim::Fault cut = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq);
  cut.times = 1000;
  machine_.InjectFault(cut);
  monitor_->Hold(false);
  ASSERT_TRUE(events_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 107);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
}

TEST_F(DispenseTest, CloseDuringAnAsynchronousMovementEndsItWithFailure) {
  Start(2, {}, DefaultCash(), SilentMovements);
  Core().props.SetNumber(PIDXChan_AsyncMode, 1);
  monitor_->Hold(true);
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  // The monitor is still held, so no status can end the movement; the close itself has to end the
  // wait.
  EXPECT_EQ(tassil_->CloseService(), 0);
  // Checked without Eventually: the completion thread must be gone by the time CloseService
  // returns.
  EXPECT_EQ(CompletionThreads(), 0u);
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 111);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateClosed);
}

TEST_F(DispenseTest, FinalReleaseDuringAMovementLeavesNoThreadBehind) {
  Start(2, {}, DefaultCash(), SilentMovements);
  Core().props.SetNumber(PIDXChan_AsyncMode, 1);
  monitor_->Hold(true);
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  // Stopped first, because it works on the object that the next line destroys. No CloseService is
  // called, so the destructor has to do the shutdown.
  monitor_->Stop();
  tassil_->Release();
  tassil_ = nullptr;
  EXPECT_EQ(module_.ObjectCount(), 0);
}

// Opens the service by hand instead of through Start, in the order open, claim, enable. With the
// port set to NULL both dispenses succeed, and the empty request log proves that the simulated
// machine was never addressed.
TEST_F(DispenseTest, NoDeviceModeAnswersWithoutTheMachine) {
  model_ = 2;
  WriteDeviceKey({{"Port", "NULL"}, {"Compatibility", "1"}});
  model_scope_.Set(2);
  tassil_ = new CTassil(module_, clock_);
  ASSERT_EQ(tassil_->OpenService("CashChanger", std::string(kDeviceNames[2]), sink_.Get()), 0);
  ASSERT_EQ(tassil_->ClaimDevice(0), 0);
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(tassil_->DispenseCash("100:1"), 0);
  EXPECT_TRUE(machine_.Requests().empty());
}

}  // namespace
}  // namespace cash_test
