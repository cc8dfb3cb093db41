// The configuration tool's settings from registry-file fixtures: what each stored text shows, what
// each control state saves, the checks, the keys, and the refusals.

#include "configuration-tool/settings/setting_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "configuration-tool/tests/refusals.h"
#include "configuration-tool/tests/registry_fixture.h"
#include "platform/text/text.h"

namespace ondara {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using platform::Sjis;
using testing::kDevicePath;
using testing::Pairs;

// Drives the settings code against a registry file that each case writes afresh. The usual path is
// Load, which writes the fixture and reads it into CSettingValues; ShowSettings, which turns that
// into control states and lists what was replaced or is incomplete; a change to the fields, as a
// user would make it; TakeSettings, which lays the fields over the loaded values; and
// SaveSettings. CheckSettings is given hand-built fields instead. GoogleTest makes a new object
// for each test, but cases inside one test share the file, so a later Load replaces what an
// earlier one stored.
class SettingsTest : public ::testing::Test {
 protected:
  // leave_out takes the paths of whole keys, not value names; the missing-key test uses it to
  // break the installation in one place at a time.
  void WriteFixture(const Pairs& values, const std::vector<std::string>& leave_out = {}) { registry_.Write(values, leave_out); }
  platform::Registry Reg() const { return registry_.Reg(); }
  // The file's content, taken before and after a refused save: equal bytes show that no key was
  // touched, not just the one under test.
  std::string Bytes() const { return registry_.Bytes(); }

  // A failed load is reported but does not stop the test, and the caller then goes on with
  // whatever LoadSettings left in the result. Callers that expect a failure call LoadSettings
  // themselves.
  CSettingValues Load(const Pairs& values, std::string* compatibility = nullptr) {
    WriteFixture(values);
    CSettingValues loaded;
    std::string compat;
    EXPECT_EQ(LoadSettings(Reg(), &loaded, compatibility ? compatibility : &compat), LoadStatus::kOk);
    return loaded;
  }

  testing::RegistryFixture registry_{"ondara_settings"};
};

// Each row stores one text and looks at one control. Choices count from 0: "4800" gives 1 because
// 2400 is entry 0 and 9600 is entry 2. For the TRUE/FALSE pairs, 0 is TRUE and 1 is FALSE.
TEST_F(SettingsTest, StoredTextsShowAsTheChoiceTheServiceObjectActsOn) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: the value is missing
    int control;
    int want;  // the list entry or option button chosen
    bool replaced;  // the service object refuses the text: the default shows, and the load says so
  };
  // The rules differ from name to name, so a row cannot be derived from its neighbour. A missing
  // Baudrate or WriteLog counts as replaced, a missing AutoNego or SupplyCountMode does not.
  // "false" is taken as FALSE for WriteLog and AutoNego but is refused for BeginDepositPreCheck,
  // where the button looks the same and only the replaced flag tells the two apart.
  const Case cases[] = {
      {"Baudrate", "4800", 1003, 1, false},
      {"Baudrate", " 2400 bit/s", 1003, 0, false},  // the service object reads the number
      {"Baudrate", "19200", 1003, 2, true},
      {"Baudrate", nullptr, 1003, 2, true},
      {"RepayType", "CashList", 1061, 1, false},
      {"RepayType", "Amount", 1061, 1, false},  // the device key BelmiQN-710 repays by counts whatever it says
      {"PauseDepositReturnTiming", "async", 1064, 1, false},
      {"PauseDepositReturnTiming", "Later", 1064, 0, true},
      {"PauseDepositReturnTiming", nullptr, 1064, 0, false},
      {"DirectIOEventTiming", "RealTime", 1076, 1, false},
      {"DirectIOEventTiming", "Realtime", 1076, 1, false},  // the service object's spelling
      {"DirectIOEventTiming", nullptr, 1076, 1, false},
      {"DataEventTiming", "Realtime&Notify", 1074, 2, false},
      {"EnabledMode", "repay", 1047, 2, false},
      {"EnabledMode", nullptr, 1047, 1, false},
      {"DepositErrorEvent", "BOTH", 1050, 2, false},
      {"DepositErrorEvent", "sue", 1050, 1, false},
      {"DepositErrorEvent", "other", 1050, 0, false},
      {"DepositErrorEvent", nullptr, 1050, 0, false},
      {"DataEventEnabled", "dataevent", 1068, 1, false},
      {"DataEventEnabled", nullptr, 1068, 0, false},
      {"Bill_FullStatusEvent", "None", 1070, 1, false},
      {"Bill_FullStatusEvent", "x", 1070, 0, false},
      {"ReadCashCountsStyle", "1", 1005, 0, false},
      {"ReadCashCountsStyle", "0", 1005, 1, false},
      {"ReadCashCountsStyle", "2", 1005, 1, true},
      {"SupplyCountMode", "1", 1051, 0, false},
      {"SupplyCountMode", "0", 1051, 1, false},
      {"SupplyCountMode", "2", 1051, 0, false},  // the service object acts as on "1"
      {"SupplyCountMode", nullptr, 1051, 0, false},
      {"BeginDepositPreCheck", "TRUE", 1081, 0, false},
      {"BeginDepositPreCheck", "true", 1081, 0, false},
      {"BeginDepositPreCheck", "false", 1081, 1, true},  // only "FALSE" as written
      {"BeginDepositPreCheck", nullptr, 1081, 1, false},
      {"ReadCashCounts", "FALSE", 1056, 1, false},
      {"ReadCashCounts", "ON", 1056, 1, true},
      {"WriteLog", "true", 1006, 0, false},
      {"WriteLog", "yes", 1006, 0, false},  // anything but FALSE turns the logs on
      {"WriteLog", "false", 1006, 1, false},
      {"WriteLog", nullptr, 1006, 1, true},
      {"RealRead", "TRUE", 1090, 0, false},
      {"RealRead", "YES", 1090, 1, true},
      {"MaintenanceLogRead", nullptr, 1093, 1, false},
      {"MaintenanceLogRead", "x", 1093, 1, true},
      {"AutoNego", "FALSE", 1084, 1, false},
      {"AutoNego", "false", 1084, 1, false},
      {"AutoNego", nullptr, 1084, 0, false},
      {"DataEventLog", "False", 1099, 1, false},
      {"SEISA_CommandPreCheck", "TRUE", 1104, 0, false},
      {"STATUSREAD_CommandPreCheck", "no", 1108, 0, false},
  };
  for (const Case& c : cases) {
    // The test for nullptr matters here too: a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.name) + "=" + (c.stored ? c.stored : "<missing>"));
    // A null text becomes an empty list of pairs, so the value is absent from the key. That is
    // another case than a value stored with an empty text.
    const ShownSettings shown = ShowSettings(Load(c.stored ? Pairs{{c.name, c.stored}} : Pairs{}));
    // at() throws when the control has no entry, so a control that ShowSettings forgot fails the
    // row instead of passing as choice 0.
    EXPECT_EQ(shown.fields.choices.at(c.control), c.want);
    // Only the row's own name is counted, since other values are missing in the same load and may
    // be listed as well. A count of 1 also rules out a name listed twice.
    EXPECT_EQ(std::count(shown.replaced.begin(), shown.replaced.end(), c.name), c.replaced ? 1 : 0);
  }
}

TEST_F(SettingsTest, TheLoadNamesOnceWhatItReplacedAndWhatMustBeEntered) {
  // Every value whose absence or content could raise the notice is given here, so the broken copy
  // below differs only in what it changes.
  const Pairs complete = {{"PORT", "NULL"}, {"Baudrate", "9600"}, {"WriteLog", "TRUE"}, {"RealRead", "FALSE"},
                          {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"}, {"LogSaveDate", "7"},
                          {"LogSaveDir", "/logs"}, {"HardLogSaveDir", "/hard"}, {"DeviceName", "BelmiQN-710"}};
  EXPECT_EQ(LoadNotice(ShowSettings(Load(complete))), std::nullopt);

  Pairs broken = complete;
  // Goes by position: Baudrate must stay the second pair of the complete list.
  broken.erase(broken.begin() + 1);  // no Baudrate
  for (auto& [name, text] : broken) {
    if (name == "RealRead") text = "YES";
    // 0 days is incomplete because WriteLog is TRUE here; with the logs off, CheckSettings accepts
    // it.
    if (name == "LogSaveDate") text = "0";
    // An empty folder is incomplete because DeviceName is BelmiQN-710; for BelmiQN-520 the check
    // lets it pass.
    if (name == "HardLogSaveDir") text = "";
  }
  const ShownSettings shown = ShowSettings(Load(broken));
  // A name goes into one list only: replaced holds texts for which a default is shown, incomplete
  // holds those for which the user has to enter something.
  EXPECT_EQ(shown.replaced, (std::vector<std::string>{"Baudrate", "RealRead"}));
  EXPECT_EQ(shown.incomplete, (std::vector<std::string>{"LogSaveDate", "HardLogSaveDir"}));
  const std::optional<Message> notice = LoadNotice(shown);
  // Stops the test when there is no notice, as the lines below dereference it.
  ASSERT_TRUE(notice);
  // The first paragraph says that defaults are shown for the listed settings and that Execute will
  // store them; the second lists what must be entered correctly before Execute. A blank line parts
  // them, and names are joined with a comma and a space.
  EXPECT_EQ(notice->text, Sjis(u8"次の設定はサービスオブジェクトが受け付けない値のため、既定値を表示しています。"
                               u8"実行すると既定値が登録されます：\nBaudrate, RealRead\n\n"
                               u8"次の設定は実行する前に正しく入力してください：\nLogSaveDate, HardLogSaveDir"));
  EXPECT_EQ(notice->icon, platform::ui::MessageIcon::kWarning);
}

TEST_F(SettingsTest, PortNumbersAndTextsShow) {
  std::string compatibility;
  // The numbers are read leniently: "-1" wraps to 4294967295 (2^32 - 1) in the unsigned count, and
  // "12 days" gives its leading 12. The wrapped count is shown as it is and refused only by
  // CheckSettings.
  const CSettingValues values = Load({{"PORT", "PIPE"}, {"LogSaveCount", "-1"}, {"LogSaveDate", "12 days"},
                                      {"LogSaveDir", "/var/log/pos"}, {"HardLogSaveDir", "D:\\Hard"},
                                      {"Compatibility", "6d"}},
                                     &compatibility);
  // Neither name is among the pairs above: the fixture itself supplies the logical name and the
  // device key it maps to.
  EXPECT_EQ(values.logical_device_name, "Till 1");
  EXPECT_EQ(values.device_key_name, "BelmiQN-710");
  const ShownSettings shown = ShowSettings(values);
  EXPECT_EQ(shown.port_index, 11);
  EXPECT_FALSE(shown.new_port_entry);
  EXPECT_EQ(shown.fields.log_save_count, 4294967295u);
  EXPECT_EQ(shown.fields.log_save_date, 12);
  EXPECT_EQ(shown.fields.log_save_dir, "/var/log/pos");
  EXPECT_EQ(shown.fields.hard_log_save_dir, "D:\\Hard");
  EXPECT_EQ(shown.fields.logical_device_name, "Till 1");
  // The compatibility text comes back through its own parameter, with the stored "6d" in upper
  // case.
  EXPECT_EQ(compatibility, "6D");

  // A port that the list lacks is handed over as a new entry and chosen at index 0. An empty port
  // is treated the same way: the optional then holds an empty string, which is not the same as
  // holding nothing.
  for (const char* port : {"COM12", ""}) {
    SCOPED_TRACE(port);
    const ShownSettings other = ShowSettings(Load({{"PORT", port}}));
    EXPECT_EQ(other.new_port_entry, std::optional<std::string>(port));
    EXPECT_EQ(other.port_index, 0);
  }
  // Too large for 32 bits, the text is held at 2147483647 (2^31 - 1), the highest count that
  // CheckSettings accepts. A text without a number gives 0.
  EXPECT_EQ(ShowSettings(Load({{"LogSaveCount", "99999999999"}})).fields.log_save_count, 2147483647u);
  EXPECT_EQ(ShowSettings(Load({{"LogSaveCount", "many"}})).fields.log_save_count, 0u);
}

// Covers the way back from control to text. A loaded "2" for SupplyCountMode shows button 0 and so
// is saved as "1", while choosing button 1 saves "0": a tolerated spelling is replaced by the
// entry's own text even when the user changes nothing.
TEST_F(SettingsTest, ASaveWritesTheChosenEntrysOwnText) {
  struct Case {
    const char* name;
    const char* stored;
    int control;
    int choice;  // the control's state at Execute; kLoaded: as the load left it
    const char* want;
  };
  // Must differ from every real choice and from -1, which is itself a state under test: no button
  // chosen.
  constexpr int kLoaded = 99;
  const Case cases[] = {
      {"Baudrate", "9600", 1003, 0, "2400"},
      {"Baudrate", "19200", 1003, kLoaded, "9600"},  // refused: the default, never an empty text
      {"Baudrate", "", 1003, kLoaded, "9600"},
      {"Baudrate", "4800 bit/s", 1003, kLoaded, "4800"},
      {"DirectIOEventTiming", "Realtime", 1076, kLoaded, "RealTime"},
      {"DirectIOEventTiming", "RealTime", 1076, kLoaded, "RealTime"},
      {"BeginDepositPreCheck", "true", 1081, kLoaded, "TRUE"},
      {"BeginDepositPreCheck", "", 1081, kLoaded, "FALSE"},
      {"WriteLog", "yes", 1006, kLoaded, "TRUE"},
      {"WriteLog", "yes", 1006, 1, "FALSE"},
      {"SupplyCountMode", "2", 1051, kLoaded, "1"},
      {"SupplyCountMode", "2", 1051, 1, "0"},
      {"ReadCashCountsStyle", "1", 1005, 1, "0"},
      {"DepositErrorEvent", "xyz", 1050, kLoaded, "DIEVT"},
      {"DepositErrorEvent", "xyz", 1050, 1, "SUE"},
      {"DepositErrorEvent", "", 1050, kLoaded, "DIEVT"},
      {"AutoNego", "FALSE", 1084, kLoaded, "FALSE"},
      {"AutoNego", "maybe", 1084, -1, "maybe"},  // no button chosen: unchanged
      {"DataEventLog", "TRUE", 1099, -1, "TRUE"},
      {"Bill_FullStatusEvent", "", 1070, kLoaded, "STORE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored + " choice " + std::to_string(c.choice));
    const CSettingValues before = Load({{c.name, c.stored}});
    OndaraFields fields = ShowSettings(before).fields;
    if (c.choice != kLoaded) fields.choices[c.control] = c.choice;
    // The loaded values go in beside the fields because a control at -1 has no text of its own;
    // "maybe" then survives from them.
    EXPECT_EQ(TakeSettings(fields, before).Text(c.name), c.want);
  }
}

TEST_F(SettingsTest, ExecuteIsRefusedForEveryStateTheServiceObjectWouldRefuse) {
  // Bound by position, so the order must follow the members of the helper's result; swapped names
  // of equal type would still compile.
  const auto [count, days, port, log_dir, hard_dir] = testing::ExpectedRefusals();
  struct Case {
    // Unsigned, so that counts above 2147483647 can be given at all.
    uint32_t count;
    int32_t days;
    int write_log;  // the WriteLog button: 0 on, 1 off
    const char* port;
    const char* log_dir;
    const char* hard_dir;
    const char* device_name;
    std::optional<Message> want;
  };
  // The rows sit on both sides of each limit: count 2147483647 passes and 2147483648 does not, 14
  // days pass and 15 do not, and 0 days pass only with the logs off. Where two fields are wrong,
  // as with 4294967295 and 15, the expected message shows which check runs first.
  const Case cases[] = {
      {2147483647u, 14, 0, "NULL", "/l", "/h", "BelmiQN-710", std::nullopt},
      {2147483648u, 7, 0, "NULL", "/l", "/h", "BelmiQN-710", count},
      {4294967295u, 15, 0, "NULL", "/l", "/h", "BelmiQN-710", count},  // the count goes first
      {5, 15, 1, "NULL", "/l", "/h", "BelmiQN-710", days},
      {5, -1, 1, "NULL", "/l", "/h", "BelmiQN-710", days},
      {5, 0, 0, "NULL", "/l", "/h", "BelmiQN-710", days},  // no day kept while logging
      {5, 0, 1, "NULL", "/l", "/h", "BelmiQN-710", std::nullopt},
      {5, 7, 0, "", "/l", "/h", "BelmiQN-710", port},
      {5, 7, 0, "NULL", "", "/h", "BelmiQN-710", log_dir},
      {5, 7, 0, "NULL", "/l", "", "BelmiVEK/QN-710", hard_dir},
      {5, 7, 0, "NULL", "/l", "", "belmiqn-710", std::nullopt},  // the service object compares exactly
      {5, 7, 0, "NULL", "/l", "", "BelmiQN-520", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.days) + " " + c.port + " " + c.device_name);
    CSettingValues values;
    // The model is read from the loaded values, not from the fields; it decides whether an empty
    // hard log folder is refused.
    values.device_name = c.device_name;
    OndaraFields fields;
    fields.log_save_count = c.count;
    fields.log_save_date = c.days;
    fields.choices[1006] = c.write_log;
    fields.port = c.port;
    fields.log_save_dir = c.log_dir;
    fields.hard_log_save_dir = c.hard_dir;
    EXPECT_EQ(CheckSettings(fields, values), c.want);
  }

  // The numbers go back as decimal text, and 0 is stored as "0", not as an empty text.
  const CSettingValues before = Load({});
  OndaraFields fields = ShowSettings(before).fields;
  fields.log_save_count = 300;
  fields.log_save_date = 0;
  const CSettingValues after = TakeSettings(fields, before);
  EXPECT_EQ(after.Text("LogSaveCount"), "300");
  EXPECT_EQ(after.Text("LogSaveDate"), "0");
}

// Renames the device and saves, then looks at all three keys a save touches: the one holding the
// current name, the class key that maps names to device keys, and the device key itself.
TEST_F(SettingsTest, SaveWritesNameMappingAndValuesInTheirOrder) {
  const CSettingValues before = Load({{"PORT", "COM12"}, {"DeviceName", "BelmiQN-710"}});
  OndaraFields fields = ShowSettings(before).fields;
  fields.logical_device_name = "Till 2";
  fields.choices[1003] = 2;
  fields.log_save_dir = "/logs";
  const CSettingValues after = TakeSettings(fields, before);
  ASSERT_EQ(SaveSettings(Reg(), after, "21"), SaveStatus::kOk);

  // Dereferences the opened key unchecked, which relies on the fixture having written all of these
  // keys.
  const auto key = [&](const char* path) { return *Reg().OpenKey(RegistryRoot::kLocalMachine, path); };
  EXPECT_EQ(key(kDeviceNameKeyPath).QueryText("LogDevName"), "Till 2");
  EXPECT_EQ(key(kClassKeyPath).QueryText("Till 2"), "BelmiQN-710");
  EXPECT_EQ(key(kClassKeyPath).QueryText("Till 1"), "BelmiQN-710");  // the old name stays
  std::vector<RegistryValue> values;
  ASSERT_EQ(key(kDevicePath).EnumValues(&values), platform::RegistryStatus::kOk);
  // Missing values are written as what the service object took them for, or as their defaults.
  const Pairs want = {
      {"PORT", "COM12"}, {"DeviceName", "BelmiQN-710"}, {"Baudrate", "9600"}, {"RepayType", "CashList"},
      {"PauseDepositReturnTiming", "Sync"}, {"FixDepositReturnTiming", "Sync"}, {"DataEventTiming", "Once"},
      {"DirectIOEventTiming", "RealTime"}, {"ReadCashCountsStyle", "0"}, {"SupplyCountMode", "1"},
      {"ReadCashCounts", "FALSE"}, {"BeginDepositPreCheck", "FALSE"}, {"WriteLog", "FALSE"}, {"RealRead", "FALSE"},
      {"MaintenanceLogRead", "FALSE"}, {"Compatibility", "21"}, {"LogSaveCount", "0"}, {"LogSaveDate", "0"},
      {"LogSaveDir", "/logs"}, {"EnabledMode", "None"}, {"DepositErrorEvent", "DIEVT"}, {"DataEventEnabled", "All"},
      {"AutoNego", "TRUE"}, {"Bill_FullStatusEvent", "STORE"}, {"DataEventLog", "TRUE"}, {"HardLogSaveDir", ""},
      {"SEISA_CommandPreCheck", "TRUE"}, {"STATUSREAD_CommandPreCheck", "TRUE"},
  };
  // Stops the test on a different count, since the loop below indexes both lists by the same i.
  ASSERT_EQ(values.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Compared place by place, so order counts as well: the two values already stored come first,
    // followed by those the save adds.
    EXPECT_EQ(values[i], RegistryValue::String(want[i].first, want[i].second)) << i;
  }
}

// Covers the name rules of a save: not empty, and not mapped to another device's key.
TEST_F(SettingsTest, ANameThatIsEmptyOrAnotherDevicesIsRefusedAndNothingWritten) {
  const CSettingValues before = Load({});
  const std::string bytes = Bytes();
  CSettingValues values = before;
  values.logical_device_name = "";
  EXPECT_EQ(SaveSettings(Reg(), values, "0"), SaveStatus::kNameInvalid);
  values.logical_device_name = "other";  // maps to BelmiQN-520, without regard to case
  EXPECT_EQ(SaveSettings(Reg(), values, "0"), SaveStatus::kNameTaken);
  // One comparison after both refusals is enough, as a write by either would show.
  EXPECT_EQ(Bytes(), bytes);
  values.logical_device_name = "TILL 1";  // this device's own name in another case
  // Names match without regard to case, so the name is found mapped to this very device and is not
  // taken. LogDevName then gets the new spelling.
  EXPECT_EQ(SaveSettings(Reg(), values, "0"), SaveStatus::kOk);
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceNameKeyPath)->QueryText("LogDevName"), "TILL 1");

  EXPECT_EQ(SaveRefusedMessage(SaveStatus::kNameTaken, "other").text,
            Sjis(u8"論理デバイス名「other」は別のデバイスに割り当てられています"));
}

TEST_F(SettingsTest, ARegistryFileThatCannotBeWrittenIsReportedNotCompleted) {
  // Loaded before the lock is blocked, so that the failure can only come from the save.
  const CSettingValues loaded = Load({});
  std::filesystem::create_directory(registry_.File() + ".lock");  // the file lock cannot be taken
  EXPECT_EQ(SaveSettings(Reg(), loaded, "0"), SaveStatus::kFileError);
  EXPECT_EQ(SaveRefusedMessage(SaveStatus::kFileError, "").text, Sjis(u8"各種設定を登録できませんでした"));
  // Reached even when a check above fails, because EXPECT does not end the test.
  std::filesystem::remove(registry_.File() + ".lock");
}

// A logical device name the file cannot hold is the name's fault; a stored text the file cannot
// hold (written by hand, with a CP932 lead byte that no trail byte follows) is not, and is not
// named so. Either way nothing is written.
TEST_F(SettingsTest, AValueTheFileCannotHoldIsRefusedUnderItsOwnMessage) {
  // The byte after \x83 is a space, 0x20, while CP932 trail bytes start at 0x40. The load accepts
  // the text; only the save meets the problem.
  const CSettingValues loaded = Load({{"LogSaveDir", "/logs/\x83 x"}});
  std::string bytes = Bytes();
  EXPECT_EQ(SaveSettings(Reg(), loaded, "0"), SaveStatus::kFileError);
  EXPECT_EQ(Bytes(), bytes);
  // Loaded again without the broken folder text, so that the name is the only fault left. This
  // rewrites the file, which is why the bytes are taken again.
  CSettingValues named = Load({});
  bytes = Bytes();
  // Here the lead byte is the last byte, so there is nothing that could complete it.
  named.logical_device_name = "Till\x83";
  EXPECT_EQ(SaveSettings(Reg(), named, "0"), SaveStatus::kNameInvalid);
  named.logical_device_name = "Till\n1";
  EXPECT_EQ(SaveSettings(Reg(), named, "0"), SaveStatus::kNameInvalid);
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(SettingsTest, AMissingKeyIsAnInstallErrorAtLoadAndAtSave) {
  for (const char* missing : {kDeviceNameKeyPath, kClassKeyPath, kDevicePath}) {
    SCOPED_TRACE(missing);
    WriteFixture({}, {missing});
    CSettingValues values;
    std::string compatibility;
    // Calls LoadSettings directly, as the Load helper would count this expected status as a
    // failure.
    EXPECT_EQ(LoadSettings(Reg(), &values, &compatibility), LoadStatus::kInstallError);
  }
  // A logical device name without a mapping names no device key.
  WriteFixture({});
  // Removes only the mapping: all three keys still exist, yet the name leads to none of the device
  // keys.
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kClassKeyPath)->DeleteValue("Till 1"), platform::RegistryStatus::kOk);
  CSettingValues values;
  std::string compatibility;
  EXPECT_EQ(LoadSettings(Reg(), &values, &compatibility), LoadStatus::kInstallError);

  const CSettingValues loaded = Load({{"Baudrate", "9600"}});
  // The device key goes away between load and save, so SaveSettings has to look for it again and
  // cannot rely on the earlier successful load.
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, kDevicePath), platform::RegistryStatus::kOk);
  const std::string bytes = Bytes();
  EXPECT_EQ(SaveSettings(Reg(), loaded, "0"), SaveStatus::kInstallError);
  EXPECT_EQ(Bytes(), bytes);  // not even LogDevName: one save writes all or nothing
  EXPECT_EQ(InstallErrorMessage(), (Message{Sjis(u8"インストールが正常に行われていません"), "BELMI OPOS Setup",
                                            platform::ui::MessageIcon::kStop}));
}

}  // namespace
}  // namespace ondara
