/*
 * Parses the built-in dialog templates at the first request and hands them out by id, ending the
 * program if they do not parse.
 */
#include "download-tool/app/templates.h"

#include <cstdio>
#include <cstdlib>

#include "VosikAppResources.h"
#include "platform/ui/dialog_template.h"

namespace vosik {
namespace {

const platform::ui::TemplateSet& Templates() {
  // A function-local static: parsed once, even with several threads calling, and kept until exit,
  // so the references AppTemplate returns stay valid.
  static const platform::ui::TemplateSet set = [] {
    platform::ui::TemplateSet templates;
    std::string error;
    if (!platform::ui::ParseTemplates(VosikAppResources("vosik-progress.dlg"), &templates, &error)) {
      std::fprintf(stderr, "Vosik: vosik-progress.dlg %s\n", error.c_str());
      std::abort();
    }
    return templates;
  }();
  return set;
}

}  // namespace

const platform::ui::DialogTemplate& AppTemplate(int id) {
  const platform::ui::DialogTemplate* found = Templates().Find(id);
  if (found == nullptr) {
    std::fprintf(stderr, "Vosik: no dialog template %d\n", id);
    std::abort();
  }
  return *found;
}

}  // namespace vosik
