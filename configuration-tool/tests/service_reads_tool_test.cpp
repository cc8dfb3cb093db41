// What the configuration tool shows and writes is what the service object reads: its reading of
// every value is checked against the service object's own registry reader, and a device made by
// the documented key step, edited and saved by the tool, opens with that reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "configuration-tool/settings/device_keys.h"
#include "configuration-tool/settings/setting_values.h"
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

}  // namespace
}  // namespace ondara
