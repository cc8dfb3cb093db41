/*
 * Tests the step label with its growing dots and the progress window in three settings: modeless
 * behind the callback hook, centred for the version check, and modal around an update on a worker.
 * Window and worker share global state such as the step, the byte count and the running flag, so
 * the fixture resets it around each test. The tests fire the timers by hand: in the update window
 * 1 starts the work, 2 refreshes the counter and notices the end, and 3 redraws the step label.
 */
#include "download-tool/app/progress_window.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "download-tool/core/tool_state.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik {
namespace {

using platform::ui::ScopedTestServices;
namespace ui_testing = platform::ui::testing;

TEST(StepLabel, DotsCycleAndRestartWhenTheStepChanges) {
  StepDots dots;
  const char* const want[] = {"VersionRead ", "VersionRead .", "VersionRead ..", "VersionRead ...", "VersionRead "};
  // Five calls for one step show 0, 1, 2, 3 and again 0 dots.
  for (const char* label : want) EXPECT_EQ(dots.Next(kLabelVersionRead), label);
  EXPECT_EQ(dots.Next(kLabelWrite), "Write ");
  // The write step gains no dots, however often it is asked for.
  EXPECT_EQ(dots.Next(kLabelWrite), "Write ");
  // The fifth call above ended at no dots, so an unbroken run would show one here; the change of
  // step restarted the count.
  EXPECT_EQ(dots.Next(kLabelVersionRead), "VersionRead ");
  EXPECT_EQ(dots.Next(kLabelVersionRead), "VersionRead .");
  // An unknown step code gives an empty text, without dots.
  EXPECT_EQ(dots.Next(0x999), "");
  EXPECT_EQ(StepText(kLabelSettingChange), "Setting change ");
  EXPECT_EQ(StepText(kLabelErase), "Erase ");
  EXPECT_EQ(StepText(kLabelLogRead), "LogRead ");
}

class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetToolState();
    // A fatal failure in SetUp skips the test body, so no test goes on without a user interface.
    ASSERT_TRUE(platform::ui::Available());
  }
  void TearDown() override { ResetToolState(); }
};

TEST_F(ProgressWindowTest, AModelessWindowFollowsTheHookAndIgnoresEnterAndEscape) {
  ProgressCallback(5, 10);  // no window: nothing happens
  {
    ScopedProgressWindow scoped(kLabelLogRead, true);
    ASSERT_NE(g_pProgressWnd, nullptr);
    CVerbose& window = *g_pProgressWnd;
    EXPECT_EQ(g_pfnProgress, &ProgressCallback);
    EXPECT_EQ(window.Caption(), "Progress");
    EXPECT_EQ(window.Text(kProgressStepId), "LogRead ");
    g_pfnProgress(0, 500);
    EXPECT_EQ(window.Text(kProgressCounterId), "");  // the bar is at 0 already
    g_pfnProgress(120, 500);
    EXPECT_EQ(window.Text(kProgressCounterId), "120/500");
    EXPECT_EQ(window.Pos(kProgressBarId), 120);
    // A marker text: if SetPos refreshed the counter for an unchanged position, "120/500" would
    // replace it.
    window.SetText(kProgressCounterId, "untouched");
    window.SetPos(120);  // the bar's own position: nothing changes
    EXPECT_EQ(window.Text(kProgressCounterId), "untouched");
    // The step timer's own ticks (every 500 ms) may already have come during the callbacks'
    // pumping on a slow machine; each tick adds one dot, a fourth starting again.
    const std::string before = window.Text(kProgressStepId);
    ASSERT_EQ(before.rfind("LogRead ", 0), 0u) << before;
    // The expected label follows from the dots already there: with 3 dots, (3 + 1) % 4 gives none.
    const size_t dots = before.size() - std::string("LogRead ").size();
    window.FireTimer(3);
    EXPECT_EQ(window.Text(kProgressStepId), "LogRead " + std::string((dots + 1) % 4, '.'));
    EXPECT_TRUE(ui_testing::Press(window, ui_testing::Key::kEnter));
    EXPECT_TRUE(ui_testing::Press(window, ui_testing::Key::kEscape));
    EXPECT_TRUE(ui_testing::CloseBox(window));
    EXPECT_FALSE(window.Ended());
  }
  EXPECT_EQ(g_pProgressWnd, nullptr);
}

TEST_F(ProgressWindowTest, TheVersionCheckWindowHidesItsCounter) {
  ScopedProgressWindow scoped(kLabelVersionRead, false, ScopedProgressWindow::Placement::kCentred);
  ASSERT_NE(g_pProgressWnd, nullptr);
  EXPECT_FALSE(g_pProgressWnd->IsShown(kProgressCounterId));
  EXPECT_TRUE(g_pProgressWnd->IsWindowShown());
  EXPECT_EQ(g_pProgressWnd->Text(kProgressStepId), "VersionRead ");
}

TEST_F(ProgressWindowTest, TheUpdateWindowStartsTheUpdateFollowsItAndClosesAtItsEnd) {
  constexpr int kProgramSize = 0x60000;
  // The two promises hold the worker at a known point: the first says that its figures are set,
  // the second lets it finish. Without them the counter read in between would depend on timing.
  std::promise<void> first_block, may_finish;
  auto first_block_done = first_block.get_future();
  // Shared, because a plain future cannot be copied into the lambda.
  auto finish = may_finish.get_future().share();
  auto update = [&first_block, finish] {
    g_ProgressStep = kLabelWrite;
    g_BytesWritten = 4096;
    // Comes after both globals are written, so the dialog script finds the write step and 4096
    // bytes.
    first_block.set_value();
    finish.wait();
    g_BytesWritten = kProgramSize;  // the update's last figure
  };
  ScopedTestServices services;
  std::vector<std::string> counters;
  // Runs while RunModal below has the dialog open, so it must be queued first.
  services.runner.Then([&](platform::ui::Dialog& d) {
    EXPECT_EQ(d.Text(kProgressStepId), "Setting change ");
    EXPECT_EQ(g_Downloading.load(), 0);
    d.FireTimer(1);  // the first tick starts the update
    counters.push_back(d.Text(kProgressCounterId));
    ASSERT_EQ(first_block_done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    d.FireTimer(3);
    EXPECT_EQ(d.Text(kProgressStepId), "Write ");
    d.FireTimer(2);
    counters.push_back(d.Text(kProgressCounterId));
    EXPECT_FALSE(d.Ended());
    // Escape must not end the window while the update is still running.
    EXPECT_TRUE(ui_testing::Press(d, ui_testing::Key::kEscape));
    EXPECT_FALSE(d.Ended());
    may_finish.set_value();
    // Waits at most 3000 times 10 ms, 30 seconds, for the worker to report its end; the next tick
    // of timer 2 then shows the last figure and closes the window.
    for (int i = 0; i < 3000 && g_Downloading.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    d.FireTimer(2);
    counters.push_back(d.Text(kProgressCounterId));
    EXPECT_TRUE(d.Ended());
  });
  CVerbose window(nullptr, update, kProgramSize);
  EXPECT_EQ(window.RunModal(), platform::ui::kIdOk);
  // 0x60000 is 393216, the total in both counter texts.
  EXPECT_EQ(counters, (std::vector<std::string>{"", "4096/393216", "393216/393216"}));
}

}  // namespace
}  // namespace vosik
