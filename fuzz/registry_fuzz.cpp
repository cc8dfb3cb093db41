// The registry file as another program or a person may have written it: parsed, and what the
// registry would save of it parsed again to the same text, so that a save never changes a value
// it did not mean to.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::RegistryStatus status = platform::RegistryStatus::kOk;
  const platform::RegistrySnapshot first = platform::RegistrySnapshot::FromText(text, &status);
  const std::string saved = first.ToText();
  const platform::RegistrySnapshot again = platform::RegistrySnapshot::FromText(saved, &status);
  if (status != platform::RegistryStatus::kOk || again.ToText() != saved) std::abort();
  // The first line's text, taken as a key path, must be looked up without harm.
  const std::string_view path = text.substr(0, text.find('\n'));
  if (const auto key = first.OpenKey(platform::RegistryRoot::kLocalMachine, path)) {
    for (const platform::RegistryValue& value : key->Values()) key->QueryText(value.name);
  }
  return 0;
}
