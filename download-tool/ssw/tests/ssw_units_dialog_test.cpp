// The SSW menu as real widgets against the simulated units, through the tool's own unit
// commands and transfer port: open the menu, change pages, Set, and see the units' switches.
#include <gtest/gtest.h>

#include "download-tool/core/tool_state.h"
#include "download-tool/ssw/engine_units.h"
#include "download-tool/ssw/ssw_conf_dlg.h"
#include "download-tool/testing/unit_fixture.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik::ssw {
namespace {

using platform::Sjis;
using platform::ui::Dialog;
using platform::ui::testing::Choose;
using platform::ui::testing::Click;
using platform::ui::testing::Type;

class SswUnitsDialogTest : public vosik::testing::UnitTest {
 protected:
  int Run(std::vector<platform::ui::ScriptedModalRunner::Script> scripts) {
    for (auto& script : scripts) services_.runner.Then(std::move(script));
    CSSWConfDlg menu(units_, texts_);
    return menu.RunModal();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : services_.boxes.Shown()) texts.push_back(box.text);
    return texts;
  }
  std::array<uint8_t, 200>& Bill() { return machine_.Ssw('1'); }
  std::array<uint8_t, 200>& Coin() { return machine_.Ssw('0'); }

  platform::ui::ScopedTestServices services_;
  EngineSswUnits units_;
  SswTexts texts_;
};

TEST_F(SswUnitsDialogTest, APageChangedAndSetChangesTheUnitsSwitches) {
  Bill()[2 - 1] = 12;
  Bill()[6 - 1] = 0xF0;
  Coin()[13 - 1] = 0x20;
  Coin()[44 - 1] = 1;  // exchange key on
  Run({[](Dialog& menu) {
         Click(menu, 1030);
         Click(menu, 1042);
         Click(menu, 1083);
         Click(menu, 1);
       },
       [](Dialog& page) {
         EXPECT_EQ(page.Text(1063), "12");
         Type(page, 1067, "34");
         Click(page, platform::ui::kIdOk);
       },
       [](Dialog& page) {
         Choose(page, 1147, page.FindPrefix(1147, Sjis(u8"リセット後、放出を再度実行する")));
         Click(page, platform::ui::kIdOk);
       }});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Sjis(u8"SSWの設定変更が完了しました。")});
  EXPECT_EQ(Bill()[2 - 1], 34);
  EXPECT_EQ(Coin()[13 - 1], 0x21);
  EXPECT_EQ(Bill()[6 - 1], 0xF1);  // the bill reset page followed the coin page
  EXPECT_EQ(Bill()[18 - 1] & 1, 0);  // the exchange key stays on: the bill unit's "off" bit clear
  EXPECT_EQ(g_ErrorCode.load(), 0u);
}

TEST_F(SswUnitsDialogTest, AFailedWriteShowsWhatTheUnitsHold) {
  Bill()[2 - 1] = 12;
  machine_.AddFault('?', {unitsim::Fault::Kind::kNak, 0, 3});
  Run({[](Dialog& menu) {
         Click(menu, 1030);
         Click(menu, 1083);
         Click(menu, 1030);
         Click(menu, 1);
       },
       [](Dialog& page) {
         Type(page, 1067, "34");
         Click(page, platform::ui::kIdOk);
       },
       [](Dialog& page) {
         EXPECT_EQ(page.Text(1063), "12");
         Click(page, platform::ui::kIdCancel);
       }});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Sjis(u8"紙幣：ニアエンプティ枚数設定に失敗しました。")});
  EXPECT_EQ(Bill()[2 - 1], 12);
}

TEST_F(SswUnitsDialogTest, SilentUnitsCloseTheMenuAtOnce) {
  machine_.AddFault('>', {unitsim::Fault::Kind::kSilence, 0, 100});
  services_.runner.Then([](Dialog&) { ADD_FAILURE() << "the menu showed"; });
  CSSWConfDlg menu(units_, texts_);
  EXPECT_EQ(menu.RunModal(), platform::ui::kIdCancel);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Sjis(u8"SSW読み込み失敗")});
}

// A technician's round with units that hold edge values: what a page shows is what the units
// hold, a Set without edits leaves them as they were, and a count typed above what its switch
// holds is changed, with a message, before it is written.
TEST_F(SswUnitsDialogTest, UnitsHoldingEdgeValuesKeepThemAndATypedCountIsClampedBeforeItIsWritten) {
  Bill()[8 - 1] = 0b1;  // payout key on in both units: the pattern counts are written
  Coin()[15 - 1] = 0b1;
  Bill()[11 - 1] = 0b110;  // 枚数残置回収: the remaining counts and the amount are written
  Bill()[47 - 1] = 1;
  Bill()[48 - 1] = 150;
  Bill()[49 - 1] = 12;
  Bill()[50 - 1] = 34;
  Bill()[55 - 1] = 0;
  Bill()[56 - 1] = 255;
  Bill()[14 - 1] = 17;
  Bill()[15 - 1] = 150;
  Bill()[42 - 1] = 255;
  Run({[](Dialog& menu) {
         Click(menu, 1031);
         Click(menu, 1083);
         Click(menu, 1);
       },
       [](Dialog& page) {
         EXPECT_EQ(page.Text(1071), "1:150");
         EXPECT_EQ(page.Text(1075), "1:150");
         EXPECT_EQ(page.Text(1072), "255");
         Type(page, 1076, "300");
         Click(page, platform::ui::kIdOk);
         EXPECT_EQ(page.Text(1072), "255");
         EXPECT_EQ(page.Text(1071), "1:150");
       }});
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Sjis(u8"「二千券」を255で設定しなおします"),
                                                  Sjis(u8"SSWの設定変更が完了しました。")}));
  const int kept[][2] = {{47, 1}, {48, 150}, {49, 12}, {50, 34}, {55, 0}, {56, 255}, {14, 17}, {15, 150}, {42, 255}};
  for (auto [number, value] : kept) EXPECT_EQ(Bill()[size_t(number - 1)], value) << number;
  EXPECT_EQ(g_ErrorCode.load(), 0u);
}

}  // namespace
}  // namespace vosik::ssw
