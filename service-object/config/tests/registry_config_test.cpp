/*
 * Runs the registry reader and the baud-rate write-back against a real registry file in a
 * temporary directory. An environment variable points the default registry at that file, so the
 * overloads that take no registry argument reach it too. The fixture keeps the device key as a
 * list of names and raw data: a test edits the list, WriteKey saves it as the whole file, and Read
 * or ReadRegistry loads it. An edit has no effect until WriteKey has run. The log directories lie
 * below the same temporary directory, so they disappear with it after the test.
 */
#include "service-object/config/registry_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

using platform::Sjis;
using S = RegistrySettings;

// These names serve both as the logical device name that picks the key and as the DeviceName value
// inside it; ModelDependentValues sets the two apart. As DeviceName values, kModel2 reads neither
// HardLogSaveDir nor DeviceExitValue, kVekQn710 reads only the first, and kQn710 reads both.
constexpr char kModel2[] = "BelmiVEK-520/QN-520";
constexpr char kQn710[] = "BelmiQN-710";
constexpr char kVekQn710[] = "BelmiVEK/QN-710";

// A REGEDIT4 text: the text between quotes with backslashes and quotes escaped.
std::string Sz(std::string_view text) {
  // For example, D:\Pos\Log becomes "D:\\Pos\\Log", quotes included. Value names go through this
  // function as well as texts.
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '\\' || ch == '"') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// The value's name and the suffix stand together with no separator, and the suffix is turned into
// CP932 because the reader's texts are in that code page.
std::string Failure(const char* value, const char8_t* suffix) { return value + Sjis(suffix); }

// A registry file of one device key, written the way the original platform's registry editor
// exports it: "REGEDIT4", CP932 texts, CRLF line ends.
class RegistryConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so the pattern must be a writable string,
    // and dir_ can only be taken from it after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "so_config_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The variable holds for the whole process and must name a path inside dir_, so dir_ is set
    // first. ResetValues depends on dir_ too, through LogDir. The file itself does not exist until
    // a test calls WriteKey.
    ASSERT_EQ(::setenv(platform::kRegistryFileVariable, RegistryFile().c_str(), 1), 0);
    ResetValues();
  }
  void TearDown() override {
    ::unsetenv(platform::kRegistryFileVariable);
    // This removes the registry file and also the log directories that the reader made below dir_.
    std::filesystem::remove_all(dir_);
  }

  // Only the values that must be present, on a model that reads neither 710-only value.
  void ResetValues() {
    // LogSaveDate is required only because WriteLog is TRUE here; with WriteLog off the reader
    // accepts its absence.
    values_.clear();
    Set("WriteLog", "TRUE");
    Set("LogSaveDir", LogDir());
    Set("LogSaveDate", "7");
    Set("Port", "COM1");
    Set("DeviceName", kModel2);
    Set("Description", Sjis(u8"ベルミ釣銭機"));
    Set("BaudRate", "9600");
    Set("RealRead", "TRUE");
    Set("ReadCashCounts", "FALSE");
    Set("ReadCashCountsStyle", "1");
  }
  // A fresh start for the next row of a table: the minimal values, an empty directory.
  void ResetCase() {
    // Deleting the directory also removes log directories that an earlier row caused, so a check
    // that a directory exists cannot pass on a leftover. The registry file goes too, and the row
    // must call WriteKey before it reads.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    ResetValues();
  }

  std::string RegistryFile() const { return dir_ + "/registry.reg"; }
  std::string LogDir() const { return dir_ + "/log"; }

  // Takes the data exactly as it stands after "=" in the file, so a test can store dword or hex
  // data. Names compare with letter case here, unlike in the registry: setting "Baudrate" while
  // "BaudRate" is present adds a second entry instead of replacing the first. A replaced entry
  // keeps its position.
  void SetRaw(const std::string& name, const std::string& data) {
    for (auto& [stored, stored_data] : values_) {
      if (stored == name) {
        stored_data = data;
        return;
      }
    }
    values_.emplace_back(name, data);
  }
  void Set(const std::string& name, std::string_view text) { SetRaw(name, Sz(text)); }
  void Remove(const std::string& name) {
    // Compares the name exactly, as SetRaw does; a name that is not in the list changes nothing.
    std::erase_if(values_, [&](const auto& value) { return value.first == name; });
  }

  // Writes the values under the device key `key_name`.
  void WriteKey(const std::string& key_name = kModel2) const {
    // The file is built anew from this one key, so a second WriteKey drops the earlier key and
    // anything a test appended. For kModel2 the section line ends in
    // \CashChanger\BelmiVEK-520/QN-520], where the slash is part of the key's name.
    std::string file = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + DeviceKeyPath(key_name) + "]\r\n";
    for (const auto& [name, data] : values_) file += Sz(name) + "=" + data + "\r\n";
    // A failed ASSERT leaves only this helper; the calling test goes on with the file as it was.
    ASSERT_TRUE(platform::ReplaceFileAtomically(RegistryFile(), file + "\r\n"));
  }

  RegistryReadResult Read(const std::string& device_name = kModel2) {
    // Starting from defaults makes a value that the reader skips show its default, not what an
    // earlier reading left in settings_.
    settings_ = RegistrySettings{};
    return ReadRegistrySettings(platform::Registry::Default(), device_name, &settings_);
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> values_;
  RegistrySettings settings_;
};

TEST_F(RegistryConfigTest, EveryValueIsReadInOrderIntoItsSetting) {
  const std::string hard_dir = dir_ + "/hard";
  // The 34 values stand in the order in which the reader must log them. The model is BelmiQN-710
  // because it reads both HardLogSaveDir and DeviceExitValue. The texts are chosen so that their
  // settings differ from the defaults, which makes a value that was read but never stored show up
  // as a failure.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"WriteLog", "TRUE"},
      {"LogSaveDir", LogDir()},
      {"LogSaveCount", "5000"},
      {"LogSaveDate", "14"},
      {"Port", "COM3"},
      {"DeviceName", kQn710},
      {"Description", Sjis(u8"ベルミ釣銭機")},
      {"BaudRate", "4800"},
      {"SupplyCountMode", "0"},
      {"RealRead", "TRUE"},
      {"ReadCashCounts", "TRUE"},
      {"ReadCashCountsStyle", "1"},
      {"Compatibility", "0x65"},
      {"SerialLogFileName", "api.log;size=64;history=3"},
      {"PauseDepositReturnTiming", "Async"},
      {"FixDepositReturnTiming", "AsyncStd"},
      {"DirectIOEventTiming", "Delayed"},
      {"BeginDepositPreCheck", "TRUE"},
      {"RJBoxPreCheck", "FALSE"},
      {"EnabledMode", "Repay"},
      {"DataEventTiming", "Realtime&Notify"},
      {"BeginDepositWorking", "Start"},
      {"RepayType", "Amount"},
      {"MaintenanceLogRead", "TRUE"},
      {"DepositErrorEvent", "BOTH"},
      {"HardLogSaveDir", hard_dir + "/"},
      {"AutoNego", "FALSE"},
      {"DataEventEnabled", "DataEvent"},
      {"DataEventlog", "FALSE"},
      {"Bill_FullStatusEvent", "NONE"},
      {"SEISA_CommandPreCheck", "FALSE"},
      {"STATUSREAD_CommandPreCheck", "FALSE"},
      {"DispenseTimeOut", "6000"},
      {"DeviceExitValue", "2"},
  };
  // Stored in reverse order, so that only the reader gives the order of the pairs.
  values_.clear();
  std::string want_pairs;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) Set(it->first, it->second);
  // Gives ",WriteLog=TRUE,LogSaveDir=..." with a comma before the first pair too, as the reader's
  // pairs have it.
  for (const auto& [name, text] : texts) want_pairs += "," + name + "=" + text;
  WriteKey(kQn710);

  const RegistryReadResult result = Read(kQn710);
  ASSERT_TRUE(result.ok) << result.failure_text;
  EXPECT_EQ(result.open_result, 0);
  EXPECT_EQ(result.pairs, want_pairs);
  EXPECT_EQ(result.failure_text, "");
  const S& s = settings_;
  EXPECT_TRUE(s.write_log);
  EXPECT_EQ(s.log_save_dir, LogDir() + "/");
  EXPECT_EQ(s.log_save_count, 5000);
  EXPECT_EQ(s.log_save_date, 14);
  EXPECT_EQ(s.port_name, "COM3");
  EXPECT_FALSE(s.no_device);
  EXPECT_EQ(s.device_name, kQn710);
  EXPECT_EQ(s.description, Sjis(u8"ベルミ釣銭機"));
  EXPECT_EQ(s.baud_rate, 4800u);
  EXPECT_EQ(s.supply_count_mode, 0);
  EXPECT_TRUE(s.real_read);
  EXPECT_TRUE(s.read_cash_counts_with_collected);
  EXPECT_EQ(s.read_cash_counts_style, S::ReadCashCountsStyle::kInventory);
  EXPECT_EQ(s.compatibility, 0x65u);
  // The path needs log_save_dir, which is available because LogSaveDir comes earlier in the
  // reading order. Only "api.log", the part before the first ";", joins the directory.
  EXPECT_EQ(s.serial_log_path, LogDir() + "/api.log");
  EXPECT_EQ(s.serial_log_size_kb, 64);
  EXPECT_EQ(s.serial_log_history, 3);
  EXPECT_EQ(s.pause_deposit_return_timing, S::ReturnTiming::kAsync);
  EXPECT_EQ(s.fix_deposit_return_timing, S::ReturnTiming::kAsyncStd);
  EXPECT_EQ(s.direct_io_event_timing, S::DirectIOEventTiming::kDelayed);
  EXPECT_TRUE(s.begin_deposit_pre_check);
  EXPECT_FALSE(s.rj_box_pre_check);
  EXPECT_EQ(s.enabled_mode, S::EnabledMode::kRepay);
  EXPECT_EQ(s.data_event_timing, S::DataEventTiming::kRealtimeAndNotify);
  EXPECT_EQ(s.begin_deposit_working, S::BeginDepositWorking::kStart);
  EXPECT_EQ(s.repay_type, S::RepayType::kCashList);  // "Amount" does not hold on this model
  EXPECT_TRUE(s.maintenance_log_read);
  EXPECT_EQ(s.deposit_error_event, S::DepositErrorEvent::kBoth);
  // This text was stored with its slash and must not get a second one, while LogSaveDir above was
  // stored without and gains one.
  EXPECT_EQ(s.hard_log_save_dir, hard_dir + "/");
  EXPECT_FALSE(s.auto_nego);
  EXPECT_TRUE(s.data_event_holds_only_data);
  EXPECT_FALSE(s.data_event_log);
  EXPECT_EQ(s.bill_full_status_event, S::BillFullStatusEvent::kAsNearFull);
  EXPECT_FALSE(s.seisa_command_pre_check);
  EXPECT_FALSE(s.statusread_command_pre_check);
  EXPECT_EQ(s.dispense_time_out, 6000);
  EXPECT_EQ(s.device_exits, 2);
  EXPECT_TRUE(platform::DirectoryExists(LogDir()));
  EXPECT_TRUE(platform::DirectoryExists(hard_dir));
}

TEST_F(RegistryConfigTest, OptionalValuesTakeTheirDefaultsWhenAbsentOrEmpty) {
  // The pass with absent values has to come first, since the empty texts set in the second pass
  // stay in the list. The 22 names below, the ten required values and the two 710-only ones make
  // up the 34.
  for (bool empty_texts : {false, true}) {
    SCOPED_TRACE(empty_texts ? "empty texts" : "absent values");
    if (empty_texts) {
      for (const char* name : {"LogSaveCount", "SupplyCountMode", "Compatibility", "SerialLogFileName",
                               "PauseDepositReturnTiming", "FixDepositReturnTiming", "DirectIOEventTiming",
                               "BeginDepositPreCheck", "RJBoxPreCheck", "EnabledMode", "DataEventTiming",
                               "BeginDepositWorking", "RepayType", "MaintenanceLogRead", "DepositErrorEvent",
                               "AutoNego", "DataEventEnabled", "DataEventlog", "Bill_FullStatusEvent",
                               "SEISA_CommandPreCheck", "STATUSREAD_CommandPreCheck", "DispenseTimeOut"}) {
        Set(name, "");
      }
    }
    WriteKey();
    const RegistryReadResult result = Read();
    ASSERT_TRUE(result.ok) << result.failure_text;
    const S& s = settings_;
    EXPECT_EQ(s.log_save_count, 2147483647);
    EXPECT_EQ(s.supply_count_mode, 1);
    EXPECT_EQ(s.compatibility, 0u);
    EXPECT_EQ(s.serial_log_path, "");
    EXPECT_EQ(s.pause_deposit_return_timing, S::ReturnTiming::kSync);
    EXPECT_EQ(s.fix_deposit_return_timing, S::ReturnTiming::kSync);
    EXPECT_EQ(s.direct_io_event_timing, S::DirectIOEventTiming::kRealtime);
    EXPECT_FALSE(s.begin_deposit_pre_check);
    EXPECT_TRUE(s.rj_box_pre_check);
    EXPECT_EQ(s.enabled_mode, S::EnabledMode::kNone);
    EXPECT_EQ(s.data_event_timing, S::DataEventTiming::kOnce);
    EXPECT_EQ(s.begin_deposit_working, S::BeginDepositWorking::kPause);
    EXPECT_EQ(s.repay_type, S::RepayType::kAmount);
    EXPECT_FALSE(s.maintenance_log_read);
    EXPECT_EQ(s.deposit_error_event, S::DepositErrorEvent::kDirectIO);
    EXPECT_EQ(s.hard_log_save_dir, "");
    EXPECT_TRUE(s.auto_nego);
    EXPECT_FALSE(s.data_event_holds_only_data);
    EXPECT_TRUE(s.data_event_log);
    EXPECT_EQ(s.bill_full_status_event, S::BillFullStatusEvent::kAsFull);
    EXPECT_TRUE(s.seisa_command_pre_check);
    EXPECT_TRUE(s.statusread_command_pre_check);
    EXPECT_EQ(s.dispense_time_out, 0);
    EXPECT_EQ(s.device_exits, std::nullopt);
    // Every value is logged, the absent ones with an empty text; the two 710-only ones are not.
    EXPECT_NE(result.pairs.find(",LogSaveCount=,LogSaveDate=7,Port=COM1,"), std::string::npos);
    // On a model that reads HardLogSaveDir its pair would stand between these two, so their being
    // neighbours shows that it was skipped, not logged as empty.
    EXPECT_NE(result.pairs.find(",DepositErrorEvent=,AutoNego=,"), std::string::npos);
    EXPECT_TRUE(result.pairs.ends_with(",DispenseTimeOut="));
    EXPECT_EQ(result.pairs.find("HardLogSaveDir"), std::string::npos);
    EXPECT_EQ(result.pairs.find("DeviceExitValue"), std::string::npos);
  }
}

// Each row: the values changed from the minimal valid key, the key read, and the text that
// replaces the call's parameter text (nullptr: the parameter text keeps the pairs).
TEST_F(RegistryConfigTest, EachMissingOrRefusedValueFailsTheOpenWith403) {
  struct Case {
    // The first entry also labels the row in the trace. A row needs a second entry when the value
    // that fails depends on another one, as HardLogSaveDir depends on DeviceName.
    std::vector<std::pair<const char*, std::optional<std::string>>> changes;  // nullopt removes
    const char* failing_value;
    const char8_t* suffix;
  };
  // The three suffixes tell an absent or empty text, a text outside the accepted ones, and a
  // LogSaveDate outside 1 to 14. A LogSaveDate without a number, such as "seven", fails as out of
  // range just as "0" does.
  const char8_t* kMissing = u8"ｱﾀｲﾅｼ";
  const char8_t* kRefused = u8"ｱﾀｲｲｼﾞｮｳ";
  const char8_t* kRange = u8"ﾊﾝｲｶﾞｲ";
  // Some rows fix rules that are easy to smooth over by mistake. BeginDepositPreCheck refuses
  // "false" and "False" although it takes "FALSE" and "true". PauseDepositReturnTiming refuses
  // "AsyncStd", which FixDepositReturnTiming takes. A blank spoils "BelmiQN-710 " and " 1" because
  // those texts are compared whole, whereas BaudRate reads a number and so takes " 9600bps".
  const std::vector<Case> cases = {
      {{{"WriteLog", std::nullopt}}, "WriteLog", kMissing},
      {{{"WriteLog", ""}}, "WriteLog", kMissing},
      {{{"LogSaveDir", std::nullopt}}, "LogSaveDir", kMissing},
      {{{"LogSaveDate", std::nullopt}}, "LogSaveDate", kMissing},
      {{{"LogSaveDate", "0"}}, "LogSaveDate", kRange},
      {{{"LogSaveDate", "15"}}, "LogSaveDate", kRange},
      {{{"LogSaveDate", "-1"}}, "LogSaveDate", kRange},
      {{{"LogSaveDate", "seven"}}, "LogSaveDate", kRange},
      {{{"Port", std::nullopt}}, "Port", kMissing},
      {{{"DeviceName", std::nullopt}}, "DeviceName", kMissing},
      {{{"DeviceName", "BelmiQN-999"}}, "DeviceName", nullptr},
      {{{"DeviceName", "BelmiQN-710 "}}, "DeviceName", nullptr},
      {{{"Description", std::nullopt}}, "Description", kMissing},
      {{{"BaudRate", std::nullopt}}, "BaudRate", kMissing},
      {{{"BaudRate", "19200"}}, "BaudRate", kRefused},
      {{{"BaudRate", "fast"}}, "BaudRate", kRefused},
      {{{"BaudRate", "960"}}, "BaudRate", kRefused},
      {{{"RealRead", std::nullopt}}, "RealRead", kMissing},
      {{{"RealRead", "1"}}, "RealRead", kRefused},
      {{{"ReadCashCounts", std::nullopt}}, "ReadCashCounts", kMissing},
      {{{"ReadCashCounts", "yes"}}, "ReadCashCounts", kRefused},
      {{{"ReadCashCountsStyle", std::nullopt}}, "ReadCashCountsStyle", kMissing},
      {{{"ReadCashCountsStyle", "2"}}, "ReadCashCountsStyle", kRefused},
      {{{"ReadCashCountsStyle", " 1"}}, "ReadCashCountsStyle", kRefused},
      {{{"PauseDepositReturnTiming", "AsyncStd"}}, "PauseDepositReturnTiming", kRefused},
      {{{"FixDepositReturnTiming", "Later"}}, "FixDepositReturnTiming", kRefused},
      {{{"DirectIOEventTiming", "Immediate"}}, "DirectIOEventTiming", kRefused},
      {{{"BeginDepositPreCheck", "false"}}, "BeginDepositPreCheck", kRefused},
      {{{"BeginDepositPreCheck", "False"}}, "BeginDepositPreCheck", kRefused},
      {{{"BeginDepositPreCheck", "yes"}}, "BeginDepositPreCheck", kRefused},
      {{{"EnabledMode", "Off"}}, "EnabledMode", kRefused},
      {{{"DataEventTiming", "Notify"}}, "DataEventTiming", kRefused},
      {{{"BeginDepositWorking", "Go"}}, "BeginDepositWorking", kRefused},
      {{{"RepayType", "Coins"}}, "RepayType", kRefused},
      {{{"MaintenanceLogRead", "1"}}, "MaintenanceLogRead", kRefused},
      {{{"DeviceName", kQn710}}, "HardLogSaveDir", kMissing},
      {{{"DeviceName", kVekQn710}, {"HardLogSaveDir", ""}}, "HardLogSaveDir", kMissing},
  };
  for (const Case& c : cases) {
    // The label joins the name of the failing value with the text of the first change, so the two
    // HardLogSaveDir rows show a device name after the "=".
    SCOPED_TRACE(std::string(c.failing_value) + "=" + c.changes.front().second.value_or("<absent>"));
    ResetCase();
    for (const auto& [name, text] : c.changes) {
      if (text) Set(name, *text);
      else Remove(name);
    }
    WriteKey();

    CMethodRecord record(kMethodOpen);
    RegistrySettings settings;
    // The key stays kModel2 even in rows that store a 710 name as DeviceName, because the need for
    // HardLogSaveDir follows the stored value and not the key's name. ReadRegistry is used here
    // because it also fills in the call's record.
    EXPECT_FALSE(ReadRegistry(kModel2, record, &settings));
    EXPECT_EQ(record.ResultCode(), 104);
    EXPECT_EQ(record.ResultCodeExtended(), 0);
    EXPECT_EQ(record.OpenResult(), 403);
    if (c.suffix != nullptr) {
      // Equality of the whole text shows that the pairs appended before the failure were replaced
      // and not merely followed by the failure text.
      EXPECT_EQ(record.ParameterText(), Failure(c.failing_value, c.suffix));
    } else {
      const std::string& text = record.ParameterText();
      // An unknown model leaves the pairs in place, and they end with the refused DeviceName
      // itself, since reading stops there. Both rows without a suffix set a text, so the optional
      // can be dereferenced.
      EXPECT_TRUE(text.starts_with(",WriteLog=TRUE,LogSaveDir=")) << text;
      EXPECT_TRUE(text.ends_with(",DeviceName=" + *c.changes.front().second)) << text;
    }
  }
}

TEST_F(RegistryConfigTest, KeyThatCannotBeOpenedFailsWithTheKeyText) {
  const std::string key_text = Sjis(u8"ﾚｼﾞｽﾄﾘﾃﾞﾊﾞｲｽｸﾗｽｵｰﾌﾟﾝｴﾗｰ");
  // No registry file at all.
  RegistryReadResult result = Read();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.open_result, 403);
  EXPECT_EQ(result.failure_text, key_text);
  EXPECT_EQ(result.pairs, "");

  // Another device's key only; the class key itself exists as its parent.
  WriteKey("BelmiQN-520");
  // The file now exists and holds a sibling key, so this failure comes from the device key alone
  // and still gives the same text as a file that is not there.
  result = Read();
  EXPECT_EQ(result.failure_text, key_text);

  // A key with no values fails at the first value.
  values_.clear();
  WriteKey();
  result = Read();
  EXPECT_EQ(result.failure_text, Failure("WriteLog", u8"ｱﾀｲﾅｼ"));
  // The pair is added before the text is judged, so even the value that fails is listed, here with
  // an empty text.
  EXPECT_EQ(result.pairs, ",WriteLog=");
}

TEST_F(RegistryConfigTest, KeyNamesValueNamesAndTextsIgnoreLetterCase) {
  Set("WriteLog", "true");
  Set("Port", "null");
  Set("BaudRate", "4800");
  Set("DataEventlog", "false");
  Set("DeviceName", "belmivek-520/qn-520");
  Set("DirectIOEventTiming", "RealTime");  // the configuration tool's spelling
  Set("FixDepositReturnTiming", "asyncstd");
  // The names as the configuration tool writes them, and every other name in upper case.
  for (auto& [name, data] : values_) {
    if (name == "Port") name = "PORT";
    else if (name == "BaudRate") name = "Baudrate";
    else if (name == "DataEventlog") name = "DataEventLog";
    else name = platform::ToUpperAscii(name);
  }
  WriteKey(platform::ToUpperAscii(kModel2));

  const RegistryReadResult result = Read(kModel2);
  ASSERT_TRUE(result.ok) << result.failure_text;
  EXPECT_EQ(settings_.baud_rate, 4800u);
  // The comparison ignores letter case but the stored spelling is kept: "null" selects the
  // no-device mode and still reads back as "null". The device name below behaves the same way.
  EXPECT_EQ(settings_.port_name, "null");
  EXPECT_TRUE(settings_.no_device);
  EXPECT_FALSE(settings_.data_event_log);
  EXPECT_TRUE(settings_.write_log);
  EXPECT_EQ(settings_.device_name, "belmivek-520/qn-520");
  EXPECT_EQ(settings_.direct_io_event_timing, S::DirectIOEventTiming::kRealtime);
  EXPECT_EQ(settings_.fix_deposit_return_timing, S::ReturnTiming::kAsyncStd);
  // The pairs carry the reader's own value names.
  EXPECT_TRUE(result.pairs.starts_with(",WriteLog=true,LogSaveDir=")) << result.pairs;
  EXPECT_NE(result.pairs.find(",Port=null,"), std::string::npos);
  EXPECT_NE(result.pairs.find(",BaudRate=4800,"), std::string::npos);
  EXPECT_NE(result.pairs.find(",DataEventlog=false,"), std::string::npos);
}

TEST_F(RegistryConfigTest, AcceptedTextsGiveTheirSettings) {
  using Get = std::function<int64_t(const S&)>;
  // The getters widen bools, integers and enumerators to one integer type, so that a single table
  // can check settings of different types.
  const Get write_log = [](const S& s) { return s.write_log; };
  const Get count = [](const S& s) { return s.log_save_count; };
  const Get compat = [](const S& s) { return s.compatibility; };
  const Get timeout = [](const S& s) { return s.dispense_time_out; };
  const Get pre_check = [](const S& s) { return s.begin_deposit_pre_check; };
  struct Case {
    const char* value;
    // Raw data lets two rows store other types than strings. dword:00000031 is held as the bytes
    // 31 00 00 00, which read as the text "1", so the timeout becomes 1 and not 49. The bytes 32
    // 31 00 read as "21", which Compatibility takes as hexadecimal 0x21.
    std::string data;  // as the file holds it after "="
    Get get;
    int64_t want;
  };
  // Numbers may have leading blanks and end at the first other character, so " 12lines" gives 12.
  // LogSaveCount falls back to 2147483647, meaning no limit, for zero, negative or unreadable
  // texts, and 99999999999 ends at the same number. DispenseTimeOut is not clamped: 6001 gives 0,
  // no limit, instead of 6000. Switches such as WriteLog, RJBoxPreCheck and AutoNego stay on for
  // "no", "off" or "0"; it takes "false" to turn them off. SupplyCountMode compares text, so "00"
  // gives 1 although "0" gives 0.
  const std::vector<Case> cases = {
      {"WriteLog", Sz("false"), write_log, 0},
      {"WriteLog", Sz("no"), write_log, 1},
      {"WriteLog", Sz("0"), write_log, 1},
      {"LogSaveCount", Sz("0"), count, 2147483647},
      {"LogSaveCount", Sz("-3"), count, 2147483647},
      {"LogSaveCount", Sz("many"), count, 2147483647},
      {"LogSaveCount", Sz(" 12lines"), count, 12},
      {"LogSaveCount", Sz("99999999999"), count, 2147483647},
      {"LogSaveDate", Sz("1"), [](const S& s) { return s.log_save_date; }, 1},
      {"LogSaveDate", Sz("14days"), [](const S& s) { return s.log_save_date; }, 14},
      {"Port", Sz("Null"), [](const S& s) { return s.no_device; }, 1},
      {"Port", Sz("PIPE"), [](const S& s) { return s.no_device; }, 0},
      {"BaudRate", Sz("2400"), [](const S& s) { return s.baud_rate; }, 2400},
      {"BaudRate", Sz(" 9600bps"), [](const S& s) { return s.baud_rate; }, 9600},
      {"SupplyCountMode", Sz("00"), [](const S& s) { return s.supply_count_mode; }, 1},
      {"RealRead", Sz("false"), [](const S& s) { return s.real_read; }, 0},
      {"ReadCashCounts", Sz("tRUE"), [](const S& s) { return s.read_cash_counts_with_collected; }, 1},
      {"ReadCashCountsStyle", Sz("0"),
       [](const S& s) { return static_cast<int64_t>(s.read_cash_counts_style); }, 0},
      {"Compatibility", Sz("21"), compat, 0x21},
      {"Compatibility", Sz("0x21"), compat, 0x21},
      {"Compatibility", Sz("0X21"), compat, 0x21},
      {"Compatibility", Sz("21zz"), compat, 0x21},
      {"Compatibility", Sz("zz"), compat, 0},
      {"Compatibility", Sz("ff"), compat, 0xff},
      // The reader takes any value's data as text, whatever its type.
      {"Compatibility", "hex(2):32,31,00", compat, 0x21},
      {"DispenseTimeOut", "dword:00000031", timeout, 1},
      {"PauseDepositReturnTiming", Sz("sync"),
       [](const S& s) { return static_cast<int64_t>(s.pause_deposit_return_timing); }, 0},
      {"FixDepositReturnTiming", Sz("ASYNC"),
       [](const S& s) { return static_cast<int64_t>(s.fix_deposit_return_timing); }, 1},
      {"DirectIOEventTiming", Sz("delayed"),
       [](const S& s) { return static_cast<int64_t>(s.direct_io_event_timing); }, 1},
      {"BeginDepositPreCheck", Sz("true"), pre_check, 1},
      {"BeginDepositPreCheck", Sz("FALSE"), pre_check, 0},
      {"RJBoxPreCheck", Sz("False"), [](const S& s) { return s.rj_box_pre_check; }, 0},
      {"RJBoxPreCheck", Sz("off"), [](const S& s) { return s.rj_box_pre_check; }, 1},
      {"EnabledMode", Sz("ADJUST"), [](const S& s) { return static_cast<int64_t>(s.enabled_mode); }, 1},
      {"EnabledMode", Sz("none"), [](const S& s) { return static_cast<int64_t>(s.enabled_mode); }, 0},
      {"DataEventTiming", Sz("realtime"),
       [](const S& s) { return static_cast<int64_t>(s.data_event_timing); }, 1},
      {"BeginDepositWorking", Sz("pause"),
       [](const S& s) { return static_cast<int64_t>(s.begin_deposit_working); }, 1},
      {"RepayType", Sz("cashlist"), [](const S& s) { return static_cast<int64_t>(s.repay_type); }, 1},
      {"MaintenanceLogRead", Sz("false"), [](const S& s) { return s.maintenance_log_read; }, 0},
      {"DepositErrorEvent", Sz("sue"), [](const S& s) { return static_cast<int64_t>(s.deposit_error_event); }, 1},
      {"DepositErrorEvent", Sz("DIEVT"),
       [](const S& s) { return static_cast<int64_t>(s.deposit_error_event); }, 0},
      {"AutoNego", Sz("0"), [](const S& s) { return s.auto_nego; }, 1},
      {"DataEventEnabled", Sz("dataevent"), [](const S& s) { return s.data_event_holds_only_data; }, 1},
      {"DataEventEnabled", Sz("All"), [](const S& s) { return s.data_event_holds_only_data; }, 0},
      {"Bill_FullStatusEvent", Sz("none"),
       [](const S& s) { return static_cast<int64_t>(s.bill_full_status_event); }, 1},
      {"Bill_FullStatusEvent", Sz("FULL"),
       [](const S& s) { return static_cast<int64_t>(s.bill_full_status_event); }, 0},
      {"SEISA_CommandPreCheck", Sz("false"), [](const S& s) { return s.seisa_command_pre_check; }, 0},
      {"STATUSREAD_CommandPreCheck", Sz("FaLsE"), [](const S& s) { return s.statusread_command_pre_check; }, 0},
      {"DispenseTimeOut", Sz("6001"), timeout, 0},
      {"DispenseTimeOut", Sz("-1"), timeout, 0},
      {"DispenseTimeOut", Sz("0"), timeout, 0},
      {"DispenseTimeOut", Sz("120s"), timeout, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + "=" + c.data);
    // Without the reset, the value changed by one row would still be in the key when the next row
    // is read.
    ResetCase();
    SetRaw(c.value, c.data);
    WriteKey();
    const RegistryReadResult result = Read();
    EXPECT_TRUE(result.ok) << result.failure_text;
    EXPECT_EQ(c.get(settings_), c.want);
  }
}

TEST_F(RegistryConfigTest, WriteLogOffSkipsTheLineLimitAndTheDaysButNotTheDirectory) {
  Set("WriteLog", "False");
  Set("LogSaveCount", "12");
  // With WriteLog on, this absence would fail the open.
  Remove("LogSaveDate");
  Set("LogSaveDir", LogDir() + "/deep");
  WriteKey();
  RegistryReadResult result = Read();
  ASSERT_TRUE(result.ok) << result.failure_text;
  EXPECT_FALSE(settings_.write_log);
  EXPECT_EQ(settings_.log_save_count, 2147483647);  // untouched
  EXPECT_EQ(settings_.log_save_dir, LogDir() + "/deep/");
  EXPECT_TRUE(platform::DirectoryExists(LogDir() + "/deep"));
  // Both values are still read and logged, 12 and an empty text; only their checking and storing
  // is left out.
  EXPECT_NE(result.pairs.find(",LogSaveCount=12,LogSaveDate=,Port="), std::string::npos);

  // 99 lies outside 1 to 14 and would fail with WriteLog on, so success here shows that the range
  // is not checked either.
  Set("LogSaveDate", "99");
  WriteKey();
  EXPECT_TRUE(Read().ok);
  // The directory stays required with the operation log off.
  Remove("LogSaveDir");
  WriteKey();
  EXPECT_EQ(Read().failure_text, Failure("LogSaveDir", u8"ｱﾀｲﾅｼ"));
}

// The 710-only values follow the DeviceName value compared exactly; RepayType follows the key
// name that the open was given, compared exactly.
TEST_F(RegistryConfigTest, ModelDependentValues) {
  // The key name and the DeviceName value vary separately because they steer different settings:
  // repay_type depends on the first, and hard_log_save_dir and device_exits on the second.
  struct Case {
    const char* key;  // as the open names it; the file stores it as kQn710 when it differs in case
    const char* device_name;
    const char* repay_type;
    bool ok;
    int64_t repay;
    // Tells what the DeviceName value calls for. A row that fails at RepayType never gets as far
    // as HardLogSaveDir, so the checks below combine this with ok.
    bool reads_hard_dir;
    std::optional<int32_t> exits;
  };
  // Opened as exactly BelmiQN-710, the key gives the cash list, 1, whatever RepayType says; even
  // "bogus" is not refused. Opened as "belmiqn-710" it is the same key, but its text counts again:
  // "Amount" gives 0 and "bogus" fails. Likewise a DeviceName of "belmiqn-710" is accepted but
  // reads neither 710-only value.
  const Case cases[] = {
      {kQn710, kQn710, "Amount", true, 1, true, 2},
      {kQn710, kQn710, "bogus", true, 1, true, 2},
      {kQn710, "belmiqn-710", "Amount", true, 1, false, std::nullopt},
      {"belmiqn-710", kQn710, "Amount", true, 0, true, 2},  // the same key, opened in other case
      {"belmiqn-710", kQn710, "bogus", false, 0, true, 2},
      {kVekQn710, kVekQn710, "CashList", true, 1, true, std::nullopt},
      {kVekQn710, "BELMIVEK/QN-710", "", true, 0, false, std::nullopt},
      {kModel2, kQn710, "Amount", true, 0, true, 2},
      {kModel2, kModel2, "Amount", true, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.device_name + " / " + c.repay_type);
    ResetCase();
    Set("DeviceName", c.device_name);
    Set("RepayType", c.repay_type);
    Set("HardLogSaveDir", dir_ + "/hard");
    Set("DeviceExitValue", "2");
    // Both spellings of the 710 name are stored as kQn710, so in the lower-case rows the open
    // finds a key whose stored name differs in letter case.
    WriteKey(platform::EqualsIgnoreCase(c.key, kQn710) ? kQn710 : c.key);
    const RegistryReadResult result = Read(c.key);
    EXPECT_EQ(result.ok, c.ok) << result.failure_text;
    if (c.ok) {
      EXPECT_EQ(static_cast<int64_t>(settings_.repay_type), c.repay);
      EXPECT_EQ(settings_.device_exits, c.exits);
      EXPECT_TRUE(result.pairs.ends_with(c.exits ? ",DeviceExitValue=2" : ",DispenseTimeOut="));
    } else {
      EXPECT_EQ(result.failure_text, Failure("RepayType", u8"ｱﾀｲｲｼﾞｮｳ"));
    }
    // RepayType is read before HardLogSaveDir, so in the failing row the setting is still empty
    // and no directory has been made.
    EXPECT_EQ(settings_.hard_log_save_dir, c.reads_hard_dir && c.ok ? dir_ + "/hard/" : "");
    EXPECT_EQ(platform::DirectoryExists(dir_ + "/hard"), c.reads_hard_dir && c.ok);
  }
}

TEST_F(RegistryConfigTest, DeviceExitValueOtherThanTwoGivesOneExit) {
  // The text is read as a number: "02" gives 2, while "3", an empty text and "two" give 1. None of
  // them fails the open, unlike an empty HardLogSaveDir on the same model.
  for (const char* text : {"1", "3", "", "two", "02"}) {
    SCOPED_TRACE(text);
    Set("DeviceName", kQn710);
    Set("HardLogSaveDir", dir_ + "/hard");
    Set("DeviceExitValue", text);
    WriteKey(kQn710);
    ASSERT_TRUE(Read(kQn710).ok);
    EXPECT_EQ(settings_.device_exits, std::string_view(text) == "02" ? 2 : 1);
  }
}

TEST_F(RegistryConfigTest, LogDirectoriesAreMadeAndEndWithASlash) {
  // A directory that cannot be made is no failure of the open.
  ASSERT_TRUE(platform::AppendToFile(dir_ + "/plain", "x"));
  struct Case {
    std::string text;
    std::string want;
    bool exists;
  };
  const Case cases[] = {
      {dir_ + "/a/b/c", dir_ + "/a/b/c/", true},
      {dir_ + "/d/", dir_ + "/d/", true},
      {dir_ + "/plain/sub", dir_ + "/plain/sub/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Set("LogSaveDir", c.text);
    Set("SerialLogFileName", "api.log");
    WriteKey();
    ASSERT_TRUE(Read().ok);
    // The setting takes the path even when the directory could not be made, and the call log's
    // path is still built from it.
    EXPECT_EQ(settings_.log_save_dir, c.want);
    EXPECT_EQ(settings_.serial_log_path, c.want + "api.log");
    EXPECT_EQ(platform::DirectoryExists(c.text), c.exists);
  }
}

TEST_F(RegistryConfigTest, LogDirectoriesAreMadeForOwnerAndGroupOnly) {
  // A umask could hide a wrong mode: under 027 a directory requested with 0777 would also come out
  // as 0750. Clearing it makes the mode found below the one that the reader asked for.
  const mode_t old_umask = ::umask(0);
  Set("LogSaveDir", dir_ + "/pos/log");
  Set("DeviceName", kQn710);
  Set("HardLogSaveDir", dir_ + "/pos/machine");
  WriteKey(kQn710);
  // The result is kept and checked only after the umask is restored, because a failing ASSERT
  // returns at once and would leave the cleared umask to the tests that follow.
  const bool ok = Read(kQn710).ok;
  ::umask(old_umask);
  ASSERT_TRUE(ok);
  // /pos is named by no value; it is made on the way to /pos/log and must have the same mode.
  for (const char* made : {"/pos", "/pos/log", "/pos/machine"}) {
    SCOPED_TRACE(made);
    struct stat st;
    ASSERT_EQ(::stat((dir_ + made).c_str(), &st), 0);
    // The mask 07777 drops the file-type bits and keeps the permission and special bits. 0750
    // gives the owner full access, lets the group list and enter, and gives others nothing.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
  }
}

TEST_F(RegistryConfigTest, WindowsLogPathIsUsedAsGiven) {
  const std::filesystem::path before = std::filesystem::current_path();
  // The stored text is a relative name on POSIX, so the working directory decides where it lands;
  // moving into dir_ keeps it inside the part that TearDown deletes. The old directory is restored
  // before the first ASSERT, which could otherwise leave the process in a deleted directory.
  std::filesystem::current_path(dir_);
  Set("LogSaveDir", "D:\\Pos\\Log");
  WriteKey();
  const RegistryReadResult result = Read();
  std::filesystem::current_path(before);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(settings_.log_save_dir, "D:\\Pos\\Log/");
  // One directory whose name contains the colon and the backslashes, not three nested ones.
  EXPECT_TRUE(platform::DirectoryExists(dir_ + "/D:\\Pos\\Log"));
  EXPECT_NE(result.pairs.find(",LogSaveDir=D:\\Pos\\Log,"), std::string::npos);
}

TEST_F(RegistryConfigTest, SerialCallLogFromItsText) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: no call log
    int32_t size_kb;
    int32_t history;
  };
  // In "api.log;history=3;size=64" the first round takes history and the second takes size, so the
  // order does not matter. "Size=64" is not a known field, so parsing stops and the size stays 20.
  // A name with "/" or an empty name gives no path, yet the size after it is still read as 64.
  const Case cases[] = {
      {"api.log", "api.log", 20, 1},
      {"api.log;history=3;size=64", "api.log", 64, 3},
      {"api.log;Size=64", "api.log", 20, 1},
      {"../../etc/api.log;size=64", nullptr, 64, 1},
      {";size=64", nullptr, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Set("SerialLogFileName", c.text);
    WriteKey();
    ASSERT_TRUE(Read().ok);
    EXPECT_EQ(settings_.serial_log_path, c.name ? LogDir() + "/" + c.name : "");
    EXPECT_EQ(settings_.serial_log_size_kb, c.size_kb);
    EXPECT_EQ(settings_.serial_log_history, c.history);
  }
}

TEST_F(RegistryConfigTest, ThePortsDeviceComesFromTheSameReadingOfTheFile) {
  struct Case {
    const char* port;
    const char* want_path;
  };
  // "com4" has no entry in the map and falls back to the standard port numbered one lower, ttyS3.
  // A device path stands for itself, while PIPE and NULL give no path.
  const Case cases[] = {
      {"COM3", "/dev/ttyUSB7"},  // the serial-port map in the same file
      {"com4", "/dev/ttyS3"},    // not in the map: the n-th standard port
      {"/dev/ttyACM0", "/dev/ttyACM0"},
      {"PIPE", ""},
      {"NULL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    Set("Port", c.port);
    WriteKey();
    const std::string map =
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n\"/dev/ttyUSB7\"=\"COM3\"\r\n";
    // The map is added after WriteKey, which writes the device key alone and would drop a map
    // added earlier.
    std::string file = platform::ReadWholeFile(RegistryFile()).value();
    ASSERT_TRUE(platform::ReplaceFileAtomically(RegistryFile(), file + map));
    ASSERT_TRUE(Read().ok);
    // The name stays as stored, "com4" included; only port_path holds what it was resolved to.
    EXPECT_EQ(settings_.port_name, c.port);
    EXPECT_EQ(settings_.port_path, c.want_path);
  }
}

// The registry holds names as CP932 text; the file system gets their UTF-8 form, so a folder
// named in Japanese is the folder that was typed or picked. The call's text keeps the stored bytes.
TEST_F(RegistryConfigTest, NamesHeldAsCp932ReachTheFileSystemInTheirUtf8Form) {
  // The cast is needed because u8 literals have the element type char8_t in C++20, which does not
  // convert to the char strings used here.
  const std::string log_dir = dir_ + reinterpret_cast<const char*>(u8"/ログ");
  const std::string hard_dir = dir_ + reinterpret_cast<const char*>(u8"/機械ログ");
  Set("DeviceName", kQn710);
  Set("LogSaveDir", platform::Utf8ToCp932(log_dir));
  Set("HardLogSaveDir", platform::Utf8ToCp932(hard_dir));
  Set("SerialLogFileName", Sjis(u8"通信.log") + ";size=64");
  const std::string port_path = reinterpret_cast<const char*>(u8"/dev/シリアル0");
  // The two ports reach the same device in different ways: COM5 through the serial-port map, whose
  // entry name is CP932 too, and the second directly as a device path. Both must end as the same
  // UTF-8 path.
  for (const std::string& port : {std::string("COM5"), platform::Utf8ToCp932(port_path)}) {
    SCOPED_TRACE(port);
    Set("Port", port);
    WriteKey(kQn710);
    const std::string map = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n" +
                            Sz(platform::Utf8ToCp932(port_path)) + "=\"COM5\"\r\n";
    ASSERT_TRUE(platform::ReplaceFileAtomically(RegistryFile(), platform::ReadWholeFile(RegistryFile()).value() + map));
    const RegistryReadResult result = Read(kQn710);
    ASSERT_TRUE(result.ok) << result.failure_text;
    EXPECT_EQ(settings_.log_save_dir, log_dir + "/");
    EXPECT_EQ(settings_.hard_log_save_dir, hard_dir + "/");
    EXPECT_EQ(settings_.serial_log_path, log_dir + reinterpret_cast<const char*>(u8"/通信.log"));
    EXPECT_EQ(settings_.port_path, port_path);
    // port_name is not a file-system name and keeps the stored CP932 bytes, while port_path above
    // was converted.
    EXPECT_EQ(settings_.port_name, port);
    EXPECT_TRUE(platform::DirectoryExists(log_dir));
    EXPECT_TRUE(platform::DirectoryExists(hard_dir));
    EXPECT_FALSE(platform::DirectoryExists(platform::Utf8ToCp932(log_dir))) << "a folder named by the CP932 bytes";
    EXPECT_NE(result.pairs.find(",LogSaveDir=" + platform::Utf8ToCp932(log_dir) + ","), std::string::npos);
  }
}

TEST_F(RegistryConfigTest, ReadRegistryAppendsThePairsToTheCallText) {
  WriteKey();
  CMethodRecord record(kMethodOpen);
  record.SetParameterText("BEFORE");
  RegistrySettings settings;
  ASSERT_TRUE(ReadRegistry(kModel2, record, &settings));
  // The pairs follow "BEFORE" directly; the comma between them is the one that begins the first
  // pair.
  EXPECT_TRUE(record.ParameterText().starts_with("BEFORE,WriteLog=TRUE,LogSaveDir=")) << record.ParameterText();
  EXPECT_EQ(record.ResultCode(), 0);
  EXPECT_EQ(record.OpenResult(), 0);
  EXPECT_EQ(settings.device_name, kModel2);
}

// ---- BaudRate write-back ----

platform::RegistryKey OpenDeviceKey(const std::string& device_name) {
  // The key must already be in the file. A failed EXPECT does not end the helper, and the return
  // needs the optional to hold a key.
  std::optional<platform::RegistryKey> key =
      platform::Registry::Default().OpenKey(platform::RegistryRoot::kLocalMachine, DeviceKeyPath(device_name));
  EXPECT_TRUE(key);
  return *key;
}

TEST_F(RegistryConfigTest, BaudRateWriteBackReplacesOnlyThatValue) {
  // The usual spelling is removed first; otherwise the file would hold both names, which the
  // registry treats as one value.
  Remove("BaudRate");
  SetRaw("Baudrate", Sz("9600"));  // the configuration tool's spelling
  WriteKey();
  std::vector<platform::RegistryValue> before;
  ASSERT_EQ(OpenDeviceKey(kModel2).EnumValues(&before), platform::RegistryStatus::kOk);

  ASSERT_TRUE(WriteBackBaudRate(kModel2, 4800));
  std::vector<platform::RegistryValue> after;
  ASSERT_EQ(OpenDeviceKey(kModel2).EnumValues(&after), platform::RegistryStatus::kOk);
  ASSERT_EQ(after.size(), before.size());
  // Comparing position by position checks that the write-back also kept the order of the values,
  // besides their names and data.
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    if (before[i].name == "Baudrate") {
      EXPECT_EQ(after[i], platform::RegistryValue::String("Baudrate", "4800"));
      // REG_SZ data includes its terminating zero, so "4800" takes five bytes. The explicit length
      // is needed because a string built from the literal alone would stop before that zero.
      EXPECT_EQ(after[i].data, std::string("4800\0", 5));
    } else {
      EXPECT_EQ(after[i], before[i]);
    }
  }
  // Reading again shows that the reader finds the new rate under the "Baudrate" spelling that was
  // kept.
  ASSERT_TRUE(Read().ok);
  EXPECT_EQ(settings_.baud_rate, 4800u);
}

TEST_F(RegistryConfigTest, BaudRateWriteBackNeverCreatesTheKey) {
  EXPECT_FALSE(WriteBackBaudRate(kModel2, 2400));  // no file
  // A refused write must not leave an empty or partial registry file behind.
  EXPECT_FALSE(platform::FileExists(RegistryFile()));
  WriteKey("BelmiQN-520");
  const std::string bytes = platform::ReadWholeFile(RegistryFile()).value();
  // The file exists this time but holds only another device's key. Comparing the whole file's
  // bytes shows that it was not changed, not even by saving the same content in another form.
  EXPECT_FALSE(WriteBackBaudRate(kModel2, 2400));
  EXPECT_EQ(platform::ReadWholeFile(RegistryFile()).value(), bytes);
}

TEST_F(RegistryConfigTest, BaudRateWriteBackLosesNoConcurrentWrite) {
  WriteKey();
  // One thread keeps replacing the same value while the other adds 40 new ones to the same key. If
  // a writer saved a copy of the file that it had read before the other's save, an Extra value
  // would vanish, and the checks after the joins would find the gap.
  constexpr int kRounds = 40;
  const uint32_t rates[] = {2400, 4800, 9600};
  std::thread monitor([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(WriteBackBaudRate(kModel2, rates[i % 3]));
  });
  std::thread tool([&] {
    const platform::RegistryKey key = OpenDeviceKey(kModel2);
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(key.SetString("Extra" + std::to_string(i), std::to_string(i)), platform::RegistryStatus::kOk);
    }
  });
  monitor.join();
  tool.join();
  const platform::RegistryKey key = OpenDeviceKey(kModel2);
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(key.QueryText("Extra" + std::to_string(i)), std::to_string(i));
  // Only the monitor thread writes BaudRate, so its last round decides: (40 - 1) % 3 is 0, which
  // gives 2400.
  EXPECT_EQ(key.QueryText("BaudRate"), std::to_string(rates[(kRounds - 1) % 3]));
  // Neither thread touches this value; its CP932 bytes must survive the 80 rewrites of the file.
  EXPECT_EQ(key.QueryText("Description"), Sjis(u8"ベルミ釣銭機"));
}

}  // namespace
