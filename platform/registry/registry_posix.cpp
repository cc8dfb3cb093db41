#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/files/files.h"
#include "platform/registry/registry.h"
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

// A name the file can hold: no control characters (they would break the line) and no
// double-byte lead byte at its end (it would swallow the closing quote or bracket).
bool IsWritableName(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7F) return false;
    if (IsSjisLeadByte(static_cast<unsigned char>(name[i]))) {
      if (i + 1 == name.size()) return false;
      ++i;
    }
  }
  return true;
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

// ---------------------------------------------------------------------------------------------
// The store: keys sorted part by part without regard to case, each with its values in order.

struct KeyEntry {
  Parts parts;
  std::vector<RegistryValue> values;
};

using Store = std::vector<KeyEntry>;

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

bool PartsEqual(const Parts& a, const Parts& b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!EqualsIgnoreCase(a[i], b[i])) return false;
  }
  return true;
}

bool IsUnder(const Parts& key, const Parts& ancestor) { return PartsEqual(key, ancestor, ancestor.size()); }

// Store::iterator or Store::const_iterator, as the store is.
template <typename S>
auto LowerBound(S& store, const Parts& parts) {
  return std::lower_bound(store.begin(), store.end(), parts,
                          [](const KeyEntry& e, const Parts& p) { return PartsLess(e.parts, p); });
}

template <typename S>
auto FindKey(S& store, const Parts& parts) -> decltype(&*store.begin()) {
  const auto it = LowerBound(store, parts);
  if (it == store.end() || it->parts.size() != parts.size() || !IsUnder(it->parts, parts)) return nullptr;
  return &*it;
}

bool IsKnownRoot(const Parts& parts) {
  return parts.size() == 1 && (parts[0] == RegistryRootName(RegistryRoot::kLocalMachine) ||
                               parts[0] == RegistryRootName(RegistryRoot::kCurrentUser) ||
                               parts[0] == RegistryRootName(RegistryRoot::kClassesRoot));
}

bool KeyExists(Store& store, const Parts& parts) { return IsKnownRoot(parts) || FindKey(store, parts); }

KeyEntry& InsertKey(Store& store, const Parts& parts) {
  if (KeyEntry* found = FindKey(store, parts)) return *found;
  return *store.insert(LowerBound(store, parts), KeyEntry{parts, {}});
}

// Creates the key and every missing key above it (below the root), keeping stored case.
KeyEntry& EnsureKey(Store& store, const Parts& parts) {
  // A key's parents exist whenever it does: keys are only made here, and a deleted key takes
  // its subkeys with it.
  if (KeyEntry* found = FindKey(store, parts)) return *found;
  for (size_t depth = 2; depth < parts.size(); ++depth) {
    InsertKey(store, Parts(parts.begin(), parts.begin() + depth));
  }
  return InsertKey(store, parts);
}

void EraseTree(Store& store, const Parts& parts) {
  std::erase_if(store, [&](const KeyEntry& e) { return IsUnder(e.parts, parts); });
}

RegistryValue* FindValue(KeyEntry& key, std::string_view name) {
  for (RegistryValue& value : key.values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

void PutValue(KeyEntry& key, const RegistryValue& value) {
  if (RegistryValue* found = FindValue(key, value.name)) {
    found->type = value.type;
    found->data = value.data;
  } else {
    key.values.push_back(value);
  }
}

bool RemoveValue(KeyEntry& key, std::string_view name) {
  return std::erase_if(key.values, [&](const RegistryValue& v) { return EqualsIgnoreCase(v.name, name); }) >
         0;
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

class Parser {
 public:
  explicit Parser(std::string_view text) : lines_(SplitLines(text)) {}

  // False when the text is neither empty nor a "REGEDIT4" file.
  bool Run(Store* store) {
    size_t i = 0;
    while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;
    std::string_view header = Trim(lines_[i]);
    if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);
    if (header != kHeader) return false;
    for (++i; i < lines_.size(); ++i) ParseLine(store, &i);
    return true;
  }

 private:
  void ParseLine(Store* store, size_t* i) {
    const std::string_view line = Trim(lines_[*i]);
    if (line.empty() || line.front() == ';') return;
    if (line.front() == '[') {
      ParseKeyLine(store, line);
    } else if ((line.front() == '"' || line.front() == '@') && current_ != nullptr) {
      ParseValueLine(JoinContinuations(i));
    }
    // Anything else is not of this format and is passed over, as the registry editor does.
  }

  // "[KEY]" selects (and creates) a key; "[-KEY]" deletes it with its subkeys. The closing
  // bracket is the line's last character, since "]" may be the second byte of a character.
  void ParseKeyLine(Store* store, std::string_view line) {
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
    } else {
      // Valid until the next key line: only key lines add or remove keys.
      current_ = &EnsureKey(*store, parts);
    }
  }

  // A hex value continues on the next lines while a line ends with a backslash. Only hex data
  // does: a quoted text may itself end with an (escaped) backslash.
  std::string JoinContinuations(size_t* i) {
    std::string joined(Trim(lines_[*i]));
    std::string name;
    std::string_view data;
    if (!SplitValueLine(joined, &name, &data) || !StartsWithIgnoreCase(data, "hex")) return joined;
    while (!joined.empty() && joined.back() == '\\' && *i + 1 < lines_.size()) {
      joined.pop_back();
      joined += Trim(lines_[++*i]);
    }
    return joined;
  }

  void ParseValueLine(std::string_view line) {
    RegistryValue value;
    std::string_view data;
    if (!SplitValueLine(line, &value.name, &data)) return;
    switch (ParseData(data, &value)) {
      case DataKind::kValue:
        PutValue(*current_, value);
        break;
      case DataKind::kDelete:
        RemoveValue(*current_, value.name);
        break;
      case DataKind::kBad:
        break;
    }
  }

  std::vector<std::string_view> lines_;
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

void AppendHexBytes(std::string& out, size_t column, std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t width = (i + 1 < data.size()) ? 3 : 2;
    if (i > 0 && column + width > kHexLineWidth) {
      out += "\\\r\n  ";
      column = 2;
    }
    const auto byte = static_cast<unsigned char>(data[i]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
    if (width == 3) out.push_back(',');
    column += width;
  }
}

void AppendValue(std::string& out, const RegistryValue& value) {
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
    AppendHexBytes(out, out.size() - line_start, value.data);
  }
  out += kCrLf;
}

std::string FormatStore(const Store& store) {
  std::string out(kHeader);
  out += kCrLf;
  for (const KeyEntry& key : store) {
    out += kCrLf;
    out += "[" + JoinParts(key.parts, 0) + "]";
    out += kCrLf;
    for (const RegistryValue& value : key.values) AppendValue(out, value);
  }
  out += kCrLf;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The file and its lock

// An flock on "<file>.lock", released when this goes.
class FileLock {
 public:
  // A shared lock when the lock file can be opened; none otherwise. Never creates the lock file:
  // the file itself is only ever replaced by a rename, so an unlocked read still sees it whole.
  static FileLock Shared(const std::string& path) {
    FileLock lock(::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.fd_ >= 0 && !lock.Take(LOCK_SH)) lock.Release();
    return lock;
  }
  // An exclusive lock, creating the lock file; Held() false when it cannot be had.
  static FileLock Exclusive(const std::string& path) {
    FileLock lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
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

// Reads and parses the file as it is now; a missing file is an empty registry.
RegistryStatus ReadStore(const std::string& path, Store* store) {
  store->clear();
  if (path.empty()) return RegistryStatus::kFileError;
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return FileExists(path) ? RegistryStatus::kFileError : RegistryStatus::kOk;
  return Parser(*text).Run(store) ? RegistryStatus::kOk : RegistryStatus::kFileError;
}

RegistryStatus LoadStore(const std::string& path, Store* store) {
  const FileLock lock = FileLock::Shared(path);
  return ReadStore(path, store);
}

using Change = std::function<RegistryStatus(Store&)>;

// Read-modify-write under the exclusive lock, so that a change made by another writer between
// our read and our save cannot be lost. The file is saved only when the change succeeded and
// altered it. Without may_create, a missing file means there is nothing to change.
RegistryStatus ModifyStore(const std::string& path, bool may_create, const Change& change) {
  if (path.empty()) return RegistryStatus::kFileError;
  if (!may_create && !FileExists(path)) return RegistryStatus::kKeyNotFound;
  if (may_create && !MakeDirectories(DirName(path))) return RegistryStatus::kFileError;
  const FileLock lock = FileLock::Exclusive(path);
  if (!lock.Held()) return RegistryStatus::kFileError;
  Store store;
  if (const RegistryStatus status = ReadStore(path, &store); status != RegistryStatus::kOk) return status;
  const std::string before = FormatStore(store);
  if (const RegistryStatus status = change(store); status != RegistryStatus::kOk) return status;
  const std::string after = FormatStore(store);
  if (after == before && FileExists(path)) return RegistryStatus::kOk;
  return ReplaceFileAtomically(path, after) ? RegistryStatus::kOk : RegistryStatus::kFileError;
}

// Runs `read` on the key's entry (nullptr for a root without values) in a fresh read.
RegistryStatus ReadKey(const std::string& path, const Parts& parts,
                       const std::function<RegistryStatus(KeyEntry*)>& read) {
  Store store;
  if (const RegistryStatus status = LoadStore(path, &store); status != RegistryStatus::kOk) return status;
  if (!KeyExists(store, parts)) return RegistryStatus::kKeyNotFound;
  return read(FindKey(store, parts));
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
    return change(EnsureKey(store, parts));
  });
}

}  // namespace

RegistryStatus RegistryKey::QueryValue(std::string_view name, RegistryValue* value) const {
  return ReadKey(file_path_, PartsOf(*this), [&](KeyEntry* key) {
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
    if (!IsWritableName(value.name)) return RegistryStatus::kInvalidName;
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
  for (const KeyEntry& entry : store) {
    if (entry.parts.size() == parts.size() + 1 && IsUnder(entry.parts, parts))
      names->push_back(entry.parts.back());
  }
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::EnumValues(std::vector<RegistryValue>* values) const {
  values->clear();
  return ReadKey(file_path_, PartsOf(*this), [&](KeyEntry* key) {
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
  static const std::vector<RegistryValue> kNoValues;
  const std::optional<Parts> parts = KeyParts(root, path);
  if (!parts) return std::nullopt;
  if (const KeyEntry* entry = FindKey(keys_->store, *parts)) return RegistryKeyView(&entry->values);
  if (IsKnownRoot(*parts)) return RegistryKeyView(&kNoValues);
  return std::nullopt;
}

std::string RegistrySnapshot::ToText() const { return FormatStore(keys_->store); }

const RegistryValue* RegistryKeyView::FindValue(std::string_view name) const {
  for (const RegistryValue& value : *values_) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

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
  const KeyEntry* entry = FindKey(store, *parts);
  return RegistryKey(file_path_, root, entry ? JoinParts(entry->parts, 1) : std::string());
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
    if (parts->size() > 1) stored = JoinParts(EnsureKey(store, *parts).parts, 1);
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

RegistryStatus Registry::SetValues(const std::vector<RegistryKeyValues>& keys) const {
  std::vector<Parts> parts;
  for (const RegistryKeyValues& key : keys) {
    const std::optional<Parts> key_parts = KeyParts(key.root, key.path);
    if (!key_parts) return RegistryStatus::kKeyNotFound;
    for (const RegistryValue& value : key.values) {
      if (!IsWritableName(value.name)) return RegistryStatus::kInvalidName;
    }
    parts.push_back(*key_parts);
  }
  return ModifyStore(file_path_, false, [&](Store& store) {
    for (const Parts& key_parts : parts) {
      if (!KeyExists(store, key_parts)) return RegistryStatus::kKeyNotFound;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      KeyEntry& entry = EnsureKey(store, parts[i]);
      for (const RegistryValue& value : keys[i].values) PutValue(entry, value);
    }
    return RegistryStatus::kOk;
  });
}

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
    if (!value.name.empty() && EqualsIgnoreCase(value.Text(), com_name)) return value.name;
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
