#pragma once
// The main dialog's template (102), built into the program from resources/.

#include "platform/ui/dialog_template.h"

namespace vosik::gui {

// The program cannot run without it: a missing or broken template ends it with a message on
// standard error.
const platform::ui::DialogTemplate& GuiTemplate();

}  // namespace vosik::gui
