/*
 * Carries the settings from registry texts to dialog fields and back, and decides what is refused
 * on the way. LoadSettings fills CSettingValues, ShowSettings turns it into fields, CheckSettings
 * judges the fields, TakeSettings makes texts of them and SaveSettings writes those. The table of
 * SettingRows drives the load and both conversions, while the value rules decide what a text
 * means. The compatibility text travels beside the others as a string of its own.
 */
#include "configuration-tool/settings/setting_values.h"

#include <algorithm>
#include <string_view>

#include "platform/text/text.h"

namespace ondara {

using platform::EqualsIgnoreCase;
using platform::RegistryKeyValues;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;
using platform::Sjis;
using platform::ui::MessageIcon;
using value_rules::Gives;
using value_rules::Outcome;
using value_rules::ReadingContext;
using value_rules::ReadValue;
using value_rules::Rule;
using value_rules::ServiceRefuses;
using value_rules::ToolRefusesNumber;
using value_rules::ValueId;
using value_rules::Verdict;

namespace {

using V = ValueId;

// The name comes from the value's rule, so the table and the registry cannot drift apart. The
// defaults fit a value that needs no fallback entry (-1) and that saves an empty text when nothing
// is chosen.
SettingRow Row(ValueId value, RowKind kind, int control, std::vector<const char*> entries = {},
               int required_shows = -1, bool keep_when_none = false) {
  return {value, Rule(value).tool_name, kind, control, std::move(entries), required_shows, keep_when_none};
}

// The ReadingContext of a stored text: the device key and model, and (for the numbers that only
// count while the log is on) whether the WriteLog choice turns the log on.
ReadingContext Context(const CSettingValues& values, bool logging = false) {
  return {values.device_key_name, values.device_name, logging};
}

// Matches by meaning, not spelling: an entry fits when the value rule reads it as the same number.
// If two entries meant the same, the first would be shown.
int EntryGiving(const SettingRow& row, int32_t gives) {
  for (size_t i = 0; i < row.entries.size(); ++i) {
    // An entry's own text, as any device key reads it.
    if (ReadValue(Rule(row.value), row.entries[i], {}) == Gives(gives)) return static_cast<int>(i);
  }
  return kRefused;
}

}  // namespace

// The position of an entry is the index that the dialog moves, in a list or in an option pair, so
// the entries must stand in the order of the controls: for control 1003 index 2 is "9600", for
// 1006 index 0 is "TRUE". The table is built on the first call and never changed, which lets
// LogIsOn keep a reference into it. A new row also needs its place in SaveOrder, or its edits are
// not written.
const std::vector<SettingRow>& SettingRows() {
  // For the values the service object requires, a refused text shows the tool's choice for a
  // text it does not know, or (Baudrate) the first rate that the link's negotiation tries.
  static const std::vector<SettingRow> rows = {
      Row(V::kPort, RowKind::kPort, 1002),
      Row(V::kBaudRate, RowKind::kChoice, 1003, {"2400", "4800", "9600"}, 2),
      Row(V::kRepayType, RowKind::kChoice, 1061, {"Amount", "CashList"}),
      Row(V::kPauseDepositReturnTiming, RowKind::kChoice, 1064, {"Sync", "Async"}),
      Row(V::kFixDepositReturnTiming, RowKind::kChoice, 1066, {"Sync", "Async", "AsyncStd"}),
      Row(V::kDataEventTiming, RowKind::kChoice, 1074, {"Once", "Realtime", "Realtime&Notify"}),
      Row(V::kDirectIOEventTiming, RowKind::kChoice, 1076, {"Delayed", "RealTime"}),
      Row(V::kEnabledMode, RowKind::kChoice, 1047, {"Adjust", "None", "Repay"}),
      Row(V::kDepositErrorEvent, RowKind::kChoice, 1050, {"DIEVT", "SUE", "BOTH"}),
      Row(V::kReadCashCountsStyle, RowKind::kChoice, 1005, {"1", "0"}, 1),
      Row(V::kSupplyCountMode, RowKind::kChoice, 1051, {"1", "0"}),
      Row(V::kBeginDepositPreCheck, RowKind::kChoice, 1081, {"TRUE", "FALSE"}),
      Row(V::kReadCashCounts, RowKind::kChoice, 1056, {"TRUE", "FALSE"}, 1),
      Row(V::kWriteLog, RowKind::kChoice, 1006, {"TRUE", "FALSE"}, 1),
      Row(V::kRealRead, RowKind::kChoice, 1090, {"TRUE", "FALSE"}, 1),
      Row(V::kMaintenanceLogRead, RowKind::kChoice, 1093, {"TRUE", "FALSE"}),
      Row(V::kCompatibility, RowKind::kCompatibility, 1046),
      Row(V::kLogSaveCount, RowKind::kCount, 1009),
      Row(V::kLogSaveDate, RowKind::kDays, 1010),
      Row(V::kLogSaveDir, RowKind::kText, 1017),
      Row(V::kDataEventEnabled, RowKind::kChoice, 1068, {"All", "DataEvent"}),
      Row(V::kAutoNego, RowKind::kChoice, 1084, {"TRUE", "FALSE"}, -1, true),
      Row(V::kBillFullStatusEvent, RowKind::kChoice, 1070, {"STORE", "NONE"}),
      Row(V::kDataEventlog, RowKind::kChoice, 1099, {"TRUE", "FALSE"}, -1, true),
      Row(V::kHardLogSaveDir, RowKind::kText, 1028),
      Row(V::kSeisaCommandPreCheck, RowKind::kChoice, 1104, {"TRUE", "FALSE"}, -1, true),
      Row(V::kStatusreadCommandPreCheck, RowKind::kChoice, 1108, {"TRUE", "FALSE"}, -1, true),
  };
  return rows;
}

// Reads the text to a number, then looks for the entry of that number. An accepted text whose
// number no entry gives is therefore reported as kRefused too.
int ReadEntry(const SettingRow& row, std::string_view text, std::string_view device_key_name) {
  const Outcome read = ReadValue(Rule(row.value), text, {device_key_name});
  return read.verdict == Verdict::kAccepted ? EntryGiving(row, read.gives) : kRefused;
}

// Reading an empty text finds the entry of the value's default. Where the rule refuses an empty
// text there is no default, and the row's required_shows steps in: for the baud rate that is entry
// 2, "9600".
int RefusedShows(const SettingRow& row, std::string_view device_key_name) {
  const int default_entry = ReadEntry(row, "", device_key_name);
  return default_entry == kRefused ? row.required_shows : default_entry;
}

// Holds the same values as SettingRows, in the order in which they are written. It stores the
// rules' own name pointers, and SaveSettings depends on that to recognise the compatibility value.
const std::vector<const char*>& SaveOrder() {
  static const std::vector<const char*> order = [] {
    std::vector<const char*> names;
    for (const ValueId value :
         {V::kPort, V::kBaudRate, V::kRepayType, V::kPauseDepositReturnTiming, V::kFixDepositReturnTiming,
          V::kDataEventTiming, V::kDirectIOEventTiming, V::kReadCashCountsStyle, V::kSupplyCountMode,
          V::kReadCashCounts, V::kBeginDepositPreCheck, V::kWriteLog, V::kRealRead, V::kMaintenanceLogRead,
          V::kCompatibility, V::kLogSaveCount, V::kLogSaveDate, V::kLogSaveDir, V::kEnabledMode,
          V::kDepositErrorEvent, V::kDataEventEnabled, V::kAutoNego, V::kBillFullStatusEvent, V::kDataEventlog,
          V::kHardLogSaveDir, V::kSeisaCommandPreCheck, V::kStatusreadCommandPreCheck}) {
      names.push_back(Rule(value).tool_name);
    }
    return names;
  }();
  return order;
}

// The position carries meaning: 0 is the empty entry, 1 to 10 are COM1 to COM10 and 11 is PIPE.
// ShowPort uses these positions as the control's index.
std::vector<std::string> PortEntries() {
  std::vector<std::string> entries = {""};
  for (int n = 1; n <= 10; ++n) entries.push_back("COM" + std::to_string(n));
  entries.push_back("PIPE");
  return entries;
}

const std::string& CSettingValues::Text(const char* name) const {
  // One shared empty string lets the method return a reference for an unknown name without adding
  // that name to the map.
  static const std::string empty;
  const auto it = texts.find(name);
  return it == texts.end() ? empty : it->second;
}

namespace {

// Any control but 1017 gets the second folder, so a third text row would need its own case here
// and in TakeSettings.
std::string& TextField(OndaraFields& fields, int control) {
  return control == 1017 ? fields.log_save_dir : fields.hard_log_save_dir;
}

// The comparison is exact. COM3 gives index 3; COM12, com3 and an empty text match nothing, so
// they become a new entry that the dialog inserts at index 0.
void ShowPort(const std::string& text, ShownSettings* shown) {
  const std::vector<std::string> entries = PortEntries();
  shown->fields.port = text;
  for (size_t i = 1; i < entries.size(); ++i) {  // the empty entry is not a stored port
    if (entries[i] == text) {
      shown->port_index = static_cast<int>(i);
      shown->fields.choices[1002] = shown->port_index;
      return;
    }
  }
  shown->new_port_entry = text;
  shown->port_index = 0;
  shown->fields.choices[1002] = 0;
}

std::string SavedChoice(const SettingRow& row, int choice, const std::string& before) {
  // The lower bound is tested before the cast, so that a choice of -1 (nothing selected) cannot
  // turn into a huge index. It falls through to the text before the edit, or to an empty one, as
  // the row says.
  if (choice >= 0 && choice < static_cast<int>(row.entries.size())) return row.entries[static_cast<size_t>(choice)];
  return row.keep_when_none ? before : "";
}

// A control with no recorded choice counts as -1, which SavedChoice treats as nothing selected.
int Choice(const OndaraFields& fields, int control) {
  const auto it = fields.choices.find(control);
  return it == fields.choices.end() ? -1 : it->second;
}

// The log is on when the text that the WriteLog choice saves turns it on.
bool LogIsOn(const OndaraFields& fields) {
  // The search result is used without a test, so the table must keep its WriteLog row.
  static const SettingRow& row = *std::find_if(SettingRows().begin(), SettingRows().end(),
                                               [](const SettingRow& r) { return r.value == V::kWriteLog; });
  return ReadValue(Rule(row.value), SavedChoice(row, Choice(fields, row.control), ""), {}) == Gives(1);
}

// One check before a save: the value it is about, when it refuses, and what it says then.
struct SaveCheck {
  // The members are plain function pointers, so the lambdas in the list below must not capture
  // anything; what they need comes in as arguments.
  ValueId value;
  bool (*refuses)(const OndaraFields& fields, const CSettingValues& values);
  Message (*message)();
};

bool Refuses(ValueId value, const std::string& text, const CSettingValues& values) {
  return ServiceRefuses(Rule(value), text, Context(values));
}

// The numbers are held to the tool's own ranges and, while the log is on, to the service object's
// (the value rules state both); the texts that the service object requires must not be empty.
const SaveCheck kSaveChecks[] = {
    {V::kLogSaveCount,
     [](const OndaraFields& f, const CSettingValues& v) {
       // The log state comes from the choice in the dialog, not from the stored text, so switching
       // the log on brings in the stricter range in the same save.
       return ToolRefusesNumber(Rule(V::kLogSaveCount), f.log_save_count, Context(v, LogIsOn(f)));
     },
     [] {
       return Message{Sjis(u8"制限値外となっています\n制限値 : [0～2147483647]"), Sjis(u8"件数エラー"), MessageIcon::kNone};
     }},
    {V::kLogSaveDate,
     [](const OndaraFields& f, const CSettingValues& v) {
       return ToolRefusesNumber(Rule(V::kLogSaveDate), f.log_save_date, Context(v, LogIsOn(f)));
     },
     [] {
       return Message{Sjis(u8"制限値外となっています\n制限値は[0～14]です"), Sjis(u8"稼働日エラー"), MessageIcon::kNone};
     }},
    {V::kPort, [](const OndaraFields& f, const CSettingValues& v) { return Refuses(V::kPort, f.port, v); },
     [] { return Message{Sjis(u8"PORTを入力してください"), "", MessageIcon::kWarning}; }},
    {V::kLogSaveDir, [](const OndaraFields& f, const CSettingValues& v) { return Refuses(V::kLogSaveDir, f.log_save_dir, v); },
     [] { return Message{Sjis(u8"ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning}; }},
    {V::kHardLogSaveDir,
     [](const OndaraFields& f, const CSettingValues& v) { return Refuses(V::kHardLogSaveDir, f.hard_log_save_dir, v); },
     [] { return Message{Sjis(u8"処理機ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning}; }},
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

// Fills the fields row by row and notes what the user should be told. A choice with a refused text
// goes into `replaced` and shows its fallback, which a later save then stores. The registry is not
// touched.
ShownSettings ShowSettings(const CSettingValues& values) {
  ShownSettings shown;
  OndaraFields& fields = shown.fields;
  fields.logical_device_name = values.logical_device_name;
  for (const SettingRow& row : SettingRows()) {
    const std::string& text = values.Text(row.name);
    switch (row.kind) {
      case RowKind::kPort:
        ShowPort(text, &shown);
        break;
      case RowKind::kChoice: {
        const int entry = ReadEntry(row, text, values.device_key_name);
        if (entry == kRefused) shown.replaced.push_back(row.name);
        fields.choices[row.control] = entry == kRefused ? RefusedShows(row, values.device_key_name) : entry;
        break;
      }
      case RowKind::kCount:
        // The box holds an unsigned number, so a negative one turns large: -1 becomes 4294967295.
        fields.log_save_count = static_cast<uint32_t>(platform::StrToL32(text));
        break;
      case RowKind::kDays:
        fields.log_save_date = platform::StrToL32(text);
        break;
      case RowKind::kText:
        TextField(fields, row.control) = text;
        break;
      // LoadSettings gives this text to its caller separately, so `values` has nothing to show for
      // it.
      case RowKind::kCompatibility:
        break;
    }
  }
  // These are the checks that run before a save, applied to the fields just filled, so
  // `incomplete` names what would be refused if nothing were edited. They must follow the loop,
  // because the number checks also need the WriteLog choice.
  for (const SaveCheck& check : kSaveChecks) {
    if (check.refuses(fields, values)) shown.incomplete.push_back(Rule(check.value).tool_name);
  }
  return shown;
}

// Begins with a copy, so that the device key name and the model, which have no field in the
// dialog, survive the save.
CSettingValues TakeSettings(const OndaraFields& fields, const CSettingValues& before) {
  CSettingValues after = before;
  after.logical_device_name = fields.logical_device_name;
  for (const SettingRow& row : SettingRows()) {
    // The index adds an empty text for a name the map lacks, so each row has an entry to fill.
    std::string& text = after.texts[row.name];
    switch (row.kind) {
      case RowKind::kPort:
        text = fields.port;
        break;
      case RowKind::kChoice:
        text = SavedChoice(row, Choice(fields, row.control), before.Text(row.name));
        break;
      case RowKind::kCount:
        text = std::to_string(fields.log_save_count);
        break;
      case RowKind::kDays:
        text = std::to_string(static_cast<uint32_t>(fields.log_save_date));
        break;
      case RowKind::kText:
        text = row.control == 1017 ? fields.log_save_dir : fields.hard_log_save_dir;
        break;
      case RowKind::kCompatibility:
        // Removes the entry that the index above may just have added, since the compatibility text
        // is kept elsewhere. The reference `text` is invalid from here on.
        after.texts.erase(row.name);
        break;
    }
  }
  return after;
}

// The first refusal wins, so the order of kSaveChecks decides which message the user sees: the
// numbers, then the port, then the two folders.
std::optional<Message> CheckSettings(const OndaraFields& fields, const CSettingValues& values) {
  for (const SaveCheck& check : kSaveChecks) {
    if (check.refuses(fields, values)) return check.message();
  }
  return std::nullopt;
}

// Both lists share one message box, parted by a blank line when neither is empty. Nothing is
// returned when both are empty, so a load without complaints stays silent.
std::optional<Message> LoadNotice(const ShownSettings& shown) {
  if (shown.replaced.empty() && shown.incomplete.empty()) return std::nullopt;
  std::string text;
  if (!shown.replaced.empty()) {
    text += Sjis(u8"次の設定はサービスオブジェクトが受け付けない値のため、既定値を表示しています。"
                 u8"実行すると既定値が登録されます：\n") +
            JoinNames(shown.replaced);
  }
  if (!shown.incomplete.empty()) {
    if (!text.empty()) text += "\n\n";
    text += Sjis(u8"次の設定は実行する前に正しく入力してください：\n") + JoinNames(shown.incomplete);
  }
  return Message{text, "", MessageIcon::kWarning};
}

namespace {

std::string DeviceKeyPath(const std::string& device_key_name) {
  return std::string(kClassKeyPath) + "\\" + device_key_name;
}

}  // namespace

LoadStatus LoadSettings(const platform::Registry& registry, CSettingValues* values, std::string* compatibility) {
  // One reading of the file answers the whole load, however many values it asks for.
  RegistryStatus read = RegistryStatus::kOk;
  const platform::RegistrySnapshot snapshot = registry.Read(&read);
  // A file that cannot be read and a key that is not there give the caller the same status, and so
  // the same message.
  if (read != RegistryStatus::kOk) return LoadStatus::kInstallError;
  return LoadSettings(snapshot, values, compatibility);
}

// Follows a chain of keys: LogDevName names the logical device, the class key's value of that name
// gives the device key, and that key holds the settings. With LogDevName = Till1 and Till1 =
// CashA, the settings come from CashA below the class key. A break in the chain returns early:
// names read so far stay in `values`, but its texts are replaced only once the device key is open.
LoadStatus LoadSettings(const platform::RegistrySnapshot& snapshot, CSettingValues* values, std::string* compatibility) {
  const std::optional<platform::RegistryKeyView> name_key = snapshot.OpenKey(RegistryRoot::kLocalMachine, kDeviceNameKeyPath);
  if (!name_key) return LoadStatus::kInstallError;
  values->logical_device_name = name_key->QueryText(kLogDevNameValue);
  const std::optional<platform::RegistryKeyView> class_key = snapshot.OpenKey(RegistryRoot::kLocalMachine, kClassKeyPath);
  if (!class_key) return LoadStatus::kInstallError;
  values->device_key_name = class_key->QueryText(values->logical_device_name);
  // An empty device key name would open the class key itself and spread the settings there.
  if (values->device_key_name.empty()) return LoadStatus::kInstallError;
  const std::optional<platform::RegistryKeyView> device_key =
      snapshot.OpenKey(RegistryRoot::kLocalMachine, DeviceKeyPath(values->device_key_name));
  if (!device_key) return LoadStatus::kInstallError;
  values->texts.clear();
  for (const SettingRow& row : SettingRows()) {
    std::string text = device_key->QueryText(row.name);
    if (row.kind == RowKind::kCompatibility) {
      *compatibility = platform::ToUpperAscii(text);
    } else {
      values->texts[row.name] = std::move(text);
    }
  }
  // The model is read under the service object's name for it. It serves as context for the value
  // rules and is not in SaveOrder, so a save does not write it.
  values->device_name = device_key->QueryText(Rule(V::kDeviceName).name);
  return LoadStatus::kOk;
}

// All tests come before the one write, so a refused name changes nothing in the registry. The
// write covers the edited device's name, its mapping in the class key and the settings.
SaveStatus SaveSettings(const platform::Registry& registry, const CSettingValues& values, const std::string& compatibility) {
  const std::string& name = values.logical_device_name;
  if (name.empty()) return SaveStatus::kNameInvalid;
  if (values.device_key_name.empty()) return SaveStatus::kInstallError;
  RegistryStatus opened = RegistryStatus::kOk;
  const std::optional<platform::RegistryKey> class_key = registry.OpenKey(RegistryRoot::kLocalMachine, kClassKeyPath, &opened);
  // Tells a file that cannot be read from a class key that does not exist, since the two lead to
  // different messages.
  if (!class_key) return opened == RegistryStatus::kFileError ? SaveStatus::kFileError : SaveStatus::kInstallError;
  RegistryValue mapping;
  // A name that already leads to another device key is refused, because the write below would
  // redirect it to this one. A name that leads to this same key, in whatever letter case, passes:
  // that is the ordinary repeated save.
  if (class_key->QueryValue(name, &mapping) == RegistryStatus::kOk && !EqualsIgnoreCase(mapping.Text(), values.device_key_name))
    return SaveStatus::kNameTaken;

  std::vector<RegistryValue> settings;
  for (const char* value_name : SaveOrder()) {
    // Compares pointers, not characters. This holds because SaveOrder stores the very pointer that
    // the rule gives; a copy of the name would not match, and the compatibility text would then be
    // looked up in `values`, where TakeSettings removes it.
    const bool compat = value_name == Rule(V::kCompatibility).tool_name;
    settings.push_back(RegistryValue::String(value_name, compat ? compatibility : values.Text(value_name)));
  }
  const std::vector<RegistryKeyValues> keys = {
      {RegistryRoot::kLocalMachine, kDeviceNameKeyPath, {RegistryValue::String(kLogDevNameValue, name)}},
      {RegistryRoot::kLocalMachine, kClassKeyPath, {RegistryValue::String(name, values.device_key_name)}},
      {RegistryRoot::kLocalMachine, DeviceKeyPath(values.device_key_name), std::move(settings)},
  };
  switch (registry.SetValues(keys)) {
    case RegistryStatus::kOk:
      return SaveStatus::kOk;
    // The device key is not opened beforehand, so if it has gone since the load, that shows up
    // only here.
    case RegistryStatus::kKeyNotFound:
      return SaveStatus::kInstallError;
    case RegistryStatus::kInvalidName:
      // The name typed in the dialog, or else a stored text that the file cannot hold (one
      // written by hand with a cut CP932 character), which the name's message would misname.
      return platform::IsWritableRegistryName(name) ? SaveStatus::kFileError : SaveStatus::kNameInvalid;
    default:
      return SaveStatus::kFileError;
  }
}

Message InstallErrorMessage() {
  return {Sjis(u8"インストールが正常に行われていません"), "BELMI OPOS Setup", MessageIcon::kStop};
}

Message SavedMessage() { return {Sjis(u8"各種設定の登録が完了しました"), "", MessageIcon::kInformation}; }

// Meant for refusals alone: the default branch says that the settings could not be stored, and kOk
// would land there as well.
Message SaveRefusedMessage(SaveStatus status, const std::string& logical_device_name) {
  switch (status) {
    case SaveStatus::kNameInvalid:
      return {Sjis(u8"論理デバイス名を正しく入力してください"), "", MessageIcon::kWarning};
    case SaveStatus::kNameTaken:
      return {Sjis(u8"論理デバイス名「") + logical_device_name + Sjis(u8"」は別のデバイスに割り当てられています"), "",
              MessageIcon::kWarning};
    case SaveStatus::kInstallError:
      return InstallErrorMessage();
    default:
      return {Sjis(u8"各種設定を登録できませんでした"), "", MessageIcon::kStop};
  }
}

}  // namespace ondara
