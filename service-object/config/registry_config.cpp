/*
 * Reads the registry values of one logical device into RegistrySettings and writes a changed baud
 * rate back. A read takes one snapshot of the registry and walks the value rules in order; each
 * rule judges the text of its value, and the matching row of kStores puts an accepted one into the
 * settings. Later rules and stores depend on settings stored earlier, so the order matters. The
 * first value that is refused ends the read, and the settings stored before it stay changed.
 * ReadRegistry wraps this for a method call and puts the values read, or the reason of the
 * failure, into the call's record.
 */
#include "service-object/config/registry_config.h"

#include <optional>
#include <string>

#include "platform/files/files.h"
#include "platform/serial/serial.h"
#include "platform/text/text.h"
#include "service-object/config/serial_log_setting.h"
#include "service-object/config/value_rules.h"

namespace {

using S = RegistrySettings;
using value_rules::ReadingContext;
using value_rules::ValueId;
using value_rules::ValueRule;
using value_rules::Verdict;
using V = ValueId;

// What the stores need for one read. It owns nothing: the name, the settings and the snapshot must
// outlive it, and `settings` must not be null.
struct ReadContext {
  std::string_view logical_device_name;
  S* settings;
  const platform::RegistrySnapshot& registry;

  // Built from the settings as they stand at this moment, so a device name or log switch that has
  // just been stored takes part in judging the next value.
  ReadingContext Reading() const {
    return {logical_device_name, settings->device_name, settings->write_log};
  }
};

// Stores what the value's rule accepted: `gives` is the setting (for a text kept as it is, the
// flag of the word it equals), `text` the value's text.
using Store = void (*)(const ReadContext& context, const std::string& text, int32_t gives);
// Ties a value to its store. The lambdas in the table capture nothing, which lets them convert to
// plain function pointers and the table be constexpr.
struct StoreRow {
  ValueId id;
  Store store;
};

// The registry holds names as CP932 text; the file system knows them by their UTF-8 form, so a
// folder named in Japanese is the one that was typed or picked. The settings keep that form;
// the values' texts (the call's parameter text) stay as the registry holds them.
// A directory that cannot be made is no failure here: it shows when the logs cannot open
// their files.
std::string MakeLogDirectory(const std::string& text) {
  const std::string directory = platform::FileSystemName(text);
  platform::MakeDirectories(directory, platform::FileUse::kLog);
  // The result ends with exactly the slash it had or gets one added: "/var/log/pos" becomes
  // "/var/log/pos/", and "/var/log/pos/" stays as it is.
  return directory.back() == '/' ? directory : directory + "/";
}

template <typename T>
constexpr T As(int32_t gives) {
  // The cast checks nothing. The value rule must have limited the number to what the target type
  // or enumeration can hold; as a uint8_t, for instance, 256 would turn into 0.
  return static_cast<T>(gives);
}

// One store per value, in reading order; what a text gives is the value rules' (value_rules.h).
constexpr StoreRow kStores[] = {
    {V::kWriteLog, [](const ReadContext& c, const std::string&, int32_t g) {
      // Reading() hands this flag to the rules that follow, so its row has to come before the
      // values that depend on it.
      c.settings->write_log = g != 0;
    }},
    {V::kLogSaveDir, [](const ReadContext& c, const std::string& t, int32_t) {
      c.settings->log_save_dir = MakeLogDirectory(t);
    }},
    {V::kLogSaveCount, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->log_save_count = g;
    }},
    {V::kLogSaveDate, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->log_save_date = g;
    }},
    {V::kPort, [](const ReadContext& c, const std::string& t, int32_t g) {
      // The name is kept as the registry holds it, while the path is resolved from its UTF-8 form
      // with the help of the same snapshot. `g` is nonzero when the text is the word that stands
      // for no device.
      c.settings->port_name = t;
      c.settings->port_path = platform::ResolvePortPath(platform::FileSystemName(t), c.registry);
      c.settings->no_device = g != 0;
    }},
    {V::kDeviceName, [](const ReadContext& c, const std::string& t, int32_t) {
      // Also part of the reading context: the rules after this one can judge by the device name.
      c.settings->device_name = t;
    }},
    {V::kDescription, [](const ReadContext& c, const std::string& t, int32_t) {
      c.settings->description = t;
    }},
    {V::kBaudRate, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->baud_rate = As<uint32_t>(g);
    }},
    {V::kSupplyCountMode, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->supply_count_mode = As<uint8_t>(g);
    }},
    {V::kRealRead, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->real_read = g != 0;
    }},
    {V::kReadCashCounts, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->read_cash_counts_with_collected = g != 0;
    }},
    {V::kReadCashCountsStyle, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->read_cash_counts_style = As<S::ReadCashCountsStyle>(g);
    }},
    {V::kCompatibility, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->compatibility = As<uint32_t>(g);
    }},
    {V::kSerialLogFileName, [](const ReadContext& c, const std::string& t, int32_t) {
      S& s = *c.settings;
      // An empty text clears only the path; size and history keep the values they had.
      if (t.empty()) {
        s.serial_log_path.clear();
        return;
      }
      const SerialLogSetting setting = ParseSerialLogSetting(t);
      // Uses the log directory stored a few rows earlier, so kLogSaveDir must be read before this
      // value.
      s.serial_log_path = SerialLogPath(s.log_save_dir, platform::FileSystemName(setting.name));
      s.serial_log_size_kb = setting.size_kb;
      s.serial_log_history = setting.history;
    }},
    {V::kPauseDepositReturnTiming, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->pause_deposit_return_timing = As<S::ReturnTiming>(g);
    }},
    {V::kFixDepositReturnTiming, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->fix_deposit_return_timing = As<S::ReturnTiming>(g);
    }},
    {V::kDirectIOEventTiming, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->direct_io_event_timing = As<S::DirectIOEventTiming>(g);
    }},
    {V::kBeginDepositPreCheck, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->begin_deposit_pre_check = g != 0;
    }},
    {V::kRJBoxPreCheck, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->rj_box_pre_check = g != 0;
    }},
    {V::kEnabledMode, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->enabled_mode = As<S::EnabledMode>(g);
    }},
    {V::kDataEventTiming, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->data_event_timing = As<S::DataEventTiming>(g);
    }},
    {V::kBeginDepositWorking, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->begin_deposit_working = As<S::BeginDepositWorking>(g);
    }},
    {V::kRepayType, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->repay_type = As<S::RepayType>(g);
    }},
    {V::kMaintenanceLogRead, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->maintenance_log_read = g != 0;
    }},
    {V::kDepositErrorEvent, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->deposit_error_event = As<S::DepositErrorEvent>(g);
    }},
    {V::kHardLogSaveDir, [](const ReadContext& c, const std::string& t, int32_t) {
      // Treated like the other log directory: converted to UTF-8, created, and ended with a slash.
      c.settings->hard_log_save_dir = MakeLogDirectory(t);
    }},
    {V::kAutoNego, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->auto_nego = g != 0;
    }},
    {V::kDataEventEnabled, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->data_event_holds_only_data = g != 0;
    }},
    {V::kDataEventlog, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->data_event_log = g != 0;
    }},
    {V::kBillFullStatusEvent, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->bill_full_status_event = As<S::BillFullStatusEvent>(g);
    }},
    {V::kSeisaCommandPreCheck, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->seisa_command_pre_check = g != 0;
    }},
    {V::kStatusreadCommandPreCheck, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->statusread_command_pre_check = g != 0;
    }},
    {V::kDispenseTimeOut, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->dispense_time_out = g;
    }},
    {V::kDeviceExitValue, [](const ReadContext& c, const std::string&, int32_t g) {
      c.settings->device_exits = g;
    }},
};
// Together with the check below this allows indexing by id: the count rules out a missing or extra
// row, the other check a row in the wrong place.
static_assert(std::size(kStores) == value_rules::kValueCount);

// Row i must carry id i. Two rows swapped by mistake would send each value to the other's setting;
// here they stop the build instead.
constexpr bool InReadingOrder() {
  for (size_t i = 0; i < value_rules::kValueCount; ++i) {
    if (static_cast<size_t>(kStores[i].id) != i) return false;
  }
  return true;
}
static_assert(InReadingOrder(), "one store per value, indexed by its id");

// The text is the value's name followed by the reason in half-width katakana, as CP932. An unknown
// device has no text of its own and gives "", which makes ReadRegistry leave the values read in
// the record.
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

// Takes the result over and changes only the outcome, so the pairs collected up to the failure are
// still in it.
RegistryReadResult Failed(RegistryReadResult result, std::string failure_text) {
  result.ok = false;
  result.open_result = kOpenResultRegistry;
  result.failure_text = std::move(failure_text);
  return result;
}

}  // namespace

// Appends the logical name to the class key with a backslash, so "CashChanger" names the subkey
// "\\CashChanger" below kDeviceClassKeyPath.
std::string DeviceKeyPath(std::string_view logical_device_name) {
  return std::string(kDeviceClassKeyPath) + "\\" + std::string(logical_device_name);
}

// Takes the snapshot and leaves the work to the overload below, so all values of a read come from
// one state of the registry. A registry that cannot be read fails with the same text as a missing
// device key.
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
  // Nothing has been stored at this point, so the settings are untouched when the key is missing.
  if (!key) return Failed(std::move(result), KeyOpenFailureText());
  const ReadContext context{logical_device_name, settings, registry};
  for (const ValueRule& rule : value_rules::ValueRules()) {
    // Made anew for each rule, because the store of the previous one may have changed the device
    // name or the log switch.
    const ReadingContext reading = context.Reading();
    // A value skipped here leaves no trace, not even in the pairs.
    if (!value_rules::IsRead(rule, reading)) continue;
    // A value that is missing or cannot be read gives "", the same as an empty text.
    const std::string text = key->QueryText(rule.name);
    // Noted before it is judged, so the value that fails is in the pairs too. A value BaudRate
    // with the text 9600 adds ",BaudRate=9600"; each pair brings its own leading comma.
    result.pairs += std::string(",") + rule.name + "=" + text;
    // Such a value is listed in the pairs but neither judged nor stored: a bad text in it cannot
    // fail the read, and its setting keeps what it had.
    if (!value_rules::Applies(rule, reading)) continue;
    const value_rules::Outcome outcome = value_rules::ReadValue(rule, text, reading);
    if (outcome.verdict != Verdict::kAccepted) {
      return Failed(std::move(result), FailureText(rule.name, outcome.verdict));
    }
    // The id serves directly as the index, which the static assertions on kStores make valid.
    kStores[static_cast<size_t>(rule.id)].store(context, text, outcome.gives);
  }
  result.ok = true;
  return result;
}

// Returns true when all values were accepted. Otherwise it sets the result kResultNoService with
// the open result in the record, and the caller must not rely on the settings, which may be partly
// filled.
bool ReadRegistry(std::string_view logical_device_name, CMethodRecord& record,
                  RegistrySettings* settings) {
  const RegistryReadResult result =
      ReadRegistrySettings(platform::Registry::Default(), logical_device_name, settings);
  // The pairs go behind the parameter text the record already has, which is why they start with a
  // comma.
  record.SetParameterText(record.ParameterText() + result.pairs);
  if (result.ok) return true;
  record.SetResult(kResultNoService, 0, result.open_result);
  // A failure text replaces the whole parameter text, pairs included; with an empty one the pairs
  // stay as the only hint at the cause.
  if (!result.failure_text.empty()) record.SetParameterText(result.failure_text);
  return false;
}

bool WriteBackBaudRate(const platform::Registry& registry, std::string_view logical_device_name,
                       uint32_t baud_rate) {
  const platform::RegistryKey key =
      registry.KeyAt(platform::RegistryRoot::kLocalMachine, DeviceKeyPath(logical_device_name));
  // The rate is stored as decimal text, 38400 as "38400", since the read takes its values as
  // texts. Any status but kOk is reported as false.
  return key.SetString("BaudRate", platform::Format("%u", baud_rate)) == platform::RegistryStatus::kOk;
}

bool WriteBackBaudRate(std::string_view logical_device_name, uint32_t baud_rate) {
  return WriteBackBaudRate(platform::Registry::Default(), logical_device_name, baud_rate);
}
