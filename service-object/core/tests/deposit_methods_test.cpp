// Deposit sessions, their data events and the repay, ReadCashCounts, and the clean-up of a
// deposit left open at the first enable, against a simulated changer.

#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {
namespace {

using Timing = RegistrySettings::DataEventTiming;

// Handed to Start or Open as before_contact, so the switch is already set when FirstContact reads
// the machine's settings; set later, it would miss the copy the service works from.
void SilentMovements(sim::CashMachine& cash) { cash.SetSwitch(1, 23, 0x80); }

// Checks the decision as a plain function, with no service or machine. A data event is queued or
// the queued ones are cleared depending on the timing rule, the status and amount before and after
// a poll, the cancel flag and the data count.
TEST(DepositDataEventTest, EachTimingQueuesWhenItsRuleSays) {
  struct Case {
    const char* name;
    Timing timing;
    // s0 and a0 are the status and amount before the poll, s and a those after it. With kOnce, 4
    // to 1 queues an event though the amount stays 0, while 4 to 4 queues none though it goes from
    // 0 to 300.
    int32_t s0, s, a0, a, cancel, data_count;
    bool queue, clear;
  };
  const Case cases[] = {
      {"once: counting ended", Timing::kOnce, 4, 1, 0, 0, 0, 0, true, false},
      {"once: amount changed in a settled status", Timing::kOnce, 2, 2, 0, 300, 0, 0, true,
       false},
      {"once: nothing while counting", Timing::kOnce, 4, 4, 0, 300, 0, 0, false, false},
      {"once: status change without the end of counting", Timing::kOnce, 1, 2, 0, 300, 0, 0,
       false, false},
      {"realtime: each change of the amount", Timing::kRealtime, 4, 4, 100, 200, 0, 0, true,
       false},
      {"realtime: cancelled by the customer", Timing::kRealtime, 4, 4, 100, 200, 1, 2, false,
       true},
      {"realtime: cancel with nothing queued", Timing::kRealtime, 4, 4, 100, 100, 1, 0, false,
       false},
      {"notify: counting ended", Timing::kRealtimeAndNotify, 4, 1, 0, 0, 0, 0, true, false},
      {"notify: change while counting", Timing::kRealtimeAndNotify, 4, 4, 0, 100, 0, 0, true,
       false},
      {"notify: change while counting, cancelled", Timing::kRealtimeAndNotify, 4, 4, 0, 100, 1,
       3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DepositEventDecision d =
        DecideDepositDataEvent(c.timing, c.s0, c.s, c.a0, c.a, c.cancel, c.data_count);
    EXPECT_EQ(d.queue_data_event, c.queue);
    EXPECT_EQ(d.clear_data_events, c.clear);
  }
}

class DepositTest : public CashServiceTest {
 public:
  // A session of three 100-yen coins counted over three polls, watched by `cycles` monitor
  // cycles, then fixed.
  void DepositThreeCoins(int cycles) {
    // A failed ASSERT leaves this helper but not the calling test, which then runs on without a
    // session.
    ASSERT_EQ(tassil_->BeginDeposit(), 0);
    // Index 5 is the 100-yen coin in the SimCounts order, so the amount grows by 100, 200, 300
    // over the three polls.
    cash_->InsertCash(SimCounts({0, 0, 0, 0, 0, 3, 0, 0, 0, 0}), 3);
    // Cycle runs on the calling thread, so the deposit properties are up to date when the loop
    // ends. The session is still open then: each test chooses its own FixDeposit, EndDeposit or
    // close.
    for (int i = 0; i < cycles; ++i) monitor_->Cycle();
  }
};

// Runs one 300-yen session per row and looks at it twice: before FixDeposit, where timing and
// real-time data decide what shows, and after it, where every row must end with the same amount,
// counts and flags.
TEST_F(DepositTest, DataEventsFollowDataEventTiming) {
  struct Case {
    const char* name;
    const char* timing;
    bool real_time_data;
    int events_while_counting;
    // Without real-time data the amount property is still 0 before the fix, even in the rows where
    // an event was already queued.
    int32_t amount_while_counting;
  };
  const Case cases[] = {
      {"once: one event when counting ends", "Once", false, 1, 0},
      {"realtime: one event per counted coin", "Realtime", true, 3, 300},
      {"realtime and notify: per counted coin", "Realtime&Notify", true, 3, 300},
      {"realtime and notify without real-time data: at the end", "Realtime&Notify", false, 1,
       0},
      {"realtime without real-time data: none", "Realtime", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp for the test body, and TearDown follows it. Tearing down first
    // keeps the pairs matched and gives each row an empty directory, a new service and a new
    // device key.
    TearDown();
    SetUp();
    Start(2, {{"DataEventTiming", c.timing}}, DefaultCash(), SilentMovements);
    Core().props.SetNumber(PIDXChan_RealTimeDataEnabled, c.real_time_data ? 1 : 0);
    // Six cycles for three polls of coins leave some polls after the last coin, which the rows
    // with a single event at the end of counting depend on.
    DepositThreeCoins(6);
    EXPECT_EQ(events_->Count('D'), c.events_while_counting);
    EXPECT_EQ(Number(PIDXChan_DepositAmount), c.amount_while_counting);
    EXPECT_EQ(tassil_->FixDeposit(), 0);
    // The monitor's deposit reads are filtered out because their number depends on how many polls
    // its thread serves.
    EXPECT_EQ(LettersWithoutReads(), "EGF") << "start, stop and end";
    EXPECT_EQ(Number(PIDXChan_DepositAmount), 300);
    EXPECT_NE(Text(PIDXChan_DepositCounts).find("100:3"), std::string::npos);
    EXPECT_TRUE(Core().deposit.Fixed());
    EXPECT_FALSE(Core().deposit.Held());
    EXPECT_FALSE(Core().deposit.Stopping());
  }
}

TEST_F(DepositTest, EndDepositRepaysOrChecksThatCountingStopped) {
  Start(2, {}, DefaultCash(), SilentMovements);
  const int64_t start_value = sim::ValueOf(cash_->Inventory());
  DepositThreeCoins(6);
  // Clearing here makes the empty request list below prove that none of the refused calls reached
  // the machine.
  machine_.ClearLog();
  EXPECT_EQ(tassil_->EndDeposit(1), 106) << "still counting";
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 225);
  // A refused call must leave the session as it was, since the FixDeposit further down still has
  // to find it open.
  EXPECT_TRUE(Core().deposit.Begun());
  EXPECT_EQ(tassil_->EndDeposit(4), 106);
  EXPECT_EQ(tassil_->PauseDeposit(13), 106);
  EXPECT_TRUE(machine_.Requests().empty()) << "arguments out of range send nothing";

  ASSERT_EQ(tassil_->FixDeposit(), 0);
  EXPECT_EQ(sim::ValueOf(cash_->Inventory()), start_value + 300);
  machine_.ClearLog();
  // The argument 3 repays: the inventory rose by 300 at the fix and returns to start_value here.
  EXPECT_EQ(tassil_->EndDeposit(3), 0);
  EXPECT_EQ(Letters(), "1");
  EXPECT_EQ(sim::ValueOf(cash_->Inventory()), start_value) << "the deposit went back";
  EXPECT_FALSE(Core().deposit.Begun());
  EXPECT_FALSE(Core().deposit.Fixed());
  EXPECT_NE(LogText('J').find("3,300"), std::string::npos);
}

TEST_F(DepositTest, RepayByCashListPaysTheCountedCoins) {
  Start(2, {{"RepayType", "CashList"}}, DefaultCash(), SilentMovements);
  DepositThreeCoins(6);
  ASSERT_EQ(tassil_->FixDeposit(), 0);
  machine_.ClearLog();
  EXPECT_EQ(tassil_->EndDeposit(3), 0);
  EXPECT_EQ(Letters(), "5");
  // 50 coins at the start, plus 3 deposited, less 3 paid out. The letter 5 in place of 1 shows
  // that the payout went by denomination and not by amount.
  EXPECT_EQ(cash_->Inventory()[5], 50);
}

TEST_F(DepositTest, PauseStopsAndRestartsCounting) {
  Start(2, {}, DefaultCash(), SilentMovements);
  ASSERT_EQ(tassil_->BeginDeposit(), 0);
  machine_.ClearLog();
  EXPECT_EQ(tassil_->PauseDeposit(11), 0);
  EXPECT_GE(monitor_->Served(), 2) << "waited through SOH until the stop";
  EXPECT_FALSE(Core().deposit.Stopping());
  EXPECT_EQ(tassil_->PauseDeposit(12), 0);
  EXPECT_EQ(LettersWithoutReads(), "GH");
}

// No cycle runs after BeginDeposit, so no deposit data has set the unit state and FixDeposit has
// nothing to go by. It must give up with 112 and send nothing.
TEST_F(DepositTest, FixDepositDoesNotWaitForeverForTheFirstDepositState) {
  Start(2, {{"DispenseTimeOut", "2"}});
  ASSERT_EQ(tassil_->BeginDeposit(), 0);
  machine_.ClearLog();
  const uint64_t before = clock_.Elapsed();
  EXPECT_EQ(tassil_->FixDeposit(), 112);
  // The time is that of the manual clock: DispenseTimeOut 2 means at least 2000 ms there, whatever
  // the real time spent.
  EXPECT_GE(clock_.Elapsed() - before, 2000u);
  Core().first_status.store(0);
  EXPECT_EQ(tassil_->FixDeposit(), 112) << "contact lost";
  EXPECT_TRUE(machine_.Requests().empty());
  EXPECT_FALSE(Core().IsBusy());
}

TEST_F(DepositTest, BeginDepositRefusesAFullCoinStore) {
  Start(3, {{"BeginDepositPreCheck", "TRUE"}});
  cash_->Edit([](sim::MachineState& s) { s.store_state[6] = sim::kStoreNearFull; });
  EXPECT_EQ(tassil_->BeginDeposit(), 114);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 212);
  // The refusal comes before the machine is told to start, so neither side holds an open deposit
  // and the retry below begins afresh.
  EXPECT_FALSE(cash_->DepositOpen());
  EXPECT_FALSE(Core().deposit.Begun());
  cash_->Edit([](sim::MachineState& s) { s.store_state[6] = -1; });
  EXPECT_EQ(tassil_->BeginDeposit(), 0);
  EXPECT_TRUE(cash_->DepositOpen());
}

// Two cycles for three polls of coins mean the close arrives in the middle of counting. It must
// leave no completion thread behind; TearDown then calls CloseService a second time on the closed
// service.
TEST_F(DepositTest, CloseDuringADepositSession) {
  Start(2, {}, DefaultCash(), SilentMovements);
  DepositThreeCoins(2);
  EXPECT_EQ(tassil_->CloseService(), 0);
  EXPECT_EQ(CompletionThreads(), 0u);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateClosed);
}

TEST_F(DepositTest, FirstEnableEndsADepositLeftOpenAndRepaysIt) {
  for (const char* mode : {"Adjust", "Repay"}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    const auto open_deposit = [](sim::CashMachine& cash) {
      SilentMovements(cash);
      cash.InsertCash(SimCounts({0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), 1);
    };
    // A deposit the application never ended: the machine counts what it holds.
    const auto start_deposit_in_machine = [this] {
      LineSession line(Core().link);
      CNyukin start;
      start.SetSSWInfo(Core().machine.settings);
      CMethodRecord record(kMethodBeginDeposit, clock_);
      EXPECT_TRUE(Core().exec.ExecNyukin(start, record));
      monitor_->Cycle();
      line.End();
      machine_.ClearLog();
    };
    // Must be set before Start, because Enable runs the hook between the claim and the first
    // enable.
    enable_hook_ = start_deposit_in_machine;  // with a 500-yen coin in it
    // Taken without the 500-yen coin: 123,300 yen. Adjust keeps the coin and ends at 123,800,
    // Repay returns to 123,300.
    const int64_t before = sim::ValueOf(DefaultCash());
    Start(2, {{"EnabledMode", mode}}, DefaultCash(), open_deposit);
    enable_hook_ = nullptr;
    EXPECT_FALSE(cash_->DepositOpen());
    EXPECT_TRUE(Core().deposit.Fixed());
    if (std::string(mode) == "Adjust") {
      EXPECT_EQ(sim::ValueOf(cash_->Inventory()), before + 500);
    } else {
      EXPECT_EQ(sim::ValueOf(cash_->Inventory()), before) << "the 500 yen went back";
    }
    // Once per open: a deposit open at a later enable is the application's own.
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
    start_deposit_in_machine();
    // Without an open deposit here, the last check of the loop would say nothing about the second
    // enable.
    ASSERT_TRUE(cash_->DepositOpen());
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    ASSERT_EQ(Number(PIDX_DeviceEnabled), 1);
    EXPECT_TRUE(cash_->DepositOpen()) << "the second enable leaves the deposit alone";
  }
}

TEST_F(DepositTest, ReadCashCountsInItsStyles) {
  Start(3, {{"ReadCashCountsStyle", "0"}});
  std::string text;
  // Starts as true so that the false expected below shows the call wrote it.
  bool discrepancy = true;
  EXPECT_EQ(tassil_->ReadCashCounts(&text, &discrepancy), 0);
  // Coins come first in rising order, then notes after the semicolon. The five 2000-yen notes of
  // DefaultCash have no entry.
  EXPECT_EQ(text, "1:50,5:50,10:50,50:50,100:50,500:20;1000:20,5000:5,10000:5");
  EXPECT_FALSE(discrepancy);

  // A pending flag makes the text show every count as '0'.
  cash_->Edit([](sim::MachineState& s) { s.s1 = 0x01; });
  EXPECT_EQ(tassil_->ReadCashCounts(&text, &discrepancy), 0);
  EXPECT_EQ(text, "1:0,5:0,10:0,50:0,100:0,500:0;1000:0,5000:0,10000:0");
  EXPECT_NE(LogText('J').find(text + ",0"), std::string::npos);

  // Cash outside the stores is a discrepancy.
  cash_->Edit([](sim::MachineState& s) {
    // The flag goes back to 0 so that the two notes in second_bill are the one difference from the
    // first read.
    s.s1 = 0;
    s.second_bill = {0, 0, 0, 2};
  });
  EXPECT_EQ(tassil_->ReadCashCounts(&text, &discrepancy), 0);
  EXPECT_TRUE(discrepancy);

  // A failed read leaves the outputs alone.
  cash_->SetSteadyStatus(0x1A);
  text = "untouched";
  EXPECT_NE(tassil_->ReadCashCounts(&text, &discrepancy), 0);
  EXPECT_EQ(text, "untouched");
}

TEST_F(DepositTest, ReadCashCountsWithCollectedCashAddsTheSecondCounts) {
  Start(3, {{"ReadCashCounts", "TRUE"}});
  cash_->Edit([](sim::MachineState& s) { s.second_bill = {0, 0, 0, 2}; });
  std::string text;
  bool discrepancy = true;
  EXPECT_EQ(tassil_->ReadCashCounts(&text, &discrepancy), 0);
  // The 1000-yen entry is 20 in the store plus 2 in second_bill. The same two notes count as a
  // discrepancy when ReadCashCounts is FALSE.
  EXPECT_EQ(text, "1:50,5:50,10:50,50:50,100:50,500:20;1000:22,5000:5,10000:5");
  EXPECT_FALSE(discrepancy) << "collected cash is counted, not a discrepancy";
}

// The timing picks the rule as well as the states: bill 3 with coin 4 gives 232 under Async but
// 235 under AsyncStd.
TEST_F(DepositTest, CheckedCountStopRefusesAUnitThatIsNotReady) {
  struct Case {
    const char* timing;
    int bill;
    int coin;
    int32_t extended;  // 0: the fix goes through
  };
  const Case cases[] = {
      {"Async", 1, 4, 235},    {"Async", 5, 3, 236},    {"Async", 3, 4, 232},
      {"Async", 1, 7, 241},    {"AsyncStd", 3, 4, 235}, {"AsyncStd", 1, 2, 231},
      {"AsyncStd", 1, 1, 0},   {"Async", 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timing) + " bill " + std::to_string(c.bill) + " coin " +
                 std::to_string(c.coin));
    TearDown();
    SetUp();
    Start(2, {{"FixDepositReturnTiming", c.timing}}, DefaultCash(), SilentMovements);
    ASSERT_EQ(tassil_->BeginDeposit(), 0);
    // Gives the service a first deposit state, without which FixDeposit would time out. The states
    // edited in next are not covered by this cycle, so a refusal has to rest on a newer read.
    monitor_->Cycle();
    cash_->Edit([&](sim::MachineState& s) {
      s.bill_unit_state = c.bill;
      s.coin_unit_state = c.coin;
    });
    machine_.ClearLog();
    EXPECT_EQ(tassil_->FixDeposit(), c.extended == 0 ? 0 : 114);
    EXPECT_EQ(Number(PIDX_ResultCodeExtended), c.extended);
    // A refused fix sends neither the stop nor the end, so the machine goes on counting.
    EXPECT_EQ(LettersWithoutReads(), c.extended == 0 ? "GF" : "");
    EXPECT_FALSE(Core().deposit.Held());
    EXPECT_FALSE(Core().deposit.Stopping());
    EXPECT_FALSE(Core().IsBusy());
  }
}

TEST_F(DepositTest, RepayReadsAStaleInventoryOnceBeforeGivingUp) {
  Start(2, {}, DefaultCash(), SilentMovements);
  DepositThreeCoins(6);
  ASSERT_EQ(tassil_->FixDeposit(), 0);
  // Empties the inventory the service holds while the machine keeps its cash. The extra 2 before
  // the 1 in the letters is the one fresh read that makes the repay possible.
  Core().machine.inventory.Set({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  machine_.ClearLog();
  EXPECT_EQ(tassil_->EndDeposit(3), 0);
  EXPECT_EQ(Letters(), "21");
  EXPECT_FALSE(Core().deposit.Fixed());
}

TEST_F(DepositTest, TheFirstEnableRepaysByItsOwnRule) {
  struct Case {
    const char* name;
    Values values;
    // Empty braces give zero for every denomination, so the service sees nothing to pay from
    // although the machine has cash.
    std::array<int32_t, CCashCounts::kDenominations> held;  // the inventory the service holds
    std::string letters;
    bool repaid;
  };
  const Case cases[] = {
      // The held inventory has no 500-yen coin: the cash counts are refused at once, and the
      // amount is paid from the other coins without the inventory being read again.
      {"cash list falls back to the amount", {{"RepayType", "CashList"}},
       {5, 5, 5, 20, 0, 50, 50, 50, 50, 50}, "GF1:::", true},
      {"cash list with nothing held to pay from", {{"RepayType", "CashList"}}, {}, "GF:::",
       false},
      {"amount without Compatibility 0x20", {{"RepayType", "Amount"}}, {}, "GF:::", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto open_deposit = [](sim::CashMachine& cash) {
      SilentMovements(cash);
      cash.InsertCash(SimCounts({0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), 1);
    };
    // Order matters here: the cycle lets the service see the deposit, then the held inventory is
    // replaced, and the log is cleared last so that it starts with the enable.
    enable_hook_ = [this, &c] {
      // A deposit the application never ended: the machine counts a 500-yen coin.
      LineSession line(Core().link);
      CNyukin start;
      start.SetSSWInfo(Core().machine.settings);
      CMethodRecord record(kMethodBeginDeposit, clock_);
      EXPECT_TRUE(Core().exec.ExecNyukin(start, record));
      monitor_->Cycle();
      line.End();
      Core().machine.inventory.Set(c.held);
      machine_.ClearLog();
    };
    const int64_t before = sim::ValueOf(DefaultCash());
    Values values = c.values;
    values["EnabledMode"] = "Repay";
    // Open and Enable are called separately because Start clears the log after enabling, which
    // would lose the letters checked below.
    Open(2, values, DefaultCash(), open_deposit);
    Enable();
    enable_hook_ = nullptr;
    EXPECT_EQ(LettersWithoutReads(), c.letters);
    // Where nothing is repaid, the 500-yen coin stays in the machine.
    EXPECT_EQ(sim::ValueOf(cash_->Inventory()), c.repaid ? before : before + 500);
  }
}

TEST_F(DepositTest, ACancelClearsTheDataEventsOnlyWhereClearInputWould) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    TearDown();
    SetUp();
    Start(2, {{"DataEventTiming", "Realtime"}}, DefaultCash(), SilentMovements);
    ASSERT_EQ(tassil_->BeginDeposit(), 0);
    // One coin spread over six polls keeps the machine counting after two cycles, so the cancel
    // meets a session still in progress.
    cash_->InsertCash(SimCounts({0, 0, 0, 0, 0, 1, 0, 0, 0, 0}), 6);
    monitor_->Cycle();
    monitor_->Cycle();
    ASSERT_GT(Number(PIDX_DataCount), 0) << "the counted coin queued a data event";
    if (!enabled) tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
    // Read after the disable, since setting the property may itself change the result code. The
    // clearing done inside the cycle is logged with its own result and must not show up here.
    const int32_t result_before = Number(PIDX_ResultCode);
    cash_->Edit([](sim::MachineState& s) { s.cancel_nibble = 1; });
    monitor_->Cycle();
    const std::string log = LogText('J');
    const std::string end = std::string(",END  ,ClearInput,") +
                            (enabled ? "OPOS_SUCCESS" : "OPOS_E_DISABLED");
    EXPECT_NE(log.find(end), std::string::npos) << log;
    EXPECT_EQ(Number(PIDX_ResultCode), result_before) << "the application's result stays";
  }
}

}  // namespace
}  // namespace cash_test
