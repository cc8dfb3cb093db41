// What the configuration tool shows and writes is what the service object reads: its reading of
// every value is checked against the service object's own registry reader, and a device made by
// the documented key step, edited and saved by the tool, opens with that reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "configuration-tool/settings/device_keys.h"
#include "configuration-tool/settings/setting_values.h"
#include "configuration-tool/tests/refusals.h"
#include "configuration-tool/tests/registry_fixture.h"
#include "platform/text/text.h"
#include "service-object/config/registry_config.h"

namespace ondara {
namespace {

class ServiceReadsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ondara_service_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  platform::Registry Reg() const { return platform::Registry((dir_ / "registry.reg").string()); }
  std::string LogDir() const { return (dir_ / "logs").string(); }

  std::filesystem::path dir_;
};

TEST_F(ServiceReadsToolTest, ANewDeviceOpensBeforeAndAfterTheToolEditsIt) {
  NewDevice device;
  device.logical_device_name = "Till 1";
  device.device_key_name = "BelmiQN-710";
  device.device_name = "BelmiQN-710";
  device.log_dir = LogDir();
  ASSERT_TRUE(MakeDeviceKeys(Reg(), device));

  RegistrySettings settings;
  EXPECT_TRUE(ReadRegistrySettings(Reg(), "BelmiQN-710", &settings).ok);
  EXPECT_TRUE(settings.no_device);

  CSettingValues values;
  std::string compatibility;
  ASSERT_EQ(LoadSettings(Reg(), &values, &compatibility), LoadStatus::kOk);
  OndaraFields fields = ShowSettings(values).fields;
  fields.port = "PIPE";
  fields.choices[1003] = 1;     // 4800
  fields.choices[1076] = 0;     // Delayed
  fields.choices[1081] = 0;     // BeginDepositPreCheck: check
  fields.choices[1084] = 1;     // AutoNego off
  fields.choices[1099] = 1;     // DataEventLog off
  fields.log_save_date = 3;
  ASSERT_EQ(SaveSettings(Reg(), TakeSettings(fields, values), "21"), SaveStatus::kOk);

  RegistrySettings edited;
  const RegistryReadResult read = ReadRegistrySettings(Reg(), "BelmiQN-710", &edited);
  ASSERT_TRUE(read.ok) << read.failure_text;
  EXPECT_EQ(edited.port_name, "PIPE");
  EXPECT_FALSE(edited.no_device);
  EXPECT_EQ(edited.baud_rate, 4800u);
  EXPECT_EQ(edited.direct_io_event_timing, RegistrySettings::DirectIOEventTiming::kDelayed);
  EXPECT_TRUE(edited.begin_deposit_pre_check);
  EXPECT_FALSE(edited.auto_nego);
  EXPECT_FALSE(edited.data_event_log);
  EXPECT_EQ(edited.log_save_date, 3);
  EXPECT_EQ(edited.compatibility, 0x21u);
  EXPECT_EQ(edited.device_name, "BelmiQN-710");
  EXPECT_TRUE(edited.write_log);

  // The service object's own write-back and the tool's next save keep each other's values.
  ASSERT_TRUE(WriteBackBaudRate(Reg(), "BelmiQN-710", 9600));
  CSettingValues reloaded;
  ASSERT_EQ(LoadSettings(Reg(), &reloaded, &compatibility), LoadStatus::kOk);
  EXPECT_EQ(reloaded.Text("Baudrate"), "9600");
  EXPECT_EQ(compatibility, "21");
}

using testing::Pairs;

// The values that the tool neither shows nor writes.
const std::vector<std::string> kNotWritten = {"DeviceName",          "Description",     "SerialLogFileName",
                                              "RJBoxPreCheck",       "BeginDepositWorking", "DispenseTimeOut",
                                              "DeviceExitValue"};

std::string ServiceName(const std::string& tool_name) {
  const value_rules::ValueRule* rule = value_rules::FindRule(tool_name);
  return rule != nullptr ? rule->name : "";
}

TEST(ToolAndServiceTables, EveryValueOfTheServiceObjectIsTheToolsOrNamedAsNotWritten) {
  std::multiset<std::string> service;
  for (const value_rules::ValueRule& rule : value_rules::ValueRules()) service.insert(platform::ToUpperAscii(rule.name));
  std::multiset<std::string> tool;
  for (const SettingRow& row : SettingRows()) tool.insert(platform::ToUpperAscii(row.name));
  for (const std::string& name : kNotWritten) tool.insert(platform::ToUpperAscii(name));
  EXPECT_EQ(tool, service);
}

// Texts that try every way of reading a value: the words of both tables as written, in other
// letter case, with blanks and with more after them, and texts that are none of them.
std::vector<std::string> Probes(const SettingRow& row) {
  std::vector<std::string> words;
  for (const char* entry : row.entries) words.push_back(entry);
  for (const value_rules::Word& word : value_rules::Rule(row.value).words) words.emplace_back(word.text);
  std::set<std::string> probes = {"",   "x",  "yes", "no",    "on",       "off",   "0",   "1",
                                  "2",  "-1", "15",  "19200", "0x21",     "12abc", "7 days", "2147483648",
                                  platform::Sjis(u8"はい"), "NULL", "PIPE", "COM3"};
  for (const std::string& word : words) {
    std::string capitalised = platform::ToLowerAscii(word);
    if (!capitalised.empty()) capitalised[0] = platform::ToUpperAscii(capitalised.substr(0, 1))[0];
    for (const std::string& probe : {word, platform::ToLowerAscii(word), platform::ToUpperAscii(word), capitalised,
                                     " " + word, word + " ", word + "x"}) {
      probes.insert(probe);
    }
  }
  return {probes.begin(), probes.end()};
}

bool Names(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The device key's values after the tool saved `saved`: each written value replaces the stored
// one of that name in any letter case, as the registry does.
Pairs AfterSave(Pairs values, const CSettingValues& saved, const std::string& compatibility) {
  for (const char* name : SaveOrder()) {
    const std::string text = std::string(name) == "Compatibility" ? compatibility : saved.Text(name);
    const auto same = [&](const auto& pair) { return platform::EqualsIgnoreCase(pair.first, name); };
    const auto it = std::find_if(values.begin(), values.end(), same);
    if (it == values.end()) {
      values.emplace_back(name, text);
    } else {
      it->second = text;
    }
  }
  return values;
}

// For each of the 27 values and each probe, stored (or missing) in an otherwise complete device
// key: the tool names the value at its load when the service object refuses the text, and only
// then (but for its own narrower number ranges); a save without any change is refused exactly
// when the load named a value to correct; and what such a save writes always opens, with every
// setting as the service object took it from the stored texts. (The save itself, to a file, is
// the round-trip test's; here the registry is read from text, so that the many cases stay quick.)
TEST(ToolAndServiceTables, TheToolShowsAndWritesEveryValueAsTheServiceObjectReadsIt) {
  testing::RegistryFixture scratch("ondara_tables");
  // The probes of LogSaveDir and HardLogSaveDir are relative texts, and the reader makes them.
  const testing::ScopedCurrentDirectory in_scratch(scratch.Dir());
  const std::string dir = scratch.Dir();
  struct Device {
    const char* key;
    const char* model;
    const char* write_log;
  };
  // The 710 coin changer's key repays by counts and needs its machine-log directory; the other
  // keeps no logs, so that the days and the line limit are not read.
  const Device devices[] = {{"BelmiQN-710", "BelmiQN-710", "TRUE"}, {"Till-520", "BelmiQN-520", "FALSE"}};
  for (const Device& device : devices) {
    const Pairs complete = {
        {"PORT", "NULL"},         {"Baudrate", "9600"},          {"WriteLog", device.write_log},
        {"LogSaveDir", dir + "/l"}, {"LogSaveDate", "7"},         {"LogSaveCount", "100"},
        {"DeviceName", device.model}, {"Description", "changer"}, {"RealRead", "FALSE"},
        {"ReadCashCounts", "TRUE"}, {"ReadCashCountsStyle", "1"}, {"HardLogSaveDir", dir + "/h"},
    };
    const auto read = [&](const Pairs& values, RegistrySettings* settings) {
      return ReadRegistrySettings(platform::RegistrySnapshot::FromText(testing::RegistryFixture::Text(device.key, values)),
                                  device.key, settings);
    };
    for (const SettingRow& row : SettingRows()) {
      const std::string service_name = ServiceName(row.name);
      ASSERT_FALSE(service_name.empty()) << row.name;
      std::vector<std::optional<std::string>> stored = {std::nullopt};
      for (const std::string& probe : Probes(row)) stored.emplace_back(probe);
      for (const std::optional<std::string>& text : stored) {
        SCOPED_TRACE(std::string(device.key) + ": " + row.name + "=" + (text ? "\"" + *text + "\"" : "<missing>"));
        Pairs values;
        for (const auto& pair : complete) {
          if (!platform::EqualsIgnoreCase(pair.first, row.name)) values.push_back(pair);
        }
        if (text) values.emplace_back(row.name, *text);

        RegistrySettings as_stored;
        const RegistryReadResult before = read(values, &as_stored);
        if (!before.ok) {
          ASSERT_TRUE(before.failure_text.starts_with(service_name)) << before.failure_text;
        }

        CSettingValues loaded;
        std::string compatibility;
        ASSERT_EQ(LoadSettings(platform::RegistrySnapshot::FromText(testing::RegistryFixture::Text(device.key, values)),
                               &loaded, &compatibility),
                  LoadStatus::kOk);
        const ShownSettings shown = ShowSettings(loaded);
        const bool replaced = Names(shown.replaced, row.name);
        const bool incomplete = Names(shown.incomplete, row.name);
        if (before.ok) {
          EXPECT_FALSE(replaced) << "a text the service object accepts is shown as it reads it";
        } else {
          EXPECT_TRUE(replaced || incomplete) << "a text the service object refuses is named";
        }
        if (before.ok && incomplete) {
          // Only the tool's own ranges are narrower: a line limit from 2147483648 and, with no
          // log, more than 14 days or fewer than 0.
          EXPECT_TRUE(std::string(row.name) == "LogSaveCount" || std::string(row.name) == "LogSaveDate");
        }

        const std::optional<Message> refusal = CheckSettings(shown.fields, loaded);
        EXPECT_EQ(refusal.has_value(), !shown.incomplete.empty());
        if (refusal) continue;
        const CSettingValues saved = TakeSettings(shown.fields, loaded);
        RegistrySettings as_saved;
        const RegistryReadResult after = read(AfterSave(values, saved, compatibility), &as_saved);
        ASSERT_TRUE(after.ok) << "a completed save opens: " << platform::Cp932ToUtf8(after.failure_text);
        if (before.ok) {
          EXPECT_TRUE(as_saved == as_stored) << "the service object does what it did: wrote " << after.pairs;
        } else if (row.kind == RowKind::kChoice) {
          EXPECT_EQ(saved.Text(row.name), row.entries[static_cast<size_t>(RefusedShows(row, device.key))]);
        }
      }
    }
  }
}

// ---- Each side against the requirement ----
//
// Both programs read the same value rules; these rows say, written from the settings'
// description and not from that table, what the service object's reader makes of a stored text
// and what the configuration tool then shows and writes. A change to a rule, in the table or in
// either side's use of it, fails a row.

// A device key the rows start from: complete, so that only the row's value can fail or refuse.
struct Device {
  const char* key;    // the device key's name (the logical device name of the open)
  const char* model;  // DeviceName
  const char* write_log;
};
constexpr Device kLogging{"Till-520", "BelmiQN-520", "TRUE"};
constexpr Device kNoLog{"Till-520", "BelmiQN-520", "FALSE"};
constexpr Device kQn710Key{"BelmiQN-710", "BelmiQN-710", "TRUE"};
constexpr Device kQn710OtherCase{"belmiqn-710", "BelmiQN-710", "TRUE"};
Device Model(const char* model) { return {"Till", model, "TRUE"}; }

// What the service object's reader does with the row's text.
struct ServiceSees {
  enum Kind { kGives, kFails, kFailsKeepingPairs, kNotRead } kind;
  std::string text;  // kGives, kNotRead: the setting as Setting() spells it; kFails: the failure's suffix
};
ServiceSees Gives(std::string setting) { return {ServiceSees::kGives, std::move(setting)}; }
ServiceSees Fails(const char8_t* suffix) { return {ServiceSees::kFails, platform::Sjis(suffix)}; }
ServiceSees FailsKeepingPairs() { return {ServiceSees::kFailsKeepingPairs, ""}; }
ServiceSees NotRead(std::string setting) { return {ServiceSees::kNotRead, std::move(setting)}; }
const char8_t kMissing[] = u8"ｱﾀｲﾅｼ";
const char8_t kNotAccepted[] = u8"ｱﾀｲｲｼﾞｮｳ";
const char8_t kOutOfRange[] = u8"ﾊﾝｲｶﾞｲ";

// What the configuration tool does with it: an untouched Execute writes a text (and the load
// names the value when the service object refuses the stored one), or Execute is refused.
struct ToolSees {
  enum Kind { kNotShown, kWrites, kReplaces, kRefuses } kind;
  std::string text;  // kWrites, kReplaces: what Execute writes
  Message refusal;   // kRefuses
};
ToolSees NotShown() { return {ToolSees::kNotShown, "", {}}; }
ToolSees Writes(std::string text) { return {ToolSees::kWrites, std::move(text), {}}; }
ToolSees Replaces(std::string text) { return {ToolSees::kReplaces, std::move(text), {}}; }
ToolSees Refuses(Message message) { return {ToolSees::kRefuses, "", std::move(message)}; }

struct RuleRow {
  Device device;
  const char* value;  // as the service object names it
  std::optional<std::string> stored;
  ServiceSees service;
  ToolSees tool;
};

// The setting that a value gives, spelled for the rows.
std::string Setting(const RegistrySettings& s, const std::string& value) {
  const auto n = [](auto number) { return std::to_string(static_cast<int64_t>(number)); };
  const std::map<std::string, std::function<std::string()>> settings = {
      {"WriteLog", [&] { return n(s.write_log); }},
      {"LogSaveDir", [&] { return s.log_save_dir; }},
      {"LogSaveCount", [&] { return n(s.log_save_count); }},
      {"LogSaveDate", [&] { return n(s.log_save_date); }},
      {"Port", [&] { return s.port_name + (s.no_device ? " (no device)" : ""); }},
      {"DeviceName", [&] { return s.device_name; }},
      {"Description", [&] { return s.description; }},
      {"BaudRate", [&] { return n(s.baud_rate); }},
      {"SupplyCountMode", [&] { return n(s.supply_count_mode); }},
      {"RealRead", [&] { return n(s.real_read); }},
      {"ReadCashCounts", [&] { return n(s.read_cash_counts_with_collected); }},
      {"ReadCashCountsStyle", [&] { return n(s.read_cash_counts_style); }},
      {"Compatibility", [&] { return platform::Format("0x%x", s.compatibility); }},
      {"SerialLogFileName",
       [&] {
         const std::string name = s.serial_log_path.empty() ? "none" : s.serial_log_path.substr(s.log_save_dir.size());
         return name + ";" + n(s.serial_log_size_kb) + ";" + n(s.serial_log_history);
       }},
      {"PauseDepositReturnTiming", [&] { return n(s.pause_deposit_return_timing); }},
      {"FixDepositReturnTiming", [&] { return n(s.fix_deposit_return_timing); }},
      {"DirectIOEventTiming", [&] { return n(s.direct_io_event_timing); }},
      {"BeginDepositPreCheck", [&] { return n(s.begin_deposit_pre_check); }},
      {"RJBoxPreCheck", [&] { return n(s.rj_box_pre_check); }},
      {"EnabledMode", [&] { return n(s.enabled_mode); }},
      {"DataEventTiming", [&] { return n(s.data_event_timing); }},
      {"BeginDepositWorking", [&] { return n(s.begin_deposit_working); }},
      {"RepayType", [&] { return n(s.repay_type); }},
      {"MaintenanceLogRead", [&] { return n(s.maintenance_log_read); }},
      {"DepositErrorEvent", [&] { return n(s.deposit_error_event); }},
      {"HardLogSaveDir", [&] { return s.hard_log_save_dir; }},
      {"AutoNego", [&] { return n(s.auto_nego); }},
      {"DataEventEnabled", [&] { return n(s.data_event_holds_only_data); }},
      {"DataEventlog", [&] { return n(s.data_event_log); }},
      {"Bill_FullStatusEvent", [&] { return n(s.bill_full_status_event); }},
      {"SEISA_CommandPreCheck", [&] { return n(s.seisa_command_pre_check); }},
      {"STATUSREAD_CommandPreCheck", [&] { return n(s.statusread_command_pre_check); }},
      {"DispenseTimeOut", [&] { return n(s.dispense_time_out); }},
      {"DeviceExitValue", [&] { return s.device_exits ? n(*s.device_exits) : "none"; }},
  };
  const auto it = settings.find(value);
  return it == settings.end() ? "<no such value>" : it->second();
}

std::vector<RuleRow> RuleRows() {
  const auto [count_error, days_error, no_port, no_log_dir, no_hard_dir] = testing::ExpectedRefusals();
  const std::nullopt_t missing = std::nullopt;
  std::vector<RuleRow> rows = {
      // WriteLog: required; only FALSE, in any case, turns the logs off.
      {kLogging, "WriteLog", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "WriteLog", "false", Gives("0"), Writes("FALSE")},
      {kLogging, "WriteLog", "no", Gives("1"), Writes("TRUE")},
      {kLogging, "WriteLog", "0", Gives("1"), Writes("TRUE")},
      {kLogging, "WriteLog", missing, Fails(kMissing), Replaces("FALSE")},
      // LogSaveDir: required, with or without logs; the directory is made and ends with "/".
      {kLogging, "LogSaveDir", "logs/deep", Gives("logs/deep/"), Writes("logs/deep")},
      {kLogging, "LogSaveDir", "d/", Gives("d/"), Writes("d/")},
      {kLogging, "LogSaveDir", missing, Fails(kMissing), Refuses(no_log_dir)},
      {kNoLog, "LogSaveDir", missing, Fails(kMissing), Refuses(no_log_dir)},
      // LogSaveCount: the service object reads it only with the log on, and below 1 as no limit
      // (2147483647); the tool takes 0 to 2147483647 only, with the log on or off.
      {kLogging, "LogSaveCount", "5000", Gives("5000"), Writes("5000")},
      {kLogging, "LogSaveCount", "1", Gives("1"), Writes("1")},
      {kLogging, "LogSaveCount", " 12lines", Gives("12"), Writes("12")},
      {kLogging, "LogSaveCount", "2147483647", Gives("2147483647"), Writes("2147483647")},
      {kLogging, "LogSaveCount", "2147483648", Gives("2147483647"), Writes("2147483647")},
      {kLogging, "LogSaveCount", "0", Gives("2147483647"), Writes("0")},
      {kLogging, "LogSaveCount", "many", Gives("2147483647"), Writes("0")},
      {kLogging, "LogSaveCount", missing, Gives("2147483647"), Writes("0")},
      {kLogging, "LogSaveCount", "-1", Gives("2147483647"), Refuses(count_error)},
      {kLogging, "LogSaveCount", "-3", Gives("2147483647"), Refuses(count_error)},
      {kNoLog, "LogSaveCount", "5000", Gives("2147483647"), Writes("5000")},
      {kNoLog, "LogSaveCount", "-1", Gives("2147483647"), Refuses(count_error)},
      // LogSaveDate: with the log on the service object takes 1 to 14 and refuses the rest, 0
      // included; with the log off it reads nothing. The tool takes 0 to 14 always, and refuses
      // 0 while the log is on, as the service object does.
      {kLogging, "LogSaveDate", "1", Gives("1"), Writes("1")},
      {kLogging, "LogSaveDate", "7", Gives("7"), Writes("7")},
      {kLogging, "LogSaveDate", "14", Gives("14"), Writes("14")},
      {kLogging, "LogSaveDate", "14days", Gives("14"), Writes("14")},
      {kLogging, "LogSaveDate", "15", Fails(kOutOfRange), Refuses(days_error)},
      {kLogging, "LogSaveDate", "0", Fails(kOutOfRange), Refuses(days_error)},
      {kLogging, "LogSaveDate", "-1", Fails(kOutOfRange), Refuses(days_error)},
      {kLogging, "LogSaveDate", "seven", Fails(kOutOfRange), Refuses(days_error)},
      {kLogging, "LogSaveDate", missing, Fails(kMissing), Refuses(days_error)},
      {kNoLog, "LogSaveDate", "0", Gives("0"), Writes("0")},
      {kNoLog, "LogSaveDate", "7", Gives("0"), Writes("7")},
      {kNoLog, "LogSaveDate", missing, Gives("0"), Writes("0")},
      {kNoLog, "LogSaveDate", "15", Gives("0"), Refuses(days_error)},
      {kNoLog, "LogSaveDate", "-1", Gives("0"), Refuses(days_error)},
      // Port: required, any text; NULL in any case runs without a machine.
      {kLogging, "Port", "COM3", Gives("COM3"), Writes("COM3")},
      {kLogging, "Port", "PIPE", Gives("PIPE"), Writes("PIPE")},
      {kLogging, "Port", "/dev/ttyUSB0", Gives("/dev/ttyUSB0"), Writes("/dev/ttyUSB0")},
      {kLogging, "Port", "NULL", Gives("NULL (no device)"), Writes("NULL")},
      {kLogging, "Port", "null", Gives("null (no device)"), Writes("null")},
      {kLogging, "Port", missing, Fails(kMissing), Refuses(no_port)},
      // DeviceName: required; one of the seven names in any case; another keeps the pairs.
      {kLogging, "DeviceName", "BelmiVEK-90-E/QN-90", Gives("BelmiVEK-90-E/QN-90"), NotShown()},
      {kLogging, "DeviceName", "BelmiQN-520", Gives("BelmiQN-520"), NotShown()},
      {kLogging, "DeviceName", "BelmiVEK-520/QN-520", Gives("BelmiVEK-520/QN-520"), NotShown()},
      {kLogging, "DeviceName", "BelmiVEK-520/QN-90", Gives("BelmiVEK-520/QN-90"), NotShown()},
      {kLogging, "DeviceName", "BelmiVEK-90-E/QN-520", Gives("BelmiVEK-90-E/QN-520"), NotShown()},
      {kLogging, "DeviceName", "BelmiVEK/QN-710", Gives("BelmiVEK/QN-710"), NotShown()},
      {kLogging, "DeviceName", "BelmiQN-710", Gives("BelmiQN-710"), NotShown()},
      {kLogging, "DeviceName", "belmiqn-710", Gives("belmiqn-710"), NotShown()},
      {kLogging, "DeviceName", "BelmiQN-999", FailsKeepingPairs(), NotShown()},
      {kLogging, "DeviceName", "BelmiQN-710 ", FailsKeepingPairs(), NotShown()},
      {kLogging, "DeviceName", missing, Fails(kMissing), NotShown()},
      // Description: required, any text.
      {kLogging, "Description", "changer 2", Gives("changer 2"), NotShown()},
      {kLogging, "Description", missing, Fails(kMissing), NotShown()},
      // BaudRate: required; the number 2400, 4800 or 9600. The tool shows 9600 for any other.
      {kLogging, "BaudRate", "2400", Gives("2400"), Writes("2400")},
      {kLogging, "BaudRate", "4800", Gives("4800"), Writes("4800")},
      {kLogging, "BaudRate", "9600", Gives("9600"), Writes("9600")},
      {kLogging, "BaudRate", " 9600bps", Gives("9600"), Writes("9600")},
      {kLogging, "BaudRate", "19200", Fails(kNotAccepted), Replaces("9600")},
      {kLogging, "BaudRate", "960", Fails(kNotAccepted), Replaces("9600")},
      {kLogging, "BaudRate", "fast", Fails(kNotAccepted), Replaces("9600")},
      {kLogging, "BaudRate", missing, Fails(kMissing), Replaces("9600")},
      // SupplyCountMode: "0" exactly gives 0, anything else 1.
      {kLogging, "SupplyCountMode", "0", Gives("0"), Writes("0")},
      {kLogging, "SupplyCountMode", "1", Gives("1"), Writes("1")},
      {kLogging, "SupplyCountMode", "00", Gives("1"), Writes("1")},
      {kLogging, "SupplyCountMode", "2", Gives("1"), Writes("1")},
      {kLogging, "SupplyCountMode", missing, Gives("1"), Writes("1")},
      // RealRead and ReadCashCounts: required, TRUE or FALSE in any case; the tool shows FALSE
      // for any other.
      {kLogging, "RealRead", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "RealRead", "tRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "RealRead", "false", Gives("0"), Writes("FALSE")},
      {kLogging, "RealRead", "1", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "RealRead", "YES", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "RealRead", missing, Fails(kMissing), Replaces("FALSE")},
      {kLogging, "ReadCashCounts", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "ReadCashCounts", "False", Gives("0"), Writes("FALSE")},
      {kLogging, "ReadCashCounts", "ON", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "ReadCashCounts", missing, Fails(kMissing), Replaces("FALSE")},
      // ReadCashCountsStyle: required, "0" or "1"; the tool shows "0" for any other.
      {kLogging, "ReadCashCountsStyle", "1", Gives("1"), Writes("1")},
      {kLogging, "ReadCashCountsStyle", "0", Gives("0"), Writes("0")},
      {kLogging, "ReadCashCountsStyle", "2", Fails(kNotAccepted), Replaces("0")},
      {kLogging, "ReadCashCountsStyle", " 1", Fails(kNotAccepted), Replaces("0")},
      {kLogging, "ReadCashCountsStyle", missing, Fails(kMissing), Replaces("0")},
      // Compatibility: hexadecimal with an optional 0x, digits up to the first other character;
      // the tool keeps the text in upper case.
      {kLogging, "Compatibility", "21", Gives("0x21"), Writes("21")},
      {kLogging, "Compatibility", "0x21", Gives("0x21"), Writes("0X21")},
      {kLogging, "Compatibility", "21zz", Gives("0x21"), Writes("21ZZ")},
      {kLogging, "Compatibility", "6d", Gives("0x6d"), Writes("6D")},
      {kLogging, "Compatibility", "zz", Gives("0x0"), Writes("ZZ")},
      {kLogging, "Compatibility", missing, Gives("0x0"), Writes("")},
      // SerialLogFileName: a name in the log directory, then size= and history= fields.
      {kLogging, "SerialLogFileName", "api.log", Gives("api.log;20;1"), NotShown()},
      {kLogging, "SerialLogFileName", "api.log;history=3;size=64", Gives("api.log;64;3"), NotShown()},
      {kLogging, "SerialLogFileName", "api.log;Size=64", Gives("api.log;20;1"), NotShown()},
      {kLogging, "SerialLogFileName", missing, Gives("none;20;1"), NotShown()},
      // PauseDepositReturnTiming: Async 1, Sync 0 (any case), empty 0; nothing else.
      {kLogging, "PauseDepositReturnTiming", "Async", Gives("1"), Writes("Async")},
      {kLogging, "PauseDepositReturnTiming", "async", Gives("1"), Writes("Async")},
      {kLogging, "PauseDepositReturnTiming", "Sync", Gives("0"), Writes("Sync")},
      {kLogging, "PauseDepositReturnTiming", "AsyncStd", Fails(kNotAccepted), Replaces("Sync")},
      {kLogging, "PauseDepositReturnTiming", missing, Gives("0"), Writes("Sync")},
      // FixDepositReturnTiming: Async 1, AsyncStd 2, Sync 0, empty 0.
      {kLogging, "FixDepositReturnTiming", "AsyncStd", Gives("2"), Writes("AsyncStd")},
      {kLogging, "FixDepositReturnTiming", "asyncstd", Gives("2"), Writes("AsyncStd")},
      {kLogging, "FixDepositReturnTiming", "ASYNC", Gives("1"), Writes("Async")},
      {kLogging, "FixDepositReturnTiming", "Sync", Gives("0"), Writes("Sync")},
      {kLogging, "FixDepositReturnTiming", "Later", Fails(kNotAccepted), Replaces("Sync")},
      {kLogging, "FixDepositReturnTiming", missing, Gives("0"), Writes("Sync")},
      // DirectIOEventTiming: Delayed 1, Realtime 0 (the tool writes it "RealTime"), empty 0.
      {kLogging, "DirectIOEventTiming", "Delayed", Gives("1"), Writes("Delayed")},
      {kLogging, "DirectIOEventTiming", "delayed", Gives("1"), Writes("Delayed")},
      {kLogging, "DirectIOEventTiming", "Realtime", Gives("0"), Writes("RealTime")},
      {kLogging, "DirectIOEventTiming", "RealTime", Gives("0"), Writes("RealTime")},
      {kLogging, "DirectIOEventTiming", "Immediate", Fails(kNotAccepted), Replaces("RealTime")},
      {kLogging, "DirectIOEventTiming", missing, Gives("0"), Writes("RealTime")},
      // BeginDepositPreCheck: TRUE in any case 1; FALSE exactly so, or empty, 0.
      {kLogging, "BeginDepositPreCheck", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "BeginDepositPreCheck", "true", Gives("1"), Writes("TRUE")},
      {kLogging, "BeginDepositPreCheck", "FALSE", Gives("0"), Writes("FALSE")},
      {kLogging, "BeginDepositPreCheck", "false", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "BeginDepositPreCheck", "False", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "BeginDepositPreCheck", "yes", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "BeginDepositPreCheck", missing, Gives("0"), Writes("FALSE")},
      // RJBoxPreCheck: off only on FALSE in any case.
      {kLogging, "RJBoxPreCheck", "False", Gives("0"), NotShown()},
      {kLogging, "RJBoxPreCheck", "off", Gives("1"), NotShown()},
      {kLogging, "RJBoxPreCheck", missing, Gives("1"), NotShown()},
      // EnabledMode: Adjust 1, Repay 2, None 0, empty 0.
      {kLogging, "EnabledMode", "Adjust", Gives("1"), Writes("Adjust")},
      {kLogging, "EnabledMode", "repay", Gives("2"), Writes("Repay")},
      {kLogging, "EnabledMode", "none", Gives("0"), Writes("None")},
      {kLogging, "EnabledMode", "Off", Fails(kNotAccepted), Replaces("None")},
      {kLogging, "EnabledMode", missing, Gives("0"), Writes("None")},
      // DataEventTiming: Once 0, Realtime 1, Realtime&Notify 2, empty 0.
      {kLogging, "DataEventTiming", "Once", Gives("0"), Writes("Once")},
      {kLogging, "DataEventTiming", "realtime", Gives("1"), Writes("Realtime")},
      {kLogging, "DataEventTiming", "Realtime&Notify", Gives("2"), Writes("Realtime&Notify")},
      {kLogging, "DataEventTiming", "Notify", Fails(kNotAccepted), Replaces("Once")},
      {kLogging, "DataEventTiming", missing, Gives("0"), Writes("Once")},
      // BeginDepositWorking: Start 0, Pause 1, empty 1.
      {kLogging, "BeginDepositWorking", "Start", Gives("0"), NotShown()},
      {kLogging, "BeginDepositWorking", "pause", Gives("1"), NotShown()},
      {kLogging, "BeginDepositWorking", "Go", Fails(kNotAccepted), NotShown()},
      {kLogging, "BeginDepositWorking", missing, Gives("1"), NotShown()},
      // RepayType: Amount 0, CashList 1, empty 0; under the device key exactly "BelmiQN-710" 1
      // whatever the text.
      {kLogging, "RepayType", "Amount", Gives("0"), Writes("Amount")},
      {kLogging, "RepayType", "cashlist", Gives("1"), Writes("CashList")},
      {kLogging, "RepayType", "Coins", Fails(kNotAccepted), Replaces("Amount")},
      {kLogging, "RepayType", missing, Gives("0"), Writes("Amount")},
      {kQn710Key, "RepayType", "Amount", Gives("1"), Writes("CashList")},
      {kQn710Key, "RepayType", "Coins", Gives("1"), Writes("CashList")},
      {kQn710Key, "RepayType", missing, Gives("1"), Writes("CashList")},
      {kQn710OtherCase, "RepayType", "Amount", Gives("0"), Writes("Amount")},
      {kQn710OtherCase, "RepayType", "Coins", Fails(kNotAccepted), Replaces("Amount")},
      // MaintenanceLogRead: TRUE 1, FALSE 0, empty 0.
      {kLogging, "MaintenanceLogRead", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "MaintenanceLogRead", "false", Gives("0"), Writes("FALSE")},
      {kLogging, "MaintenanceLogRead", "1", Fails(kNotAccepted), Replaces("FALSE")},
      {kLogging, "MaintenanceLogRead", missing, Gives("0"), Writes("FALSE")},
      // DepositErrorEvent: SUE 1, BOTH 2, anything else 0 (the tool's DIEVT).
      {kLogging, "DepositErrorEvent", "SUE", Gives("1"), Writes("SUE")},
      {kLogging, "DepositErrorEvent", "sue", Gives("1"), Writes("SUE")},
      {kLogging, "DepositErrorEvent", "BOTH", Gives("2"), Writes("BOTH")},
      {kLogging, "DepositErrorEvent", "DIEVT", Gives("0"), Writes("DIEVT")},
      {kLogging, "DepositErrorEvent", "other", Gives("0"), Writes("DIEVT")},
      {kLogging, "DepositErrorEvent", missing, Gives("0"), Writes("DIEVT")},
      // HardLogSaveDir: read, and then required, only when DeviceName is exactly one of the two
      // 710 names; the tool asks for it there and nowhere else.
      {Model("BelmiVEK/QN-710"), "HardLogSaveDir", "machine", Gives("machine/"), Writes("machine")},
      {Model("BelmiQN-710"), "HardLogSaveDir", "machine/", Gives("machine/"), Writes("machine/")},
      {Model("BelmiVEK/QN-710"), "HardLogSaveDir", missing, Fails(kMissing), Refuses(no_hard_dir)},
      {Model("BelmiQN-710"), "HardLogSaveDir", missing, Fails(kMissing), Refuses(no_hard_dir)},
      {Model("BelmiQN-710"), "HardLogSaveDir", "", Fails(kMissing), Refuses(no_hard_dir)},
      {Model("BelmiVEK-90-E/QN-90"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BelmiQN-520"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BelmiVEK-520/QN-520"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BelmiVEK-520/QN-90"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BelmiVEK-90-E/QN-520"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("belmiqn-710"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BELMIVEK/QN-710"), "HardLogSaveDir", missing, NotRead(""), Writes("")},
      {Model("BelmiQN-520"), "HardLogSaveDir", "machine", NotRead(""), Writes("machine")},
      // AutoNego, DataEventlog, SEISA_ and STATUSREAD_CommandPreCheck: off only on FALSE in any
      // case, on when empty.
      {kLogging, "AutoNego", "FALSE", Gives("0"), Writes("FALSE")},
      {kLogging, "AutoNego", "false", Gives("0"), Writes("FALSE")},
      {kLogging, "AutoNego", "0", Gives("1"), Writes("TRUE")},
      {kLogging, "AutoNego", missing, Gives("1"), Writes("TRUE")},
      {kLogging, "DataEventlog", "False", Gives("0"), Writes("FALSE")},
      {kLogging, "DataEventlog", "x", Gives("1"), Writes("TRUE")},
      {kLogging, "DataEventlog", missing, Gives("1"), Writes("TRUE")},
      {kLogging, "SEISA_CommandPreCheck", "false", Gives("0"), Writes("FALSE")},
      {kLogging, "SEISA_CommandPreCheck", "TRUE", Gives("1"), Writes("TRUE")},
      {kLogging, "SEISA_CommandPreCheck", missing, Gives("1"), Writes("TRUE")},
      {kLogging, "STATUSREAD_CommandPreCheck", "FaLsE", Gives("0"), Writes("FALSE")},
      {kLogging, "STATUSREAD_CommandPreCheck", "no", Gives("1"), Writes("TRUE")},
      {kLogging, "STATUSREAD_CommandPreCheck", missing, Gives("1"), Writes("TRUE")},
      // DataEventEnabled: DataEvent in any case 1, anything else 0 (the tool's All).
      {kLogging, "DataEventEnabled", "DataEvent", Gives("1"), Writes("DataEvent")},
      {kLogging, "DataEventEnabled", "dataevent", Gives("1"), Writes("DataEvent")},
      {kLogging, "DataEventEnabled", "All", Gives("0"), Writes("All")},
      {kLogging, "DataEventEnabled", missing, Gives("0"), Writes("All")},
      // Bill_FullStatusEvent: NONE 1, STORE or anything else 0.
      {kLogging, "Bill_FullStatusEvent", "NONE", Gives("1"), Writes("NONE")},
      {kLogging, "Bill_FullStatusEvent", "None", Gives("1"), Writes("NONE")},
      {kLogging, "Bill_FullStatusEvent", "STORE", Gives("0"), Writes("STORE")},
      {kLogging, "Bill_FullStatusEvent", "FULL", Gives("0"), Writes("STORE")},
      {kLogging, "Bill_FullStatusEvent", missing, Gives("0"), Writes("STORE")},
      // DispenseTimeOut: seconds from 0 to 6000, anything else 0.
      {kLogging, "DispenseTimeOut", "6000", Gives("6000"), NotShown()},
      {kLogging, "DispenseTimeOut", "120s", Gives("120"), NotShown()},
      {kLogging, "DispenseTimeOut", "6001", Gives("0"), NotShown()},
      {kLogging, "DispenseTimeOut", "-1", Gives("0"), NotShown()},
      {kLogging, "DispenseTimeOut", missing, Gives("0"), NotShown()},
      // DeviceExitValue: read only when DeviceName is exactly "BelmiQN-710"; 2 gives 2 exits,
      // anything else 1.
      {kQn710Key, "DeviceExitValue", "2", Gives("2"), NotShown()},
      {kQn710Key, "DeviceExitValue", "02", Gives("2"), NotShown()},
      {kQn710Key, "DeviceExitValue", "3", Gives("1"), NotShown()},
      {kQn710Key, "DeviceExitValue", "two", Gives("1"), NotShown()},
      {kQn710Key, "DeviceExitValue", missing, Gives("1"), NotShown()},
      {Model("BelmiVEK/QN-710"), "DeviceExitValue", "2", NotRead("none"), NotShown()},
      {Model("belmiqn-710"), "DeviceExitValue", "2", NotRead("none"), NotShown()},
  };
  return rows;
}

// The device key of `device` with the row's value as stored (or missing), as the file's text.
std::string KeyText(const Device& device, const std::string& value, const std::optional<std::string>& stored) {
  const Pairs complete = {
      {"WriteLog", device.write_log}, {"LogSaveDir", "log"},     {"LogSaveCount", "100"},  {"LogSaveDate", "7"},
      {"Port", "NULL"},               {"DeviceName", device.model}, {"Description", "changer"}, {"BaudRate", "9600"},
      {"RealRead", "FALSE"},          {"ReadCashCounts", "TRUE"}, {"ReadCashCountsStyle", "1"}, {"HardLogSaveDir", "hard"},
  };
  Pairs values;
  for (const auto& pair : complete) {
    if (!platform::EqualsIgnoreCase(pair.first, value)) values.push_back(pair);
  }
  if (stored) values.emplace_back(value, *stored);
  return testing::RegistryFixture::Text(device.key, values);
}

void CheckService(const RuleRow& row, const platform::RegistrySnapshot& registry) {
  RegistrySettings settings;
  const RegistryReadResult read = ReadRegistrySettings(registry, row.device.key, &settings);
  const std::string pair = std::string(",") + row.value + "=";
  switch (row.service.kind) {
    case ServiceSees::kGives:
    case ServiceSees::kNotRead:
      ASSERT_TRUE(read.ok) << platform::Cp932ToUtf8(read.failure_text);
      EXPECT_EQ(Setting(settings, row.value), row.service.text);
      EXPECT_EQ(read.pairs.find(pair) != std::string::npos, row.service.kind == ServiceSees::kGives) << read.pairs;
      break;
    case ServiceSees::kFails:
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(platform::Cp932ToUtf8(read.failure_text), platform::Cp932ToUtf8(row.value + row.service.text));
      break;
    case ServiceSees::kFailsKeepingPairs:
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(read.failure_text, "");
      EXPECT_TRUE(read.pairs.ends_with(pair + *row.stored)) << read.pairs;
      break;
  }
}

const SettingRow* ToolRow(const std::string& value) {
  for (const SettingRow& row : SettingRows()) {
    if (platform::EqualsIgnoreCase(row.name, value)) return &row;
  }
  return nullptr;
}

void CheckTool(const RuleRow& row, const platform::RegistrySnapshot& registry) {
  const SettingRow* tool_row = ToolRow(row.value);
  ASSERT_EQ(tool_row == nullptr, row.tool.kind == ToolSees::kNotShown) << "the tool shows and writes the value";
  if (tool_row == nullptr) return;
  CSettingValues loaded;
  std::string compatibility;
  ASSERT_EQ(LoadSettings(registry, &loaded, &compatibility), LoadStatus::kOk);
  const ShownSettings shown = ShowSettings(loaded);
  EXPECT_EQ(Names(shown.replaced, tool_row->name), row.tool.kind == ToolSees::kReplaces) << "named as replaced";
  EXPECT_EQ(Names(shown.incomplete, tool_row->name), row.tool.kind == ToolSees::kRefuses) << "named to correct";
  const std::optional<Message> refusal = CheckSettings(shown.fields, loaded);
  if (row.tool.kind == ToolSees::kRefuses) {
    EXPECT_EQ(refusal, std::optional<Message>(row.tool.refusal));
    return;
  }
  ASSERT_EQ(refusal, std::nullopt) << platform::Cp932ToUtf8(refusal->text);
  const CSettingValues saved = TakeSettings(shown.fields, loaded);
  const bool compat = tool_row->kind == RowKind::kCompatibility;
  EXPECT_EQ(compat ? compatibility : saved.Text(tool_row->name), row.tool.text) << "what Execute writes";
}

TEST(ToolAndServiceTables, EachSideTakesEveryValueAsItsRuleSays) {
  testing::RegistryFixture scratch("ondara_rules");
  const testing::ScopedCurrentDirectory in_scratch(scratch.Dir());  // the reader makes the log directories
  for (const RuleRow& row : RuleRows()) {
    SCOPED_TRACE(std::string(row.device.key) + " (" + row.device.model + ", WriteLog " + row.device.write_log + "): " +
                 row.value + "=" + (row.stored ? "\"" + *row.stored + "\"" : "<missing>"));
    const platform::RegistrySnapshot registry =
        platform::RegistrySnapshot::FromText(KeyText(row.device, row.value, row.stored));
    CheckService(row, registry);
    CheckTool(row, registry);
  }
}

}  // namespace
}  // namespace ondara
