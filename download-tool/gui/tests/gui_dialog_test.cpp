// The main dialog as real widgets, offscreen, driven by control id, with the tool's functions
// replaced by a recorder.
#include <gtest/gtest.h>

#include "download-tool/app/vosik_app.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/gui/gui_dlg.h"
#include "download-tool/testing/tool_fixture.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik::gui {
namespace {

using platform::ui::Dialog;
using platform::ui::testing::Choose;
using platform::ui::testing::Click;
using platform::ui::testing::Key;
using platform::ui::testing::Press;
using platform::ui::testing::Type;

// Enough of a parameter file for ReadDownloadIni to accept, so tests can get past the parameter
// file checks.
constexpr char kDownloadIni[] =
    "PROGRAM_SIZE 20000\nBLOCK1 3\nADDRESS1 0x100\nVER_ADDRESS 3FFFA\nVER_SIZE 3\nCHECK_DATA QN710\n";

// Records in place of the engine: the run, version and menu calls add a line to runs, so tests can
// compare what ran and in what order.
class RecordingFunctions : public GuiFunctions {
 public:
  bool image_ok = true;
  uint32_t run_error = 0;
  int menu_result = platform::ui::kIdOk;
  std::vector<std::string> runs;
  std::map<int, int> written;

  // Only the path and image_ok decide, so a test can name an image file that it never creates.
  bool CheckMotFile() override { return image_ok && !g_MotPath.empty(); }
  bool LoadFirmwareImage() override { return image_ok && !g_MotPath.empty(); }
  uint32_t ImageSum() override { return 0xBEEF; }
  std::string CheckData() override { return "QN710"; }
  bool RunUpdate(Dialog&) override {
    Ran("update");
    return true;
  }
  void CollectLog(const LogTitleEntry& entry, const std::string& output) override { Ran("log " + entry.title + " " + output); }
  void WriteSswTable() override {
    // Copied during the call, because the dialog puts g_SswTable back after a direct input.
    written = g_SswTable;
    Ran("ssw " + g_PortName);
  }
  bool ReadVersions() override {
    Ran("versions");
    return run_error == 0;
  }
  // Recorded without Ran, so g_ErrorCode stays as the read left it.
  void ShowVersions(Dialog&) override { runs.push_back("shown"); }
  int RunSswMenu(Dialog&) override {
    runs.push_back("menu " + g_PortName + " " + std::to_string(g_BaudRate));
    return menu_result;
  }

 private:
  // Leaves the word as a real run does, 0 for success; CommonEnd decides between the error box and
  // "Complete" by it.
  void Ran(const std::string& what) {
    runs.push_back(what);
    g_ErrorCode = run_error;
  }
};

class GuiDialogTest : public vosik::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    registry_ = std::make_unique<platform::Registry>(Path("registry.reg"));
    auto key = registry_->CreateKey(platform::RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(key);
    // Stored as COM1, COM10, COM2 so that only a sort by number gives the order the start-up test
    // expects.
    key->SetValues({platform::RegistryValue::String("/dev/ttyS0", "COM1"),
                    platform::RegistryValue::String("/dev/ttyS9", "COM10"),
                    platform::RegistryValue::String("/dev/ttyS1", "COM2")});
  }
  // The path globals outlive the dialog, and LoadStartFiles of the next test would read them
  // again.
  void TearDown() override {
    g_IniPath.clear();
    g_MotPath.clear();
    ToolTest::TearDown();
  }

  // Queues the script first, since RunModal returns only when the dialog ends; each script
  // therefore finishes by clicking 1001. Every call builds a new dialog, while the globals carry
  // over from the one before.
  int Run(platform::ui::ScriptedModalRunner::Script script, int function = 1, int log_index = 0) {
    services_.runner.Then(std::move(script));
    CGuiDlg dialog(functions_, *registry_, function, log_index);
    return dialog.RunModal();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : services_.boxes.Shown()) texts.push_back(box.text);
    return texts;
  }
  // Picks the first port, COM1, and baud item 2, which is 9600, so that TakePortAndBaud passes.
  static void Ready(Dialog& d) {
    Choose(d, 1003, 0);
    Choose(d, 1039, 2);
  }

  platform::ui::ScopedTestServices services_;
  std::unique_ptr<platform::Registry> registry_;
  RecordingFunctions functions_;
};

TEST_F(GuiDialogTest, StartUpFillsTheListsFromItsSettings) {
  g_PortName = "COM1";
  g_BaudRate = 4800;
  struct Case {
    int target;
    const char* shown;
  } cases[] = {{kTargetMainUnit, "MAIN CPU"}, {kTargetCoinDrawer, "COIN DRAWER"}, {kTargetNone, ""}};
  // One dialog for each target, as start-up selects the list item from g_Target. COIN DRAWER and
  // MAIN CPU lie past the code without an item, and kTargetNone selects nothing.
  for (const Case& c : cases) {
    g_Target = c.target;
    Run([&](Dialog& d) {
      EXPECT_EQ(d.Caption(), platform::Sjis(u8"処理機ソフトアップデートツール"));
      ASSERT_EQ(d.EntryCount(1003), 3);
      EXPECT_EQ(d.EntryText(1003, 0), "COM1");
      EXPECT_EQ(d.EntryText(1003, 1), "COM2");
      EXPECT_EQ(d.EntryText(1003, 2), "COM10");
      EXPECT_EQ(d.Selection(1003), 0);
      EXPECT_EQ(d.Text(1039), "4800");
      EXPECT_EQ(d.Text(1027), c.shown);
      EXPECT_EQ(d.Text(1028), "FILE:");
      EXPECT_EQ(d.Text(1010), "FILE:");
      // The update function enables the image group, but ShowFirmwareInfo(false) runs after
      // ApplyGroups and disables the force box when no image loaded.
      EXPECT_FALSE(d.IsEnabled(1011));
      Click(d, 1001);
    });
  }
}

// Starts with function 3, which is radio index 2, and moves through the other three by clicks.
TEST_F(GuiDialogTest, EachFunctionEnablesItsGroups) {
  Run(
      [](Dialog& d) {
        EXPECT_EQ(d.RadioIndex(1042), 2);
        EXPECT_TRUE(d.IsEnabled(1049));
        EXPECT_TRUE(d.IsEnabled(1027));
        EXPECT_FALSE(d.IsEnabled(1045));
        EXPECT_FALSE(d.IsEnabled(1009));
        EXPECT_FALSE(d.IsEnabled(1053));
        Click(d, 1037);
        EXPECT_TRUE(d.IsEnabled(1053));
        EXPECT_TRUE(d.IsEnabled(1054));
        Click(d, 1043);  // log collection
        EXPECT_TRUE(d.IsEnabled(1045));
        EXPECT_TRUE(d.IsEnabled(1007));
        EXPECT_FALSE(d.IsEnabled(1027));
        EXPECT_FALSE(d.IsEnabled(1030));
        // The direct box is still checked here; the number field is off because the SSW group is.
        EXPECT_FALSE(d.IsEnabled(1053));
        Click(d, 1046);  // version check
        for (int id : {1007, 1027, 1009, 1045, 1030}) EXPECT_FALSE(d.IsEnabled(id)) << id;
        Click(d, 1042);  // update
        for (int id : {1007, 1027, 1009}) EXPECT_TRUE(d.IsEnabled(id)) << id;
        EXPECT_FALSE(d.IsEnabled(1045));
        Click(d, 1001);
      },
      3);
}

// Ended() stays false until the exit button is clicked, so the kIdCancel result comes from OnExit.
TEST_F(GuiDialogTest, EnterEscapeAndTheCloseBoxKeepItOpen) {
  EXPECT_EQ(Run([](Dialog& d) {
              Press(d, Key::kEnter, 1003);
              Press(d, Key::kEscape, 1003);
              platform::ui::testing::CloseBox(d);
              EXPECT_FALSE(d.Ended());
              Click(d, 1001);
            }),
            platform::ui::kIdCancel);
  EXPECT_NE(ReadFile("Vosik.Log").find("GUI[Exit]"), std::string::npos);
}

// Each press reports one refusal: the port first, then, once a port is chosen, the rate.
TEST_F(GuiDialogTest, ExecuteChecksThePortBeforeTheFunction) {
  g_Target = kTargetCoinMain;
  g_PortName = "COM7";  // in no list: nothing selected
  g_BaudRate = 1200;
  Run([](Dialog& d) {
    Click(d, 1000);
    Choose(d, 1003, 1);
    Click(d, 1000);
    Click(d, 1001);
  });
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[0], ErrorBoxText(0x030008));  // coin main's unit, "Port is not chosen."
  EXPECT_EQ(BoxTexts()[1], ErrorBoxText(0x030009));
  EXPECT_EQ(services_.boxes.Shown()[0].title, "Vosik");
  EXPECT_EQ(services_.boxes.Shown()[0].icon, platform::ui::MessageIcon::kStop);
  EXPECT_TRUE(functions_.runs.empty());
}

TEST_F(GuiDialogTest, ChangingTheTargetDropsTheChosenFiles) {
  g_Target = kTargetCoinMain;
  g_IniPath = WriteFile("d.ini", kDownloadIni);
  g_MotPath = Path("coin.mot");
  Run([&](Dialog& d) {
    // The files named in the globals are loaded at start-up, so the labels are full before the
    // target changes.
    EXPECT_EQ(d.Text(1028), "FILE:" + g_IniPath);
    EXPECT_EQ(d.Text(1013), "SUM : BEEF");
    EXPECT_EQ(d.Text(1014), "ID : QN710");
    EXPECT_TRUE(d.IsEnabled(1011));
    Choose(d, 1027, 0);
    EXPECT_EQ(d.Text(1028), "FILE:");
    EXPECT_EQ(d.Text(1010), "FILE:");
    EXPECT_EQ(d.Text(1013), "SUM :");
    EXPECT_FALSE(d.IsEnabled(1011));
    Ready(d);
    // Port, rate and target are now chosen, so the empty g_IniPath is the first thing missing:
    // unit 1, step 1, cause 0x0B.
    Click(d, 1000);
    Click(d, 1001);
  });
  EXPECT_EQ(g_Target, kTargetBillMain);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{ErrorBoxText(0x01010B)});  // "INI file is not chosen."
}

TEST_F(GuiDialogTest, AnUpdateRunsAndSaysComplete) {
  g_Target = kTargetCoinMain;
  const std::string ini = WriteFile("d.ini", kDownloadIni);
  // Present at start-up, so the image loads there and the force box is enabled; picking the
  // parameter file later leaves both alone.
  g_MotPath = Path("coin.mot");
  services_.files.Answer(ini);
  Run([&](Dialog& d) {
    Click(d, 1007);
    EXPECT_EQ(d.Text(1028), "FILE:" + ini);
    Ready(d);
    // Execute copies the box to g_ForceWrite, which the event then shows as OverWrite=TRUE.
    Click(d, 1011);
    Click(d, 1000);
    Click(d, 1001);
  });
  EXPECT_EQ(functions_.runs, std::vector<std::string>{"update"});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
  EXPECT_TRUE(g_ForceWrite);
  EXPECT_NE(ReadFile("Vosik.Log").find("Target=COIN MAIN,Port=COM1,BaudRate=9600,Domain=ALL,INI=" + ini +
                                       ",MOT=" + g_MotPath + ",OverWrite=TRUE"),
            std::string::npos);
  ASSERT_EQ(services_.files.Requests().size(), 1u);
  EXPECT_EQ(services_.files.Requests()[0].filter, "ini file(*.ini)|*.ini||");
}

// The picker gives CP932 text, as every dialog text is; the file read is the one the file system
// knows by its UTF-8 form, the form a path from the command line comes in, and either is shown
// as CP932 text.
TEST_F(GuiDialogTest, FilesInAFolderNamedInJapaneseAreReadWhetherGivenOrPicked) {
  g_Target = kTargetCoinMain;
  const std::string folder = reinterpret_cast<const char*>(u8"ファーム");
  ASSERT_TRUE(platform::MakeDirectories(Path(folder)));
  const std::string given = WriteFile(folder + "/given.ini", kDownloadIni);
  const std::string picked = WriteFile(folder + "/picked.ini", kDownloadIni);
  const std::string mot = Path(folder + "/coin.mot");
  g_IniPath = given;
  // Answers are used in the order given: the parameter file first, then the image.
  services_.files.Answer(platform::Utf8ToCp932(picked));
  services_.files.Answer(platform::Utf8ToCp932(mot));
  Run([&](Dialog& d) {
    EXPECT_EQ(d.Text(1028), "FILE:" + platform::Utf8ToCp932(given));
    Click(d, 1007);
    EXPECT_EQ(d.Text(1028), "FILE:" + platform::Utf8ToCp932(picked));
    Click(d, 1009);
    EXPECT_EQ(d.Text(1010), "FILE:" + platform::Utf8ToCp932(mot));
    Click(d, 1001);
  });
  // The globals keep UTF-8 although the picker answered in CP932.
  EXPECT_EQ(g_IniPath, picked);
  EXPECT_EQ(g_MotPath, mot);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(GuiDialogTest, AFailedRunShowsItsErrorWord) {
  g_Target = kTargetCoinMain;
  g_IniPath = WriteFile("d.ini", kDownloadIni);
  g_MotPath = Path("coin.mot");
  // Ran puts this word in g_ErrorCode, so CommonEnd shows the error box instead of "Complete".
  functions_.run_error = 0x030822;
  Run([](Dialog& d) {
    Ready(d);
    Click(d, 1000);
    Click(d, 1001);
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{ErrorBoxText(0x030822)});
}

TEST_F(GuiDialogTest, SswSettingNeedsBillMainOrCoinMain) {
  g_Target = kTargetBillValidation;
  Run(
      [](Dialog& d) {
        Ready(d);
        Click(d, 1000);
        Click(d, 1001);
      },
      3);
  // Two boxes for one press: the word with unit 2 and cause 0x0A, then the hint that names the
  // targets allowed.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{ErrorBoxText(0x02000A), "Choose 'BILL MAIN' or 'COIN MAIN'."}));
}

TEST_F(GuiDialogTest, SswSettingWritesTheFilesListOrOneDirectSwitch) {
  g_Target = kTargetBillMain;
  // Written out of order and with hexadecimal values; the list shows them by ascending number
  // because g_SswTable is a map.
  g_IniPath = WriteFile("s.ini", "SSW12 1F\nSSW3 05\n");
  Run(
      [](Dialog& d) {
        EXPECT_EQ(d.EntryCount(1049), 2);
        EXPECT_EQ(d.EntryText(1049, 0), "SSW03 = 05");
        EXPECT_EQ(d.EntryText(1049, 1), "SSW12 = 1F");
        Ready(d);
        Click(d, 1000);
        Click(d, 1001);
      },
      3);
  EXPECT_EQ(functions_.written, (std::map<int, int>{{3, 5}, {12, 0x1F}}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});

  services_.boxes.Clear();
  Run(
      [&](Dialog& d) {
        Ready(d);
        Click(d, 1037);
        // 0 and 201 lie just outside 1 to 200, and 1A is not decimal. Each refusal returns the
        // focus to the number field.
        for (const char* refused : {"0", "201", "1A"}) {
          Type(d, 1053, refused);
          Click(d, 1000);
          EXPECT_EQ(d.FocusedId(), 1053);
        }
        Type(d, 1053, "200");
        Type(d, 1054, "G");
        Click(d, 1000);
        EXPECT_EQ(d.FocusedId(), 1054);
        // An empty value counts as 0, so the run writes {200: 0}.
        Type(d, 1054, "");
        Click(d, 1000);
        EXPECT_EQ(functions_.written, (std::map<int, int>{{200, 0}}));
        EXPECT_EQ(g_SswTable, (std::map<int, int>{{3, 5}, {12, 0x1F}}));
        Click(d, 1001);
      },
      3);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Invalid SSW No.", "Invalid SSW No.", "Invalid SSW No.",
                                                  "Invalid SSW value.", "Complete"}));
  // The event holds the typed text, so nothing follows VALUE=.
  EXPECT_NE(ReadFile("Vosik.Log").find("DIRECT=TRUE,SSWNO=200,VALUE="), std::string::npos);
}

TEST_F(GuiDialogTest, LogCollectionNeedsATitleAndAnOutput) {
  // One title, so index 1 equals the count and index 0 selects it.
  g_IniPath = WriteFile("l.ini", "NO 1\nTITLE Coin log\nOUTPUT " + Path("coin.log") + "\nLOGID 1\n");
  Run(
      [](Dialog& d) {
        Ready(d);
        EXPECT_EQ(d.Selection(1045), -1);  // the index one past the titles selects none
        // OnSelchangeLogTitle returns early without a title, so the template's own text is still
        // there.
        EXPECT_EQ(d.Text(1251), platform::Sjis(u8"スタティック"));
        Click(d, 1000);
        Click(d, 1001);
      },
      2, 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid Log Title. "});

  services_.boxes.Clear();
  Run(
      [](Dialog& d) {
        Ready(d);
        Click(d, 1000);
        Click(d, 1001);
      },
      2, 0);
  ASSERT_EQ(functions_.runs.size(), 1u);
  // Only the start is compared, since MakeDatedLogName puts more after "coin_".
  EXPECT_EQ(functions_.runs[0].rfind("log Coin log " + Path("coin_"), 0), 0u) << functions_.runs[0];
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
}

// ExecuteVersionCheck bypasses CommonEnd, so success gives the version window and no box.
TEST_F(GuiDialogTest, TheVersionCheckShowsVersionsAndNoCompleteMessage) {
  Run(
      [](Dialog& d) {
        Ready(d);
        Click(d, 1000);
        Click(d, 1001);
      },
      4);
  EXPECT_EQ(functions_.runs, (std::vector<std::string>{"versions", "shown"}));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GuiDialogTest, TheSswMenuTakesThePortAndRate) {
  g_Target = kTargetCoinMain;
  g_PortName = "COM7";
  Run([&](Dialog& d) {
    Click(d, 1044);
    // No port is selected yet, as COM7 is not listed, so the menu does not run.
    Click(d, 1030);
    Ready(d);
    Click(d, 1030);
    EXPECT_TRUE(d.IsEnabled(1030));
    // The failing call is still recorded, so runs holds two equal lines, and the box follows.
    functions_.menu_result = platform::ui::kRunFailed;
    Click(d, 1030);
    Click(d, 1001);
  });
  EXPECT_EQ(functions_.runs, (std::vector<std::string>{"menu COM1 9600", "menu COM1 9600"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{ErrorBoxText(0x030008), "Dialog box could not be created!"}));
}

}  // namespace
}  // namespace vosik::gui
