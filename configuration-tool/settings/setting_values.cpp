#include "configuration-tool/settings/setting_values.h"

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

const std::vector<SettingRow>& SettingRows() {
  // How the service object reads each text: its words in any letter case unless marked exact,
  // a missing value the same as an empty one. The defaults shown for refused texts are the
  // service object's own for an empty text where it has one, else the tool's choice for a text
  // it does not know, else (Baudrate) the first rate that the link's negotiation tries.
  const Reading true_false{{{"TRUE", 0}, {"FALSE", 1}}};
  const Reading false_else_true{{{"FALSE", 1}}, false, 0, 0};
  static const std::vector<SettingRow> rows = {
      {"PORT", RowKind::kPort, 1002, {}, {}},
      {"Baudrate", RowKind::kChoice, 1003, {"2400", "4800", "9600"},
       {{{"2400", 0}, {"4800", 1}, {"9600", 2}}, true}, 2},
      {"RepayType", RowKind::kChoice, 1061, {"Amount", "CashList"},
       {{{"Amount", 0}, {"CashList", 1}}, false, 0, kRefused, 1}, 0},
      {"PauseDepositReturnTiming", RowKind::kChoice, 1064, {"Sync", "Async"},
       {{{"Sync", 0}, {"Async", 1}}, false, 0}, 0},
      {"FixDepositReturnTiming", RowKind::kChoice, 1066, {"Sync", "Async", "AsyncStd"},
       {{{"Sync", 0}, {"Async", 1}, {"AsyncStd", 2}}, false, 0}, 0},
      {"DataEventTiming", RowKind::kChoice, 1074, {"Once", "Realtime", "Realtime&Notify"},
       {{{"Once", 0}, {"Realtime", 1}, {"Realtime&Notify", 2}}, false, 0}, 0},
      {"DirectIOEventTiming", RowKind::kChoice, 1076, {"Delayed", "RealTime"},
       {{{"Delayed", 0}, {"Realtime", 1}}, false, 1}, 1},
      {"EnabledMode", RowKind::kChoice, 1047, {"Adjust", "None", "Repay"},
       {{{"Adjust", 0}, {"None", 1}, {"Repay", 2}}, false, 1}, 1},
      {"DepositErrorEvent", RowKind::kChoice, 1050, {"DIEVT", "SUE", "BOTH"},
       {{{"SUE", 1}, {"BOTH", 2}}, false, 0, 0}, 0},
      {"ReadCashCountsStyle", RowKind::kChoice, 1005, {"1", "0"}, {{{"1", 0}, {"0", 1}}}, 1},
      {"SupplyCountMode", RowKind::kChoice, 1051, {"1", "0"}, {{{"0", 1, true}}, false, 0, 0}, 0},
      {"BeginDepositPreCheck", RowKind::kChoice, 1081, {"TRUE", "FALSE"},
       {{{"TRUE", 0}, {"FALSE", 1, true}}, false, 1}, 1},
      {"ReadCashCounts", RowKind::kChoice, 1056, {"TRUE", "FALSE"}, true_false, 1},
      {"WriteLog", RowKind::kChoice, 1006, {"TRUE", "FALSE"}, {{{"FALSE", 1}}, false, kRefused, 0}, 1},
      {"RealRead", RowKind::kChoice, 1090, {"TRUE", "FALSE"}, true_false, 1},
      {"MaintenanceLogRead", RowKind::kChoice, 1093, {"TRUE", "FALSE"}, {true_false.words, false, 1}, 1},
      {"Compatibility", RowKind::kCompatibility, 1046, {}, {}},
      {"LogSaveCount", RowKind::kCount, 1009, {}, {}},
      {"LogSaveDate", RowKind::kDays, 1010, {}, {}},
      {"LogSaveDir", RowKind::kText, 1017, {}, {}},
      {"DataEventEnabled", RowKind::kChoice, 1068, {"All", "DataEvent"}, {{{"DataEvent", 1}}, false, 0, 0}, 0},
      {"AutoNego", RowKind::kChoice, 1084, {"TRUE", "FALSE"}, false_else_true, 0, true},
      {"Bill_FullStatusEvent", RowKind::kChoice, 1070, {"STORE", "NONE"},
       {{{"STORE", 0}, {"NONE", 1}}, false, 0, 0}, 0},
      {"DataEventLog", RowKind::kChoice, 1099, {"TRUE", "FALSE"}, false_else_true, 0, true},
      {"HardLogSaveDir", RowKind::kText, 1028, {}, {}},
      {"SEISA_CommandPreCheck", RowKind::kChoice, 1104, {"TRUE", "FALSE"}, false_else_true, 0, true},
      {"STATUSREAD_CommandPreCheck", RowKind::kChoice, 1108, {"TRUE", "FALSE"}, false_else_true, 0, true},
  };
  return rows;
}

int ReadEntry(const SettingRow& row, std::string_view text, std::string_view device_key_name) {
  const Reading& reading = row.reading;
  if (reading.under_qn710 >= 0 && device_key_name == "BelmiQN-710") return reading.under_qn710;
  if (text.empty()) return reading.when_empty;
  for (const ReadingWord& word : reading.words) {
    const bool matches = reading.by_number ? platform::StrToL32(text) == platform::StrToL32(word.text)
                         : word.exact      ? text == word.text
                                           : EqualsIgnoreCase(text, word.text);
    if (matches) return word.entry;
  }
  return reading.otherwise;
}

const std::vector<const char*>& SaveOrder() {
  static const std::vector<const char*> order = {
      "PORT", "Baudrate", "RepayType", "PauseDepositReturnTiming", "FixDepositReturnTiming",
      "DataEventTiming", "DirectIOEventTiming", "ReadCashCountsStyle", "SupplyCountMode",
      "ReadCashCounts", "BeginDepositPreCheck", "WriteLog", "RealRead", "MaintenanceLogRead",
      "Compatibility", "LogSaveCount", "LogSaveDate", "LogSaveDir", "EnabledMode",
      "DepositErrorEvent", "DataEventEnabled", "AutoNego", "Bill_FullStatusEvent", "DataEventLog",
      "HardLogSaveDir", "SEISA_CommandPreCheck", "STATUSREAD_CommandPreCheck",
  };
  return order;
}

std::vector<std::string> PortEntries() {
  std::vector<std::string> entries = {""};
  for (int n = 1; n <= 10; ++n) entries.push_back("COM" + std::to_string(n));
  entries.push_back("PIPE");
  return entries;
}

const std::string& CSettingValues::Text(const char* name) const {
  static const std::string empty;
  const auto it = texts.find(name);
  return it == texts.end() ? empty : it->second;
}

namespace {

std::string& TextField(OndaraFields& fields, int control) {
  return control == 1017 ? fields.log_save_dir : fields.hard_log_save_dir;
}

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
  if (choice >= 0 && choice < static_cast<int>(row.entries.size())) return row.entries[static_cast<size_t>(choice)];
  return row.keep_when_none ? before : "";
}

bool LogIsOn(const OndaraFields& fields) {
  const auto it = fields.choices.find(1006);
  return it != fields.choices.end() && it->second == 0;
}

bool IsSeries710(std::string_view device_name) { return device_name == "BelmiVEK/QN-710" || device_name == "BelmiQN-710"; }

// One check before a save: the value it is about, when it refuses, and what it says then.
struct SaveCheck {
  const char* name;
  bool (*refuses)(const OndaraFields& fields, const CSettingValues& values);
  Message (*message)();
};

const SaveCheck kSaveChecks[] = {
    {"LogSaveCount", [](const OndaraFields& f, const CSettingValues&) { return f.log_save_count >= 2147483648u; },
     [] {
       return Message{Sjis(u8"制限値外となっています\n制限値 : [0～2147483647]"), Sjis(u8"件数エラー"), MessageIcon::kNone};
     }},
    // The service object refuses 0 days while the log is on, and the tool's own range stops at 14.
    {"LogSaveDate",
     [](const OndaraFields& f, const CSettingValues&) {
       return f.log_save_date < 0 || f.log_save_date > 14 || (f.log_save_date == 0 && LogIsOn(f));
     },
     [] {
       return Message{Sjis(u8"制限値外となっています\n制限値は[0～14]です"), Sjis(u8"稼働日エラー"), MessageIcon::kNone};
     }},
    {"PORT", [](const OndaraFields& f, const CSettingValues&) { return f.port.empty(); },
     [] { return Message{Sjis(u8"PORTを入力してください"), "", MessageIcon::kWarning}; }},
    {"LogSaveDir", [](const OndaraFields& f, const CSettingValues&) { return f.log_save_dir.empty(); },
     [] { return Message{Sjis(u8"ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning}; }},
    {"HardLogSaveDir",
     [](const OndaraFields& f, const CSettingValues& v) { return f.hard_log_save_dir.empty() && IsSeries710(v.device_name); },
     [] { return Message{Sjis(u8"処理機ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning}; }},
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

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
        fields.choices[row.control] = entry == kRefused ? row.fallback : entry;
        break;
      }
      case RowKind::kCount:
        fields.log_save_count = static_cast<uint32_t>(platform::StrToL32(text));
        break;
      case RowKind::kDays:
        fields.log_save_date = platform::StrToL32(text);
        break;
      case RowKind::kText:
        TextField(fields, row.control) = text;
        break;
      case RowKind::kCompatibility:
        break;
    }
  }
  for (const SaveCheck& check : kSaveChecks) {
    if (check.refuses(fields, values)) shown.incomplete.push_back(check.name);
  }
  return shown;
}

CSettingValues TakeSettings(const OndaraFields& fields, const CSettingValues& before) {
  CSettingValues after = before;
  after.logical_device_name = fields.logical_device_name;
  for (const SettingRow& row : SettingRows()) {
    std::string& text = after.texts[row.name];
    switch (row.kind) {
      case RowKind::kPort:
        text = fields.port;
        break;
      case RowKind::kChoice: {
        const auto it = fields.choices.find(row.control);
        text = SavedChoice(row, it == fields.choices.end() ? -1 : it->second, before.Text(row.name));
        break;
      }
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
        after.texts.erase(row.name);
        break;
    }
  }
  return after;
}

std::optional<Message> CheckSettings(const OndaraFields& fields, const CSettingValues& values) {
  for (const SaveCheck& check : kSaveChecks) {
    if (check.refuses(fields, values)) return check.message();
  }
  return std::nullopt;
}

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
  if (read != RegistryStatus::kOk) return LoadStatus::kInstallError;
  return LoadSettings(snapshot, values, compatibility);
}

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
  values->device_name = device_key->QueryText("DeviceName");
  return LoadStatus::kOk;
}

SaveStatus SaveSettings(const platform::Registry& registry, const CSettingValues& values, const std::string& compatibility) {
  const std::string& name = values.logical_device_name;
  if (name.empty()) return SaveStatus::kNameInvalid;
  if (values.device_key_name.empty()) return SaveStatus::kInstallError;
  RegistryStatus opened = RegistryStatus::kOk;
  const std::optional<platform::RegistryKey> class_key = registry.OpenKey(RegistryRoot::kLocalMachine, kClassKeyPath, &opened);
  if (!class_key) return opened == RegistryStatus::kFileError ? SaveStatus::kFileError : SaveStatus::kInstallError;
  RegistryValue mapping;
  if (class_key->QueryValue(name, &mapping) == RegistryStatus::kOk && !EqualsIgnoreCase(mapping.Text(), values.device_key_name))
    return SaveStatus::kNameTaken;

  std::vector<RegistryValue> settings;
  for (const char* value_name : SaveOrder()) {
    const bool compat = std::string_view(value_name) == "Compatibility";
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
    case RegistryStatus::kKeyNotFound:
      return SaveStatus::kInstallError;
    case RegistryStatus::kInvalidName:
      return SaveStatus::kNameInvalid;
    default:
      return SaveStatus::kFileError;
  }
}

Message InstallErrorMessage() {
  return {Sjis(u8"インストールが正常に行われていません"), "BELMI OPOS Setup", MessageIcon::kStop};
}

Message SavedMessage() { return {Sjis(u8"各種設定の登録が完了しました"), "", MessageIcon::kInformation}; }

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
