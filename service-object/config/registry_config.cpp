#include "service-object/config/registry_config.h"

#include <optional>
#include <span>

#include "platform/files/files.h"
#include "platform/serial/serial.h"
#include "platform/text/text.h"
#include "service-object/config/device_names.h"
#include "service-object/config/serial_log_setting.h"

namespace {

using platform::EqualsIgnoreCase;
using platform::StrToL32;
using S = RegistrySettings;

enum class Verdict { kAccepted, kEmpty, kNotAccepted, kOutOfRange, kUnknownDevice };

struct ReadContext {
  std::string_view logical_device_name;
  S* settings;
  const platform::RegistrySnapshot& registry;
};

using Rule = Verdict (*)(const ReadContext& context, const std::string& text);
using Condition = bool (*)(const ReadContext& context);

struct Choice {
  std::string_view text;
  int32_t value;
};
using Choices = std::span<const Choice>;

// One registry value. `reads` false: the value is neither read nor logged. `applies` false: it
// is read and logged, but its rule is passed over. `words`: every text the rule compares the
// value with (the numbers, for BaudRate); the rule takes its words from there and nowhere else,
// so that RegistryValueWords tells the whole of them.
struct Row {
  const char* name;
  Condition reads;
  Condition applies;
  Rule rule;
  Choices words;
};

constexpr Choice kTrueFalse[] = {{"TRUE", 1}, {"FALSE", 0}};
constexpr Choice kFalseWord[] = {{"FALSE", 0}};
constexpr Choice kNullPort[] = {{"NULL", 1}};
constexpr Choice kBaudRates[] = {{"2400", 2400}, {"4800", 4800}, {"9600", 9600}};
constexpr Choice kSupplyCountZero[] = {{"0", 0}};
constexpr Choice kCashCountsStyles[] = {{"0", 0}, {"1", 1}};
constexpr Choice kPauseTimings[] = {{"Async", 1}, {"Sync", 0}};
constexpr Choice kFixTimings[] = {{"Async", 1}, {"AsyncStd", 2}, {"Sync", 0}};
constexpr Choice kDirectIOTimings[] = {{"Delayed", 1}, {"Realtime", 0}};
constexpr Choice kEnabledModes[] = {{"Adjust", 1}, {"Repay", 2}, {"None", 0}};
constexpr Choice kDataEventTimings[] = {{"Once", 0}, {"Realtime", 1}, {"Realtime&Notify", 2}};
constexpr Choice kDepositWorkings[] = {{"Start", 0}, {"Pause", 1}};
constexpr Choice kRepayTypes[] = {{"Amount", 0}, {"CashList", 1}};
constexpr Choice kDepositErrorEvents[] = {{"SUE", 1}, {"BOTH", 2}};
constexpr Choice kDataEventWord[] = {{"DataEvent", 1}};
constexpr Choice kBillFullStatusEvents[] = {{"STORE", 0}, {"NONE", 1}};
constexpr Choice kDeviceNameChoices[] = {
    {kDeviceNames[0], 0}, {kDeviceNames[1], 1}, {kDeviceNames[2], 2}, {kDeviceNames[3], 3},
    {kDeviceNames[4], 4}, {kDeviceNames[5], 5}, {kDeviceNames[6], 6}};
static_assert(std::size(kDeviceNameChoices) == kDeviceNames.size());

std::optional<int32_t> Pick(std::string_view text, Choices choices) {
  for (const Choice& choice : choices) {
    if (EqualsIgnoreCase(text, choice.text)) return choice.value;
  }
  return std::nullopt;
}

// A value that must name one of `choices`.
template <typename T>
Verdict PickRequired(const std::string& text, Choices choices, T* out) {
  if (text.empty()) return Verdict::kEmpty;
  const std::optional<int32_t> picked = Pick(text, choices);
  if (!picked) return Verdict::kNotAccepted;
  *out = static_cast<T>(*picked);
  return Verdict::kAccepted;
}

// A value that may be empty (giving `when_empty`), else must name one of `choices`.
template <typename T>
Verdict PickOptional(const std::string& text, Choices choices, T when_empty, T* out) {
  if (text.empty()) {
    *out = when_empty;
    return Verdict::kAccepted;
  }
  return PickRequired(text, choices, out);
}

bool IsFalse(std::string_view text) { return Pick(text, kFalseWord).has_value(); }

// A directory that cannot be made is no failure here: it shows when the logs cannot open
// their files.
std::string MakeLogDirectory(const std::string& text) {
  platform::MakeDirectories(text, platform::FileUse::kLog);
  return text.back() == '/' ? text : text + "/";
}

bool IsSeries710Name(std::string_view device_name) {
  return device_name == kDeviceNames[5] || device_name == kDeviceNames[6];
}

Verdict Accept() { return Verdict::kAccepted; }

const Row kRows[] = {
    {"WriteLog", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       c.settings->write_log = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"LogSaveDir", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       c.settings->log_save_dir = MakeLogDirectory(t);
       return Accept();
     },
     {}},
    {"LogSaveCount", nullptr, [](const ReadContext& c) { return c.settings->write_log; },
     [](const ReadContext& c, const std::string& t) {
       const int32_t count = StrToL32(t);
       c.settings->log_save_count = count < 1 ? 2147483647 : count;
       return Accept();
     },
     {}},
    {"LogSaveDate", nullptr, [](const ReadContext& c) { return c.settings->write_log; },
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       const int32_t days = StrToL32(t);
       if (days < 1 || days > 14) return Verdict::kOutOfRange;
       c.settings->log_save_date = days;
       return Accept();
     },
     {}},
    {"Port", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       c.settings->port_name = t;
       c.settings->port_path = platform::ResolvePortPath(t, c.registry);
       c.settings->no_device = Pick(t, kNullPort).has_value();
       return Accept();
     },
     kNullPort},
    {"DeviceName", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       if (!Pick(t, kDeviceNameChoices)) return Verdict::kUnknownDevice;
       c.settings->device_name = t;
       return Accept();
     },
     kDeviceNameChoices},
    {"Description", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       c.settings->description = t;
       return Accept();
     },
     {}},
    {"BaudRate", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       const int32_t rate = StrToL32(t);
       for (const Choice& accepted : kBaudRates) {
         if (rate == accepted.value) {
           c.settings->baud_rate = static_cast<uint32_t>(rate);
           return Accept();
         }
       }
       return Verdict::kNotAccepted;
     },
     kBaudRates},
    {"SupplyCountMode", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->supply_count_mode = Pick(t, kSupplyCountZero) ? 0 : 1;
       return Accept();
     },
     kSupplyCountZero},
    {"RealRead", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickRequired(t, kTrueFalse, &c.settings->real_read);
     },
     kTrueFalse},
    {"ReadCashCounts", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickRequired(t, kTrueFalse, &c.settings->read_cash_counts_with_collected);
     },
     kTrueFalse},
    {"ReadCashCountsStyle", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickRequired(t, kCashCountsStyles, &c.settings->read_cash_counts_style);
     },
     kCashCountsStyles},
    {"Compatibility", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->compatibility = static_cast<uint32_t>(StrToL32(t, nullptr, 16));
       return Accept();
     },
     {}},
    {"SerialLogFileName", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       S& s = *c.settings;
       if (t.empty()) {
         s.serial_log_path.clear();
         return Accept();
       }
       const SerialLogSetting setting = ParseSerialLogSetting(t);
       s.serial_log_path = SerialLogPath(s.log_save_dir, setting.name);
       s.serial_log_size_kb = setting.size_kb;
       s.serial_log_history = setting.history;
       return Accept();
     },
     {}},
    {"PauseDepositReturnTiming", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kPauseTimings, S::ReturnTiming::kSync, &c.settings->pause_deposit_return_timing);
     },
     kPauseTimings},
    {"FixDepositReturnTiming", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kFixTimings, S::ReturnTiming::kSync, &c.settings->fix_deposit_return_timing);
     },
     kFixTimings},
    {"DirectIOEventTiming", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kDirectIOTimings, S::DirectIOEventTiming::kRealtime,
                           &c.settings->direct_io_event_timing);
     },
     kDirectIOTimings},
    {"BeginDepositPreCheck", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       // Only "TRUE" is taken in any letter case; "FALSE" must be written exactly so.
       if (t.empty() || t == kTrueFalse[1].text) {
         c.settings->begin_deposit_pre_check = false;
         return Accept();
       }
       if (!EqualsIgnoreCase(t, kTrueFalse[0].text)) return Verdict::kNotAccepted;
       c.settings->begin_deposit_pre_check = true;
       return Accept();
     },
     kTrueFalse},
    {"RJBoxPreCheck", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->rj_box_pre_check = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"EnabledMode", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kEnabledModes, S::EnabledMode::kNone, &c.settings->enabled_mode);
     },
     kEnabledModes},
    {"DataEventTiming", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kDataEventTimings, S::DataEventTiming::kOnce, &c.settings->data_event_timing);
     },
     kDataEventTimings},
    {"BeginDepositWorking", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kDepositWorkings, S::BeginDepositWorking::kPause, &c.settings->begin_deposit_working);
     },
     kDepositWorkings},
    {"RepayType", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       // The coin-only 710 repays by cash counts whatever the key says.
       if (c.logical_device_name == kDeviceNames[6]) {
         c.settings->repay_type = S::RepayType::kCashList;
         return Accept();
       }
       return PickOptional(t, kRepayTypes, S::RepayType::kAmount, &c.settings->repay_type);
     },
     kRepayTypes},
    {"MaintenanceLogRead", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       return PickOptional(t, kTrueFalse, false, &c.settings->maintenance_log_read);
     },
     kTrueFalse},
    {"DepositErrorEvent", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->deposit_error_event =
           static_cast<S::DepositErrorEvent>(Pick(t, kDepositErrorEvents).value_or(0));
       return Accept();
     },
     kDepositErrorEvents},
    {"HardLogSaveDir", [](const ReadContext& c) { return IsSeries710Name(c.settings->device_name); }, nullptr,
     [](const ReadContext& c, const std::string& t) {
       if (t.empty()) return Verdict::kEmpty;
       c.settings->hard_log_save_dir = MakeLogDirectory(t);
       return Accept();
     },
     {}},
    {"AutoNego", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->auto_nego = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"DataEventEnabled", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->data_event_holds_only_data = Pick(t, kDataEventWord).has_value();
       return Accept();
     },
     kDataEventWord},
    {"DataEventlog", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->data_event_log = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"Bill_FullStatusEvent", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->bill_full_status_event =
           static_cast<S::BillFullStatusEvent>(Pick(t, kBillFullStatusEvents).value_or(0));
       return Accept();
     },
     kBillFullStatusEvents},
    {"SEISA_CommandPreCheck", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->seisa_command_pre_check = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"STATUSREAD_CommandPreCheck", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->statusread_command_pre_check = !IsFalse(t);
       return Accept();
     },
     kFalseWord},
    {"DispenseTimeOut", nullptr, nullptr,
     [](const ReadContext& c, const std::string& t) {
       const int32_t seconds = StrToL32(t);
       c.settings->dispense_time_out = seconds >= 0 && seconds <= 6000 ? seconds : 0;
       return Accept();
     },
     {}},
    {"DeviceExitValue", [](const ReadContext& c) { return c.settings->device_name == kDeviceNames[6]; },
     nullptr,
     [](const ReadContext& c, const std::string& t) {
       c.settings->device_exits = StrToL32(t) == 2 ? 2 : 1;
       return Accept();
     },
     {}},
};
static_assert(std::size(kRows) == 34);

std::string FailureText(const char* name, Verdict verdict) {
  switch (verdict) {
    case Verdict::kEmpty:
      return name + platform::Sjis(u8"ｱﾀｲﾅｼ");
    case Verdict::kNotAccepted:
      return name + platform::Sjis(u8"ｱﾀｲｲｼﾞｮｳ");
    case Verdict::kOutOfRange:
      return name + platform::Sjis(u8"ﾊﾝｲｶﾞｲ");
    case Verdict::kUnknownDevice:
    case Verdict::kAccepted:
      break;
  }
  return "";
}

std::string KeyOpenFailureText() { return platform::Sjis(u8"ﾚｼﾞｽﾄﾘﾃﾞﾊﾞｲｽｸﾗｽｵｰﾌﾟﾝｴﾗｰ"); }

RegistryReadResult Failed(RegistryReadResult result, std::string failure_text) {
  result.ok = false;
  result.open_result = kOpenResultRegistry;
  result.failure_text = std::move(failure_text);
  return result;
}

}  // namespace

std::vector<std::string_view> RegistryValueNames() {
  std::vector<std::string_view> names;
  for (const Row& row : kRows) names.push_back(row.name);
  return names;
}

std::vector<std::string_view> RegistryValueWords(std::string_view value_name) {
  std::vector<std::string_view> words;
  for (const Row& row : kRows) {
    if (!EqualsIgnoreCase(row.name, value_name)) continue;
    for (const Choice& word : row.words) words.push_back(word.text);
  }
  return words;
}

std::string DeviceKeyPath(std::string_view logical_device_name) {
  return std::string(kDeviceClassKeyPath) + "\\" + std::string(logical_device_name);
}

RegistryReadResult ReadRegistrySettings(const platform::Registry& registry,
                                        std::string_view logical_device_name,
                                        RegistrySettings* settings) {
  platform::RegistryStatus status = platform::RegistryStatus::kOk;
  const platform::RegistrySnapshot snapshot = registry.Read(&status);
  if (status != platform::RegistryStatus::kOk) return Failed({}, KeyOpenFailureText());
  return ReadRegistrySettings(snapshot, logical_device_name, settings);
}

RegistryReadResult ReadRegistrySettings(const platform::RegistrySnapshot& registry,
                                        std::string_view logical_device_name,
                                        RegistrySettings* settings) {
  RegistryReadResult result;
  const std::optional<platform::RegistryKeyView> key =
      registry.OpenKey(platform::RegistryRoot::kLocalMachine, DeviceKeyPath(logical_device_name));
  if (!key) return Failed(std::move(result), KeyOpenFailureText());
  const ReadContext context{logical_device_name, settings, registry};
  for (const Row& row : kRows) {
    if (row.reads != nullptr && !row.reads(context)) continue;
    // A value that is missing or cannot be read gives "", the same as an empty text.
    const std::string text = key->QueryText(row.name);
    result.pairs += std::string(",") + row.name + "=" + text;
    if (row.applies != nullptr && !row.applies(context)) continue;
    const Verdict verdict = row.rule(context, text);
    if (verdict != Verdict::kAccepted) return Failed(std::move(result), FailureText(row.name, verdict));
  }
  result.ok = true;
  return result;
}

bool ReadRegistry(std::string_view logical_device_name, CMethodRecord& record,
                  RegistrySettings* settings) {
  const RegistryReadResult result =
      ReadRegistrySettings(platform::Registry::Default(), logical_device_name, settings);
  record.SetParameterText(record.ParameterText() + result.pairs);
  if (result.ok) return true;
  record.SetResult(kResultNoService, 0, result.open_result);
  if (!result.failure_text.empty()) record.SetParameterText(result.failure_text);
  return false;
}

bool WriteBackBaudRate(const platform::Registry& registry, std::string_view logical_device_name,
                       uint32_t baud_rate) {
  const platform::RegistryKey key =
      registry.KeyAt(platform::RegistryRoot::kLocalMachine, DeviceKeyPath(logical_device_name));
  return key.SetString("BaudRate", platform::Format("%u", baud_rate)) == platform::RegistryStatus::kOk;
}

bool WriteBackBaudRate(std::string_view logical_device_name, uint32_t baud_rate) {
  return WriteBackBaudRate(platform::Registry::Default(), logical_device_name, baud_rate);
}
