#pragma once
// The download tool's dialog templates of its own windows, built into the program from
// resources/.

#include "platform/ui/dialog_template.h"

namespace vosik {

// The template of that id; the program cannot run without its templates, so a missing one ends
// it with a message on standard error.
const platform::ui::DialogTemplate& AppTemplate(int id);

}  // namespace vosik
