/*
 * Parses the built-in template text once, at first use, and hands out references into that single
 * set. Text that does not parse and an unknown template id both end the program with a message, so
 * callers get a usable reference without a test.
 */
#include "configuration-tool/dialogs/templates.h"

#include <cstdio>
#include <cstdlib>

#include "OndaraResources.h"
#include "platform/ui/ui.h"

namespace ondara {

namespace {

const platform::ui::TemplateSet& Templates() {
  // A static local is initialised once, even with several threads calling, and is not changed
  // afterwards, so references from OndaraTemplate stay valid while the program runs.
  static const platform::ui::TemplateSet set = [] {
    platform::ui::TemplateSet templates;
    std::string error;
    if (!platform::ui::ParseTemplates(OndaraResources("ondara.dlg"), &templates, &error)) {
      std::fprintf(stderr, "Ondara: ondara.dlg %s\n", error.c_str());
      std::abort();
    }
    return templates;
  }();
  return set;
}

}  // namespace

const platform::ui::DialogTemplate& OndaraTemplate(int id) {
  const platform::ui::DialogTemplate* found = Templates().Find(id);
  if (found == nullptr) {
    std::fprintf(stderr, "Ondara: no dialog template %d\n", id);
    std::abort();
  }
  return *found;
}

void RegisterImages() { platform::ui::RegisterImage("ondara", OndaraResources("ondara.xpm")); }

}  // namespace ondara
