// Private-profile files as another program or a person may have written them: every key that a
// section lists reads back alone with the same value, and a key written reads back as written
// while every other section reads as before.
//
// Input: the file's text, then (after a NUL each) the section, key and value to write.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

constexpr size_t kMaxChecked = 64;

std::string_view NextPart(std::string_view* rest) {
  const size_t nul = rest->find('\0');
  const std::string_view part = rest->substr(0, nul);
  *rest = nul == std::string_view::npos ? std::string_view() : rest->substr(nul + 1);
  return part;
}

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// What a value reads as: without blanks around it and without one pair of matching quotes.
std::string AsRead(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The names of the "[name]" lines, as a reader would see them.
std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty() && names.size() < kMaxChecked) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() != '[') continue;
    const size_t close = line.find(']');
    names.emplace_back(Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
  }
  return names;
}

using Section = std::vector<std::pair<std::string, std::string>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view text = NextPart(&rest);
  const std::string_view section = rest.empty() ? std::string_view("S") : NextPart(&rest);
  const std::string_view key = rest.empty() ? std::string_view("K") : NextPart(&rest);
  const std::string_view value = NextPart(&rest);
  // The writes replace the file every time.
  static const std::string path = fuzz::ScratchFolder() + "/fuzz.ini";
  if (!platform::ReplaceFileAtomically(path, std::string(text))) std::abort();

  const std::vector<std::string> names = SectionNames(text);
  std::vector<Section> before;
  for (const std::string& name : names) {
    before.push_back(platform::ReadProfileSection(path, name));
    size_t checked = 0;
    for (const auto& [k, v] : before.back()) {
      if (++checked > kMaxChecked) break;
      if (platform::ReadProfileString(path, name, k) != v) std::abort();
      platform::ReadProfileInt(path, name, k, -1, 0);
    }
  }

  if (!platform::WriteProfileString(path, section, key, value)) return 0;
  if (platform::ReadProfileString(path, section, key) != AsRead(value)) std::abort();
  for (size_t i = 0; i < names.size(); ++i) {
    if (platform::EqualsIgnoreCase(names[i], section)) continue;
    if (platform::ReadProfileSection(path, names[i]) != before[i]) std::abort();
  }
  return 0;
}
