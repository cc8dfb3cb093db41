// The registry file as another program or a person may have written it: parsed, and what the
// registry would save of it parsed again to the same text, so that a save never changes a value
// it did not mean to. Then saved: a value set in one of its keys, a key made and a key deleted,
// each in the file as it was, so that a file that reads is never one that a save cannot edit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace {

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryStatus;

// A save may find the key gone or its name one that the file cannot hold, but the edit of the
// file's lines must always read back as the change made it.
void CheckSave(RegistryStatus status) {
  if (status == RegistryStatus::kFileError) std::abort();
}

void CheckSaves(std::string_view text) {
  fuzz::EmptyScratchFolder();
  const std::string file = platform::JoinPath(fuzz::ScratchFolder(), "registry.reg");
  const Registry registry(file);
  std::vector<std::string> subkeys;
  if (!platform::ReplaceFileAtomically(file, text)) std::abort();
  if (registry.KeyAt(RegistryRoot::kLocalMachine, "").EnumSubKeys(&subkeys) != RegistryStatus::kOk) std::abort();
  const std::string key = subkeys.empty() ? "" : subkeys.front();

  const platform::RegistryKey first = registry.KeyAt(RegistryRoot::kLocalMachine, key);
  const RegistryStatus set = first.SetString("Fuzz", "set");
  CheckSave(set);
  if (set == RegistryStatus::kOk && first.QueryText("FUZZ") != "set") std::abort();

  if (!platform::ReplaceFileAtomically(file, text)) std::abort();
  RegistryStatus made = RegistryStatus::kOk;
  if (!registry.CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\Fuzz", &made)) std::abort();

  if (!platform::ReplaceFileAtomically(file, text)) std::abort();
  if (!key.empty()) CheckSave(registry.DeleteKey(RegistryRoot::kLocalMachine, key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::RegistryStatus status = platform::RegistryStatus::kOk;
  const platform::RegistrySnapshot first = platform::RegistrySnapshot::FromText(text, &status);
  const bool reads = status == platform::RegistryStatus::kOk;
  const std::string saved = first.ToText();
  const platform::RegistrySnapshot again = platform::RegistrySnapshot::FromText(saved, &status);
  if (status != platform::RegistryStatus::kOk || again.ToText() != saved) std::abort();
  // The first line's text, taken as a key path, must be looked up without harm.
  const std::string_view path = text.substr(0, text.find('\n'));
  if (const auto key = first.OpenKey(platform::RegistryRoot::kLocalMachine, path)) {
    for (const platform::RegistryValue& value : key->Values()) key->QueryText(value.name);
  }
  if (reads) CheckSaves(text);
  return 0;
}
