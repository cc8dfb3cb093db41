/*
 * Shows progress in one window class that is fed in two ways. With an update function, timers
 * start it on a worker thread and then poll g_BytesWritten and g_Downloading until it ends.
 * Without one, ScopedProgressWindow publishes the window in g_pProgressWnd, and ProgressCallback
 * moves the bar from the code doing the work. In both cases a timer refreshes the step label from
 * g_ProgressStep.
 */
#include "download-tool/app/progress_window.h"

#include "download-tool/app/templates.h"
#include "download-tool/core/tool_state.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

constexpr int kStartTimer = 1;   // the update's start, once
constexpr int kFollowTimer = 2;  // the update's bytes and end
constexpr int kStepTimer = 3;    // the step label's dots
constexpr int kFastTickMs = 100;
constexpr int kStepTickMs = 500;

}  // namespace

CVerbose* g_pProgressWnd = nullptr;

std::string StepText(int step_code) {
  switch (step_code) {
    case kLabelSettingChange: return "Setting change ";
    case kLabelErase: return "Erase ";
    case kLabelWrite: return "Write ";
    case kLabelLogRead: return "LogRead ";
    case kLabelVersionRead: return "VersionRead ";
    default: return "";
  }
}

std::string StepDots::Next(int step_code) {
  if (step_code != last_step_) {
    dots_ = 0;
    last_step_ = step_code;
  }
  std::string label = StepText(step_code);
  // Repeated calls for kLabelErase give "Erase ", "Erase .", "Erase ..", "Erase ..." and then
  // "Erase " again, as the count wraps at 4.
  if (step_code != kLabelWrite) {
    label.append(static_cast<size_t>(dots_), '.');
    dots_ = (dots_ + 1) % 4;
  }
  return label;
}

StepDots& StepDots::Shared() {
  static StepDots dots;
  return dots;
}

CVerbose::CVerbose(platform::ui::Dialog* owner) : Dialog(AppTemplate(kProgressTemplate), owner) {}

CVerbose::CVerbose(platform::ui::Dialog* owner, Update update, int program_size)
    : Dialog(AppTemplate(kProgressTemplate), owner), update_(std::move(update)), program_size_(program_size) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is waited for
// here.
CVerbose::~CVerbose() {
  if (worker_.joinable()) worker_.join();
}

void CVerbose::SetRange(int maximum) {
  maximum_ = maximum;
  Dialog::SetRange(kProgressBarId, 0, maximum);
}

// The counter text uses maximum_, so SetRange has to come first: with 4096 set, position 1024
// shows "1024/4096".
void CVerbose::SetPos(int position) {
  position_ = position;
  if (position == Pos(kProgressBarId)) return;
  Dialog::SetPos(kProgressBarId, position);
  SetText(kProgressCounterId, platform::Format("%d/%d", position, maximum_));
}

void CVerbose::UpdateStep() { SetText(kProgressStepId, StepDots::Shared().Next(g_ProgressStep.load())); }

void CVerbose::ShowCounter(bool shown) { Show(kProgressCounterId, shown); }

bool CVerbose::OnInitDialog() {
  Dialog::OnInitDialog();
  position_ = 0;
  SetRange(100);
  SetPos(0);
  SetTimer(kStartTimer, kFastTickMs);
  g_ProgressStep = kLabelSettingChange;
  UpdateStep();
  SetTimer(kStepTimer, kStepTickMs);
  return true;
}

void CVerbose::OnTimer(int timer_id) {
  if (timer_id == kStepTimer) UpdateStep();
  if (!update_) return;
  if (timer_id == kStartTimer) StartUpdate();
  if (timer_id == kFollowTimer) FollowUpdate();
}

void CVerbose::StartUpdate() {
  // Makes the start happen once. A second start would assign to a std::thread that is still
  // joinable, which ends the program.
  KillTimer(kStartTimer);
  g_BytesWritten = 0;
  position_ = 0;
  SetRange(program_size_);
  SetPos(0);
  // Set before the thread exists; otherwise FollowUpdate could read 0 and take the update as
  // finished before it began.
  g_Downloading = 1;
  worker_ = std::thread([update = update_] {
    update();
    g_Downloading = 0;  // the update's last step, also when it ended early
  });
  SetTimer(kFollowTimer, kFastTickMs);
}

void CVerbose::FollowUpdate() {
  SetPos(g_BytesWritten.load());
  if (g_Downloading.load() != 0) return;
  KillTimer(kFollowTimer);
  // The worker clears g_Downloading as its last step, so this join is short.
  if (worker_.joinable()) worker_.join();
  if (UpdateData(true)) EndDialog(platform::ui::kIdOk);
}

void ProgressCallback(int position, int total) {
  CVerbose* window = g_pProgressWnd;
  if (window == nullptr) return;
  if (position == 0) window->SetRange(total);
  window->SetPos(position);
  // The caller is busy between calls, so waiting window events are handled here to keep the window
  // alive.
  platform::ui::PumpEvents();
}

ScopedProgressWindow::ScopedProgressWindow(int step_code, bool show_counter, Placement placement) {
  // On this return shown_ stays false and the globals stay untouched, so the destructor has
  // nothing to undo.
  if (!platform::ui::Available() || !window_.Create()) return;
  window_.ShowCounter(show_counter);
  // Must follow the window's creation, because CVerbose::OnInitDialog sets the step to
  // kLabelSettingChange.
  g_ProgressStep = step_code;
  window_.UpdateStep();
  if (placement == Placement::kCentred) window_.CentreOnOwner();
  window_.ShowWindow(true);
  g_pProgressWnd = &window_;
  g_pfnProgress = &ProgressCallback;
  shown_ = true;
}

ScopedProgressWindow::~ScopedProgressWindow() {
  if (!shown_) return;
  window_.Destroy();
  g_pProgressWnd = nullptr;
}

}  // namespace vosik
