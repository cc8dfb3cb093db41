/*
 * Nothing parsed is kept between calls: a call reads the file into a vector of lines, and
 * SectionOf and KeyOf interpret single lines when asked. Reads go from LinesOf through FindSection
 * and FindKey to Unquote. Changes hand Rewrite a function that edits the lines, and Rewrite does
 * the locking, reading and replacing around it. Positions found in the vector hold only until a
 * line is inserted or erased, so the editing code searches again after such a step.
 */
#include "platform/profile/profile.h"

#include <mutex>

#include "platform/text/text.h"

namespace platform {
namespace {

// The read-modify-write of one process's threads; the replace keeps readers whole.
std::mutex& WriteLock() {
  static std::mutex mu;
  return mu;
}

// Only spaces and tabs count as blanks. The result is a view into the argument and must not
// outlive it.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The lines of a file without their line ends (LF or CR LF).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The section name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". Lines that start with ';'
// or '[' or have no '=' are no key lines. The views point into the given line.
std::optional<KeyLine> KeyOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string Unquote(std::string_view value) {
  // The length check keeps a lone quote from matching itself as both ends. Blanks were trimmed
  // before this, so those inside the quotes survive.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Lines [begin, end) of the first section of that name; begin is its header.
struct SectionRange {
  size_t begin = 0;
  size_t end = 0;
};

// The section runs to the next header of whatever name, or to the end of the file, so comments and
// blank lines before that header belong to it.
std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionOf(lines[i]);
    if (!name || !EqualsIgnoreCase(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                              std::string_view key) {
  for (size_t i = range.begin + 1; i < range.end; ++i) {
    const auto k = KeyOf(lines[i]);
    if (k && EqualsIgnoreCase(k->key, key)) return i;
  }
  return std::nullopt;
}

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSection(std::string_view s) {
  // SectionOf trims what it reads, so a name stored with outer blanks would never be found again
  // and each write would add another section. A name "a]b" would read back as "a".
  return !Trim(s).empty() && Trim(s) == s && !HasLineEnd(s) && s.find(']') == s.npos;
}

bool ValidKey(std::string_view k) {
  // Key "a=b" with value "1" would read back as key "a" with value "b=1". A leading '[' or ';'
  // would turn the line into a header or a comment.
  return !Trim(k).empty() && Trim(k) == k && !HasLineEnd(k) && k.find('=') == k.npos &&
         k.front() != '[' && k.front() != ';';
}

// An unreadable file looks the same as an empty one here. Readers accept that, but Rewrite has to
// tell them apart first.
std::vector<std::string> LinesOf(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  return text ? SplitLines(*text) : std::vector<std::string>{};
}

void SetKey(std::vector<std::string>& lines, std::string_view section, std::string_view key,
            std::string_view value) {
  std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    lines.push_back("[" + std::string(section) + "]");
    range = SectionRange{lines.size() - 1, lines.size()};
  }
  // The new text is built completely before it is assigned, because the key is a view into the
  // very line being replaced.
  if (const auto at = FindKey(lines, *range, key)) {
    // The stored name keeps its case.
    lines[*at] = std::string(KeyOf(lines[*at])->key) + "=" + std::string(value);
    return;
  }
  size_t insert = range->begin + 1;
  for (size_t i = range->begin + 1; i < range->end; ++i) {
    if (KeyOf(lines[i])) insert = i + 1;
  }
  lines.insert(lines.begin() + static_cast<long>(insert),
               std::string(key) + "=" + std::string(value));
}

// Changes the file under the write lock; `change` returns false to leave it untouched.
template <typename Change>
bool Rewrite(const std::string& path, FileUse use, Change change) {
  std::scoped_lock lock(WriteLock());
  const bool existed = FileExists(path);
  // A file that exists but cannot be read must stop the change here. Otherwise it would count as
  // empty and be replaced by the new lines alone.
  if (existed && !ReadWholeFile(path)) return false;
  std::vector<std::string> lines = LinesOf(path);
  // Nothing to change counts as success, which is why deleting a missing key or section returns
  // true.
  if (!change(lines)) return true;
  return ReplaceFileAtomically(path, JoinLines(lines), use);
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
  const std::vector<std::string> lines = LinesOf(path);
  const auto range = FindSection(lines, section);
  if (!range) return std::nullopt;
  const auto at = FindKey(lines, *range, key);
  if (!at) return std::nullopt;
  return Unquote(KeyOf(lines[*at])->value);
}

int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t missing, int base) {
  const std::optional<std::string> text = ReadProfileString(path, section, key);
  // Only a missing key gives the caller's default. An empty value goes on to the conversion and
  // reads as 0.
  if (!text) return missing;
  return StrToL32(*text, nullptr, base);
}

std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                     std::string_view section) {
  const std::vector<std::string> lines = LinesOf(path);
  std::vector<std::pair<std::string, std::string>> values;
  const auto range = FindSection(lines, section);
  if (!range) return values;
  for (size_t i = range->begin + 1; i < range->end; ++i) {
    const auto k = KeyOf(lines[i]);
    if (!k) continue;
    bool seen = false;
    // Later lines of a name already listed are skipped, so the list agrees with ReadProfileString:
    // "Vek=120" followed by "vek=999" gives one entry, Vek with 120.
    for (const auto& [name, value] : values) seen = seen || EqualsIgnoreCase(name, k->key);
    if (!seen) values.emplace_back(std::string(k->key), Unquote(k->value));
  }
  return values;
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, FileUse use) {
  return WriteProfileStrings(path, section, {{std::string(key), std::string(value)}}, use);
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& values,
                         FileUse use) {
  if (!ValidSection(section)) return false;
  // Every pair is checked before the file is touched, so one bad pair leaves all of them
  // unwritten.
  for (const auto& [key, value] : values) {
    if (!ValidKey(key) || HasLineEnd(value)) return false;
  }
  return Rewrite(path, use, [&](std::vector<std::string>& lines) {
    // Pairs are applied in order, so of two with the same name the later value stays.
    for (const auto& [key, value] : values) SetKey(lines, section, key, value);
    return true;
  });
}

bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key,
                      FileUse use) {
  return Rewrite(path, use, [&](std::vector<std::string>& lines) {
    bool changed = false;
    // Each erase shifts the lines behind it, so section and key are looked up afresh. The loop
    // ends when the first section of that name holds no such key.
    while (const auto range = FindSection(lines, section)) {
      const auto at = FindKey(lines, *range, key);
      if (!at) break;
      lines.erase(lines.begin() + static_cast<long>(*at));
      changed = true;
    }
    return changed;
  });
}

bool DeleteProfileSection(const std::string& path, std::string_view section, FileUse use) {
  return Rewrite(path, use, [&](std::vector<std::string>& lines) {
    // Only the first section of the name goes. A later one with the same name then becomes the one
    // that reads find.
    const auto range = FindSection(lines, section);
    if (!range) return false;
    lines.erase(lines.begin() + static_cast<long>(range->begin),
                lines.begin() + static_cast<long>(range->end));
    return true;
  });
}

}  // namespace platform
