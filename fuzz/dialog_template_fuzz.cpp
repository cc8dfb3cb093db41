// Dialog templates as text: the parser reads any text to its end, or stops at a fault it names
// with its line, and never looks past what it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ui/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::ui::TemplateSet set;
  std::string error;
  const bool parsed = platform::ui::ParseTemplates(text, &set, &error);
  if (!parsed && error.rfind("line ", 0) != 0) std::abort();
  if (parsed && !error.empty()) std::abort();
  return 0;
}
