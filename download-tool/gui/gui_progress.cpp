/*
 * Ties a progress window to a scope: construction shows it over the disabled owner, destruction
 * enables the owner and removes it.
 */
#include "download-tool/gui/gui_progress.h"

#include "download-tool/app/progress_window.h"
#include "download-tool/core/tool_state.h"

namespace vosik::gui {

DialogProgress::DialogProgress(platform::ui::Dialog& owner, Kind kind) : owner_(owner) {
  auto window = std::make_unique<CVerbose>(&owner);
  // On failure window_ stays null, the owner stays enabled and the run goes on without a display;
  // the destructor then does nothing.
  if (!window->Create()) return;
  if (kind == Kind::kVersionRead) {
    window->ShowCounter(false);
    g_ProgressStep = kLabelVersionRead;
    window->UpdateStep();
    window->CentreOnOwner();
  }
  window->ShowWindow(true);
  g_pProgressWnd = window.get();
  g_pfnProgress = ProgressCallback;
  owner_.EnableWindow(false);
  window_ = std::move(window);
}

DialogProgress::~DialogProgress() {
  if (!window_) return;
  owner_.EnableWindow(true);
  window_->Destroy();
  g_pProgressWnd = nullptr;
}

}  // namespace vosik::gui
