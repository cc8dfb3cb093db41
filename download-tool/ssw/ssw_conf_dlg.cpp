/*
 * Connects the menu window's buttons to SswMenu, which holds the images and does the reading,
 * coupling and writing. OnInitDialog must get through SswMenu::Start before a page or a Set is of
 * use, because Start fills the texts and decides coin-only mode.
 */
#include "download-tool/ssw/ssw_conf_dlg.h"

#include "download-tool/ssw/ssw_page_dlg.h"
#include "download-tool/ssw/ssw_templates.h"

namespace vosik::ssw {

namespace {

constexpr int kSetButton = 1083;
constexpr int kSetCoinOnlyButton = 1247;
constexpr int kSetBillOnlyButton = 1248;

}  // namespace

CSSWConfDlg::CSSWConfDlg(SswUnits& units, SswTexts& texts, Dialog* owner)
    : Dialog(MenuTemplate(), owner),
      texts_(texts),
      menu_(units, texts, [this](const std::string& text) { platform::ui::MessageBox(this, text); }) {
  // The handler copies the page id, as it runs long after the loop variable is gone.
  for (const PageSpec& page : Pages()) OnClick(page.menu_button, [this, id = page.id] { Launch(id); });
  OnClick(kSetButton, [this] { OnSet(kSetButton); });
  OnClick(kSetCoinOnlyButton, [this] { OnSet(kSetCoinOnlyButton); });
}

bool CSSWConfDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CentreOnOwner();
  // Start has already reported the failure through the message sink, so the window just ends.
  if (!menu_.Start()) {
    EndDialog(platform::ui::kIdCancel);
    return true;
  }
  if (menu_.CoinOnly()) {
    // Relies on the bill pages having the ids 0 to kBillPageCount - 1.
    for (int page = 0; page < kBillPageCount; ++page) Enable(Page(PageId(page)).menu_button, false);
    Enable(kSetBillOnlyButton, false);
  }
  return true;
}

void CSSWConfDlg::Launch(PageId page) {
  CSswPageDlg dialog(page, menu_, texts_, this);
  const int result = dialog.RunModal();
  if (result == platform::ui::kRunFailed) {
    platform::ui::MessageBox(this, "Dialog box could not be created!");
    return;
  }
  if (result == platform::ui::kIdOk) menu_.Couple(page);
}

// The button stays disabled while the units are written, so a second press cannot start a
// second Set.
void CSSWConfDlg::OnSet(int button) {
  Enable(button, false);
  if (button == kSetCoinOnlyButton) {
    menu_.SetCoinOnly();
  } else {
    // Set itself turns to SetCoinOnly in coin-only mode, so this button works in both modes.
    menu_.Set();
  }
  Enable(button, true);
}

}  // namespace vosik::ssw
