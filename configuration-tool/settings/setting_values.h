#pragma once
// The configuration tool's settings: where they live in the registry, how each stored text shows
// in the main dialog's controls and which text each control's state saves, the two range
// checks, and the load and save of one device's values. No window here: the dialog moves the
// fields below to and from its controls.
//
// Texts are CP932. The tool edits the device that the registry's logical device name
// ("LogDevName" under the device-name key) maps to through the class key; it creates no key.
// Every save is one locked, atomic replace of the registry file, so the service object's own
// write-back and the tool never lose each other's values.
//
// Stored texts that the service object reads without regard to letter case are matched the
// same way here, and a stored text that matches none of a control's entries is written back
// unchanged as long as the control shows what the load made of it: a save never breaks a
// configuration that works.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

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

struct SettingRow {
  const char* name;  // the value name as the tool writes it
  RowKind kind;
  int control;  // the control, or an option pair's first button
  std::vector<const char*> entries;  // a list's entries; an option pair's two save texts
  int other = -1;  // the choice for a text that matches no entry (-1: none)
  bool keep_when_none = false;  // with no choice the text stays as it was
};

// The 27 values in the order the tool reads them, and the order it writes them in.
const std::vector<SettingRow>& SettingRows();
const std::vector<const char*>& SaveOrder();
// The entries of the PORT list before the load.
std::vector<std::string> PortEntries();

// `CSettingValues`: the texts of the edited device, as loaded or as last saved.
struct CSettingValues {
  std::string logical_device_name;
  std::string device_key_name;
  std::map<std::string, std::string> texts;  // by value name, every row but Compatibility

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

// What the load shows: the fields, and the entry that the PORT list gets first (when the stored
// text is none of its entries).
struct ShownSettings {
  OndaraFields fields;
  std::optional<std::string> new_port_entry;
  int port_index = -1;
};

// The controls' state for stored texts.
ShownSettings ShowSettings(const CSettingValues& values);
// The texts to save for the controls' state, given the texts last loaded or saved (`before`).
// The logical device name, the device key name and the numbers are taken as they are: check
// the numbers first (CheckNumbers).
CSettingValues TakeSettings(const OndaraFields& fields, const CSettingValues& before);

// A message the tool shows (CP932).
struct Message {
  std::string text;
  std::string title;  // empty: the application's title
  platform::ui::MessageIcon icon = platform::ui::MessageIcon::kNone;
  bool operator==(const Message&) const = default;
};

// The range checks of LogSaveCount and LogSaveDate; the first that fails.
std::optional<Message> CheckNumbers(uint32_t log_save_count, int32_t log_save_date);

enum class LoadStatus { kOk, kInstallError };
// Reads the logical device name, the device key name and the 27 values; the held
// compatibility text is the stored one in upper case. kInstallError when one of the three keys
// is missing (a logical device name that maps to no device key counts as a missing key).
LoadStatus LoadSettings(const platform::Registry& registry, CSettingValues* values,
                        std::string* compatibility);

enum class SaveStatus {
  kOk,
  kInstallError,  // a key is missing: nothing written
  kNameInvalid,   // no logical device name, or one the registry cannot hold: nothing written
  kNameTaken,     // the name maps to another device key: nothing written
  kFileError,     // the registry file could not be written
};
// Writes the logical device name, its mapping to the device key and the 27 values in one save.
SaveStatus SaveSettings(const platform::Registry& registry, const CSettingValues& values,
                        const std::string& compatibility);

// The messages of the tool.
Message InstallErrorMessage();
Message SavedMessage();
Message SaveRefusedMessage(SaveStatus status, const std::string& logical_device_name);

}  // namespace ondara
