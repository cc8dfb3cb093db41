/*
 * Runs the help and version dialogs modally, with scripts standing in for the user. Each script is
 * queued before its RunModal call, reads the open dialog's texts into local variables and then
 * closes it. The comparisons follow once the dialog has returned.
 */
#include <gtest/gtest.h>

#include "download-tool/app/help_dialog.h"
#include "download-tool/app/version_dialog.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik {
namespace {

using platform::ui::ScopedTestServices;
namespace testing = platform::ui::testing;

TEST(HelpDialog, ShowsTheHelpTextAndClosesWithEnterOrEscape) {
  ASSERT_TRUE(platform::ui::Available());
  ScopedTestServices services;
  std::string shown;
  std::string caption;
  services.runner.Then([&](platform::ui::Dialog& d) {
    shown = d.Text(kHelpTextId);
    caption = d.Caption();
    EXPECT_TRUE(testing::Press(d, testing::Key::kEnter));
  });
  // The second script serves the second RunModal call on the same object, which must open again
  // after its first end.
  services.runner.Then([&](platform::ui::Dialog& d) { EXPECT_TRUE(testing::Press(d, testing::Key::kEscape)); });
  CHelpDlg help;
  EXPECT_EQ(help.RunModal(), platform::ui::kIdOk);
  EXPECT_EQ(help.RunModal(), platform::ui::kIdCancel);
  EXPECT_EQ(caption, "HELP");
  // The box shows the 53 lines, with the text box's CR LF line breaks.
  std::string want;
  // Builds the expected text from the help file itself, putting CR before each LF. A missing file
  // leaves it empty, and the size check below then fails.
  for (char c : platform::ReadWholeFile(HELP_TEXT_FILE).value_or("")) {
    if (c == '\n') want += '\r';
    want += c;
  }
  EXPECT_EQ(shown, want);
  // One added CR for each of the 53 lines accounts for the whole difference in size.
  EXPECT_EQ(HelpText().size() + 53, want.size());
  EXPECT_EQ(services.runner.Unscripted(), 0);
}

TEST(VersionDialog, ListsEveryRecordInOrderAndCloses) {
  ASSERT_TRUE(platform::ui::Available());
  ScopedTestServices services;
  std::vector<std::vector<std::string>> rows;
  std::string caption;
  services.runner.Then([&](platform::ui::Dialog& d) {
    caption = d.Caption();
    // The cells are read before the click, while the list still exists in the open dialog.
    for (int row = 0; row < d.RowCount(kVersionListId); ++row) {
      rows.push_back({d.CellText(kVersionListId, row, 0), d.CellText(kVersionListId, row, 1),
                      d.CellText(kVersionListId, row, 2)});
    }
    // Control 2 closes the dialog with the cancel result checked below.
    EXPECT_TRUE(testing::Click(d, 2));
  });
  CVersionDlg dialog;
  dialog.AddEntry({6, platform::Sjis(u8"本体部"), "0120", "A1B2"});
  // A unit without a version is listed too, with its zeros.
  dialog.AddEntry({5, platform::Sjis(u8"棒金ドロア本体部"), "0000", "0000"});
  EXPECT_EQ(dialog.RunModal(), platform::ui::kIdCancel);
  EXPECT_EQ(caption, platform::Sjis(u8"バージョン確認"));
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{platform::Sjis(u8"本体部"), "0120", "A1B2"},
                                                        {platform::Sjis(u8"棒金ドロア本体部"), "0000", "0000"}}));
}

}  // namespace
}  // namespace vosik
