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
  static const std::vector<SettingRow> rows = {
      {"PORT", RowKind::kPort, 1002, {}},
      {"Baudrate", RowKind::kChoice, 1003, {"2400", "4800", "9600"}},
      {"RepayType", RowKind::kChoice, 1061, {"Amount", "CashList"}},
      {"PauseDepositReturnTiming", RowKind::kChoice, 1064, {"Sync", "Async"}},
      {"FixDepositReturnTiming", RowKind::kChoice, 1066, {"Sync", "Async", "AsyncStd"}},
      {"DataEventTiming", RowKind::kChoice, 1074, {"Once", "Realtime", "Realtime&Notify"}},
      {"DirectIOEventTiming", RowKind::kChoice, 1076, {"Delayed", "RealTime"}},
      {"EnabledMode", RowKind::kChoice, 1047, {"Adjust", "None", "Repay"}},
      {"DepositErrorEvent", RowKind::kChoice, 1050, {"DIEVT", "SUE", "BOTH"}, 0},
      {"ReadCashCountsStyle", RowKind::kChoice, 1005, {"1", "0"}, 1},
      {"SupplyCountMode", RowKind::kChoice, 1051, {"1", "0"}, 1},
      {"BeginDepositPreCheck", RowKind::kChoice, 1081, {"TRUE", "FALSE"}, 1},
      {"ReadCashCounts", RowKind::kChoice, 1056, {"TRUE", "FALSE"}, 1},
      {"WriteLog", RowKind::kChoice, 1006, {"TRUE", "FALSE"}, 1},
      {"RealRead", RowKind::kChoice, 1090, {"TRUE", "FALSE"}, 1},
      {"MaintenanceLogRead", RowKind::kChoice, 1093, {"TRUE", "FALSE"}, 1},
      {"Compatibility", RowKind::kCompatibility, 1046, {}},
      {"LogSaveCount", RowKind::kCount, 1009, {}},
      {"LogSaveDate", RowKind::kDays, 1010, {}},
      {"LogSaveDir", RowKind::kText, 1017, {}},
      {"DataEventEnabled", RowKind::kChoice, 1068, {"All", "DataEvent"}, 0},
      {"AutoNego", RowKind::kChoice, 1084, {"TRUE", "FALSE"}, 0, true},
      {"Bill_FullStatusEvent", RowKind::kChoice, 1070, {"STORE", "NONE"}, 0},
      {"DataEventLog", RowKind::kChoice, 1099, {"TRUE", "FALSE"}, 0, true},
      {"HardLogSaveDir", RowKind::kText, 1028, {}},
      {"SEISA_CommandPreCheck", RowKind::kChoice, 1104, {"TRUE", "FALSE"}, 0, true},
      {"STATUSREAD_CommandPreCheck", RowKind::kChoice, 1108, {"TRUE", "FALSE"}, 0, true},
  };
  return rows;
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

// The entry a stored text chooses: its entry, matched without regard to case, else the row's
// choice for other texts.
int LoadChoice(const SettingRow& row, std::string_view text) {
  for (size_t i = 0; i < row.entries.size(); ++i) {
    if (EqualsIgnoreCase(row.entries[i], text)) return static_cast<int>(i);
  }
  return row.other;
}

bool MatchesNoEntry(const SettingRow& row, std::string_view text) {
  if (text.empty()) return false;
  for (const char* entry : row.entries) {
    if (EqualsIgnoreCase(entry, text)) return false;
  }
  return true;
}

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
  if (MatchesNoEntry(row, before) && choice == LoadChoice(row, before)) return before;
  if (choice >= 0 && choice < static_cast<int>(row.entries.size())) return row.entries[static_cast<size_t>(choice)];
  return row.keep_when_none ? before : "";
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
      case RowKind::kChoice:
        fields.choices[row.control] = LoadChoice(row, text);
        break;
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

std::optional<Message> CheckNumbers(uint32_t log_save_count, int32_t log_save_date) {
  if (log_save_count >= 2147483648u)
    return Message{Sjis(u8"制限値外となっています\n制限値 : [0～2147483647]"), Sjis(u8"件数エラー"), MessageIcon::kNone};
  if (log_save_date < 0 || log_save_date > 14)
    return Message{Sjis(u8"制限値外となっています\n制限値は[0～14]です"), Sjis(u8"稼働日エラー"), MessageIcon::kNone};
  return std::nullopt;
}

namespace {

std::string DeviceKeyPath(const std::string& device_key_name) {
  return std::string(kClassKeyPath) + "\\" + device_key_name;
}

}  // namespace

LoadStatus LoadSettings(const platform::Registry& registry, CSettingValues* values, std::string* compatibility) {
  const std::optional<platform::RegistryKey> name_key = registry.OpenKey(RegistryRoot::kLocalMachine, kDeviceNameKeyPath);
  if (!name_key) return LoadStatus::kInstallError;
  values->logical_device_name = name_key->QueryText(kLogDevNameValue);
  const std::optional<platform::RegistryKey> class_key = registry.OpenKey(RegistryRoot::kLocalMachine, kClassKeyPath);
  if (!class_key) return LoadStatus::kInstallError;
  values->device_key_name = class_key->QueryText(values->logical_device_name);
  // An empty device key name would open the class key itself and spread the settings there.
  if (values->device_key_name.empty()) return LoadStatus::kInstallError;
  const std::optional<platform::RegistryKey> device_key =
      registry.OpenKey(RegistryRoot::kLocalMachine, DeviceKeyPath(values->device_key_name));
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
