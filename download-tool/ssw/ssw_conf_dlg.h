#pragma once
// `CSSWConfDlg`: the SSW menu as a window (template 136). Opening reads both units' switches
// (SswMenu::Start) and ends the menu at once when a read fails; in coin-only mode the bill
// pages' buttons are disabled. Each "詳細" button runs its page modally and, when the page
// closes with OK, couples the other unit's page; "設定" writes every page back; "終了" and the
// close box end the menu. Messages are boxes with the application's title.
// Dialog thread only.

#include "download-tool/ssw/ssw_menu.h"
#include "download-tool/ssw/ssw_texts.h"
#include "download-tool/ssw/ssw_units.h"
#include "platform/ui/ui.h"

namespace vosik::ssw {

class CSSWConfDlg : public platform::ui::Dialog {
 public:
  // `texts` outlives the menu: the pages keep their texts from one run of the menu to the next.
  CSSWConfDlg(SswUnits& units, SswTexts& texts, Dialog* owner = nullptr);

  const SswMenu& Menu() const { return menu_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Launch(PageId page);
  void OnSet(int button);

  SswTexts& texts_;
  SswMenu menu_;
};

}  // namespace vosik::ssw
