/*
 * Parses the built-in dialog text and hands out one template from it.
 */
#include "download-tool/gui/gui_templates.h"

#include <cstdio>
#include <cstdlib>

#include "VosikGuiResources.h"

namespace vosik::gui {

const platform::ui::DialogTemplate& GuiTemplate() {
  // Parsed on the first call and kept until the program ends, so the returned reference into it
  // stays valid and later calls skip the parsing.
  static const platform::ui::TemplateSet set = [] {
    platform::ui::TemplateSet templates;
    std::string error;
    if (!platform::ui::ParseTemplates(VosikGuiResources("vosik-main.dlg"), &templates, &error)) {
      std::fprintf(stderr, "VOSIK: vosik-main.dlg %s\n", error.c_str());
      std::abort();
    }
    return templates;
  }();
  const platform::ui::DialogTemplate* main_dialog = set.Find(102);
  if (main_dialog == nullptr) {
    std::fprintf(stderr, "VOSIK: no dialog template 102\n");
    std::abort();
  }
  return *main_dialog;
}

}  // namespace vosik::gui
