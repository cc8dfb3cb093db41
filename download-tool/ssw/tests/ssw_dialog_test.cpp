// The SSW menu and its pages as real widgets, offscreen, driven by control id, over two units
// held in memory.
#include <gtest/gtest.h>

#include "download-tool/ssw/ssw_conf_dlg.h"
#include "download-tool/ssw/tests/fake_units.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik::ssw {
namespace {

using platform::ui::Dialog;
using platform::ui::MessageBoxRequest;
using platform::ui::testing::Choose;
using platform::ui::testing::Click;
using platform::ui::testing::Type;
using testing::FakeUnits;
using testing::J;

// Runs the real menu and pages with queued scripts in place of a user. The units and texts belong
// to the fixture and outlive the menu made in Run, so a test prepares the switches before Run and
// checks what was kept or written after it.
class SswDialogTest : public ::testing::Test {
 protected:
  // Runs the menu with `script` on it and `pages` on the pages it opens, in order.
  int Run(platform::ui::ScriptedModalRunner::Script script,
          std::vector<platform::ui::ScriptedModalRunner::Script> pages = {}) {
    // The menu's script goes first because the menu is the first dialog to run; the page scripts
    // follow in the order in which the menu's script opens the pages.
    services_.runner.Then(std::move(script));
    for (auto& page : pages) services_.runner.Then(std::move(page));
    CSSWConfDlg menu(units, texts);
    return menu.RunModal();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : services_.boxes.Shown()) texts.push_back(box.text);
    return texts;
  }
  int Index(Dialog& d, int id, const char8_t* text) { return d.FindPrefix(id, J(text)); }

  platform::ui::ScopedTestServices services_;
  FakeUnits units;
  SswTexts texts;
};

TEST_F(SswDialogTest, APageChangedAndSetReachesTheUnit) {
  // Switches are numbered from 1 and the image is indexed from 0, so this is switch 2.
  units.bill[2 - 1] = 12;
  Run(
      [&](Dialog& menu) {
        EXPECT_EQ(menu.Caption(), J(u8"SSW設定メニュー"));
        // The page's script runs to its end within this click, so the Set on 1083 that follows
        // already finds the accepted text.
        EXPECT_TRUE(Click(menu, 1030));
        EXPECT_TRUE(Click(menu, 1083));
        EXPECT_TRUE(menu.IsEnabled(1083));
        Click(menu, 1);
      },
      {[&](Dialog& page) {
        EXPECT_EQ(page.Caption(), J(u8"紙幣部　ニアエンプティ枚数設定"));
        EXPECT_EQ(page.Text(1063), "12");
        EXPECT_EQ(page.Text(1067), "12");
        EXPECT_TRUE(Type(page, 1067, "34"));
        EXPECT_TRUE(Click(page, platform::ui::kIdOk));
        // The current box can still be read after OK and shows the accepted text, because OnOK
        // fills the controls again before it ends the dialog.
        EXPECT_EQ(page.Text(1063), "34");
      }});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{J(u8"SSWの設定変更が完了しました。")});
  EXPECT_EQ(units.bill[2 - 1], 34);
  EXPECT_EQ(texts.Current(PageId::kBillNearEmpty, 0), "34");
}

TEST_F(SswDialogTest, AFailedReadEndsTheMenuBeforeItShows) {
  // Only the coin unit fails here; a good bill read is not enough to open the menu.
  units.fail_unit = kCoinReadUnit;
  CSSWConfDlg menu(units, texts);
  EXPECT_EQ(menu.RunModal(), platform::ui::kIdCancel);
  // No template reached the runner, so the menu ended before any window was run.
  EXPECT_TRUE(services_.runner.RunTemplates().empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{J(u8"SSW読み込み失敗")});
}

TEST_F(SswDialogTest, CoinOnlyModeDisablesTheBillButtons) {
  // Coin switch 149 set to 1 selects coin-only mode.
  units.coin[149 - 1] = 1;
  Run([](Dialog& menu) {
    for (int id : {1030, 1031, 1032, 1033, 1034, 1035, 1037, 1039, 1248}) EXPECT_FALSE(menu.IsEnabled(id)) << id;
    // The coin pages and Set (1083) stay usable.
    for (int id : {1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1083}) EXPECT_TRUE(menu.IsEnabled(id)) << id;
    EXPECT_FALSE(menu.IsShown(1247));
    EXPECT_FALSE(menu.IsShown(1248));
    menu.EndDialog(platform::ui::kIdOk);
  });
}

TEST_F(SswDialogTest, ChoiceBoxesAreSortedAndStartOnTheCurrentText) {
  // Both images get the bits because the two units share one text for this key; with the key's bit
  // set in one unit alone, the page would show it as off.
  units.bill[8 - 1] = 0b11;
  units.coin[15 - 1] = 0b11;
  Run(
      [&](Dialog& menu) {
        Click(menu, 1034);
        menu.EndDialog(platform::ui::kIdOk);
      },
      {[&](Dialog& page) {
        EXPECT_EQ(page.Text(1093), J(u8"有効：モード錠「管理」のみ"));
        // The selection is checked by its text, since sorting decides which index the entry has.
        EXPECT_EQ(page.EntryText(1094, page.Selection(1094)), J(u8"有効：モード錠「管理」のみ"));
        ASSERT_EQ(page.EntryCount(1094), 3);
        // Two comparisons of neighbours prove the order of all three entries without fixing which
        // text comes first.
        EXPECT_TRUE(platform::ui::EntryLess(page.EntryText(1094, 0), page.EntryText(1094, 1)));
        EXPECT_TRUE(platform::ui::EntryLess(page.EntryText(1094, 1), page.EntryText(1094, 2)));
        for (int id : {1103, 1104, 1105, 1106}) EXPECT_TRUE(page.IsEnabled(id));
        // Switching the key off disables the pattern counts.
        Choose(page, 1094, Index(page, 1094, u8"無効"));
        for (int id : {1103, 1104, 1105, 1106}) EXPECT_FALSE(page.IsEnabled(id));
        Click(page, platform::ui::kIdCancel);
      }});
  // Cancel kept the current text and coupled nothing.
  EXPECT_EQ(texts.Current(PageId::kBillSyukkin, 0), J(u8"有効：モード錠「管理」のみ"));
  EXPECT_EQ(texts.Current(PageId::kCoinSyukkin, 0), J(u8"有効：モード錠「管理」のみ"));
}

TEST_F(SswDialogTest, OkCouplesTheOtherUnitsPage) {
  Run(
      [&](Dialog& menu) {
        // Opens the bill reset page and then the coin reset page, matching the two scripts below.
        Click(menu, 1032);
        Click(menu, 1042);
        menu.EndDialog(platform::ui::kIdOk);
      },
      {[&](Dialog& page) {
         Choose(page, 1081, Index(page, 1081, u8"リセット後、放出を再度実行する"));
         Click(page, platform::ui::kIdOk);
       },
       [&](Dialog& page) {
         // 1146 is the coin page's current box. Set was never clicked, so the text came from the
         // coupling on the bill page's OK and not from a unit.
         EXPECT_EQ(page.Text(1146), J(u8"リセット後、放出を再度実行する"));
         Click(page, platform::ui::kIdCancel);
       }});
}

TEST_F(SswDialogTest, TheCollectionPageClampsItsAmountAndFollowsItsFunction) {
  units.bill[11 - 1] = 0b110;  // 枚数残置回収
  Run(
      [&](Dialog& menu) {
        Click(menu, 1035);
        menu.EndDialog(platform::ui::kIdOk);
      },
      {[&](Dialog& page) {
        EXPECT_EQ(page.Text(1227), J(u8"枚数残置回収"));
        EXPECT_TRUE(page.IsEnabled(1111));
        // Full collection leaves nothing behind, so the remaining counts and the amount are all
        // disabled.
        Choose(page, 1228, Index(page, 1228, u8"全回収"));
        for (int id : {1230, 1111, 1127, 1132}) EXPECT_FALSE(page.IsEnabled(id)) << id;
        Choose(page, 1228, Index(page, 1228, u8"売上金回収"));
        EXPECT_FALSE(page.IsEnabled(1111));
        // This function enables the amount in 1132 while the count in 1111 stays disabled, so the
        // rules tell the two kinds of remainder apart.
        EXPECT_TRUE(page.IsEnabled(1132));
        // One above the limit: the amount counts thousands of yen, so 1701 is cut to 1700 and the
        // message speaks of 1700000 yen.
        Type(page, 1132, "1701");
        Click(page, platform::ui::kIdOk);
      }});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{J(u8"残置金額を1700000円で設定しなおします")});
  EXPECT_EQ(texts.Current(PageId::kBillKaisyu, 12), "1700");
  EXPECT_EQ(texts.Current(PageId::kBillKaisyu, 2), J(u8"売上金回収"));
}

TEST_F(SswDialogTest, AnUnknownStoringKindStartsOnTheFirstEntry) {
  // This value matches none of the storing kinds, so the current text is empty while the list
  // still needs a starting entry.
  units.bill[35 - 1] = 0x03;
  Run(
      [&](Dialog& menu) {
        Click(menu, 1037);
        Click(menu, 1083);
        menu.EndDialog(platform::ui::kIdOk);
      },
      {[&](Dialog& page) {
        EXPECT_EQ(page.Text(1115), "");
        EXPECT_EQ(page.Selection(1116), 0);
        EXPECT_EQ(page.EntryText(1116, 0), J(u8"２千券収納設定"));
        // OK without a choice accepts the entry the list started on, so the Set that follows
        // changes the switch from 0x03 to that entry's 0x02.
        Click(page, platform::ui::kIdOk);
      }});
  EXPECT_EQ(units.bill[35 - 1], 0x02);
}

TEST_F(SswDialogTest, APageThatCannotBeMadeIsReported) {
  Run([&](Dialog& menu) {
    // Switched on only now, when the menu already exists, and off again right after the click, so
    // that just the page fails. No page script is queued because none would run.
    platform::ui::FailDialogCreationForTesting(true);
    Click(menu, 1040);
    platform::ui::FailDialogCreationForTesting(false);
    menu.EndDialog(platform::ui::kIdOk);
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Dialog box could not be created!"});
}

TEST_F(SswDialogTest, TheIndividualAndIntermediatePagesFollowBothChoices) {
  Run(
      [&](Dialog& menu) {
        Click(menu, 1045);
        Click(menu, 1049);
        menu.EndDialog(platform::ui::kIdOk);
      },
      {[&](Dialog& page) {
         // 1167 waits for the choice in 1165, and the controls from 1169 on depend on both.
         EXPECT_FALSE(page.IsEnabled(1167));
         EXPECT_FALSE(page.IsEnabled(1169));
         Choose(page, 1165, Index(page, 1165, u8"有効"));
         Choose(page, 1167, Index(page, 1167, u8"有効"));
         // Enabling 1167 keeps 1169 disabled; only 1165 on with 1167 off opens these controls.
         EXPECT_FALSE(page.IsEnabled(1169));
         Choose(page, 1167, Index(page, 1167, u8"無効"));
         EXPECT_TRUE(page.IsEnabled(1179));
         Click(page, platform::ui::kIdCancel);
       },
       [&](Dialog& page) {
         EXPECT_FALSE(page.IsEnabled(1218));
         Choose(page, 1216, Index(page, 1216, u8"有効"));
         EXPECT_TRUE(page.IsEnabled(1218));
         // 1218 has just become usable, but 1220 waits until a fixed count is chosen there.
         EXPECT_FALSE(page.IsEnabled(1220));
         Choose(page, 1218, Index(page, 1218, u8"固定枚数"));
         EXPECT_TRUE(page.IsEnabled(1220));
         Click(page, platform::ui::kIdCancel);
       }});
}

}  // namespace
}  // namespace vosik::ssw
