#pragma once
// One SSW setting page as a window, for any of the eighteen pages: its table says its rows and
// its template is made from them. Opening shows the current texts and puts each new control on
// its current text; changing a choice applies the page's enable rules; OK takes the controls
// into the new texts and accepts them (SswMenu::AcceptPage); Cancel keeps the current texts.
// Dialog thread only.

#include <string>
#include <vector>

#include "download-tool/ssw/page_spec.h"
#include "download-tool/ssw/ssw_menu.h"
#include "download-tool/ssw/ssw_texts.h"
#include "platform/ui/ui.h"

namespace vosik::ssw {

class CSswPageDlg : public platform::ui::Dialog {
 public:
  CSswPageDlg(PageId page, SswMenu& menu, SswTexts& texts, Dialog* owner);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const PageSpec& Spec() const { return Page(page_); }
  void ShowTexts();
  void TakeControls();
  // The texts that the enable rules judge: the chosen entries of the choice boxes.
  std::vector<std::string> ChosenTexts() const;
  void ApplyEnableRules(const std::vector<std::string>& texts);

  PageId page_;
  SswMenu& menu_;
  SswTexts& texts_;
};

}  // namespace vosik::ssw
