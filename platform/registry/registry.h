#pragma once
// The registry as one text file in the registry-export format "REGEDIT4", its text in CP932.
//
// Keys and value names compare without regard to ASCII letter case (CP932 double-byte
// characters compare exactly) and keep the case they were stored with. Opening a key never
// creates it. Every change is a read-modify-write of the whole file under an exclusive flock on
// "<file>.lock", saved by an atomic replace, so that writers in other threads and processes
// never lose each other's values; reads take a shared lock. A key handle caches nothing: every
// call reads the file as it is now, and the handle is only a name. A RegistrySnapshot is the
// file read and parsed once, for a reader that asks many things at one moment. Values are found
// by name through an index, so a lookup does not grow with the number of values in the key.
//
// People edit the file by hand, so a save rewrites only the lines of what it changes: a value
// it sets takes the place of the line that held it (or, when no readable line holds it, of the
// last line of that name the parser could not read, such as "BaudRate"=dword:123456789), under
// the name as that line spells it; a new value goes after the key's last value line, a new key
// before the first key line that sorts after it (else at the end), and a deleted value or key
// takes its own lines along. Every other line stays byte for byte where it was: comments, blank
// lines, line ends, lines the parser does not understand, the case of names. New lines take the
// line end of the "REGEDIT4" line (CRLF in a new file). The edited text is read back before it
// is written: should it not read as the change made it, the save fails with kFileError and the
// file stays as it was. A name, or a text, that the file cannot hold is refused before that
// with kInvalidName. Parents of a key are keys of their own, as on the original platform; a new
// key spells them as they are stored.
//
// A file reached through symbolic links (a link in one account's folder to a file that several
// accounts share) is read, locked and replaced where the links lead, a relative target taken
// from the folder of its link; the links stay links. A link to a missing file makes that file
// at a save that may create the file, when the folder it names exists.
//
// Any thread may call anything; calls wait only for the file lock and the file system.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser, kClassesRoot };

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT".
const char* RegistryRootName(RegistryRoot root);

// Value types, numbered as in the files that the original platform's registry editor exports.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegString = 1;        // text with its terminating NUL
inline constexpr uint32_t kRegExpandString = 2;  // the same, holding %VARIABLE% references
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;  // 4 bytes, little-endian
inline constexpr uint32_t kRegMultiString = 7;

enum class RegistryStatus {
  kOk,
  kKeyNotFound,    // the key does not exist (or was deleted since it was opened)
  kValueNotFound,  // the key exists, the value does not
  kWrongType,      // the value exists with a type the query does not read
  // A name that the file could not hold (control characters, a CP932 lead byte without a trail
  // byte after it), or a kRegString text with such a lead byte.
  kInvalidName,
  // The file cannot be read, written or locked, is not a "REGEDIT4" file, or its links go round
  // in a loop; or a save's text would not read back as the change made it.
  kFileError,
};

// One value: its name ("" for the key's default value), its type and its data as raw bytes.
struct RegistryValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string data;

  static RegistryValue String(std::string_view name, std::string_view text);  // NUL appended
  static RegistryValue Dword(std::string_view name, uint32_t number);
  // The data read as text up to its first NUL byte or its end, whatever the type.
  std::string Text() const;
  bool operator==(const RegistryValue&) const = default;
};

class Registry;
class RegistrySnapshot;
namespace registry_internal {
struct KeyEntry;
}

// The values to set in one existing key, for Registry::SetValues.
struct RegistryKeyValues {
  RegistryRoot root = RegistryRoot::kLocalMachine;
  std::string path;
  std::vector<RegistryValue> values;
};

// An opened key: the registry file, the root and the key's path with the case it is stored in.
// Copies are cheap and independent; there is nothing to close.
class RegistryKey {
 public:
  RegistryRoot Root() const { return root_; }
  const std::string& Path() const { return path_; }  // "" for the root itself

  // Any type. kValueNotFound when the key has no such value.
  RegistryStatus QueryValue(std::string_view name, RegistryValue* value) const;
  // kRegString or kRegExpandString, as text up to the first NUL; kWrongType for other types.
  RegistryStatus QueryString(std::string_view name, std::string* text) const;
  // kRegDword of 4 bytes; kWrongType for anything else.
  RegistryStatus QueryDword(std::string_view name, uint32_t* number) const;
  // The data of any type as text up to its first NUL; "" when the value or the key is missing
  // or the file cannot be read.
  std::string QueryText(std::string_view name) const;

  // Each set replaces the data and type of a value of that name (keeping the stored name) or
  // appends a new value. kKeyNotFound when the key no longer exists: nothing is written then.
  RegistryStatus SetString(std::string_view name, std::string_view text) const;
  RegistryStatus SetDword(std::string_view name, uint32_t number) const;
  RegistryStatus SetValue(const RegistryValue& value) const;
  // All of them in one save: either every value is written or none.
  RegistryStatus SetValues(const std::vector<RegistryValue>& values) const;
  RegistryStatus DeleteValue(std::string_view name) const;

  // Names of the direct subkeys (sorted without regard to case), and the values (in the order
  // they were added), with their stored case.
  RegistryStatus EnumSubKeys(std::vector<std::string>* names) const;
  RegistryStatus EnumValues(std::vector<RegistryValue>* values) const;

 private:
  friend class Registry;
  RegistryKey(std::string file_path, RegistryRoot root, std::string path)
      : file_path_(std::move(file_path)), root_(root), path_(std::move(path)) {}

  std::string file_path_;
  RegistryRoot root_;
  std::string path_;
};

// The values of one key as a snapshot holds them. Valid while the snapshot it came from lives.
class RegistryKeyView {
 public:
  // The data of the value of that name (any type) as text up to its first NUL; "" when the key
  // has no such value.
  std::string QueryText(std::string_view name) const;
  // nullptr when the key has no such value.
  const RegistryValue* FindValue(std::string_view name) const;
  // In the order they were added, with their stored case.
  const std::vector<RegistryValue>& Values() const;

 private:
  friend class RegistrySnapshot;
  explicit RegistryKeyView(const registry_internal::KeyEntry* key) : key_(key) {}
  const registry_internal::KeyEntry* key_;
};

// A registry file read and parsed once; it answers without reading the file again, and sees
// nothing that is written afterwards. Copies share the parsed keys. Any thread.
class RegistrySnapshot {
 public:
  // An empty registry: only the roots exist.
  RegistrySnapshot();
  ~RegistrySnapshot();
  RegistrySnapshot(const RegistrySnapshot&);
  RegistrySnapshot& operator=(const RegistrySnapshot&);

  // Parses text in the registry-export format; kFileError (and an empty registry) when it is
  // neither empty nor a "REGEDIT4" text. Lines it does not understand are passed over.
  static RegistrySnapshot FromText(std::string_view text, RegistryStatus* status = nullptr);

  // An existing key, or nullopt (a root always exists). Same names as Registry::OpenKey.
  std::optional<RegistryKeyView> OpenKey(RegistryRoot root, std::string_view path) const;

  // The text of a file, written afresh, that holds exactly these keys and values: keys sorted
  // by name without regard to case, values in the order they were added, CRLF line ends.
  std::string ToText() const;

 private:
  friend class Registry;
  struct Keys;
  explicit RegistrySnapshot(std::shared_ptr<const Keys> keys);
  std::shared_ptr<const Keys> keys_;
};

// The registry of one file. Key paths are backslash-separated below the root ("SOFTWARE\X");
// empty components (a leading, doubled or trailing backslash) are passed over.
class Registry {
 public:
  explicit Registry(std::string file_path) : file_path_(std::move(file_path)) {}
  // The registry at DefaultRegistryPath().
  static Registry Default();

  const std::string& FilePath() const { return file_path_; }

  // Opens an existing key; nullopt with *status (if given) kKeyNotFound or kFileError. Never
  // creates the key, the file or its lock file. The root itself ("" path) always exists.
  std::optional<RegistryKey> OpenKey(RegistryRoot root, std::string_view path,
                                     RegistryStatus* status = nullptr) const;
  // Opens the key, creating it and any missing parent (and the file and its directory) first.
  std::optional<RegistryKey> CreateKey(RegistryRoot root, std::string_view path,
                                       RegistryStatus* status = nullptr) const;
  // Deletes a key with all its subkeys and values. A root cannot be deleted (kInvalidName).
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path) const;
  // A handle to the key without reading the file: its calls report kKeyNotFound when the key
  // does not exist then. For a writer that should read the file only once.
  RegistryKey KeyAt(RegistryRoot root, std::string_view path) const;

  // The whole file, read and parsed once. A missing file is an empty registry; a file that
  // cannot be read or is no "REGEDIT4" file gives an empty one with *status kFileError.
  RegistrySnapshot Read(RegistryStatus* status = nullptr) const;

  // Sets values in several existing keys in one save: either every value is written or none.
  // kKeyNotFound, with nothing written, when one of the keys does not exist.
  RegistryStatus SetValues(const std::vector<RegistryKeyValues>& keys) const;

 private:
  std::string file_path_;
};

// Whether a save can hold `name` as a key or value name (whole CP932 characters, no control
// character), and `text` as a text value (whole CP932 characters). A save refuses the others
// with kInvalidName and writes nothing; a caller that saves in several steps checks its inputs
// first, so that a refusal midway does not leave the earlier steps behind, and a caller tells
// its user which input was refused.
bool IsWritableRegistryName(std::string_view name);
bool IsWritableRegistryText(std::string_view text);

// The environment variable that names the registry file (a full path) in place of the default.
inline constexpr char kRegistryFileVariable[] = "OSTREL_REGISTRY";

// $OSTREL_REGISTRY when set and not empty; else "$XDG_CONFIG_HOME/ostrel/registry.reg" when that
// is an absolute path; else "~/.config/ostrel/registry.reg". "" when no home can be found.
std::string DefaultRegistryPath();

// The device path that the serial-port map gives a port name: among the values of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, whose names are device paths and whose
// texts are port names ("COM3"), the name of the first value whose text equals com_name without
// regard to case ("\\.\" before the name is passed over), as the file system knows it (the
// UTF-8 form of the file's CP932 text). "" when none does.
std::string LookupSerialCommDevice(const RegistrySnapshot& registry, std::string_view com_name);
std::string LookupSerialCommDevice(const Registry& registry, std::string_view com_name);
// The same in the default registry.
std::string LookupSerialCommDevice(std::string_view com_name);

}  // namespace platform
