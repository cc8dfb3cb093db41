#pragma once
// The configuration tool's dialog templates and images, built into the program from resources/.

#include "platform/ui/dialog_template.h"

namespace ondara {

// The template of that id; the program cannot run without its templates, so a missing one ends
// it with a message on standard error.
const platform::ui::DialogTemplate& OndaraTemplate(int id);
// Puts the tool's images (icon and picture "ondara") into the dialog layer's image table.
void RegisterImages();

}  // namespace ondara
