/*
 * Carries one page's texts between SswTexts and the window's controls, joined by row index: row i
 * of the page's table gives the control ids for the texts at index i. Opening fills the lists,
 * lets SswMenu open the page and then shows the texts. OK runs the other way, from controls to new
 * texts to SswMenu, and shows the outcome before closing.
 */
#include "download-tool/ssw/ssw_page_dlg.h"

#include "download-tool/ssw/page_engine.h"
#include "download-tool/ssw/ssw_templates.h"

namespace vosik::ssw {

CSswPageDlg::CSswPageDlg(PageId page, SswMenu& menu, SswTexts& texts, Dialog* owner)
    : Dialog(PageTemplate(Page(page)), owner), page_(page), menu_(menu), texts_(texts) {
  for (const RowSpec& row : Spec().rows) {
    if (row.kind == RowKind::kChoice) OnSelectionChange(row.new_id, [this] { ApplyEnableRules(ChosenTexts()); });
  }
}

bool CSswPageDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CentreOnOwner();
  for (const RowSpec& row : Spec().rows) {
    if (row.kind != RowKind::kChoice) continue;
    // The entries must be in place before ShowTexts, which searches them for the row's text.
    ResetEntries(row.new_id);
    for (const std::string& choice : row.choices) AddEntry(row.new_id, choice);
  }
  menu_.OpenPage(page_);
  ApplyEnableRules(texts_.CurrentTexts(page_));
  ShowTexts();
  return true;
}

void CSswPageDlg::ShowTexts() {
  const std::vector<RowSpec>& rows = Spec().rows;
  for (int i = 0; i < int(rows.size()); ++i) {
    const RowSpec& row = rows[size_t(i)];
    SetText(row.current_id, texts_.Current(page_, i));
    if (row.kind == RowKind::kChoice) {
      // The list is sorted, so an entry's index says nothing about its place in row.choices; it
      // has to be found by its text.
      Select(row.new_id, FindPrefix(row.new_id, texts_.New(page_, i)));
    } else {
      SetText(row.new_id, texts_.New(page_, i));
    }
  }
}

void CSswPageDlg::TakeControls() {
  const std::vector<RowSpec>& rows = Spec().rows;
  for (int i = 0; i < int(rows.size()); ++i) {
    const RowSpec& row = rows[size_t(i)];
    if (row.kind == RowKind::kChoice) {
      const int chosen = Selection(row.new_id);
      texts_.New(page_, i) = chosen < 0 ? std::string() : EntryText(row.new_id, chosen);
    } else {
      texts_.New(page_, i) = Text(row.new_id);
    }
  }
}

std::vector<std::string> CSswPageDlg::ChosenTexts() const {
  std::vector<std::string> texts;
  for (const RowSpec& row : Spec().rows) {
    const int chosen = row.kind == RowKind::kChoice ? Selection(row.new_id) : -1;
    // Rows without a selection still add a text, which keeps the result aligned with the table's
    // rows.
    texts.push_back(chosen < 0 ? Text(row.new_id) : EntryText(row.new_id, chosen));
  }
  return texts;
}

void CSswPageDlg::ApplyEnableRules(const std::vector<std::string>& texts) {
  for (auto [id, enabled] : EnabledControls(Spec(), texts)) Enable(id, enabled);
}

void CSswPageDlg::OnOK() {
  TakeControls();
  menu_.AcceptPage(page_);
  // AcceptPage may have changed a typed number, for example by clamping it, so the controls are
  // filled again.
  ShowTexts();
  EndDialog(platform::ui::kIdOk);
}

}  // namespace vosik::ssw
