// The main dialog over the tool's engine against the simulated units: SSW setting from a file
// and by direct input, and the SSW menu.
#include <gtest/gtest.h>

#include "download-tool/app/vosik_app.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/gui/engine_functions.h"
#include "download-tool/gui/gui_dlg.h"
#include "download-tool/testing/unit_fixture.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik::gui {
namespace {

using platform::ui::Dialog;
using platform::ui::testing::Choose;
using platform::ui::testing::Click;
using platform::ui::testing::Type;

// Each test builds the engine, the registry and the scripted UI services afresh, and Run drives a
// real CGuiDlg against the simulated units. Results are read back from the unit's switches, the
// boxes shown and the shared g_ globals.
class GuiEngineTest : public vosik::testing::UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    registry_ = std::make_unique<platform::Registry>(Path("registry.reg"));
    // Windows lists its serial ports under this key, the device as the value name and the port
    // name as its data. Storing g_PortName as the data puts the test's own port in that list.
    auto key = registry_->CreateKey(platform::RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(key);
    key->SetValues({platform::RegistryValue::String("/dev/pts/77", g_PortName)});
  }
  void TearDown() override {
    // The two paths are process-wide globals, so a path left here would still be set when the next
    // test opens its dialog.
    g_IniPath.clear();
    g_MotPath.clear();
    UnitTest::TearDown();
  }
  void Run(std::vector<platform::ui::ScriptedModalRunner::Script> scripts, int function = 3) {
    // The scripts must be queued before RunModal, which does not return until the dialog is
    // closed. They are used in order, so a test that opens further windows passes one script for
    // each, and each script has to close its own window.
    for (auto& script : scripts) services_.runner.Then(std::move(script));
    CGuiDlg dialog(functions_, *registry_, function, 0);
    dialog.RunModal();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : services_.boxes.Shown()) texts.push_back(box.text);
    return texts;
  }

  platform::ui::ScopedTestServices services_;
  std::unique_ptr<platform::Registry> registry_;
  EngineFunctions functions_;
};

// The first Execute applies the file, the second the direct input, and each ends in its own
// "Complete" box. The switch array starts at 0, so switch 13 is element 12. Switch 12 of unit '1'
// must stay 0, which shows that only the chosen unit was written.
TEST_F(GuiEngineTest, SswSettingWritesTheFileAndADirectSwitchToTheUnit) {
  g_Target = kTargetCoinMain;
  g_IniPath = WriteFile("s.ini", "SSW12 1F\nSSW200 7E\n");
  Run({[](Dialog& d) {
    EXPECT_EQ(d.Selection(1003), 0);
    Click(d, 1000);
    Click(d, 1037);
    Type(d, 1053, "13");
    Type(d, 1054, "a5");
    Click(d, 1000);
    Click(d, 1001);
  }});
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Complete", "Complete"}));
  EXPECT_EQ(machine_.Ssw('0')[12 - 1], 0x1F);
  EXPECT_EQ(machine_.Ssw('0')[200 - 1], 0x7E);
  EXPECT_EQ(machine_.Ssw('0')[13 - 1], 0xA5);
  EXPECT_EQ(machine_.Ssw('1')[12 - 1], 0);
}

TEST_F(GuiEngineTest, AnUpdateWhoseProgressWindowCannotBeMadeSaysSo) {
  g_Target = kTargetCoinMain;
  Run({[this](Dialog& d) {
         EXPECT_EQ(d.RadioIndex(1042), 0);
         // Execute looks only for the two names; the files are the update's business.
         g_IniPath = Path("d.ini");
         g_MotPath = Path("coin.mot");
         // The failure is switched on for this one click only. The main dialog already exists by
         // then, and later windows can be made again.
         platform::ui::FailDialogCreationForTesting(true);
         Click(d, 1000);
         platform::ui::FailDialogCreationForTesting(false);
         Click(d, 1001);
       }},
      1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Dialog box could not be created!"});
  // Not a success, and no cause that did not happen: the unit that was not updated.
  EXPECT_EQ(g_ErrorCode.load(), 0x30000u);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GuiEngineTest, TheSswMenuEditsTheUnits) {
  // The page works in decimal: 40 is shown as "40" and "45" is stored as 45. Direct input in the
  // first test reads its value as hexadecimal.
  machine_.Ssw('0')[1 - 1] = 40;
  Run({[](Dialog& d) { Click(d, 1030); Click(d, 1001); },
       [](Dialog& menu) { Click(menu, 1040); Click(menu, 1083); Click(menu, 1); },
       [](Dialog& page) {
         EXPECT_EQ(page.Text(1126), "40");
         Type(page, 1127, "45");
         Click(page, platform::ui::kIdOk);
       }});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{platform::Sjis(u8"SSWの設定変更が完了しました。")});
  EXPECT_EQ(machine_.Ssw('0')[1 - 1], 45);
}

TEST_F(GuiEngineTest, TheVersionCheckShowsTheUnitsVersions) {
  g_Target = kTargetMainUnit;
  machine_.Config().versions = {{0, "B123"}, {2, "C456"}, {6, "M789"}};
  std::string rows;
  Run({[](Dialog& d) {
         Click(d, 1046);
         Click(d, 1000);
         Click(d, 1001);
       },
       [&](Dialog& versions) {
         // The cells of column 1 are joined into one string, so the checks below hold whatever row
         // a version stands in.
         for (int row = 0; row < versions.RowCount(1258); ++row) rows += versions.CellText(1258, row, 1) + " ";
         Click(versions, 2);
       }});
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_NE(rows.find("B123"), std::string::npos) << rows;
  EXPECT_NE(rows.find("C456"), std::string::npos) << rows;
  EXPECT_NE(rows.find("M789"), std::string::npos) << rows;
}

TEST_F(GuiEngineTest, AnImageWhoseVersionLiesOutsideItIsRefusedAsOnTheCommandLine) {
  // Without its version the update could not refuse the same or an older one.
  g_Target = kTargetCoinMain;
  // The image has 0x1000000 bytes, so only 2 remain from FFFFFE and a 4-byte version cannot fit.
  // File name and record are both acceptable, which leaves the version's place as the cause of
  // 0x15.
  g_IniPath = WriteFile("dl.ini", "PROGRAM_SIZE 10\nBLOCK1 0\nADDRESS1 0\nVER_ADDRESS FFFFFE\nVER_SIZE 4\n");
  services_.files.Answer(WriteFile("QN_C0101.MOT", "S2140000003031303100000000000000000000000085\n"));
  Run({[](Dialog& d) {
         Click(d, 1009);
         EXPECT_EQ(d.Text(1010), "FILE:");
         EXPECT_FALSE(d.IsEnabled(1011));
         Click(d, 1001);
       }},
      1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{ErrorBoxText(0x30115)});
  EXPECT_TRUE(g_MotPath.empty());
}

}  // namespace
}  // namespace vosik::gui
