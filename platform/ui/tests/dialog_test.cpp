// The dialog layer over the real Qt widgets, offscreen.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/messages/messages.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"
#include "platform/ui/ui.h"

namespace platform::ui {
namespace {

using testing::Choose;
using testing::Click;
using testing::Key;
using testing::Press;
using testing::Type;

// Dialog 200 has one control for nearly every kind of exchange, 201 is the child it opens, and 202
// is used without a modal run. The radio groups of 200 are split by the "group" flag alone: 1020
// and 1021 form the first, with label 1029 inside its run, and 1022 and 1023 the second.
const char kTemplates[] = R"(
dialog 200 "試験" size 420 260
  group - "" at 4 4 412 120
  static 1000 "見出し" at 10 10 120 20
  edit 1001 "" at 140 10 100 22
  edit 1002 "" at 250 10 80 22 right
  edit 1003 "" at 340 10 60 22 digits limit 3
  droplist 1010 "" at 10 40 120 24 sorted entries "Sync" "Async" "AsyncStd"
  dropfield 1011 "" at 140 40 120 24 entries "COM1" "PIPE"
  radio 1020 "一" at 10 70 60 20 group
  radio 1021 "二" at 70 70 60 20
  static 1029 "間" at 130 70 40 20
  radio 1022 "三" at 170 70 60 20 group
  radio 1023 "四" at 230 70 60 20
  check 1030 "確認" at 300 70 100 20
  group 1040 "枠" at 10 130 200 60
  edit 1050 "" at 220 130 190 60 multiline readonly
  button 1060 "開く" at 10 220 80 26
  button 1061 "隠し" at 100 220 80 26 hidden disabled
  button 1 "OK" at 240 220 80 26 default
  button 2 "ｷｬﾝｾﾙ" at 330 220 80 26
end
dialog 201 "子" size 200 80
  button 1 "OK" at 10 40 80 26 default
end
dialog 202 "Progress" size 300 200
  progress 1023 "" at 10 10 280 20
  static 1024 "" at 10 40 280 20 right
  listview 1258 "" at 10 70 280 60
  listbox 1049 "" at 10 140 280 50 entries "SSW01 = 0A"
end
)";

// Parsed on first use and kept until the program ends, so the templates handed to dialogs by
// reference stay valid. The check inside is EXPECT because ASSERT cannot be used in a function
// that returns a value.
const TemplateSet& Templates() {
  static const TemplateSet set = [] {
    TemplateSet s;
    std::string error;
    EXPECT_TRUE(ParseTemplates(kTemplates, &s, &error)) << error;
    return s;
  }();
  return set;
}

// A dialog with fields bound to its controls, as the programs' dialogs are made.
class TestDialog : public Dialog {
 public:
  TestDialog() : Dialog(*Templates().Find(200)) {
    // The child runs inside the click handler, so the click does not return until the child has
    // ended and its code is stored.
    OnClick(1060, [this] { child_result = Dialog(*Templates().Find(201), this).RunModal(); });
  }

  std::string name = Sjis(u8"初期");
  uint32_t count = 7;
  int32_t days = -2;
  int choice = 1;
  int second_choice = -1;
  int checked = 1;
  std::string timing = "async";  // selects "Async" through the prefix search
  int child_result = 0;
  int end_during_init = 0;  // a code, or 0 to stay open
  std::vector<int> timers;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // Ending here, before the window is shown, lets a test check that RunModal() hands back the
    // code without ever reaching the runner.
    if (end_during_init != 0) EndDialog(end_during_init);
    return true;
  }
  // The order of the calls matters: when OK meets a box without a valid number, the fields listed
  // before it have been taken already. The type of the field picks the kind of number, unsigned
  // for `count` and signed for `days`, and with it the prompt.
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(1001, name);
    dx.Number(1002, count);
    dx.Number(1003, days);
    dx.RadioIndex(1020, choice);
    dx.RadioIndex(1022, second_choice);
    dx.Check(1030, checked);
    dx.EntryText(1010, timing);
  }
  void OnTimer(int timer_id) override {
    timers.push_back(timer_id);
    if (timer_id == 9) EndDialog(42);
  }
  // The id is tested before the kind, so a rule for one control wins over the rule for group
  // frames. An empty result leaves the control with its usual colours.
  ControlColours OnCtlColor(int id, ControlKind kind) override {
    if (id == 1000) return {Rgb{255, 255, 91}, Rgb{0, 128, 255}};
    if (kind == ControlKind::kGroup) return {Rgb{0, 128, 155}, std::nullopt};
    return {};
  }
};

class DialogTest : public ::testing::Test {
 protected:
  // The test framework makes a new fixture object for each test, so scripts and recorded message
  // boxes do not carry over.
  ScopedTestServices services;
};

TEST_F(DialogTest, FieldsReachTheControlsAndComeBack) {
  TestDialog dialog;
  // Then() queues the script; it runs inside RunModal() below, while the window exists. The checks
  // after RunModal() see what OK has written back to the fields.
  services.runner.Then([](Dialog& d) {
    EXPECT_TRUE(d.IsWindowShown());
    EXPECT_EQ(d.Text(1001), Sjis(u8"初期"));
    EXPECT_EQ(d.Text(1002), "7");
    // The box is digits-only, yet it shows "-2": that flag limits the keyboard, not text set by
    // code.
    EXPECT_EQ(d.Text(1003), "-2");
    EXPECT_EQ(d.RadioIndex(1020), 1);
    EXPECT_EQ(d.RadioIndex(1022), -1);
    EXPECT_TRUE(d.IsChecked(1030));
    // Sorted entries; the prefix "async" picks the first match without regard to case.
    EXPECT_EQ(d.EntryText(1010, 0), "Async");
    EXPECT_EQ(d.EntryText(1010, 1), "AsyncStd");
    EXPECT_EQ(d.Selection(1010), 0);
    Type(d, 1001, Sjis(u8"新しい名前"));
    // The largest 32-bit unsigned value, which a signed conversion on the way back would lose.
    Type(d, 1002, "4294967295");
    Type(d, 1003, "14x");  // digits only: the x is not typed
    Click(d, 1023);
    Click(d, 1030);
    // The sorted list is Async, AsyncStd, Sync, so index 2 is "Sync", although the template names
    // it first.
    Choose(d, 1010, 2);
    Press(d, Key::kEnter, 1001);  // Enter presses the default button: OK
  });
  EXPECT_EQ(dialog.RunModal(), kIdOk);
  EXPECT_FALSE(dialog.HasWindow());
  EXPECT_EQ(dialog.name, Sjis(u8"新しい名前"));
  EXPECT_EQ(dialog.count, 4294967295u);
  EXPECT_EQ(dialog.days, 14);
  EXPECT_EQ(dialog.choice, 1);  // the other group kept its button
  EXPECT_EQ(dialog.second_choice, 1);
  EXPECT_EQ(dialog.checked, 0);
  EXPECT_EQ(dialog.timing, "Sync");
  EXPECT_TRUE(services.boxes.Shown().empty());
}

TEST_F(DialogTest, ANumberBoxWithoutANumberPromptsAndKeepsTheDialogOpen) {
  TestDialog dialog;
  services.runner.Then([](Dialog& d) {
    // The minus sign can be typed, as 1002 has no digits flag, but the value does not fit an
    // unsigned field. OK then prompts, puts the focus on the box and leaves the dialog running.
    Type(d, 1002, "-5");
    EXPECT_TRUE(Click(d, kIdOk));
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.FocusedId(), 1002);
    Type(d, 1002, "5");
    // An empty box is no number either. 1002 now holds a valid 5, so the exchange gets past it and
    // stops at 1003.
    Type(d, 1003, "");
    Click(d, kIdOk);
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.FocusedId(), 1003);
    Press(d, Key::kEscape);
  });
  // Cancelling does not undo the exchange: `count` keeps the 5 taken by the second press of OK.
  EXPECT_EQ(dialog.RunModal(), kIdCancel);
  ASSERT_EQ(services.boxes.Shown().size(), 2u);
  EXPECT_EQ(services.boxes.Shown()[0].text, UnsignedPrompt());
  EXPECT_EQ(services.boxes.Shown()[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(services.boxes.Shown()[0].title, ApplicationTitle());
  EXPECT_EQ(services.boxes.Shown()[0].owner_template, 200);
  EXPECT_EQ(services.boxes.Shown()[1].text, SignedPrompt());
  EXPECT_EQ(dialog.count, 5u);  // fields before the faulty box were taken
}

TEST_F(DialogTest, ADialogEndedDuringItsInitialisationIsNeverShown) {
  TestDialog dialog;
  dialog.end_during_init = 77;
  EXPECT_EQ(dialog.RunModal(), 77);
  // The runner records the templates it is given to run, so an empty record shows that the modal
  // loop was not entered.
  EXPECT_EQ(services.runner.RunTemplates().size(), 0u);
  dialog.end_during_init = 0;
  EXPECT_EQ(dialog.RunModal(), kIdCancel);  // the same object runs again
}

TEST_F(DialogTest, ModalRunsNestAndTheCloseBoxCancels) {
  TestDialog dialog;
  // Scripts are used up in the order they were queued: this one serves the outer run, and the next
  // one the child's run that starts within Click(). CloseBox() is reached after the child has
  // ended.
  services.runner.Then([](Dialog& d) {
    Click(d, 1060);
    EXPECT_FALSE(Click(d, 1061));  // hidden and disabled
    testing::CloseBox(d);
  });
  services.runner.Then([](Dialog& child) {
    EXPECT_EQ(child.Template().id, 201);
    Press(child, Key::kEnter);
  });
  EXPECT_EQ(dialog.RunModal(), kIdCancel);
  EXPECT_EQ(dialog.child_result, kIdOk);
  EXPECT_EQ(services.runner.RunTemplates(), (std::vector<int>{200, 201}));
  EXPECT_EQ(services.runner.Unscripted(), 0);
}

TEST_F(DialogTest, ARunThatCannotMakeItsWindowFails) {
  TestDialog dialog;
  FailDialogCreationForTesting(true);
  EXPECT_EQ(dialog.RunModal(), kRunFailed);
  // The switch belongs to no single dialog, so it must be turned off again or later runs would
  // fail too.
  FailDialogCreationForTesting(false);
  EXPECT_EQ(dialog.RunModal(), kIdCancel);  // unscripted: ended with cancel
  // One and not two: the run that failed to make its window never reached the runner.
  EXPECT_EQ(services.runner.Unscripted(), 1);
}

TEST_F(DialogTest, ColoursResolvePerIdAndReachTheScreen) {
  TestDialog dialog;
  services.runner.Then([](Dialog& d) {
    EXPECT_EQ(d.ResolvedColours(1000), (ControlColours{Rgb{255, 255, 91}, Rgb{0, 128, 255}}));
    EXPECT_EQ(d.ResolvedColours(1040), (ControlColours{Rgb{0, 128, 155}, std::nullopt}));
    EXPECT_EQ(d.ResolvedColours(1001), ControlColours{});
    // The pixel lies in the label's corner, clear of its text, so it shows the background, the
    // second of the two colours.
    EXPECT_EQ(testing::PixelOf(d, 1000, 1, 1), (Rgb{0, 128, 255}));
    // A colour set at run time has to show as well, here on a box for which OnCtlColor() returns
    // nothing.
    d.SetBackground(1050, Rgb{210, 255, 195});
    EXPECT_EQ(testing::PixelOf(d, 1050, 20, 30), (Rgb{210, 255, 195}));
  });
  dialog.RunModal();
}

TEST_F(DialogTest, ListsTakeEntriesInOrderAndFieldsKeepTheirText) {
  TestDialog dialog;
  services.runner.Then([](Dialog& d) {
    // A sorted list ignores the end position and returns where the entry landed.
    EXPECT_EQ(d.AddEntry(1010, "Once"), 2);  // sorted: Async, AsyncStd, Once, Sync
    EXPECT_EQ(d.EntryText(1010, 3), "Sync");
    EXPECT_EQ(d.AddEntry(1011, "COM12"), 2);  // unsorted: at the end
    d.SetText(1011, "COM7");
    // The list is now COM12, COM1, PIPE, COM12. Inserting an entry leaves the text in the field
    // alone, while selecting one replaces it, so Select() with index 1 gives "COM1".
    EXPECT_EQ(d.InsertEntry(1011, 0, "COM12"), 0);
    EXPECT_EQ(d.Text(1011), "COM7");
    d.Select(1011, 1);
    EXPECT_EQ(d.Text(1011), "COM1");
    EXPECT_EQ(d.SelectPrefix(1011, "pi"), 2);
    // A search without a match returns -1 and keeps the earlier selection, here PIPE at index 2.
    // An empty prefix matches the first entry.
    EXPECT_EQ(d.SelectPrefix(1011, "none"), -1);
    EXPECT_EQ(d.Selection(1011), 2);
    EXPECT_EQ(d.FindPrefix(1011, ""), 0);
    // "COM3" is not among the entries, so typing it clears the selection while the field keeps the
    // text.
    Type(d, 1011, "COM3");
    EXPECT_EQ(d.Selection(1011), -1);
    EXPECT_EQ(d.Text(1011), "COM3");
    d.ResetEntries(1010);
    EXPECT_EQ(d.EntryCount(1010), 0);
    EXPECT_EQ(d.Selection(1010), -1);
    // Read-only stops the user, not the code, and line breaks come back as CR LF whatever the
    // widget holds inside.
    d.SetText(1050, "a\r\nb");
    EXPECT_EQ(d.Text(1050), "a\r\nb");
  });
  dialog.RunModal();
}

TEST_F(DialogTest, TimersFireOnTheDialogThread) {
  TestDialog dialog;
  services.runner.Then([](Dialog& d) {
    d.SetTimer(3, 1000);
    EXPECT_TRUE(d.HasTimer(3));
    // FireTimer() runs the handler at once, so the test does not wait for the interval. The second
    // call comes after KillTimer() and must add nothing to `timers`.
    d.FireTimer(3);
    d.KillTimer(3);
    d.FireTimer(3);  // killed: nothing
  });
  dialog.RunModal();
  EXPECT_EQ(dialog.timers, (std::vector<int>{3}));
}

TEST(DialogModalLoop, TheRealLoopEndsFromATimerAndPumpsTheThreadsMessages) {
  // No scripted runner: the window system's own nested loop waits here.
  RegisterWindowClass("UiTestWindow");
  int handled = 0;
  const WindowHandle window = CreateWindow("UiTestWindow", "", [&](uint32_t, uintptr_t, intptr_t) {
    ++handled;
    return intptr_t{0};
  });
  // Posted before the dialog runs and not pumped here, so the message can be handled only by the
  // loop inside RunModal(). The count of 1 at the end proves that it was, once.
  ASSERT_TRUE(PostMessage(window, kWmUser, 0, 0));
  class TimedDialog : public TestDialog {
   protected:
    bool OnInitDialog() override {
      // Timer 9 is the one on which TestDialog::OnTimer() ends the dialog with 42. Without it
      // nothing would end this run, as no script is there to do so.
      SetTimer(9, 10);
      return TestDialog::OnInitDialog();
    }
  } dialog;
  EXPECT_EQ(dialog.RunModal(), 42);
  EXPECT_EQ(handled, 1);
  DestroyWindow(window);
}

TEST(DialogOffThread, CallsFromAnotherThreadDoNothing) {
  ASSERT_TRUE(Available());  // this thread made the application
  EXPECT_TRUE(HostApplicationHere());
  int result = 0;
  // The dialog is made and run entirely on the second thread. `result` is read after join(), so
  // the two threads never touch it at the same time.
  std::thread([&] {
    TestDialog dialog;
    result = dialog.RunModal();
    EXPECT_FALSE(Available());
    EXPECT_FALSE(HostApplicationHere());
    EXPECT_EQ(MessageBox(nullptr, "x"), kIdCancel);
  }).join();
  EXPECT_EQ(result, kRunFailed);
}

TEST(DialogModeless, AWindowShownWhileAWorkerRunsFollowsItsProgress) {
  Dialog window(*Templates().Find(202));
  ASSERT_TRUE(window.Create());
  window.ShowWindow(true);
  EXPECT_TRUE(window.IsWindowShown());
  window.SetRange(1023, 0, 1000);
  // The worker shares nothing but this atomic; the widgets are touched by the test's own thread
  // alone.
  std::atomic<int> done{0};
  std::thread worker([&] {
    for (int i = 1; i <= 1000; ++i) done.store(i);
  });
  // The loop may skip values, since it shows whatever the worker has reached by then. The label is
  // written after the bar in the same pass, so the pass that brings the bar to 1000 also writes
  // "1000/1000" before the loop ends.
  while (window.Pos(1023) < 1000) {
    PumpEvents();
    window.SetPos(1023, done.load());
    window.SetText(1024, std::to_string(window.Pos(1023)) + "/1000");
  }
  worker.join();
  EXPECT_EQ(window.Text(1024), "1000/1000");

  window.SetColumns(1258, {{"", 110}, {Sjis(u8"バージョン"), 80}, {"SUM", 80}});
  EXPECT_EQ(window.AddRow(1258, {"COIN MAIN", "0102", "ABCD"}), 0);
  // Row and column count from 0, so column 2 is the third one, "SUM".
  EXPECT_EQ(window.CellText(1258, 0, 2), "ABCD");
  EXPECT_EQ(window.RowCount(1258), 1);
  EXPECT_EQ(window.EntryText(1049, 0), "SSW01 = 0A");
  window.SetFixedPitchFont(1024, 10);
  window.EndDialog(kIdOk);  // modeless: hidden, still there
  EXPECT_FALSE(window.IsWindowShown());
  EXPECT_TRUE(window.HasWindow());
  window.Destroy();
  EXPECT_FALSE(window.HasWindow());
}

TEST(DialogImage, RendersToPng) {
  ScopedTestServices services;
  TestDialog dialog;
  const std::string path = ::testing::TempDir() + "/ui_dialog_test.png";
  // The image is saved from within the run because the window is gone once RunModal() returns.
  services.runner.Then([&](Dialog& d) { EXPECT_TRUE(d.SaveImage(path)); });
  dialog.RunModal();
  // The size is a rough floor that catches an empty or cut-off file; the picture itself is not
  // compared. file_size() throws when the file does not exist, which fails the test too.
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform::ui
