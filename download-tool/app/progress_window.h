#pragma once
// The progress window `CVerbose`: a bar, a counter "done/total" and a step label whose dots
// move every half second. For a firmware update it is modal and drives the update: its first
// timer tick starts the update on a worker thread, a second timer follows the bytes written
// until the worker ends, then the window closes itself. For log collection, SSW setting and
// the version check it is modeless and fed through `ProgressCallback`. Enter, Escape and the
// close box never close it. Dialog thread only, except where said.

#include <functional>
#include <string>
#include <thread>

#include "platform/ui/ui.h"

namespace vosik {

inline constexpr int kProgressTemplate = 129;
inline constexpr int kProgressBarId = 1023;
inline constexpr int kProgressCounterId = 1024;
inline constexpr int kProgressStepId = 1249;

// Step label codes (g_ProgressStep).
inline constexpr int kLabelSettingChange = 0x600;
inline constexpr int kLabelErase = 0x700;
inline constexpr int kLabelWrite = 0x800;
inline constexpr int kLabelLogRead = 0xF00;
inline constexpr int kLabelVersionRead = 0x1200;

// The label of a step code, ending in one blank; "" for a code without one.
std::string StepText(int step_code);

// The step label with its moving dots: each call gives the label of `step_code` followed by
// 0, 1, 2, 3, 0, ... dots, starting again at none when the code changes; "Write " never gets
// dots. All progress windows share one (StepDots::Shared()).
class StepDots {
 public:
  std::string Next(int step_code);
  static StepDots& Shared();

 private:
  int dots_ = 0;
  int last_step_ = 0;
};

class CVerbose : public platform::ui::Dialog {
 public:
  // The firmware update to run on the worker thread; it ends by clearing g_Downloading.
  using Update = std::function<void()>;

  // A window fed by ProgressCallback (modeless: Create, ShowWindow, ... Destroy).
  explicit CVerbose(platform::ui::Dialog* owner = nullptr);
  // The firmware update's window (RunModal): `program_size` bytes are to be written.
  CVerbose(platform::ui::Dialog* owner, Update update, int program_size);
  ~CVerbose() override;  // waits for an update worker that still runs

  void SetRange(int maximum);
  // Sets the bar and the counter "%d/%d" when the position differs from the bar's.
  void SetPos(int position);
  // Refreshes the step label from g_ProgressStep.
  void UpdateStep();
  void ShowCounter(bool shown);

 protected:
  bool OnInitDialog() override;
  void OnTimer(int timer_id) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void StartUpdate();
  void FollowUpdate();

  int position_ = 0;
  int maximum_ = 100;
  Update update_;
  int program_size_ = 0;
  std::thread worker_;
};

// The modeless progress window in use, or null (silent mode has none).
extern CVerbose* g_pProgressWnd;

// The progress hook: sets the range when the position is 0, then the position, then handles
// the window events that wait. Nothing at all without a progress window.
void ProgressCallback(int position, int total);

// A modeless progress window without parent, shown and installed as g_pProgressWnd with
// ProgressCallback as the hook for its lifetime; with no window system it does nothing.
class ScopedProgressWindow {
 public:
  enum class Placement { kDefault, kCentred };
  ScopedProgressWindow(int step_code, bool show_counter, Placement placement = Placement::kDefault);
  ~ScopedProgressWindow();
  ScopedProgressWindow(const ScopedProgressWindow&) = delete;
  ScopedProgressWindow& operator=(const ScopedProgressWindow&) = delete;

 private:
  CVerbose window_;
  bool shown_ = false;
};

}  // namespace vosik
