// The check-health dialog as real widgets, offscreen, driven by control id; and the interactive
// level of CheckHealth through it, in a host that runs its window-system application on the
// calling thread (this test program, like a POS application with a GUI).

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"
#include "service-object/check-health/check_health_dlg.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/pty_service_fixture.h"

namespace cash_test {
namespace {

using platform::ui::Dialog;
using platform::ui::testing::Click;
using platform::ui::testing::Type;

// Coins come before the ";", bills after it, both ascending. The dialog shows each part highest
// first, while the text it pays goes back to ascending order.
constexpr char kFullList[] = "1,5,10,50,100,500;1000,2000,5000,10000";

// Both vectors are indexed by row, so entry 0 is the top bill row and entry 6 the top coin row.
struct BillAndCoinRows {
  std::vector<std::string> labels;  // UTF-8, the twelve rows in template order
  std::vector<bool> enabled;        // the count boxes
};

// Label, count box and unit of the bill rows 1 to 6, then of the coin rows 1 to 6.
struct RowIds {
  int label, edit, unit;
};
// The ids are spelled out here, apart from kCheckHealthRowTable, so an id changed in that table
// makes these tests fail. They follow no numeric pattern: the first coin row is 1003, 1005, 1012
// and the next one 1021, 1026, 1031.
constexpr RowIds kRows[] = {
    {1000, 1002, 1004}, {1001, 1016, 1006}, {1011, 1017, 1007}, {1013, 1018, 1008},
    {1014, 1019, 1009}, {1015, 1020, 1010}, {1003, 1005, 1012}, {1021, 1026, 1031},
    {1022, 1027, 1032}, {1023, 1028, 1033}, {1024, 1029, 1034}, {1025, 1030, 1035}};

// Reads all twelve rows and checks on the way that label, count box and unit of a row are enabled
// or disabled together. It expects "0" in each enabled box, so it must be called before anything
// is typed.
BillAndCoinRows Shown(Dialog& d) {
  BillAndCoinRows rows;
  for (const RowIds& row : kRows) {
    const bool enabled = d.IsEnabled(row.edit);
    rows.labels.push_back(platform::Cp932ToUtf8(d.Text(row.label)));
    rows.enabled.push_back(enabled);
    EXPECT_EQ(d.IsEnabled(row.label), enabled);
    EXPECT_EQ(d.IsEnabled(row.unit), enabled);
    EXPECT_EQ(d.Text(row.edit), enabled ? "0" : "");
    EXPECT_EQ(platform::Cp932ToUtf8(d.Text(row.unit)), enabled ? "枚" : "");
  }
  return rows;
}

// One dialog object serves all runs of a test, so a later run also shows whether anything of the
// earlier one is left. The model scope and the test services are declared before the dialog and
// therefore outlive it.
class CheckHealthDialogTest : public ::testing::Test {
 protected:
  // Runs the dialog for `list` with `script` on the live dialog; the run's result.
  int Run(const std::string& list, platform::ui::ScriptedModalRunner::Script script) {
    // The script has to be queued first: RunModal returns only once the dialog is closed, and it
    // is the script that closes it.
    services_.runner.Then(std::move(script));
    dialog_.SetCashList(list);
    return dialog_.RunModal();
  }

  // Tests start as model 2, whose dialog uses bill rows; a case picks another model with Set
  // before its run.
  ModelScope model_{2};
  platform::ui::ScopedTestServices services_;
  CCheckHealthDlg dialog_;
};

// The bill rows depend on the model as well as on the list: models 1 and 6 leave them empty
// although the list has a bill part, and a list without coins leaves the six coin rows empty.
TEST_F(CheckHealthDialogTest, ShowsTheTemplateWithARowPerDenomination) {
  struct Case {
    int model;
    const char* list;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {2, kFullList,
       {"10000円", "5000円", "2000円", "1000円", "", "", "500円", "100円", "50円", "10円", "5円",
        "1円"}},
      {1, kFullList, {"", "", "", "", "", "", "500円", "100円", "50円", "10円", "5円", "1円"}},
      {6, "1,5,10,50,100,500;1000", {"", "", "", "", "", "", "500円", "100円", "50円", "10円", "5円", "1円"}},
      {0, ";1000,5000,10000", {"10000円", "5000円", "1000円", "", "", "", "", "", "", "", "", ""}},
      {3, "10,100,500", {"", "", "", "", "", "", "500円", "100円", "10円", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + c.list);
    model_.Set(c.model);
    EXPECT_EQ(Run(c.list,
                  [&](Dialog& d) {
                    EXPECT_EQ(platform::Cp932ToUtf8(d.Caption()),
                              "Checkhealth （Level = OPOS_CH_INTERACTIVE) ");
                    EXPECT_EQ(platform::Cp932ToUtf8(d.Text(1)), "出 金");
                    EXPECT_EQ(platform::Cp932ToUtf8(d.Text(2)), "ｷｬﾝｾﾙ");
                    const BillAndCoinRows rows = Shown(d);
                    EXPECT_EQ(rows.labels, c.labels);
                    // A row without a label must not accept a count, and a row with one must.
                    for (size_t i = 0; i < rows.labels.size(); ++i) {
                      EXPECT_EQ(rows.enabled[i], !rows.labels[i].empty()) << i;
                    }
                    // Control 2 is the cancel button; without this click the modal run would not
                    // end.
                    Click(d, 2);
                  }),
              platform::ui::kIdCancel);
    EXPECT_EQ(dialog_.ResultCounts(), "");
  }
}

// Each case types into the open dialog, closes it with a button and compares the result code and
// the counts text.
TEST_F(CheckHealthDialogTest, OkPaysWhatWasTypedAndCancelPaysNothing) {
  struct Case {
    const char* name;
    std::function<void(Dialog&)> typing;
    // The id of the button to press: 1 pays, 2 cancels.
    int close_with;
    int result;
    std::string counts;
  };
  const std::vector<Case> cases = {
      {"nothing typed", [](Dialog&) {}, 1, platform::ui::kIdOk,
       "1:0,5:0,10:0,50:0,100:0,500:0;1000:0,2000:0,5000:0,10000:0"},
      {"counts typed, a box emptied, letters refused",
       [](Dialog& d) {
         EXPECT_TRUE(Type(d, 1002, "1"));    // 10000 yen
         // The "x" is dropped and the digits close up, so the box holds 23 and the result has
         // "100:23". Type still returns true, as the box itself takes input.
         EXPECT_TRUE(Type(d, 1026, "2x3"));  // 100 yen: only the digits go in
         // The box's "0" is erased, and the empty box is counted as "1:0".
         EXPECT_TRUE(Type(d, 1030, ""));     // 1 yen
       },
       1, platform::ui::kIdOk, "1:0,5:0,10:0,50:0,100:23,500:0;1000:0,2000:0,5000:0,10000:1"},
      {"cancel after typing", [](Dialog& d) { EXPECT_TRUE(Type(d, 1026, "2")); }, 2,
       platform::ui::kIdCancel, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(kFullList,
                  [&](Dialog& d) {
                    c.typing(d);
                    EXPECT_TRUE(Click(d, c.close_with));
                  }),
              c.result);
    // The cancelled case follows one that ended with counts, so the empty text expected there also
    // proves that a cancel does not leave the previous run's counts behind.
    EXPECT_EQ(dialog_.ResultCounts(), c.counts);
  }
}

// With the bill rows out of use, the result has neither a bill part nor the ";" before it.
TEST_F(CheckHealthDialogTest, ARowOutOfUseCannotBeTyped) {
  model_.Set(1);
  Run(kFullList, [](Dialog& d) {
    EXPECT_FALSE(Type(d, 1002, "5")) << "the bill rows of a coin-only machine";
    EXPECT_TRUE(Click(d, 1));
  });
  EXPECT_EQ(dialog_.ResultCounts(), "1:0,5:0,10:0,50:0,100:0,500:0");
}

// --- the interactive level ---

void SilentMovements(sim::CashMachine& cash) { cash.SetSwitch(1, 23, 0x80); }

class InteractiveTest : public CashServiceTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first. Without an application on this thread the dialog could not
    // open and level 3 would end as a cancel with 106, so the tests stop here instead.
    CashServiceTest::SetUp();
    ASSERT_TRUE(platform::ui::Available()) << "this thread runs the application";
  }
  std::string HealthText() { return Text(PIDX_CheckHealthText); }

  platform::ui::ScopedTestServices services_;
};

// The script runs inside CheckHealth(3), while the call is still under way. That is how it can
// look at the busy state and at the letters sent so far.
TEST_F(InteractiveTest, PaysTheCountsTypedWhileTheCallStaysBusy) {
  Start(2, {}, DefaultCash(), SilentMovements);
  const int64_t before = sim::ValueOf(cash_->Inventory());
  services_.runner.Then([&](Dialog& d) {
    EXPECT_EQ(Number(PIDX_ResultCode), 0);
    // 113 is the answer to a call made while the control is busy; the payment of 100 must not
    // start.
    EXPECT_EQ(tassil_->DispenseChange(100), 113) << "other calls wait for the test";
    EXPECT_EQ(Letters(), "") << "nothing is sent while the dialog is open";
    EXPECT_TRUE(Type(d, 1002, "1"));  // 10000 yen
    EXPECT_TRUE(Type(d, 1026, "2"));  // 100 yen
    EXPECT_TRUE(Click(d, 1));
  });
  EXPECT_EQ(tassil_->CheckHealth(3), 0);
  // Exactly one dialog was run, the one made from template 129.
  EXPECT_EQ(services_.runner.RunTemplates(), std::vector<int>{129});
  EXPECT_EQ(HealthText(), "Interactive Hcheck:Successful");
  // One request, "5", went out. This is asserted, not just expected, because the next check reads
  // the last request. Its data has three digits for each denomination: 001 in second place is the
  // 10000-yen note, 002 in sixth place the two 100-yen coins.
  ASSERT_EQ(Letters(), "5");
  // Counts in the frame's order 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1.
  EXPECT_EQ(machine_.Requests().back().data, "000001000000000002000000000000");
  // 1 x 10000 + 2 x 100 = 10200.
  EXPECT_EQ(before - sim::ValueOf(cash_->Inventory()), 10200);
  EXPECT_FALSE(Core().IsBusy());
  EXPECT_NE(LogText('J').find("END  ,CH_Interactive,OPOS_SUCCESS,0,OPOS_SUCCESS,0,3\r\n"),
            std::string::npos);
}

// Two kinds of ending are told apart: a dialog closed without OK answers 106, while counts that
// are refused after OK answer 0 and show the refusal only in the health text.
TEST_F(InteractiveTest, CancelAndRefusedCountsPayNothing) {
  Start(2, {}, DefaultCash(), SilentMovements);
  struct Case {
    const char* name;
    std::function<void(Dialog&)> script;
    int32_t result;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"cancelled", [](Dialog& d) { EXPECT_TRUE(Click(d, 2)); }, 106,
       "Interactive Hcheck:Illegal"},
      {"closed by its close box",
       [](Dialog& d) { EXPECT_TRUE(platform::ui::testing::CloseBox(d)); }, 106,
       "Interactive Hcheck:Illegal"},
      {"a count wider than the frame carries is refused, not cut",
       [](Dialog& d) {
         // The frame has three digits for a denomination, so 999 is the most it carries and 1000
         // would need a fourth.
         EXPECT_TRUE(Type(d, 1030, "1000"));
         EXPECT_TRUE(Click(d, 1));
       },
       0, "Interactive Hcheck:Over"},
      {"more than the machine holds",
       [](Dialog& d) {
         // Six notes fit the three digits as 006; this count is refused because of what the
         // machine holds.
         EXPECT_TRUE(Type(d, 1002, "6"));
         EXPECT_TRUE(Click(d, 1));
       },
       0, "Interactive Hcheck:OverDispense"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.runner.Then(c.script);
    EXPECT_EQ(tassil_->CheckHealth(3), c.result);
    EXPECT_EQ(Number(PIDX_ResultCode), c.result);
    EXPECT_EQ(HealthText(), c.text);
    // The log is not cleared between the cases, so this covers the earlier ones too.
    EXPECT_EQ(Letters(), "");
    EXPECT_FALSE(Core().IsBusy());
  }
  // No case may open a dialog beyond the one scripted for it.
  EXPECT_EQ(services_.runner.Unscripted(), 0);
}

}  // namespace
}  // namespace cash_test

namespace pty_test {
namespace {

using CheckHealthDialogEventsTest = PtyServiceTest;

// The event window lives on the thread that shows the dialog: events the monitor raises while
// the dialog is open still reach the control object.
TEST_F(CheckHealthDialogEventsTest, EventsAreDeliveredWhileTheDialogIsOpen) {
  ASSERT_TRUE(platform::ui::Available());
  platform::ui::ScopedTestServices services;
  Start(2, {}, [](sim::CashMachine& cash) {
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
  });

  services.runner.Then([&](platform::ui::Dialog& d) {
    // The count is taken before the status changes, so an event that arrived earlier cannot pass
    // for the jam's.
    const int before = sink_->Count('S');
    cash_->SetSteadyStatus(0x18);  // a jam: the monitor raises a status-update event
    // The dialog's wait pumps the thread's messages as the window system's loop does.
    bool delivered = false;
    // The wait is bounded: 20000 rounds with a sleep of 1 ms make it give up after some 20 seconds
    // instead of hanging when no event comes.
    for (int i = 0; i < 20000 && !delivered; ++i) {
      platform::ui::PumpEvents();
      delivered = sink_->Count('S') > before;
      if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(delivered);
    // Reached even when nothing was delivered, because the check above does not end the script;
    // otherwise the dialog would stay open and CheckHealth would not return.
    EXPECT_TRUE(platform::ui::testing::Click(d, 2));
  });
  // The cancel decides the result; the jam raised meanwhile does not change it.
  EXPECT_EQ(tassil_->CheckHealth(3), 106);
  EXPECT_EQ(tassil_->CloseService(), 0);
}

}  // namespace
}  // namespace pty_test
