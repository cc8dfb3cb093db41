#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/files/files.h"
#include "platform/posix/posix_fd.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_internal.h"
#include "platform/text/text.h"

namespace platform {
namespace {

using Parts = std::vector<std::string>;

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kCrLf = "\r\n";
// Hex data lines are wrapped with a trailing backslash before they grow past this width.
constexpr size_t kHexLineWidth = 77;

// ---------------------------------------------------------------------------------------------
// Names

bool IsLead(std::string_view s, size_t i) {
  return IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
}

// Splits at backslashes that are characters of their own: 0x5C is also the second byte of many
// double-byte characters ("表" is 0x95 0x5C). Empty components are dropped.
Parts SplitPath(std::string_view path) {
  Parts parts;
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsLead(path, i)) {
      part.append(path.substr(i, 2));
      ++i;
    } else if (path[i] == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string JoinParts(const Parts& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.push_back('\\');
    out += parts[i];
  }
  return out;
}

// Whether every double-byte lead byte is followed by a trail byte. The parser takes a lead byte
// and whatever byte follows as one character, so a lead byte before a line feed would carry
// the line on into the next, and one at the end would swallow the closing quote or bracket.
bool IsWholeCp932(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(text[i]))) continue;
    if (i + 1 == text.size() || !IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))) return false;
    ++i;
  }
  return true;
}

// A name the file can hold: whole CP932 characters and no control characters (they would
// break the line).
bool IsWritableName(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return IsWholeCp932(name);
}

// A value the file can hold: a writable name and, for a text, whole CP932 characters in what
// a reader gets as the text. The data of other types is written as hex and always reads back.
bool IsWritableValue(const RegistryValue& value) {
  return IsWritableName(value.name) && (value.type != kRegString || IsWholeCp932(value.Text()));
}

const std::pair<std::string_view, std::string_view> kRootAliases[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE"},
    {"HKCU", "HKEY_CURRENT_USER"},
    {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
    {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
    {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
};

// Known roots in their full upper-case name; other roots (HKEY_USERS, ...) are kept as written.
std::string CanonicalRoot(std::string_view name) {
  for (const auto& [alias, full] : kRootAliases) {
    if (EqualsIgnoreCase(name, alias)) return std::string(full);
  }
  return std::string(name);
}

// The key's parts from the root on, or nullopt when a part is not writable.
std::optional<Parts> KeyParts(RegistryRoot root, std::string_view path) {
  Parts parts{RegistryRootName(root)};
  for (std::string& part : SplitPath(path)) {
    if (!IsWritableName(part)) return std::nullopt;
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The store: keys sorted part by part without regard to case, each with its values in order.

namespace registry_internal {

inline constexpr size_t kNoLine = static_cast<size_t>(-1);

// One key. Its values keep the order they were added in. Once there are more than a few, they
// are found through an index by folded name, so that a lookup does not grow with the number of
// values. The line numbers say where the file it was read from holds the key, for a save that
// rewrites only what it changes; a key or value that a change made has none.
struct KeyEntry {
  std::vector<RegistryValue> values;
  // FoldName(name) → position in values; empty while the key has kIndexFrom values or fewer.
  std::unordered_map<std::string, size_t> index;
  std::vector<size_t> value_lines;                // parallel to values: the line that last set it
  std::vector<size_t> sections;                   // the key's own "[...]" lines still in force
  // Lines that set a value that a later line set again (folded name, line): they go with it
  // when it is deleted.
  std::vector<std::pair<std::string, size_t>> shadowed;
  // Folded name → the last line of that name whose data could not be read, when no later
  // "name"=- undid it: a save that writes a value of that name puts it in that line's place.
  std::unordered_map<std::string, size_t> unreadable;
};

}  // namespace registry_internal

namespace {

using registry_internal::KeyEntry;
using registry_internal::kNoLine;

// The byte at i as ToUpperAscii gives it, without building the upper-case string (keys are
// compared many times while a file is parsed). *second tells whether i is the second byte of a
// double-byte character; call it for i = 0, 1, 2, ... in turn.
unsigned char UpperByteAt(std::string_view s, size_t i, bool* second) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (*second) {
    *second = false;
    return c;
  }
  if (IsSjisLeadByte(c) && i + 1 < s.size()) {
    *second = true;
    return c;
  }
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// ToUpperAscii(a) compared with ToUpperAscii(b): negative, 0 or positive.
int CompareNames(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  bool second_a = false;
  bool second_b = false;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = UpperByteAt(a, i, &second_a);
    const unsigned char cb = UpperByteAt(b, i, &second_b);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool PartsLess(const Parts& a, const Parts& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (const int order = CompareNames(a[i], b[i]); order != 0) return order < 0;
  }
  return a.size() < b.size();
}

// Whether key lies at or below ancestor.
bool IsUnder(const Parts& key, const Parts& ancestor) {
  if (key.size() < ancestor.size()) return false;
  for (size_t i = 0; i < ancestor.size(); ++i) {
    if (!EqualsIgnoreCase(key[i], ancestor[i])) return false;
  }
  return true;
}

struct PartsOrder {
  bool operator()(const Parts& a, const Parts& b) const { return PartsLess(a, b); }
};

// A key's stored parts (with the case they were stored in) and its entry. A map keeps the keys
// sorted, finds one without regard to case, and keeps every entry where it is while others
// come and go.
using Store = std::map<Parts, KeyEntry, PartsOrder>;
using StoredKey = Store::value_type;

std::string FoldName(std::string_view name) { return ToUpperAscii(name); }

bool IsKnownRoot(const Parts& parts) {
  return parts.size() == 1 && (parts[0] == RegistryRootName(RegistryRoot::kLocalMachine) ||
                               parts[0] == RegistryRootName(RegistryRoot::kCurrentUser) ||
                               parts[0] == RegistryRootName(RegistryRoot::kClassesRoot));
}

template <typename S>
auto FindKey(S& store, const Parts& parts) -> decltype(&*store.begin()) {
  const auto it = store.find(parts);
  return it == store.end() ? nullptr : &*it;
}

bool KeyExists(const Store& store, const Parts& parts) { return IsKnownRoot(parts) || store.contains(parts); }

// Creates the key and every missing key above it (below the root), keeping stored case.
StoredKey& EnsureKey(Store& store, const Parts& parts) {
  const auto it = store.lower_bound(parts);
  if (it != store.end() && !PartsLess(parts, it->first)) return *it;
  // A key's parents exist whenever it does: keys are only made here, and a deleted key takes
  // its subkeys with it. A new key takes its parents' stored case, so that its line, wherever
  // it stands in the file, spells them as they are stored. A parent sorts before the key, so
  // `it` stays the place to insert.
  Parts stored = parts;
  if (parts.size() > 2) {
    const Parts& parent = EnsureKey(store, Parts(parts.begin(), parts.end() - 1)).first;
    std::copy(parent.begin(), parent.end(), stored.begin());
  }
  return *store.emplace_hint(it, std::move(stored), KeyEntry{});
}

// A key's subkeys follow it in the store, since a prefix sorts before everything it begins.
void EraseTree(Store& store, const Parts& parts) {
  auto it = store.lower_bound(parts);
  while (it != store.end() && IsUnder(it->first, parts)) it = store.erase(it);
}

// Up to this many values, comparing each name costs less than keeping an index.
constexpr size_t kIndexFrom = 16;

// The position of the value of that name, or kNoLine.
size_t FindPosition(const KeyEntry& key, std::string_view name) {
  if (!key.index.empty()) {
    const auto it = key.index.find(FoldName(name));
    return it == key.index.end() ? kNoLine : it->second;
  }
  for (size_t i = 0; i < key.values.size(); ++i) {
    if (EqualsIgnoreCase(key.values[i].name, name)) return i;
  }
  return kNoLine;
}

template <typename K>
auto FindValue(K& key, std::string_view name) -> decltype(&key.values[0]) {
  const size_t position = FindPosition(key, name);
  return position == kNoLine ? nullptr : &key.values[position];
}

// Sets a value, keeping the stored name of one already there; `line` is the file line that
// sets it, while a file is read.
void PutValue(KeyEntry& key, const RegistryValue& value, size_t line = kNoLine) {
  if (const size_t position = FindPosition(key, value.name); position != kNoLine) {
    RegistryValue& found = key.values[position];
    found.type = value.type;
    found.data = value.data;
    if (line != kNoLine) {
      size_t& at = key.value_lines[position];
      if (at != kNoLine) key.shadowed.emplace_back(FoldName(value.name), at);
      at = line;
    }
    return;
  }
  key.values.push_back(value);
  key.value_lines.push_back(line);
  if (!key.index.empty()) {
    key.index.emplace(FoldName(value.name), key.values.size() - 1);
  } else if (key.values.size() > kIndexFrom) {
    for (size_t i = 0; i < key.values.size(); ++i) key.index.emplace(FoldName(key.values[i].name), i);
  }
}

bool RemoveValue(KeyEntry& key, std::string_view name) {
  const size_t position = FindPosition(key, name);
  if (position == kNoLine) return false;
  key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(position));
  key.value_lines.erase(key.value_lines.begin() + static_cast<std::ptrdiff_t>(position));
  if (!key.index.empty()) {
    key.index.erase(FoldName(name));
    for (auto& [folded, at] : key.index) {
      if (at > position) --at;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading the export format

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads a quoted text starting at s[*pos] == '"'; \\ and \" are escapes, any other backslash
// stays. Double-byte characters are taken whole, so their second byte is never an escape or a
// quote. On success *pos is just past the closing quote.
bool ParseQuoted(std::string_view s, size_t* pos, std::string* out) {
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    if (IsLead(s, i)) {
      out->append(s.substr(i++, 2));
    } else if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out->push_back(s[++i]);
    } else if (s[i] == '"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(s[i]);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to max_digits hexadecimal digits, nothing else.
bool ParseHexNumber(std::string_view s, size_t max_digits, uint32_t* number) {
  if (s.empty() || s.size() > max_digits) return false;
  *number = 0;
  for (char c : s) {
    if (HexDigit(c) < 0) return false;
    *number = (*number << 4) | static_cast<uint32_t>(HexDigit(c));
  }
  return true;
}

// "01,02,ff" (blanks around the bytes allowed; "" is no bytes).
bool ParseHexBytes(std::string_view s, std::string* out) {
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  while (true) {
    const size_t comma = s.find(',');
    uint32_t byte;
    if (!ParseHexNumber(Trim(s.substr(0, comma)), 2, &byte)) return false;
    out->push_back(static_cast<char>(byte));
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

enum class DataKind { kValue, kDelete, kBad };

DataKind ParseHexData(std::string_view data, RegistryValue* value) {
  size_t colon;
  if (StartsWithIgnoreCase(data, "hex:")) {
    value->type = kRegBinary;
    colon = 3;
  } else {
    const size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, &value->type)) {
      return DataKind::kBad;
    }
    colon = close + 1;
  }
  return ParseHexBytes(data.substr(colon + 1), &value->data) ? DataKind::kValue : DataKind::kBad;
}

// The part after "=": a quoted text, dword:, hex:, hex(N): or "-".
DataKind ParseData(std::string_view data, RegistryValue* value) {
  data = Trim(data);
  if (data == "-") return DataKind::kDelete;
  if (!data.empty() && data.front() == '"') {
    size_t pos = 0;
    if (!ParseQuoted(data, &pos, &value->data) || !Trim(data.substr(pos)).empty()) return DataKind::kBad;
    value->type = kRegString;
    value->data.push_back('\0');
    return DataKind::kValue;
  }
  if (StartsWithIgnoreCase(data, "dword:")) {
    uint32_t number;
    if (!ParseHexNumber(data.substr(6), 8, &number)) return DataKind::kBad;
    *value = RegistryValue::Dword(value->name, number);
    return DataKind::kValue;
  }
  if (StartsWithIgnoreCase(data, "hex:") || StartsWithIgnoreCase(data, "hex("))
    return ParseHexData(data, value);
  return DataKind::kBad;
}

// Splits a value line, "NAME"=DATA or @=DATA, into the name and the data after "=".
bool SplitValueLine(std::string_view line, std::string* name, std::string_view* data) {
  name->clear();
  size_t pos = 1;
  if (line.front() == '"' && !(pos = 0, ParseQuoted(line, &pos, name))) return false;
  const std::string_view rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return false;
  *data = TrimLeft(rest.substr(1));
  return true;
}

// What the parser made of a line, for a save that keeps the lines it does not change.
enum class LineKind : uint8_t {
  kOther,         // the header, and anything the parser passes over
  kBlank,
  kComment,       // ";..."
  kKey,           // "[...]", of any shape: each ends the key that the lines before it are in
  kValue,         // a line beginning with '"' or '@' in a key, read or not
  kContinuation,  // a further line of a value's hex data, after a line ending in a backslash
};

// The text of a file line by line, with what the parser made of each line.
struct FileLines {
  std::string_view text;
  std::vector<size_t> starts;  // line i is text[starts[i], starts[i + 1]), its line end included
  std::vector<LineKind> kinds;
  std::vector<std::pair<size_t, Parts>> keys;      // the lines that open a key, with its name
  std::vector<std::pair<size_t, Parts>> erasures;  // "[-KEY]" lines, with the key they delete
  size_t header = 0;
  // The first line of a value at the end of the file whose hex data ends in a backslash: a
  // line written after it would be read as more of its data.
  size_t open_value = kNoLine;

  size_t Count() const { return kinds.size(); }
  std::string_view Line(size_t i) const { return text.substr(starts[i], starts[i + 1] - starts[i]); }
  std::string_view LineEnd(size_t i) const {
    const std::string_view line = Line(i);
    if (line.ends_with("\r\n")) return "\r\n";
    return line.ends_with('\n') ? "\n" : "";
  }
  // The line without its line end.
  std::string_view Content(size_t i) const {
    const std::string_view line = Line(i);
    return line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
  }
};

class Parser {
 public:
  // With `file`, it also notes what each line is; `file` then refers to `text`.
  explicit Parser(std::string_view text, FileLines* file = nullptr) : lines_(SplitLines(text)), file_(file) {
    if (file_ == nullptr) return;
    file_->text = text;
    file_->starts.clear();
    for (const std::string_view line : lines_) file_->starts.push_back(static_cast<size_t>(line.data() - text.data()));
    file_->starts.push_back(text.size());
    file_->kinds.assign(lines_.size(), LineKind::kOther);
  }

  // False when the text is neither empty nor a "REGEDIT4" file.
  bool Run(Store* store) {
    size_t i = 0;
    while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;
    std::string_view header = Trim(lines_[i]);
    if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);
    if (header != kHeader) return false;
    if (file_ != nullptr) file_->header = i;
    for (++i; i < lines_.size(); ++i) ParseLine(store, &i);
    return true;
  }

 private:
  void Mark(size_t i, LineKind kind) {
    if (file_ != nullptr) file_->kinds[i] = kind;
  }

  void ParseLine(Store* store, size_t* i) {
    const std::string_view line = Trim(lines_[*i]);
    if (line.empty()) {
      Mark(*i, LineKind::kBlank);
    } else if (line.front() == ';') {
      Mark(*i, LineKind::kComment);
    } else if (line.front() == '[') {
      Mark(*i, LineKind::kKey);
      ParseKeyLine(store, line, *i);
    } else if ((line.front() == '"' || line.front() == '@') && current_ != nullptr) {
      const size_t first = *i;
      const std::string joined = JoinContinuations(i);
      Mark(first, LineKind::kValue);
      for (size_t more = first + 1; more <= *i; ++more) Mark(more, LineKind::kContinuation);
      ParseValueLine(joined, first);
    }
    // Anything else is not of this format and is passed over, as the registry editor does.
  }

  // "[KEY]" selects (and creates) a key; "[-KEY]" deletes it with its subkeys. The closing
  // bracket is the line's last character, since "]" may be the second byte of a character.
  void ParseKeyLine(Store* store, std::string_view line, size_t at) {
    current_ = nullptr;
    if (line.size() < 2 || line.back() != ']') return;
    std::string_view inner = line.substr(1, line.size() - 2);
    const bool erase = !inner.empty() && inner.front() == '-';
    if (erase) inner.remove_prefix(1);
    Parts parts = SplitPath(inner);
    if (parts.empty()) return;
    // "[\-X]" would name a root beginning with "-", which the file could only hold as the
    // deletion "[-X]": such a key is passed over rather than lost at the next save.
    if (!erase && parts[0].front() == '-') return;
    parts[0] = CanonicalRoot(parts[0]);
    if (erase) {
      EraseTree(*store, parts);
      if (file_ != nullptr) file_->erasures.emplace_back(at, std::move(parts));
    } else {
      // Valid until the next key line: only key lines remove keys, and a map moves none.
      current_ = &EnsureKey(*store, parts).second;
      current_->sections.push_back(at);
      if (file_ != nullptr) file_->keys.emplace_back(at, std::move(parts));
    }
  }

  // A hex value continues on the next lines while a line ends with a backslash. Only hex data
  // does: a quoted text may itself end with an (escaped) backslash.
  std::string JoinContinuations(size_t* i) {
    const size_t first = *i;
    std::string joined(Trim(lines_[*i]));
    std::string name;
    std::string_view data;
    if (!SplitValueLine(joined, &name, &data) || !StartsWithIgnoreCase(data, "hex")) return joined;
    while (!joined.empty() && joined.back() == '\\' && *i + 1 < lines_.size()) {
      joined.pop_back();
      joined += Trim(lines_[++*i]);
    }
    if (file_ != nullptr && !joined.empty() && joined.back() == '\\') file_->open_value = first;
    return joined;
  }

  void ParseValueLine(std::string_view line, size_t at) {
    RegistryValue value;
    std::string_view data;
    if (!SplitValueLine(line, &value.name, &data)) return;
    switch (ParseData(data, &value)) {
      case DataKind::kValue:
        PutValue(*current_, value, at);
        break;
      case DataKind::kDelete: {
        // The lines of that name before this one no longer count.
        RemoveValue(*current_, value.name);
        const std::string folded = FoldName(value.name);
        std::erase_if(current_->shadowed, [&](const auto& line_of) { return line_of.first == folded; });
        current_->unreadable.erase(folded);
        break;
      }
      case DataKind::kBad:
        current_->unreadable[FoldName(value.name)] = at;
        break;
    }
  }

  std::vector<std::string_view> lines_;
  FileLines* file_;
  KeyEntry* current_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Writing the export format

uint32_t LittleEndian32(std::string_view data) {
  uint32_t number = 0;
  for (size_t i = 4; i-- > 0;) number = (number << 8) | static_cast<unsigned char>(data[i]);
  return number;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLead(text, i)) {
      out.append(text.substr(i++, 2));
      continue;
    }
    if (text[i] == '\\' || text[i] == '"') out.push_back('\\');
    out.push_back(text[i]);
  }
  out.push_back('"');
}

// A text value is written quoted when reading it back gives the same bytes: exactly one NUL, at
// the end, and a text that is a writable name (no line breaks, no cut double-byte character).
bool CanQuote(const RegistryValue& value) {
  if (value.type != kRegString || value.data.empty() || value.data.back() != '\0') return false;
  const std::string_view text(value.data.data(), value.data.size() - 1);
  return text.find('\0') == std::string_view::npos && IsWritableName(text);
}

void AppendHexBytes(std::string& out, size_t column, std::string_view data, std::string_view eol) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t width = (i + 1 < data.size()) ? 3 : 2;
    if (i > 0 && column + width > kHexLineWidth) {
      out += "\\";
      out += eol;
      out += "  ";
      column = 2;
    }
    const auto byte = static_cast<unsigned char>(data[i]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
    if (width == 3) out.push_back(',');
    column += width;
  }
}

// The value's line (more than one for long hex data), each ending with eol.
void AppendValue(std::string& out, const RegistryValue& value, std::string_view eol = kCrLf) {
  const size_t line_start = out.size();
  if (value.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out.push_back('=');
  if (CanQuote(value)) {
    AppendQuoted(out, std::string_view(value.data.data(), value.data.size() - 1));
  } else if (value.type == kRegDword && value.data.size() == 4) {
    out += Format("dword:%08x", LittleEndian32(value.data));
  } else {
    out += value.type == kRegBinary ? std::string("hex:") : Format("hex(%x):", value.type);
    AppendHexBytes(out, out.size() - line_start, value.data, eol);
  }
  out += eol;
}

std::string KeyLine(const Parts& parts) { return "[" + JoinParts(parts, 0) + "]"; }

std::string FormatStore(const Store& store) {
  std::string out(kHeader);
  out += kCrLf;
  for (const auto& [parts, key] : store) {
    out += kCrLf;
    out += KeyLine(parts);
    out += kCrLf;
    for (const RegistryValue& value : key.values) AppendValue(out, value);
  }
  out += kCrLf;
  return out;
}

// What a file with no keys is written as.
constexpr std::string_view kEmptyFile = "REGEDIT4\r\n\r\n";

// ---------------------------------------------------------------------------------------------
// Saving: the file as it was read, with only the lines of what a change altered rewritten

class Save {
 public:
  explicit Save(const FileLines& file)
      : file_(file), eol_(file.LineEnd(file.header).empty() ? kCrLf : file.LineEnd(file.header)) {}

  // Plans the edits that turn the file, read as `before`, into `after`; false when none is
  // needed.
  bool Plan(const Store& before, const Store& after) {
    std::vector<const Parts*> deleted;  // each deleted key that is not below another one
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
      if (a == after.end() || (b != before.end() && PartsLess(b->first, a->first))) {
        if (deleted.empty() || !IsUnder(b->first, *deleted.back())) deleted.push_back(&b->first);
        ++b;
      } else if (b == before.end() || PartsLess(a->first, b->first)) {
        std::string values;
        for (const RegistryValue& value : a->second.values) AppendValue(values, value, eol_);
        AddSection(a->first, a->second, values);
        ++a;
      } else {
        ChangeKey(a->first, b->second, a->second);
        ++a;
        ++b;
      }
    }
    // A deleted key's lines go, and with them every key line below it, even one that a later
    // "[-KEY]" line undid: it would still make the deleted key exist as its parent.
    for (const Parts* parts : deleted) {
      for (const auto& [line, key] : file_.keys) {
        if (IsUnder(key, *parts)) DropSection(line);
      }
    }
    for (const Parts* parts : deleted) KeepParentsOf(*parts, after);
    return !replace_.empty() || !insert_.empty();
  }

  std::string Text() const {
    std::string out;
    out.reserve(file_.text.size() + 256);
    const size_t count = file_.Count();
    for (size_t i = 0; i <= count;) {
      if (const auto inserted = insert_.find(i); inserted != insert_.end()) {
        if (!out.empty() && out.back() != '\n') out += eol_;  // a last line without a line end
        out += inserted->second;
      }
      if (i == count) break;
      if (const auto replaced = replace_.find(i); replaced != replace_.end()) {
        out += replaced->second;
        i = EndOfLine(i);
      } else {
        out += file_.Line(i++);
      }
    }
    return out;
  }

 private:
  // Just past line i and the lines that continue its value.
  size_t EndOfLine(size_t i) const {
    for (++i; i < file_.Count() && file_.kinds[i] == LineKind::kContinuation; ++i) {
    }
    return i;
  }

  // A value's new data in the place of its line (and the lines that continue it), under the
  // name as that line spells it, with the line's indentation and last line end.
  void ReplaceValue(size_t line, RegistryValue value) {
    const std::string_view content = file_.Content(line);
    std::string_view data;
    SplitValueLine(Trim(content), &value.name, &data);
    std::string text(content.substr(0, content.size() - TrimLeft(content).size()));
    AppendValue(text, value, eol_);
    text.resize(text.size() - eol_.size());
    text += file_.LineEnd(EndOfLine(line) - 1);
    replace_[line] = std::move(text);
  }

  void ChangeKey(const Parts& parts, const KeyEntry& before, const KeyEntry& after) {
    if (before.values == after.values) return;
    for (size_t i = 0; i < before.values.size(); ++i) {
      if (FindPosition(after, before.values[i].name) != kNoLine) continue;
      const std::string folded = FoldName(before.values[i].name);
      if (before.value_lines[i] != kNoLine) replace_[before.value_lines[i]] = "";
      for (const auto& [name, line] : before.shadowed) {
        if (name == folded) replace_[line] = "";
      }
    }
    std::string added;
    for (const RegistryValue& value : after.values) {
      const size_t was = FindPosition(before, value.name);
      if (was != kNoLine) {
        const RegistryValue& old = before.values[was];
        if (old.type == value.type && old.data == value.data) continue;
        if (before.value_lines[was] != kNoLine) {
          ReplaceValue(before.value_lines[was], value);
          continue;
        }
      } else if (const auto bad = before.unreadable.find(FoldName(value.name)); bad != before.unreadable.end()) {
        ReplaceValue(bad->second, value);
        continue;
      }
      AppendValue(added, value, eol_);
    }
    if (added.empty()) return;
    if (after.sections.empty()) {
      AddSection(parts, after, added);
    } else {
      InsertAt(AfterLastValue(after.sections.back())) += added;
    }
  }

  // Just past the last value line of the key that the line `section` opens, else just past it.
  size_t AfterLastValue(size_t section) const {
    size_t end = section + 1;
    for (size_t i = section + 1; i < file_.Count() && file_.kinds[i] != LineKind::kKey; ++i) {
      if (file_.kinds[i] == LineKind::kValue || file_.kinds[i] == LineKind::kContinuation) end = i + 1;
    }
    return end;
  }

  // A key's line goes with its values and the blank lines among and after them, up to its
  // first comment or other line: what the save wrote for a new key goes whole, while what a
  // person wrote there stays.
  void DropSection(size_t section) {
    replace_[section] = "";
    bool blanks = true;
    for (size_t i = section + 1; i < file_.Count() && file_.kinds[i] != LineKind::kKey; ++i) {
      const LineKind kind = file_.kinds[i];
      if (kind == LineKind::kValue || (kind == LineKind::kBlank && blanks)) {
        replace_[i] = "";
      } else if (kind != LineKind::kContinuation) {
        blanks = false;
      }
    }
  }

  // A new "[KEY]" line with its values: before the first key line that sorts after it, and
  // any comment lines just above that line, but after every "[-KEY]" line that would delete
  // it; else at the end. A blank line sets it off as the lines around it are set off.
  void AddSection(const Parts& parts, const KeyEntry& key, const std::string& values) {
    const size_t count = file_.Count();
    size_t earliest = file_.header + 1;
    for (const auto& [line, erased] : file_.erasures) {
      if (line >= earliest && IsUnder(parts, erased)) earliest = line + 1;
    }
    size_t place = count;
    for (const auto& [line, key_parts] : file_.keys) {
      if (line >= earliest && PartsLess(parts, key_parts)) {
        place = line;
        while (place > earliest && file_.kinds[place - 1] == LineKind::kComment) --place;
        break;
      }
    }
    const std::string section = KeyLine(parts) + eol_ + values;
    std::string& text = InsertAt(place);
    if (file_.kinds[place - 1] == LineKind::kBlank) {
      text += section + eol_;
    } else if (place == count) {
      text += eol_ + section;
    } else {
      text += section;
    }
    sectioned_.insert(&key);
  }

  // Text to insert before line `place`. At the end of a file whose last value's hex data ends
  // in a backslash, it begins with a comment line that ends that data, unread as before.
  std::string& InsertAt(size_t place) {
    std::string& text = insert_[place];
    if (text.empty() && place == file_.Count() && file_.open_value != kNoLine &&
        !replace_.contains(file_.open_value)) {
      text = ";" + eol_;
    }
    return text;
  }

  // A parent exists while a key below it has a line; when the deleted key's lines were all
  // that made a remaining parent exist, the parent gets a line of its own.
  void KeepParentsOf(const Parts& deleted, const Store& after) {
    for (size_t depth = 2; depth < deleted.size(); ++depth) {
      const auto parent = after.find(Parts(deleted.begin(), deleted.begin() + depth));
      if (parent == after.end() || HasLine(parent->second)) continue;
      bool held = false;
      for (auto below = std::next(parent); !held && below != after.end() && IsUnder(below->first, parent->first); ++below) {
        held = HasLine(below->second);
      }
      if (!held) AddSection(parent->first, parent->second, "");
    }
  }

  bool HasLine(const KeyEntry& key) const { return !key.sections.empty() || sectioned_.contains(&key); }

  const FileLines& file_;
  const std::string eol_;                  // for new lines: the header's line end
  std::map<size_t, std::string> replace_;  // line → what takes its place and its continuation's
  std::map<size_t, std::string> insert_;   // line → what goes before it (Count(): at the end)
  std::set<const KeyEntry*> sectioned_;    // keys of `after` given a new "[KEY]" line
};

// Whether two stores hold the same keys and values, without regard to the case of names or
// the order of values.
bool SameContent(const Store& a, const Store& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (PartsLess(x->first, y->first) || PartsLess(y->first, x->first)) return false;
    if (x->second.values.size() != y->second.values.size()) return false;
    for (const RegistryValue& value : x->second.values) {
      const RegistryValue* other = FindValue(y->second, value.name);
      if (other == nullptr || other->type != value.type || other->data != value.data) return false;
    }
  }
  return true;
}

enum class SaveEdit { kNone, kEdited, kWrong };

// The text to save for the change from `before` (read from `file`) to `after`: kNone when the
// change altered nothing, kWrong when the edited text does not read as the change made it.
// Nothing is written then: writing the file afresh would read right but lose every line a
// person wrote, and the save would report success all the same.
SaveEdit SaveText(const FileLines& file, const Store& before, const Store& after, std::string* text) {
  Save save(file);
  if (!save.Plan(before, after)) return SaveEdit::kNone;
  *text = save.Text();
  Store check;
  return Parser(*text).Run(&check) && SameContent(check, after) ? SaveEdit::kEdited : SaveEdit::kWrong;
}

// ---------------------------------------------------------------------------------------------
// The file and its lock

// Makes "<file>.lock" when it is missing. It appears whole, with the group and the read and
// write bits of the file it guards and, where this process may give it (root), its owner: every
// account that may replace a file that several accounts share may then also open its lock,
// whoever saved first. It is made under a hidden name and linked into place, so that no other
// account can find it while it still has its maker's group. Without that file (a new registry)
// it gets 0644. Where the file system has no hard links, it is made in place and given them
// just after.
void MakeLockFile(const std::string& path, const std::string& lock_path) {
  struct stat guarded;
  const bool like_file = ::stat(path.c_str(), &guarded) == 0 && S_ISREG(guarded.st_mode);
  const auto give_attributes = [&](int fd) {
    if (like_file) posix::GiveOwnershipOf(fd, guarded);
    ::fchmod(fd, like_file ? (guarded.st_mode & 0666) : 0644);
    ::close(fd);
  };
  std::string temp = JoinPath(DirName(lock_path), "." + BaseName(lock_path) + ".XXXXXX");
  if (const int fd = ::mkstemp(temp.data()); fd >= 0) {
    give_attributes(fd);
    // EEXIST: another saver made it meanwhile, and that one is the lock.
    const bool placed = ::link(temp.c_str(), lock_path.c_str()) == 0 || errno == EEXIST;
    ::unlink(temp.c_str());
    if (placed) return;
  }
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) give_attributes(fd);
}

// An flock on "<file>.lock", released when this goes. Only a regular file at the lock's name is
// ever opened, as the file itself is read: anything else there (a FIFO, whose open would wait
// for a writer, a device, a directory) is a lock that cannot be had, and nothing waits on it.
class FileLock {
 public:
  // A shared lock when the lock file can be opened; none otherwise. Never creates the lock file:
  // the file itself is only ever replaced by a rename, so an unlocked read still sees it whole.
  static FileLock Shared(const std::string& path) {
    struct stat st;
    FileLock lock(posix::OpenRegularFile((path + ".lock").c_str(), O_RDONLY, &st));
    if (lock.fd_ >= 0 && !lock.Take(LOCK_SH)) lock.Release();
    return lock;
  }
  // An exclusive lock, making the lock file when it is missing; Held() false when it cannot be
  // had. A lock file that this account may only read (made by another account before lock
  // files took their file's group and bits) is locked through a read-only descriptor, which
  // flock allows on local file systems; where the file system does not, the save fails.
  static FileLock Exclusive(const std::string& path) {
    const std::string lock_path = path + ".lock";
    struct stat st;
    int fd = posix::OpenRegularFile(lock_path.c_str(), O_RDWR, &st);
    if (fd < 0 && errno == ENOENT) {
      MakeLockFile(path, lock_path);
      fd = posix::OpenRegularFile(lock_path.c_str(), O_RDWR, &st);
    }
    if (fd < 0 && errno == EACCES) fd = posix::OpenRegularFile(lock_path.c_str(), O_RDONLY, &st);
    FileLock lock(fd);
    if (lock.fd_ >= 0 && !lock.Take(LOCK_EX)) lock.Release();
    return lock;
  }

  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() { Release(); }
  bool Held() const { return fd_ >= 0; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  bool Take(int operation) {
    int rc;
    do {
      rc = ::flock(fd_, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
    fd_ = -1;
  }

  int fd_;
};

// Reads the file as it is now; a missing file is an empty text.
RegistryStatus ReadText(const std::string& path, std::string* text) {
  text->clear();
  if (path.empty()) return RegistryStatus::kFileError;
  std::optional<std::string> read = ReadWholeFile(path);
  if (!read) return FileExists(path) ? RegistryStatus::kFileError : RegistryStatus::kOk;
  *text = std::move(*read);
  return RegistryStatus::kOk;
}

// The file that a name leads to through symbolic links, each relative target taken from the
// folder of the link that holds it; the name itself when it is no link, or nothing is there.
// The file is read, locked and replaced there, so that a link in one account's folder to a
// file that several accounts share stays a link and every account keeps using the one file
// and its one lock. *through_link tells whether a link was followed. nullopt when the links
// go round in a loop or cannot be read.
std::optional<std::string> FinalTarget(const std::string& name, bool* through_link = nullptr) {
  constexpr int kMostLinks = 40;  // as many as the kernel follows in one path
  std::string at = name;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (through_link != nullptr) *through_link = links > 0;
      return at;
    }
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t size;
    while ((size = ::readlink(at.c_str(), target.data(), target.size())) == static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);  // the link grew since lstat, or its size is not told
    }
    if (size <= 0) return std::nullopt;
    target.resize(static_cast<size_t>(size));
    at = target.front() == '/' ? target : JoinPath(DirName(at), target);
  }
  return std::nullopt;
}

// Reads and parses the file as it is now, under a shared lock; a missing file is an empty
// registry.
RegistryStatus LoadStore(const std::string& name, Store* store) {
  store->clear();
  const std::optional<std::string> path = FinalTarget(name);
  if (!path) return RegistryStatus::kFileError;
  std::string text;
  {
    const FileLock lock = FileLock::Shared(*path);
    if (const RegistryStatus status = ReadText(*path, &text); status != RegistryStatus::kOk) return status;
  }
  return Parser(text).Run(store) ? RegistryStatus::kOk : RegistryStatus::kFileError;
}

bool IsBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

using Change = std::function<RegistryStatus(Store&)>;

// Read-modify-write under the exclusive lock, so that a change made by another writer between
// our read and our save cannot be lost. The file is saved only when the change succeeded and
// altered it, and only the lines of what it altered are rewritten. Without may_create, a
// missing file means there is nothing to change. A link's missing target is made as a file,
// in the folder the link names, but that folder is not made: a link whose folder is gone most
// likely points into a share that is not there now, and a file made in its place would part
// from the one that the other accounts use.
RegistryStatus ModifyStore(const std::string& name, bool may_create, const Change& change) {
  if (name.empty()) return RegistryStatus::kFileError;
  bool through_link = false;
  const std::optional<std::string> target = FinalTarget(name, &through_link);
  if (!target) return RegistryStatus::kFileError;
  const std::string& path = *target;
  if (!may_create && !FileExists(path)) return RegistryStatus::kKeyNotFound;
  if (may_create && through_link) {
    if (!DirectoryExists(DirName(path).empty() ? "." : DirName(path))) return RegistryStatus::kFileError;
  } else if (may_create && !MakeDirectories(DirName(path))) {
    return RegistryStatus::kFileError;
  }
  const FileLock lock = FileLock::Exclusive(path);
  if (!lock.Held()) return RegistryStatus::kFileError;
  std::string text;
  if (const RegistryStatus status = ReadText(path, &text); status != RegistryStatus::kOk) return status;
  if (IsBlankText(text)) text = kEmptyFile;
  FileLines file;
  Store store;
  if (!Parser(text, &file).Run(&store)) return RegistryStatus::kFileError;
  const Store before = store;
  if (const RegistryStatus status = change(store); status != RegistryStatus::kOk) return status;
  std::string saved;
  switch (SaveText(file, before, store, &saved)) {
    case SaveEdit::kNone:
      if (FileExists(path)) return RegistryStatus::kOk;
      saved = text;  // a new file without keys
      break;
    case SaveEdit::kEdited:
      break;
    case SaveEdit::kWrong:
      return RegistryStatus::kFileError;
  }
  return ReplaceFileAtomically(path, saved) ? RegistryStatus::kOk : RegistryStatus::kFileError;
}

// Runs `read` on the key's entry (nullptr for a root without values) in a fresh read.
RegistryStatus ReadKey(const std::string& path, const Parts& parts,
                       const std::function<RegistryStatus(const KeyEntry*)>& read) {
  Store store;
  if (const RegistryStatus status = LoadStore(path, &store); status != RegistryStatus::kOk) return status;
  if (!KeyExists(store, parts)) return RegistryStatus::kKeyNotFound;
  const StoredKey* key = FindKey(store, parts);
  return read(key != nullptr ? &key->second : nullptr);
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  const struct passwd* entry = ::getpwuid(::getuid());
  return (entry != nullptr && entry->pw_dir != nullptr) ? entry->pw_dir : "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const char* RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "";
}

RegistryValue RegistryValue::String(std::string_view name, std::string_view text) {
  RegistryValue value{std::string(name), kRegString, std::string(text)};
  value.data.push_back('\0');
  return value;
}

RegistryValue RegistryValue::Dword(std::string_view name, uint32_t number) {
  RegistryValue value{std::string(name), kRegDword, std::string(4, '\0')};
  for (size_t i = 0; i < 4; ++i) value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return value;
}

std::string RegistryValue::Text() const { return data.substr(0, data.find('\0')); }

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

Parts PartsOf(const RegistryKey& key) { return KeyParts(key.Root(), key.Path()).value_or(Parts{}); }

// Applies a change to an existing key's entry. A root always exists, so a change to it may
// create its entry and the file.
RegistryStatus ChangeKey(const std::string& file, const Parts& parts,
                         const std::function<RegistryStatus(KeyEntry&)>& change) {
  return ModifyStore(file, IsKnownRoot(parts), [&](Store& store) {
    if (!KeyExists(store, parts)) return RegistryStatus::kKeyNotFound;
    return change(EnsureKey(store, parts).second);
  });
}

}  // namespace

RegistryStatus RegistryKey::QueryValue(std::string_view name, RegistryValue* value) const {
  return ReadKey(file_path_, PartsOf(*this), [&](const KeyEntry* key) {
    const RegistryValue* found = key ? FindValue(*key, name) : nullptr;
    if (found == nullptr) return RegistryStatus::kValueNotFound;
    *value = *found;
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryKey::QueryString(std::string_view name, std::string* text) const {
  RegistryValue value;
  const RegistryStatus status = QueryValue(name, &value);
  if (status != RegistryStatus::kOk) return status;
  if (value.type != kRegString && value.type != kRegExpandString) return RegistryStatus::kWrongType;
  *text = value.Text();
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::QueryDword(std::string_view name, uint32_t* number) const {
  RegistryValue value;
  const RegistryStatus status = QueryValue(name, &value);
  if (status != RegistryStatus::kOk) return status;
  if (value.type != kRegDword || value.data.size() != 4) return RegistryStatus::kWrongType;
  *number = LittleEndian32(value.data);
  return RegistryStatus::kOk;
}

std::string RegistryKey::QueryText(std::string_view name) const {
  RegistryValue value;
  return QueryValue(name, &value) == RegistryStatus::kOk ? value.Text() : std::string();
}

RegistryStatus RegistryKey::SetString(std::string_view name, std::string_view text) const {
  return SetValue(RegistryValue::String(name, text));
}

RegistryStatus RegistryKey::SetDword(std::string_view name, uint32_t number) const {
  return SetValue(RegistryValue::Dword(name, number));
}

RegistryStatus RegistryKey::SetValue(const RegistryValue& value) const { return SetValues({value}); }

RegistryStatus RegistryKey::SetValues(const std::vector<RegistryValue>& values) const {
  for (const RegistryValue& value : values) {
    if (!IsWritableValue(value)) return RegistryStatus::kInvalidName;
  }
  return ChangeKey(file_path_, PartsOf(*this), [&](KeyEntry& key) {
    for (const RegistryValue& value : values) PutValue(key, value);
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryKey::DeleteValue(std::string_view name) const {
  return ChangeKey(file_path_, PartsOf(*this), [&](KeyEntry& key) {
    return RemoveValue(key, name) ? RegistryStatus::kOk : RegistryStatus::kValueNotFound;
  });
}

RegistryStatus RegistryKey::EnumSubKeys(std::vector<std::string>* names) const {
  const Parts parts = PartsOf(*this);
  names->clear();
  Store store;
  if (const RegistryStatus status = LoadStore(file_path_, &store); status != RegistryStatus::kOk)
    return status;
  if (!KeyExists(store, parts)) return RegistryStatus::kKeyNotFound;
  for (auto it = store.upper_bound(parts); it != store.end() && IsUnder(it->first, parts); ++it) {
    if (it->first.size() == parts.size() + 1) names->push_back(it->first.back());
  }
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::EnumValues(std::vector<RegistryValue>* values) const {
  values->clear();
  return ReadKey(file_path_, PartsOf(*this), [&](const KeyEntry* key) {
    if (key != nullptr) *values = key->values;
    return RegistryStatus::kOk;
  });
}

// ---------------------------------------------------------------------------------------------
// Snapshots

struct RegistrySnapshot::Keys {
  Store store;
};

RegistrySnapshot::RegistrySnapshot() : keys_(std::make_shared<const Keys>()) {}
RegistrySnapshot::RegistrySnapshot(std::shared_ptr<const Keys> keys) : keys_(std::move(keys)) {}
RegistrySnapshot::~RegistrySnapshot() = default;
RegistrySnapshot::RegistrySnapshot(const RegistrySnapshot&) = default;
RegistrySnapshot& RegistrySnapshot::operator=(const RegistrySnapshot&) = default;

RegistrySnapshot RegistrySnapshot::FromText(std::string_view text, RegistryStatus* status) {
  auto keys = std::make_shared<Keys>();
  const bool parsed = Parser(text).Run(&keys->store);
  if (!parsed) keys->store.clear();
  if (status != nullptr) *status = parsed ? RegistryStatus::kOk : RegistryStatus::kFileError;
  return RegistrySnapshot(std::move(keys));
}

std::optional<RegistryKeyView> RegistrySnapshot::OpenKey(RegistryRoot root,
                                                         std::string_view path) const {
  static const KeyEntry kNoValues;
  const std::optional<Parts> parts = KeyParts(root, path);
  if (!parts) return std::nullopt;
  if (const StoredKey* entry = FindKey(keys_->store, *parts)) return RegistryKeyView(&entry->second);
  if (IsKnownRoot(*parts)) return RegistryKeyView(&kNoValues);
  return std::nullopt;
}

std::string RegistrySnapshot::ToText() const { return FormatStore(keys_->store); }

const RegistryValue* RegistryKeyView::FindValue(std::string_view name) const {
  return platform::FindValue(*key_, name);
}

const std::vector<RegistryValue>& RegistryKeyView::Values() const { return key_->values; }

std::string RegistryKeyView::QueryText(std::string_view name) const {
  const RegistryValue* value = FindValue(name);
  return value != nullptr ? value->Text() : std::string();
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

void SetStatus(RegistryStatus* out, RegistryStatus status) {
  if (out != nullptr) *out = status;
}

}  // namespace

Registry Registry::Default() { return Registry(DefaultRegistryPath()); }

std::optional<RegistryKey> Registry::OpenKey(RegistryRoot root, std::string_view path,
                                             RegistryStatus* status) const {
  const std::optional<Parts> parts = KeyParts(root, path);
  if (!parts) {
    SetStatus(status, RegistryStatus::kKeyNotFound);  // no stored key can have such a name
    return std::nullopt;
  }
  Store store;
  RegistryStatus result = LoadStore(file_path_, &store);
  if (result == RegistryStatus::kOk && !KeyExists(store, *parts)) result = RegistryStatus::kKeyNotFound;
  SetStatus(status, result);
  if (result != RegistryStatus::kOk) return std::nullopt;
  const StoredKey* entry = FindKey(store, *parts);
  return RegistryKey(file_path_, root, entry ? JoinParts(entry->first, 1) : std::string());
}

std::optional<RegistryKey> Registry::CreateKey(RegistryRoot root, std::string_view path,
                                               RegistryStatus* status) const {
  const std::optional<Parts> parts = KeyParts(root, path);
  if (!parts) {
    SetStatus(status, RegistryStatus::kInvalidName);
    return std::nullopt;
  }
  std::string stored;
  const RegistryStatus result = ModifyStore(file_path_, true, [&](Store& store) {
    if (parts->size() > 1) stored = JoinParts(EnsureKey(store, *parts).first, 1);
    return RegistryStatus::kOk;
  });
  SetStatus(status, result);
  if (result != RegistryStatus::kOk) return std::nullopt;
  return RegistryKey(file_path_, root, stored);
}

RegistryStatus Registry::DeleteKey(RegistryRoot root, std::string_view path) const {
  const std::optional<Parts> parts = KeyParts(root, path);
  if (!parts) return RegistryStatus::kKeyNotFound;
  if (parts->size() == 1) return RegistryStatus::kInvalidName;
  return ModifyStore(file_path_, false, [&](Store& store) {
    if (FindKey(store, *parts) == nullptr) return RegistryStatus::kKeyNotFound;
    EraseTree(store, *parts);
    return RegistryStatus::kOk;
  });
}

RegistryKey Registry::KeyAt(RegistryRoot root, std::string_view path) const {
  return RegistryKey(file_path_, root, std::string(path));
}

RegistrySnapshot Registry::Read(RegistryStatus* status) const {
  auto keys = std::make_shared<RegistrySnapshot::Keys>();
  const RegistryStatus result = LoadStore(file_path_, &keys->store);
  if (result != RegistryStatus::kOk) keys->store.clear();
  SetStatus(status, result);
  return RegistrySnapshot(std::move(keys));
}

namespace {

RegistryStatus SetKeyValues(const std::string& file, const std::vector<RegistryKeyValues>& keys,
                            bool check_values) {
  std::vector<Parts> parts;
  for (const RegistryKeyValues& key : keys) {
    const std::optional<Parts> key_parts = KeyParts(key.root, key.path);
    if (!key_parts) return RegistryStatus::kKeyNotFound;
    for (const RegistryValue& value : key.values) {
      if (check_values && !IsWritableValue(value)) return RegistryStatus::kInvalidName;
    }
    parts.push_back(*key_parts);
  }
  return ModifyStore(file, false, [&](Store& store) {
    for (const Parts& key_parts : parts) {
      if (!KeyExists(store, key_parts)) return RegistryStatus::kKeyNotFound;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      KeyEntry& entry = EnsureKey(store, parts[i]).second;
      for (const RegistryValue& value : keys[i].values) PutValue(entry, value);
    }
    return RegistryStatus::kOk;
  });
}

}  // namespace

RegistryStatus Registry::SetValues(const std::vector<RegistryKeyValues>& keys) const {
  return SetKeyValues(file_path_, keys, true);
}

RegistryStatus registry_internal::SetValuesUnchecked(const Registry& registry,
                                                     const std::vector<RegistryKeyValues>& keys) {
  return SetKeyValues(registry.FilePath(), keys, false);
}

bool IsWritableRegistryName(std::string_view name) { return IsWritableName(name); }

bool IsWritableRegistryText(std::string_view text) { return IsWholeCp932(text); }

std::string DefaultRegistryPath() {
  if (const char* file = std::getenv(kRegistryFileVariable); file != nullptr && file[0] != '\0') return file;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return JoinPath(config, "ostrel/registry.reg");
  }
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : JoinPath(home, ".config/ostrel/registry.reg");
}

std::string LookupSerialCommDevice(const RegistrySnapshot& registry, std::string_view com_name) {
  if (com_name.starts_with("\\\\.\\")) com_name.remove_prefix(4);
  if (com_name.empty()) return "";
  const std::optional<RegistryKeyView> key =
      registry.OpenKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
  if (!key) return "";
  for (const RegistryValue& value : key->Values()) {
    if (!value.name.empty() && EqualsIgnoreCase(value.Text(), com_name)) return FileSystemName(value.name);
  }
  return "";
}

std::string LookupSerialCommDevice(const Registry& registry, std::string_view com_name) {
  return LookupSerialCommDevice(registry.Read(), com_name);
}

std::string LookupSerialCommDevice(std::string_view com_name) {
  return LookupSerialCommDevice(Registry::Default(), com_name);
}

}  // namespace platform
