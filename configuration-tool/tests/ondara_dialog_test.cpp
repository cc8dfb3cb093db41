// The configuration tool's two dialogs as real widgets, offscreen, driven by control id.

#include <gtest/gtest.h>

#include <algorithm>

#include "configuration-tool/dialogs/compat_dlg.h"
#include "configuration-tool/dialogs/ondara_dlg.h"
#include "configuration-tool/dialogs/templates.h"
#include "configuration-tool/settings/device_keys.h"
#include "configuration-tool/tests/registry_fixture.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"
#include "service-object/config/registry_config.h"

namespace ondara {
namespace {

using platform::Sjis;
using platform::ui::ControlColours;
using platform::ui::Dialog;
using platform::ui::MessageBoxRequest;
using platform::ui::MessageIcon;
using platform::ui::Rgb;
using platform::ui::testing::Choose;
using platform::ui::testing::Click;
using platform::ui::testing::Key;
using platform::ui::testing::Press;
using platform::ui::testing::Type;
using testing::kDevicePath;
using testing::Pairs;

// Several texts are deliberately not in the tool's own spelling: "Realtime", "true", "6d". PORT
// holds COM12, which the list does not offer, and PauseDepositReturnTiming is left out so that a
// missing value is covered too. HardLogSaveDir is present because the device is a 710 model, for
// which an empty one is refused.
const Pairs kStored = {
    {"PORT", "COM12"}, {"Baudrate", "9600"}, {"RepayType", "CashList"}, {"DirectIOEventTiming", "Realtime"},
    {"ReadCashCountsStyle", "1"}, {"SupplyCountMode", "0"}, {"WriteLog", "true"}, {"BeginDepositPreCheck", "FALSE"},
    {"Compatibility", "6d"}, {"LogSaveCount", "500"}, {"LogSaveDate", "7"}, {"LogSaveDir", "/var/log/pos"},
    {"AutoNego", "FALSE"}, {"DataEventLog", "TRUE"}, {"HardLogSaveDir", "/var/log/pos/hard"}, {"DeviceName", "BelmiQN-710"},
    {"RealRead", "FALSE"}, {"ReadCashCounts", "TRUE"},
};

// Each test gets a new fixture, so the registry file starts from kStored every time. The
// compatibility dialog belongs to the fixture and not to one run: its held text outlives the main
// dialog, and tests can still read it after the run returns.
class OndaraDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterImages();
    registry_.Write(kStored);
  }

  // Runs the main dialog with `script` on the live dialog; returns the run's result.
  int Run(platform::ui::ScriptedModalRunner::Script script) {
    // The script must be queued before RunModal, which blocks until the dialog ends. The dialog is
    // destroyed when this returns, so controls can be checked only inside the script, while
    // message boxes and the registry can be checked afterwards.
    services_.runner.Then(std::move(script));
    COndaraDlg dialog(registry_.Reg(), compatibility_);
    return dialog.RunModal();
  }

  const std::vector<MessageBoxRequest>& Boxes() const { return services_.boxes.Shown(); }

  platform::ui::ScopedTestServices services_;
  testing::RegistryFixture registry_{"ondara_dialog"};
  CCompatDlg compatibility_;
};

TEST_F(OndaraDialogTest, LoadShowsTheStoredSettingsInTheirControls) {
  Run([](Dialog& d) {
    EXPECT_EQ(d.Caption(), "BELMI OPOS Setup");
    EXPECT_EQ(d.Text(1001), "Till 1");
    EXPECT_EQ(d.Text(1002), "COM12");
    EXPECT_EQ(d.EntryText(1002, 0), "COM12");  // a new first entry
    // The list has 12 entries of its own, and the stored COM12, being none of them, goes in front
    // as the thirteenth.
    EXPECT_EQ(d.EntryCount(1002), 13);
    EXPECT_EQ(d.Text(1003), "9600");
    EXPECT_EQ(d.Selection(1061), 1);
    // The stored text is "Realtime". The box shows the entry that the service object reads the
    // same way, in the entry's spelling and not the stored one.
    EXPECT_EQ(d.Text(1076), "RealTime");
    EXPECT_EQ(d.Text(1064), "Sync");  // missing: what the service object takes it for
    EXPECT_EQ(d.Selection(1050), 0);  // DIEVT for a missing value
    EXPECT_TRUE(d.IsChecked(1005));
    EXPECT_TRUE(d.IsChecked(1052));
    EXPECT_TRUE(d.IsChecked(1006));
    EXPECT_TRUE(d.IsChecked(1082));
    EXPECT_TRUE(d.IsChecked(1085));
    EXPECT_EQ(d.RadioIndex(1099), 0);
    EXPECT_EQ(d.Text(1009), "500");
    EXPECT_EQ(d.Text(1010), "7");
    EXPECT_EQ(d.Text(1017), "/var/log/pos");
    EXPECT_EQ(d.Text(1000), Sjis(u8"BELMI OPOSレジつり銭機コントロールソフトの各種設定を行います。\r\n各種設定はレジストリに反映されます。"));
    EXPECT_EQ(d.Text(1014), Sjis(u8"最大保存件数 : 2147483647件\r\n最大保存稼働日 : 14件\r\n"));
    EXPECT_FALSE(d.IsShown(1093));  // the maintenance log pair is hidden
    EXPECT_FALSE(d.IsShown(1089));
    d.EndDialog(0);
  });
  // No box means that the load replaced no value by its default and found none that must be
  // entered first; either would have brought up the load's notice.
  EXPECT_TRUE(Boxes().empty());
  // The load holds the stored "6d" in upper case, even though the compatibility dialog was never
  // opened.
  EXPECT_EQ(compatibility_.Text(), "6D");
}

// Colours are resolved by control id within one template. Thus 1054 is a heading here, although
// the same number is a check box in the compatibility dialog.
TEST_F(OndaraDialogTest, LabelsTakeTheirGroupsColours) {
  Run([](Dialog& d) {
    const ControlColours setting{Rgb{255, 255, 91}, Rgb{0, 128, 255}};
    const ControlColours heading{Rgb{255, 255, 91}, Rgb{15, 15, 255}};
    const ControlColours unit{std::nullopt, Rgb{255, 255, 170}};
    for (const int id : {1058, 1059, 1063, 1065, 1073, 1075, 1032, 1033, 1098, 1088, 1089, 1035, 1036})
      EXPECT_EQ(d.ResolvedColours(id), setting) << id;
    for (const int id : {1021, 1022, 1023, 1054, 1048, 1060, 1062, 1069, 1077, 1044, 1049, 1087, 1067, 1078, 1079,
                         1103, 1107, 1030})
      EXPECT_EQ(d.ResolvedColours(id), heading) << id;
    for (const int id : {1024, 1025, 1042, 1041}) EXPECT_EQ(d.ResolvedColours(id), unit) << id;
    // Controls outside the three groups must come back with neither a text nor a background colour
    // set, so a rule that colours too widely fails here.
    for (const int id : {1028, 1034, 1001, 1083, 1019}) EXPECT_EQ(d.ResolvedColours(id), ControlColours{}) << id;
    // One pixel of each group as drawn, and the information boxes' background.
    EXPECT_EQ(platform::ui::testing::PixelOf(d, 1058, 1, 1), (Rgb{0, 128, 255}));
    EXPECT_EQ(platform::ui::testing::PixelOf(d, 1022, 1, 1), (Rgb{15, 15, 255}));
    EXPECT_EQ(platform::ui::testing::PixelOf(d, 1042, 1, 1), (Rgb{255, 255, 170}));
    EXPECT_EQ(platform::ui::testing::PixelOf(d, 1014, 200, 60), (Rgb{210, 255, 195}));
    EXPECT_EQ(platform::ui::testing::PixelOf(d, 1000, 300, 45), (Rgb{210, 255, 195}));
    d.EndDialog(0);
  });
}

TEST_F(OndaraDialogTest, EnterInABoxExecutesAndSavesWhatTheControlsShow) {
  Run([](Dialog& d) {
    Choose(d, 1003, 1);
    Choose(d, 1064, 1);
    Click(d, 1084);
    Click(d, 1007);
    // PIPE is typed into the field and not chosen from the list, so the save has to take the
    // field's text and not a list index.
    Type(d, 1002, "PIPE");
    Type(d, 1009, "0");
    Press(d, Key::kEnter, 1010);
    // A successful save leaves the dialog open, so the script has to end it itself.
    EXPECT_FALSE(d.Ended());
    d.EndDialog(0);
  });
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, Sjis(u8"各種設定の登録が完了しました"));
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(Boxes()[0].title, platform::ui::ApplicationTitle());
  // The list mixes changed and untouched values. Among the untouched ones, "Realtime" is rewritten
  // as "RealTime" and "6d" as "6D", because a save writes the entry's own text and the held
  // upper-case text. DeviceName must survive although the tool never writes it.
  const Pairs want = {
      {"PORT", "PIPE"}, {"Baudrate", "4800"}, {"PauseDepositReturnTiming", "Async"}, {"AutoNego", "TRUE"},
      {"WriteLog", "FALSE"}, {"DirectIOEventTiming", "RealTime"}, {"BeginDepositPreCheck", "FALSE"},
      {"SupplyCountMode", "0"}, {"LogSaveCount", "0"}, {"Compatibility", "6D"}, {"RepayType", "CashList"},
      {"DeviceName", "BelmiQN-710"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(registry_.DeviceText(name.c_str()), text) << name;
}

TEST_F(OndaraDialogTest, BadNumbersStopExecuteWithTheirMessagesAndWriteNothing) {
  const std::string before = registry_.Bytes();
  Run([](Dialog& d) {
    // One above the limit of 2147483647. It still fits the unsigned field, so it gets past the
    // number parsing and is stopped by the range check, with the count error's title.
    Type(d, 1009, "2147483648");
    Click(d, 1019);
    // The count is made valid again because only the first failing check is reported; otherwise
    // the date of 15, one over its limit of 14, would never be reached.
    Type(d, 1009, "1");
    Type(d, 1010, "15");
    Click(d, 1019);
    Type(d, 1010, "-1");
    // Text that is no number fails while the fields are being read, before any range check. The
    // box is therefore the unsigned prompt, the focus goes to the count, and the -1 in the date
    // box gets no message of its own.
    Type(d, 1009, "many");
    Click(d, 1019);
    EXPECT_EQ(d.FocusedId(), 1009);
    Click(d, 1020);
  });
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].title, Sjis(u8"件数エラー"));
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kNone);
  EXPECT_EQ(Boxes()[1].title, Sjis(u8"稼働日エラー"));
  EXPECT_EQ(Boxes()[2].text, platform::ui::UnsignedPrompt());
  // Comparing the whole file's bytes also catches a partial save or a rewrite that changes only
  // spellings.
  EXPECT_EQ(registry_.Bytes(), before);
}

// The results differ by the way out: the exit button gives 0, while Escape and the close box give
// the cancel id.
TEST_F(OndaraDialogTest, ExitEscapeAndTheCloseBoxSaveNothing) {
  const std::string before = registry_.Bytes();
  EXPECT_EQ(Run([](Dialog& d) {
              Choose(d, 1003, 0);
              Click(d, 1020);
            }),
            0);
  EXPECT_EQ(Run([](Dialog& d) {
              Choose(d, 1003, 0);
              Press(d, Key::kEscape, 1001);
            }),
            platform::ui::kIdCancel);
  EXPECT_EQ(Run([](Dialog& d) { platform::ui::testing::CloseBox(d); }), platform::ui::kIdCancel);
  EXPECT_EQ(registry_.Bytes(), before);
}

TEST_F(OndaraDialogTest, AMissingKeyEndsTheDialogBeforeItShows) {
  registry_.Write(kStored, {kClassKeyPath});
  // The dialog is run directly here, because Run would queue a script and this dialog ends before
  // any script could be taken.
  COndaraDlg dialog(registry_.Reg(), compatibility_);
  EXPECT_EQ(dialog.RunModal(), 0);
  EXPECT_TRUE(services_.runner.RunTemplates().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, Sjis(u8"インストールが正常に行われていません"));
  EXPECT_EQ(Boxes()[0].title, "BELMI OPOS Setup");
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kStop);
}

TEST_F(OndaraDialogTest, AMissingKeyAtExecuteEndsTheDialog) {
  EXPECT_EQ(Run([&](Dialog& d) {
              // The key goes after the load has succeeded, so only the save can notice. The script
              // has no EndDialog: Execute itself must end the dialog with 0.
              ASSERT_EQ(registry_.Reg().DeleteKey(platform::RegistryRoot::kLocalMachine, kDevicePath),
                        platform::RegistryStatus::kOk);
              Click(d, 1019);
            }),
            0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kStop);
}

// Unlike a missing key, a refused name leaves the dialog open so that it can be corrected. "Other"
// is taken by another device key and the empty name is invalid, so each gets its own message and
// neither writes anything.
TEST_F(OndaraDialogTest, ANameOfAnotherDeviceIsRefused) {
  const std::string before = registry_.Bytes();
  Run([](Dialog& d) {
    Type(d, 1001, "Other");
    Click(d, 1019);
    Type(d, 1001, "");
    Click(d, 1019);
    EXPECT_FALSE(d.Ended());
    d.EndDialog(0);
  });
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, Sjis(u8"論理デバイス名「Other」は別のデバイスに割り当てられています"));
  EXPECT_EQ(Boxes()[1].text, Sjis(u8"論理デバイス名を正しく入力してください"));
  EXPECT_EQ(registry_.Bytes(), before);
}

TEST_F(OndaraDialogTest, TheCompatibilityDialogShowsTheHeldBitsAndChangesOnlyItsOwn) {
  Pairs stored = kStored;
  stored.emplace_back("Compatibility", "7f");  // every bit, 0x02 and 0x10 too
  // The new pair was added at the end, so this search from the front finds the original "6d" and
  // erases that one, leaving "7f" as the only Compatibility text.
  stored.erase(std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.first == "Compatibility"; }));
  registry_.Write(stored);
  // Scripts are taken in the order in which dialogs open: this one drives the main dialog, and
  // each click on 1046 runs the next one to its end before the click returns. The order of the
  // queued scripts therefore matters.
  services_.runner.Then([](Dialog& d) {
    for (int i = 0; i < 3; ++i) Click(d, 1046);
    Click(d, 1019);
    d.EndDialog(0);
  });
  services_.runner.Then([](Dialog& c) {
    EXPECT_EQ(c.Caption(), Sjis(u8"互換性設定"));
    for (const int id : {1050, 1051, 1052, 1053, 1054}) EXPECT_TRUE(c.IsChecked(id)) << id;
    Click(c, 1050);
    Click(c, 1052);
    Click(c, platform::ui::kIdOk);
  });
  services_.runner.Then([](Dialog& c) {  // the first OK's boxes; then changed and cancelled
    EXPECT_FALSE(c.IsChecked(1050));
    EXPECT_TRUE(c.IsChecked(1051));
    EXPECT_FALSE(c.IsChecked(1052));
    Click(c, 1050);
    Click(c, platform::ui::kIdCancel);
  });
  services_.runner.Then([](Dialog& c) {
    EXPECT_FALSE(c.IsChecked(1050));
    Press(c, Key::kEscape);
  });
  COndaraDlg dialog(registry_.Reg(), compatibility_);
  EXPECT_EQ(dialog.RunModal(), 0);
  EXPECT_EQ(services_.runner.RunTemplates(), (std::vector<int>{102, 133, 133, 133}));
  // From 0x7F the first OK clears 0x01 and 0x04, which leaves 0x7A with 0x02 and 0x10 intact. The
  // cancelled and escaped rounds add nothing. The text is lower case because OK builds it anew,
  // while the load gives upper case.
  EXPECT_EQ(compatibility_.Text(), "7a");
  EXPECT_EQ(registry_.DeviceText("Compatibility"), "7a");
}

TEST_F(OndaraDialogTest, TheCompatibilityDialogTicksTheBitsOfTheLoadedText) {
  registry_.Write({{"Compatibility", "4d"}});
  services_.runner.Then([](Dialog& d) {
    Click(d, 1046);
    d.EndDialog(0);
  });
  services_.runner.Then([](Dialog& c) {  // held "4D": 0x01, 0x04, 0x08 and 0x40
    EXPECT_EQ(c.ResolvedColours(1021), (ControlColours{Rgb{255, 255, 91}, Rgb{15, 15, 255}}));
    EXPECT_EQ(c.ResolvedColours(1072), (ControlColours{Rgb{0, 128, 155}, std::nullopt}));
    for (const int id : {1050, 1052, 1053, 1054}) EXPECT_TRUE(c.IsChecked(id)) << id;
    EXPECT_FALSE(c.IsChecked(1051));
    for (const int id : {1052, 1053, 1054}) Click(c, id);
    Click(c, 1051);
    // Enter counts as OK. 0x04, 0x08 and 0x40 were switched off and 0x20 on, so with the remaining
    // 0x01 the held text becomes "21". It is only held: the main dialog ends without Execute.
    Press(c, Key::kEnter);
  });
  COndaraDlg dialog(registry_.Reg(), compatibility_);
  dialog.RunModal();
  EXPECT_EQ(compatibility_.Text(), "21");
}

TEST_F(OndaraDialogTest, TheFolderPickersThreeOutcomes) {
  using Outcome = platform::ui::FolderChoice::Outcome;
  // Answers are used up in order: the two clicks on 1018 take the cancel and the path, and the
  // click on 1029 takes the last. Cancelling is silent, while a choice without a path shows the
  // error box; both leave the box's text alone.
  services_.folders.Answer({Outcome::kCancelled, ""});
  services_.folders.Answer({Outcome::kPath, "/srv/pos/logs"});
  services_.folders.Answer({Outcome::kNoPath, ""});
  Run([](Dialog& d) {
    Type(d, 1001, "Till 9");
    Click(d, 1018);
    EXPECT_EQ(d.Text(1017), "/var/log/pos");
    Click(d, 1018);
    EXPECT_EQ(d.Text(1017), "/srv/pos/logs");
    EXPECT_EQ(d.Text(1001), "Till 9");  // the round trip keeps what was typed elsewhere
    Click(d, 1029);
    EXPECT_EQ(d.Text(1028), "/var/log/pos/hard");
    d.EndDialog(0);
  });
  EXPECT_EQ(services_.folders.Titles(), (std::vector<std::string>(3, Sjis(u8"フォルダの選択"))));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], (MessageBoxRequest{Sjis(u8"参照できません。"), "ERROR", MessageIcon::kNone,
                                           platform::ui::MessageButtons::kOk, 102}));
}

// Runs the whole chain on one registry file: the key step creates the device, the dialog edits and
// saves it, and the service object's own reader loads it. It catches the two sides disagreeing
// about a text, which tests of either side alone would miss.
TEST(OndaraWalkThrough, ADeviceMadeByTheKeyStepAndEditedInTheDialogOpensInTheService) {
  RegisterImages();
  platform::ui::ScopedTestServices services;
  testing::RegistryFixture registry("ondara_walk");
  const NewDevice device{"Till 1", "BelmiQN-710", "BelmiQN-710", "NULL", registry.Dir() + "/logs"};
  ASSERT_TRUE(MakeDeviceKeys(registry.Reg(), device));
  // A folder named in Japanese, picked for both log folders: the picker gives CP932 text, as
  // every dialog text is, and the service object writes into the very folder picked.
  const std::string picked = registry.Dir() + reinterpret_cast<const char*>(u8"/ログ");
  ASSERT_TRUE(platform::MakeDirectories(picked));
  const platform::ui::FolderChoice choice{platform::ui::FolderChoice::Outcome::kPath, platform::Utf8ToCp932(picked)};
  services.folders.Answer(choice);
  services.folders.Answer(choice);
  services.runner.Then([](Dialog& d) {
    Type(d, 1002, "PIPE");
    Choose(d, 1003, 1);
    Click(d, 1018);
    Click(d, 1029);
    Press(d, Key::kEnter, 1002);
    d.EndDialog(0);
  });
  CCompatDlg compatibility;
  COndaraDlg(registry.Reg(), compatibility).RunModal();
  // Exactly one box, the save's confirmation, also shows that the freshly made keys loaded without
  // a notice.
  ASSERT_EQ(services.boxes.Shown().size(), 1u);
  EXPECT_EQ(services.boxes.Shown()[0].icon, MessageIcon::kInformation);

  RegistrySettings settings;
  // The service object is asked by the device key name, not by the logical name "Till 1" that the
  // dialog shows.
  const RegistryReadResult read = ReadRegistrySettings(registry.Reg(), "BelmiQN-710", &settings);
  ASSERT_TRUE(read.ok) << read.failure_text;
  EXPECT_EQ(settings.port_name, "PIPE");
  EXPECT_EQ(settings.baud_rate, 4800u);
  // The registry holds the path in CP932, but the expected value is the UTF-8 path, so the reader
  // must convert it back; it also ends the folder with a slash.
  EXPECT_EQ(settings.log_save_dir, picked + "/");
  EXPECT_EQ(settings.hard_log_save_dir, picked + "/");
  EXPECT_FALSE(platform::DirectoryExists(platform::Utf8ToCp932(picked))) << "a folder named by the CP932 bytes";
}

}  // namespace
}  // namespace ondara
