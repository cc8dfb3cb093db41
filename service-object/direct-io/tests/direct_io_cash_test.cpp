// The DirectIO commands that move cash or start and stop the machine's counting, against a
// simulated changer followed through the monitor's polls: what goes out, what the cash does,
// the history line, the asynchronous end, and the deposit figures.

#include "service-object/direct-io/tests/direct_io_fixture.h"

namespace cash_test {
namespace {

// A machine that does not answer its movement commands, so that every movement is followed
// through the monitor's polls.
void SilentMovements(sim::CashMachine& cash) { cash.SetSwitch(1, 23, 0x80); }

class DirectIOCashTest : public DirectIOTest {
 public:
  int64_t Value() { return sim::ValueOf(cash_->Inventory()); }
};

TEST_F(DirectIOCashTest, MovementsEndWithTheMachine) {
  Start(2, {}, DefaultCash(), SilentMovements);
  const int64_t start = Value();
  const size_t history = LogText('H').size();
  EXPECT_EQ(Call(CHAN_DI_RESET, 0).code, 0);
  EXPECT_EQ(cash_->Record().resets, 1);
  EXPECT_EQ(LettersWithoutReads(), "0");
  EXPECT_EQ(LogText('H').size(), history) << "a reset moves no cash";

  // Coin mode 1 in the high half: every coin goes to the collection.
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_COLLECT, 0x00010000).code, 0);
  EXPECT_EQ(LettersWithoutReads(), "8");
  const sim::Counts left = cash_->Inventory();
  for (int i = sim::kFirstCoin; i < 10; ++i) EXPECT_EQ(left[static_cast<size_t>(i)], 0);
  EXPECT_LT(Value(), start);
  EXPECT_GT(LogText('H').size(), history) << "the collection is in the history";
  EXPECT_EQ(EndLine("CHAN_DI_COLLECT"), "OPOS_SUCCESS,0,OPOS_SUCCESS,0,00010000");

  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_COLLECT, 0).code, 106) << "a word that collects nothing";
  EXPECT_EQ(Letters(), "");
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
  EXPECT_FALSE(Core().IsBusy());
}

TEST_F(DirectIOCashTest, DispensesOutsideATransaction) {
  Start(5, {}, DefaultCash(), SilentMovements);
  const int64_t start = Value();
  EXPECT_EQ(Call(CHAN_DI_DISPENSECHANGEOUTSIDE, 1230).code, 0);
  EXPECT_EQ(Value(), start - 1230);
  EXPECT_EQ(Call(CHAN_DI_DISPENSECASHOUTSIDE, 0, "100:2").code, 0);
  EXPECT_EQ(Value(), start - 1430);
  EXPECT_EQ(LettersWithoutReads(), "UV");
  EXPECT_EQ(EndLine("CHAN_DI_DISPENSECASHOUTSIDE"), "OPOS_SUCCESS,0,OPOS_SUCCESS,0,100:2");

  // Only to the change exit: the line is taken and given back, nothing is sent.
  Core().props.SetNumber(PIDXChan_CurrentExit, 2);
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_DISPENSECASHOUTSIDE, 0, "100:1").code, 106);
  EXPECT_EQ(Call(CHAN_DI_DISPENSECHANGEOUTSIDE, 100).code, 106);
  EXPECT_EQ(Letters(), "");
  Core().props.SetNumber(PIDXChan_CurrentExit, 1);

  // Asynchronous: the call returns at once, the end comes as the status-update event.
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  EXPECT_EQ(Call(CHAN_DI_DISPENSECHANGEOUTSIDE, 100).code, 0);
  EXPECT_TRUE(events_->WaitFor('S', 91));
  EXPECT_TRUE(Eventually([&] { return Number(PIDX_State) == COPOSProperty::kStateIdle; }));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  EXPECT_EQ(Value(), start - 1530);
}

TEST_F(DirectIOCashTest, AMovementTheMachineRefusesEndsWithItsResult) {
  Start(5, {}, DefaultCash(), SilentMovements);
  cash_->SetSteadyStatus(0x18);  // CAN: the machine is at fault
  EXPECT_EQ(Call(CHAN_DI_DISPENSECHANGEOUTSIDE, 100).code, 114);
  EXPECT_EQ(Letters(), "") << "the status poll refused it before sending";
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
}

TEST_F(DirectIOCashTest, TheLargeModelsCommandsDoNotExistElsewhere) {
  Start(2);
  tassil_->CloseService();
  for (int32_t command : {CHAN_DI_SUPPLY, CHAN_DI_BEGINDEPOSITOUTSIDE, CHAN_DI_DISPENSECHANGEOUTSIDE,
                          CHAN_DI_DISPENSECASHOUTSIDE, CHAN_DI_BEGINCASHRETURN}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Call(command, 1, "100:1").code, 106) << "the model test comes first";
  }
  EXPECT_EQ(Call(CHAN_DI_BEGINDEPOSIT, 0).code, 101);
}

TEST_F(DirectIOCashTest, ADepositStartedStoppedAndEnded) {
  Start(2);
  tassil_->SetPropertyNumberMethod(PIDX_DataEventEnabled, 1);
  EXPECT_EQ(Call(CHAN_DI_BEGINDEPOSIT, 0).code, 0);
  EXPECT_TRUE(cash_->DepositOpen());
  EXPECT_EQ(Number(PIDXChan_DepositAmount), 0);
  EXPECT_FALSE(Core().deposit.Active()) << "no OPOS deposit session is opened";
  cash_->InsertCash(SimCounts({0, 0, 0, 1, 0, 2, 0, 0, 0, 0}), 1);
  monitor_->Cycle();
  monitor_->Cycle();
  EXPECT_EQ(Call(CHAN_DI_PAUSEDEPOSIT, 0).code, 0);
  EXPECT_EQ(Call(CHAN_DI_RESTARTDEPOSIT, 0).code, 0);
  EXPECT_EQ(Call(CHAN_DI_PAUSEDEPOSIT, 0).code, 0);
  EXPECT_EQ(Call(CHAN_DI_ENDDEPOSIT, 0).code, 0);
  EXPECT_FALSE(cash_->DepositOpen());
  EXPECT_EQ(LettersWithoutReads(), "EGHGF");
  EXPECT_FALSE(Core().deposit.Stopping());
  EXPECT_EQ(Core().machine.wait_in_progress.load(), 0);

  // Without a deposit the machine refuses the end.
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_ENDDEPOSIT, 0).code, 114);
}

TEST_F(DirectIOCashTest, CountingStartsOnTheLargeModels) {
  Start(5);
  for (auto [command, letter] : {std::pair{CHAN_DI_BEGINDEPOSITOUTSIDE, 'T'},
                                 {CHAN_DI_SUPPLY, 'S'}, {CHAN_DI_BEGINCASHRETURN, 'W'}}) {
    SCOPED_TRACE(command);
    // A figure left over from before is cleared once the machine took the command.
    Core().props.SetNumber(PIDXChan_DepositAmount, 700);
    Core().deposit.SetUnitState(3);
    machine_.ClearLog();
    EXPECT_EQ(Call(command, 0).code, 0);
    EXPECT_EQ(Letters(), std::string(1, letter));
    EXPECT_EQ(Number(PIDXChan_DepositAmount), 0);
    EXPECT_EQ(Core().deposit.UnitState(), 0);
    // Back to idle for the next one.
    if (cash_->DepositOpen()) {
      EXPECT_EQ(Call(CHAN_DI_PAUSEDEPOSIT, 0).code, 0);
      EXPECT_EQ(Call(CHAN_DI_ENDDEPOSIT, 0).code, 0);
    }
    while (cash_->PeekStatus() != 0x06) monitor_->Cycle();
  }
}

TEST_F(DirectIOCashTest, CounterClearAndDepositCommandsInNoDeviceMode) {
  StartWithoutMachine(1);
  for (int32_t command : {CHAN_DI_COUNTCLEAR, CHAN_DI_BEGINDEPOSIT, CHAN_DI_ENDDEPOSIT,
                          CHAN_DI_PAUSEDEPOSIT, CHAN_DI_RESTARTDEPOSIT, CHAN_DI_RESET,
                          CHAN_DI_COLLECT}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Call(command, 1).code, 0);
  }
  EXPECT_TRUE(machine_.Requests().empty());
}

}  // namespace
}  // namespace cash_test
