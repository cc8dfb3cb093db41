#pragma once
// The configuration tool's settings: where they live in the registry, how each stored text shows
// in the main dialog's controls and which text each control's state saves, the checks before a
// save, and the load and save of one device's values. No window here: the dialog moves the
// fields below to and from its controls.
//
// Texts are CP932. The tool edits the device that the registry's logical device name
// ("LogDevName" under the device-name key) maps to through the class key; it creates no key.
// The load reads the registry file once; every save is one locked, atomic replace of it, so
// the service object's own write-back and the tool never lose each other's values.
//
// What the dialog shows is what the service object does: the tool reads each stored text by the
// service object's own value rules (value_rules.h, the one table that both read; the tool links
// nothing else of the service object), and the text shows as the entry whose behaviour the
// service object takes for it, in whatever spelling it was stored; Execute then writes that
// entry's own text. A text the service object refuses (the device would not open) shows as the
// value's default and the load names it, so that the installer knows that Execute writes the
// default. The checks before a save refuse every state that the service object would refuse, and
// the numbers outside the tool's own narrower ranges, so that a save the tool reports as
// complete always opens.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "service-object/config/value_rules.h"

namespace ondara {

inline constexpr char kDeviceNameKeyPath[] = "SOFTWARE\\OLEforRetail\\ServiceInfo\\BELMI\\Cashchanger";
inline constexpr char kClassKeyPath[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger";
inline constexpr char kLogDevNameValue[] = "LogDevName";

// How a value shows in the main dialog.
enum class RowKind {
  kPort,           // drop-down list with a field: unknown texts become a new first entry
  kChoice,         // drop-down list, or option pair (entries: the first and second button's text)
  kCompatibility,  // held by the compatibility dialog
  kCount,          // unsigned number box
  kDays,           // signed number box
  kText,           // text box
};

// ReadEntry's answer for a text that the service object refuses.
inline constexpr int kRefused = -2;

struct SettingRow {
  value_rules::ValueId value;  // the value's rules, which the service object reads too
  const char* name;            // the value name as the tool writes it (the rules' tool name)
  RowKind kind;
  int control;  // the control, or an option pair's first button
  std::vector<const char*> entries;  // a list's entries; an option pair's two save texts
  // For a value the service object requires (it has no default), the entry shown for a text it
  // refuses; any other value shows the entry of its default.
  int required_shows = -1;
  bool keep_when_none = false;  // with no choice the text stays as it was
};

// The 27 values in the order the tool reads them, and the order it writes them in.
const std::vector<SettingRow>& SettingRows();
// The entry that the service object acts on for a stored text of a choice row: the entry whose
// own text it reads the same way; kRefused when it refuses the text.
int ReadEntry(const SettingRow& row, std::string_view text, std::string_view device_key_name);
// The entry a choice row shows for a text that the service object refuses.
int RefusedShows(const SettingRow& row, std::string_view device_key_name);
const std::vector<const char*>& SaveOrder();
// The entries of the PORT list before the load.
std::vector<std::string> PortEntries();

// `CSettingValues`: the texts of the edited device, as loaded or as last saved.
struct CSettingValues {
  std::string logical_device_name;
  std::string device_key_name;
  std::map<std::string, std::string> texts;  // by value name, every row but Compatibility
  // The machine model (DeviceName), which decides whether HardLogSaveDir is required; neither
  // shown nor written.
  std::string device_name;

  const std::string& Text(const char* name) const;
};

// The main dialog's fields: what its data exchange moves to and from the controls.
struct OndaraFields {
  std::string logical_device_name;  // box 1001
  std::string log_save_dir;         // box 1017
  std::string hard_log_save_dir;    // box 1028
  std::string port;                 // the PORT field's text (1002)
  std::map<int, int> choices;       // by control: list entry or option button (0, 1), -1 none
  uint32_t log_save_count = 0;      // box 1009
  int32_t log_save_date = 0;        // box 1010
};

// What the load shows: the fields, the entry that the PORT list gets first (when the stored
// text is none of its entries), the values whose stored text the service object refuses and
// that show their default instead, and the values that Execute refuses until they are entered
// or corrected.
struct ShownSettings {
  OndaraFields fields;
  std::optional<std::string> new_port_entry;
  int port_index = -1;
  std::vector<std::string> replaced;
  std::vector<std::string> incomplete;
};

// The controls' state for stored texts.
ShownSettings ShowSettings(const CSettingValues& values);
// The texts to save for the controls' state, given the texts last loaded or saved (`before`).
// The logical device name, the device key name and the numbers are taken as they are: check
// the settings first (CheckSettings).
CSettingValues TakeSettings(const OndaraFields& fields, const CSettingValues& before);

// A message the tool shows (CP932).
struct Message {
  std::string text;
  std::string title;  // empty: the application's title
  platform::ui::MessageIcon icon = platform::ui::MessageIcon::kNone;
  bool operator==(const Message&) const = default;
};

// The checks before a save, on the controls' state: LogSaveCount and LogSaveDate within the
// tool's ranges and as the service object takes them (LogSaveDate not 0 while the log is on);
// PORT and LogSaveDir not empty, nor HardLogSaveDir on the two 710 models. The first that fails.
std::optional<Message> CheckSettings(const OndaraFields& fields, const CSettingValues& values);

enum class LoadStatus { kOk, kInstallError };
// Reads the logical device name, the device key name and the 27 values; the held
// compatibility text is the stored one in upper case. kInstallError when one of the three keys
// is missing (a logical device name that maps to no device key counts as a missing key).
LoadStatus LoadSettings(const platform::Registry& registry, CSettingValues* values,
                        std::string* compatibility);
// The same from a reading of the registry file that the caller has made.
LoadStatus LoadSettings(const platform::RegistrySnapshot& registry, CSettingValues* values,
                        std::string* compatibility);

enum class SaveStatus {
  kOk,
  kInstallError,  // a key is missing: nothing written
  kNameInvalid,   // no logical device name, or one the registry cannot hold: nothing written
  kNameTaken,     // the name maps to another device key: nothing written
  kFileError,     // the registry file could not be written, or cannot hold a stored text
};
// Writes the logical device name, its mapping to the device key and the 27 values in one save.
SaveStatus SaveSettings(const platform::Registry& registry, const CSettingValues& values,
                        const std::string& compatibility);

// The messages of the tool.
// After the load, when a value was replaced by its default or must be entered before Execute.
std::optional<Message> LoadNotice(const ShownSettings& shown);
Message InstallErrorMessage();
Message SavedMessage();
Message SaveRefusedMessage(SaveStatus status, const std::string& logical_device_name);

}  // namespace ondara
