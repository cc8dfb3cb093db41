// The installer's round trip: the configuration tool opened on a stored device key, Execute
// pressed without touching anything, and the device opened by the service-object library itself
// (loaded by its ProgID from the registry file, as a control object loads it). A save the tool
// reports as complete opens, and the service object then does what the dialog showed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "configuration-tool/dialogs/compat_dlg.h"
#include "configuration-tool/dialogs/ondara_dlg.h"
#include "configuration-tool/dialogs/templates.h"
#include "configuration-tool/settings/setting_values.h"
#include "configuration-tool/tests/registry_fixture.h"
#include "platform/com/com.h"
#include "platform/com/dispatch_table.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"
#include "service-object/config/registry_config.h"

namespace ondara {
namespace {

using platform::Sjis;
using platform::Variant;
using platform::ui::Dialog;
using platform::ui::MessageBoxRequest;
using testing::Pairs;

// The control object's three event methods; nothing is delivered while the device only opens.
class Sink final : public platform::DispatchObject<Sink> {
 public:
  // DispatchObject<Sink> is given its own class as template argument and gets the callable names
  // from here. The table is a function-local static, so it is built on the first call and shared
  // by every Sink after that.
  static const platform::DispatchTable<Sink>& DispatchMap() {
    static const auto table = platform::DispatchTable<Sink>()
                                  .Method("SOData", &Sink::SOData)
                                  .Method("SODirectIO", &Sink::SODirectIO)
                                  .Method("SOStatusUpdate", &Sink::SOData);
    return table;
  }
  // Serves two names of the table, SOData and SOStatusUpdate; the body is empty because the test
  // looks at the open's result and not at events.
  void SOData(int32_t) {}
  void SODirectIO(int32_t, int32_t*, std::string*) {}
};

// The 710 with a bill unit: its key needs the machine-log directory, and it repays as its
// RepayType says.
constexpr char kDeviceKey[] = "BelmiVEK/QN-710";

// What one round trip showed and did.
struct Trip {
  // Copied before Execute is pressed, so its size also marks where the boxes of Execute begin in
  // the full list.
  std::vector<MessageBoxRequest> load_boxes;  // shown while the dialog loaded
  std::vector<MessageBoxRequest> execute_boxes;
  std::string shown;                         // the value's control as the dialog showed it
  bool completed = false;                    // "各種設定の登録が完了しました"
};

// Each case runs in the order Store, Read, Execute, Read, OpenResult. They share one registry
// file: Store rewrites it whole, Execute lets the dialog change it, and Read and OpenResult see
// whatever it then holds. The environment variable set in SetUp leads the platform's registry
// calls to that same file.
class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterImages();
    // Must come before the registration below, which writes to the file that this variable names;
    // the registration is read back from there.
    ASSERT_EQ(::setenv(platform::kRegistryFileVariable, registry_.File().c_str(), 1), 0);
    // The library's registration, made once and written into every stored file after the keys.
    ASSERT_EQ(platform::RegisterServerLibrary(OSTREL_LIBRARY_PATH), platform::S_OK);
    // At this point the file holds nothing but the registration, because no device key has been
    // stored yet.
    registration_ = registry_.Bytes();
    ASSERT_TRUE(registration_.starts_with("REGEDIT4\r\n"));
    // Drops the "REGEDIT4" header up to the first section. RegistryFixture::Text writes its own
    // header at the top of each file, and this text is appended after the keys, where a second
    // header would not belong.
    registration_.erase(0, registration_.find('['));
  }
  // Runs before the fixture's members are destroyed, so the library can be let go while the
  // directory with its registry file and logs still exists.
  void TearDown() override {
    platform::FreeUnusedLibraries();
    ::unsetenv(platform::kRegistryFileVariable);
  }

  std::string Dir(const std::string& name) const { return registry_.Dir() + "/" + name; }

  // A device key that the service object opens without a machine, with `changes` made to it
  // (a text of nullopt removes the value; "@NAME" stands for a directory of the test).
  void Store(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    // The base values form a complete key, so that only the changed value can make a case fail.
    // PORT "NULL" opens without a machine, and HardLogSaveDir is there because this model requires
    // it. WriteLog "TRUE" matters for the LogSaveDate cases: with the log on, 0 days is refused.
    Pairs values = {
        {"PORT", "NULL"},           {"Baudrate", "9600"},          {"WriteLog", "TRUE"},
        {"LogSaveDir", Dir("logs")}, {"LogSaveDate", "7"},          {"LogSaveCount", "1000"},
        {"DeviceName", kDeviceKey},  {"Description", "changer"},    {"RealRead", "FALSE"},
        {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"},  {"HardLogSaveDir", Dir("hard")},
    };
    for (const auto& [name, text] : changes) {
      // Removing the old value first keeps each name in the key once. The comparison is exact, so
      // a change must spell the name as in the list above: "Baudrate" replaces the base value,
      // while "BaudRate" would be added beside it.
      std::erase_if(values, [&](const auto& pair) { return pair.first == name; });
      // An empty text is stored as an empty value, unlike nullopt, which leaves the value out.
      // "@other-logs" becomes the path of "other-logs" inside the test's directory, so that
      // directories made for it are removed with the fixture.
      if (text) values.emplace_back(name, text->starts_with("@") ? Dir(text->substr(1)) : *text);
    }
    // The file is written anew each time, so the registration has to be appended again; without it
    // the ProgID could not be found when OpenResult creates the object.
    registry_.WriteDevice(kDeviceKey, values, {}, registration_);
  }

  // Opens the dialog, notes how it shows `row`, presses Execute and closes it.
  Trip Execute(const SettingRow& row) {
    platform::ui::ScopedTestServices services;
    Trip trip;
    // The step is queued before RunModal and runs while the dialog is up. Inside it the load is
    // over and Execute not yet pressed, which is why the boxes and the shown value are taken
    // before the click.
    services.runner.Then([&](Dialog& d) {
      trip.load_boxes = services.boxes.Shown();
      trip.shown = Shown(d, row);
      platform::ui::testing::Click(d, 1019);
      // A dialog that is still open after the click has to be ended here, or RunModal would not
      // return; one that Execute closed itself must not be ended twice.
      if (!d.Ended()) d.EndDialog(0);
    });
    CCompatDlg compatibility;
    COndaraDlg(registry_.Reg(), compatibility).RunModal();
    const std::vector<MessageBoxRequest>& all = services.boxes.Shown();
    // The list covers the whole run, so the boxes of the load are skipped. With one notice at the
    // load and two boxes in all, only the second is taken.
    trip.execute_boxes.assign(all.begin() + static_cast<std::ptrdiff_t>(trip.load_boxes.size()), all.end());
    // Only the last box counts as the outcome. The check for an empty list must stay in front,
    // since back() on an empty vector is undefined.
    trip.completed = !trip.execute_boxes.empty() && trip.execute_boxes.back().text == Sjis(u8"各種設定の登録が完了しました");
    return trip;
  }

  // Reads the control the way a user sees it. A choice whose control has list entries, and any row
  // that is not a choice, is read as text. A choice without list entries is a radio group, where
  // the selected index picks the text from the row's entries: index 1 gives entries[1].
  static std::string Shown(Dialog& d, const SettingRow& row) {
    if (row.kind == RowKind::kCompatibility) return "";
    if (row.kind != RowKind::kChoice || d.EntryCount(row.control) > 0) return d.Text(row.control);
    const int index = d.RadioIndex(row.control);
    return index < 0 ? "<none>" : row.entries[static_cast<size_t>(index)];
  }

  // OpenService through the library as a control object calls it; the OpenResult.
  int32_t OpenResult() {
    platform::ComPtr<platform::IDispatch> object;
    EXPECT_EQ(platform::CreateObjectByProgId("Ostrel.CashChanger", &object), platform::S_OK);
    // The failed expectation above does not stop the function, so a null object must be caught
    // here; -1 then fails the caller's comparison with 0 as well.
    if (!object) return -1;
    const auto call = [&](const char* name, std::vector<Variant> args = {}) {
      Variant result;
      EXPECT_EQ(platform::InvokeByName(object.Get(), name, args, &result), platform::S_OK) << name;
      // Starts at -1 so that a result which yields no number is not mistaken for 0, which means
      // success.
      int32_t value = -1;
      result.ToLong(&value);
      return value;
    };
    // The pointer takes over the reference that the new Sink starts with and holds it to the end
    // of the function, so the sink outlives CloseService.
    platform::ComPtr<platform::IDispatch> sink = platform::ComPtr<platform::IDispatch>::Adopt(new Sink);
    const int32_t opened = call("OpenService", {Variant::Text("CashChanger"), Variant::Text(kDeviceKey), Variant::Dispatch(sink.Get())});
    // Asked after a failed open too, and before the close, so that it reports on this OpenService.
    const int32_t open_result = call("GetOpenResult");
    if (opened == 0) {
      EXPECT_EQ(call("CloseService"), 0);
    }
    return open_result;
  }

  // Opens the registry file afresh on each call, so the same helper gives the settings before and
  // after Execute.
  RegistryReadResult Read(RegistrySettings* settings) const {
    return ReadRegistrySettings(registry_.Reg(), kDeviceKey, settings);
  }

  testing::RegistryFixture registry_{"ondara_round_trip"};
  // The library's sections without the file header, ready to be appended by Store.
  std::string registration_;
};

// An unknown name marks the test as failed but does not end it, so the first row is returned to
// keep the reference valid. This relies on SettingRows not being empty.
const SettingRow& Row(const std::string& name) {
  for (const SettingRow& row : SettingRows()) {
    if (row.name == name) return row;
  }
  ADD_FAILURE() << "no row " << name;
  return SettingRows().front();
}

// A case-sensitive substring search: a box that names ReadCashCountsStyle also counts as
// mentioning ReadCashCounts.
bool Mentions(const std::vector<MessageBoxRequest>& boxes, const std::string& name) {
  for (const MessageBoxRequest& box : boxes) {
    if (box.text.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST_F(RoundTripTest, AnUntouchedExecuteSavesWhatTheDialogShowsAndTheDeviceOpens) {
  constexpr const char* kMissing = nullptr;
  struct Case {
    const char* name;
    const char* stored;  // kMissing: the value is absent
    const char* shown;   // what the dialog shows (and so Execute writes); nullptr: not looked at
    bool named;          // the load names the value (replaced by its default, or to be entered)
    bool saved;          // Execute saves ("各種設定の登録が完了しました"); else it writes nothing
    const char* also = nullptr;  // a second value stored with it
    const char* also_text = nullptr;
  };
  // One row traced: LogSaveDate "0" is stored beside WriteLog "TRUE". The dialog shows "0", the
  // load names the value, and Execute is refused, so the file must stay byte for byte the same.
  const Case cases[] = {
      // Texts in other spellings that used to save one thing and show another, or not open at all.
      {"RealRead", "YES", "FALSE", true, true},
      {"ReadCashCounts", "ON", "FALSE", true, true},
      {"ReadCashCountsStyle", "2", "0", true, true},
      {"BeginDepositPreCheck", "no", "FALSE", true, true, "MaintenanceLogRead", "x"},
      {"WriteLog", "yes", "TRUE", false, true},
      {"SupplyCountMode", "2", "1", false, true},
      {"LogSaveDate", "0", "0", true, false},
      {"Baudrate", kMissing, "9600", true, true},
      {"Baudrate", "", "9600", true, true},
      // Each value: as the tool writes it, in another spelling, refused, missing.
      {"PORT", "NULL", "NULL", false, true},
      {"PORT", "null", "null", false, true},
      {"PORT", "", "", true, false},
      {"PORT", kMissing, "", true, false},
      {"Baudrate", "4800", "4800", false, true},
      {"Baudrate", " 2400 bit/s", "2400", false, true},
      {"Baudrate", "19200", "9600", true, true},
      {"RepayType", "CashList", "CashList", false, true},
      {"RepayType", "amount", "Amount", false, true},
      {"RepayType", "Cash", "Amount", true, true},
      {"RepayType", kMissing, "Amount", false, true},
      {"PauseDepositReturnTiming", "Async", "Async", false, true},
      {"PauseDepositReturnTiming", "ASYNC", "Async", false, true},
      {"PauseDepositReturnTiming", "Later", "Sync", true, true},
      {"PauseDepositReturnTiming", kMissing, "Sync", false, true},
      {"FixDepositReturnTiming", "AsyncStd", "AsyncStd", false, true},
      {"FixDepositReturnTiming", "asyncstd", "AsyncStd", false, true},
      {"FixDepositReturnTiming", "Std", "Sync", true, true},
      {"FixDepositReturnTiming", kMissing, "Sync", false, true},
      {"DataEventTiming", "Realtime&Notify", "Realtime&Notify", false, true},
      {"DataEventTiming", "REALTIME", "Realtime", false, true},
      {"DataEventTiming", "Notify", "Once", true, true},
      {"DataEventTiming", kMissing, "Once", false, true},
      {"DirectIOEventTiming", "Delayed", "Delayed", false, true},
      {"DirectIOEventTiming", "Realtime", "RealTime", false, true},
      {"DirectIOEventTiming", "Late", "RealTime", true, true},
      {"DirectIOEventTiming", kMissing, "RealTime", false, true},
      {"EnabledMode", "Repay", "Repay", false, true},
      {"EnabledMode", "adjust", "Adjust", false, true},
      {"EnabledMode", "Auto", "None", true, true},
      {"EnabledMode", kMissing, "None", false, true},
      {"DepositErrorEvent", "SUE", "SUE", false, true},
      {"DepositErrorEvent", "both", "BOTH", false, true},
      {"DepositErrorEvent", "other", "DIEVT", false, true},
      {"DepositErrorEvent", kMissing, "DIEVT", false, true},
      {"ReadCashCountsStyle", "0", "0", false, true},
      {"ReadCashCountsStyle", kMissing, "0", true, true},
      {"SupplyCountMode", "0", "0", false, true},
      {"SupplyCountMode", kMissing, "1", false, true},
      {"BeginDepositPreCheck", "TRUE", "TRUE", false, true},
      {"BeginDepositPreCheck", "true", "TRUE", false, true},
      {"BeginDepositPreCheck", "false", "FALSE", true, true},
      {"BeginDepositPreCheck", kMissing, "FALSE", false, true},
      {"ReadCashCounts", "TRUE", "TRUE", false, true},
      {"ReadCashCounts", "True", "TRUE", false, true},
      {"ReadCashCounts", kMissing, "FALSE", true, true},
      {"WriteLog", "FALSE", "FALSE", false, true},
      {"WriteLog", "false", "FALSE", false, true},
      {"WriteLog", kMissing, "FALSE", true, true},
      {"RealRead", "TRUE", "TRUE", false, true},
      {"RealRead", "false", "FALSE", false, true},
      {"RealRead", kMissing, "FALSE", true, true},
      {"MaintenanceLogRead", "TRUE", "TRUE", false, true},
      {"MaintenanceLogRead", "False", "FALSE", false, true},
      {"MaintenanceLogRead", "x", "FALSE", true, true},
      {"MaintenanceLogRead", kMissing, "FALSE", false, true},
      {"Compatibility", "21", nullptr, false, true},
      {"Compatibility", "0x7f", nullptr, false, true},
      {"Compatibility", kMissing, nullptr, false, true},
      {"LogSaveCount", "500", "500", false, true},
      {"LogSaveCount", "0", "0", false, true},
      {"LogSaveCount", "-1", "4294967295", true, false},  // the tool's own limit
      {"LogSaveCount", kMissing, "0", false, true},
      {"LogSaveDate", "14", "14", false, true},
      {"LogSaveDate", "7 days", "7", false, true},
      {"LogSaveDate", "15", "15", true, false},
      {"LogSaveDate", kMissing, "0", true, false},
      {"LogSaveDir", "@other-logs", nullptr, false, true},
      {"LogSaveDir", "", "", true, false},
      {"LogSaveDir", kMissing, "", true, false},
      {"DataEventEnabled", "DataEvent", "DataEvent", false, true},
      {"DataEventEnabled", "dataevent", "DataEvent", false, true},
      {"DataEventEnabled", "x", "All", false, true},
      {"DataEventEnabled", kMissing, "All", false, true},
      {"AutoNego", "FALSE", "FALSE", false, true},
      {"AutoNego", "false", "FALSE", false, true},
      {"AutoNego", "no", "TRUE", false, true},
      {"AutoNego", kMissing, "TRUE", false, true},
      {"Bill_FullStatusEvent", "NONE", "NONE", false, true},
      {"Bill_FullStatusEvent", "none", "NONE", false, true},
      {"Bill_FullStatusEvent", "FULL", "STORE", false, true},
      {"Bill_FullStatusEvent", kMissing, "STORE", false, true},
      {"DataEventLog", "FALSE", "FALSE", false, true},
      {"DataEventLog", "False", "FALSE", false, true},
      {"DataEventLog", "off", "TRUE", false, true},
      {"DataEventLog", kMissing, "TRUE", false, true},
      {"HardLogSaveDir", "@other-hard", nullptr, false, true},
      {"HardLogSaveDir", "", "", true, false},
      {"HardLogSaveDir", kMissing, "", true, false},
      {"SEISA_CommandPreCheck", "FALSE", "FALSE", false, true},
      {"SEISA_CommandPreCheck", "false", "FALSE", false, true},
      {"SEISA_CommandPreCheck", kMissing, "TRUE", false, true},
      {"STATUSREAD_CommandPreCheck", "TRUE", "TRUE", false, true},
      {"STATUSREAD_CommandPreCheck", "no", "TRUE", false, true},
      {"STATUSREAD_CommandPreCheck", kMissing, "TRUE", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.stored ? "\"" + std::string(c.stored) + "\"" : "<missing>"));
    const SettingRow& row = Row(c.name);
    std::vector<std::pair<std::string, std::optional<std::string>>> changes = {
        {c.name, c.stored ? std::optional<std::string>(c.stored) : std::nullopt}};
    // Used by the row that stores two bad texts at once, to show that one box at the load names
    // both.
    if (c.also) changes.emplace_back(c.also, c.also_text);
    Store(changes);
    // Both the settings and the bytes must be taken before Execute, which may rewrite the file.
    RegistrySettings as_stored;
    const RegistryReadResult stored = Read(&as_stored);
    const std::string bytes = registry_.Bytes();

    const Trip trip = Execute(row);
    if (c.shown) {
      EXPECT_EQ(trip.shown, c.shown);
    }
    EXPECT_EQ(Mentions(trip.load_boxes, c.name), c.named) << "the load's notice";
    if (c.also) {
      EXPECT_TRUE(Mentions(trip.load_boxes, c.also));
    }
    EXPECT_LE(trip.load_boxes.size(), 1u) << "the load says it once";
    EXPECT_EQ(trip.completed, c.saved);
    EXPECT_EQ(trip.execute_boxes.size(), 1u) << "Execute says one thing";
    if (!trip.completed) {
      EXPECT_EQ(registry_.Bytes(), bytes) << "a refused Execute writes nothing";
      EXPECT_TRUE(Mentions(trip.load_boxes, c.name)) << "a refusal was announced at the load";
      // A refused case ends here because the last checks speak of saved files only. It also keeps
      // out LogSaveCount "-1", which the tool refuses by its own limit although the service object
      // reads it as no limit; the comparison of stored.ok with c.named would not hold for it.
      continue;
    }
    if (c.shown && row.kind == RowKind::kChoice) {
      // A stored "Realtime" for DirectIOEventTiming must come back as "RealTime", the spelling of
      // the tool's entry.
      EXPECT_EQ(registry_.DeviceText(row.name), c.shown) << "Execute writes the shown entry's own text";
    }
    RegistrySettings as_saved;
    const RegistryReadResult saved = Read(&as_saved);
    EXPECT_TRUE(saved.ok) << "a completed save opens: " << platform::Cp932ToUtf8(saved.failure_text);
    // Without a successful first read there are no earlier settings to compare with; a replaced
    // text is meant to change what the service object reads.
    if (stored.ok) {
      EXPECT_TRUE(as_saved == as_stored) << "the service object goes on as before: " << saved.pairs;
    }
    EXPECT_EQ(stored.ok, !c.named) << "the load names exactly the texts the service object refused";
    // The full open through the library, on the file as Execute left it, goes beyond the reader
    // check above.
    EXPECT_EQ(OpenResult(), 0);
  }
}

}  // namespace
}  // namespace ondara
