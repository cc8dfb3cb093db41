#pragma once
// The SSW windows' templates: the menu's, built into the program from resources/, and the
// eighteen pages', made from the page tables, since every page is the same pattern of rows (a
// label, the current text, an arrow and the new text's control, in group frames where the
// tables say).

#include "download-tool/ssw/page_spec.h"
#include "platform/ui/dialog_template.h"

namespace vosik::ssw {

// The menu (template 136). The program cannot run without it: a missing or broken template
// ends it with a message on standard error.
const platform::ui::DialogTemplate& MenuTemplate();
// A page's template: its caption and template id, the two column headings, one row per setting
// (current box: a read-only edit; new control: a sorted drop-down list for a choice, else a
// right-aligned edit), OK and Cancel.
platform::ui::DialogTemplate PageTemplate(const PageSpec& page);

}  // namespace vosik::ssw
