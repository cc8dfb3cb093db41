#pragma once
// The modeless progress window that the main dialog shows while log collection, SSW setting or
// the version check runs on its thread: owned by the dialog, which is disabled meanwhile, and
// installed as the tool's progress window and hook for its lifetime. Dialog thread only.

#include <memory>

#include "platform/ui/ui.h"

namespace vosik::gui {

class DialogProgress {
 public:
  enum class Kind { kCounter, kVersionRead };
  DialogProgress(platform::ui::Dialog& owner, Kind kind);
  ~DialogProgress();
  DialogProgress(const DialogProgress&) = delete;
  DialogProgress& operator=(const DialogProgress&) = delete;

 private:
  platform::ui::Dialog& owner_;
  std::unique_ptr<platform::ui::Dialog> window_;
};

}  // namespace vosik::gui
