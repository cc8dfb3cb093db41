#pragma once
// `CCompatDlg`: the compatibility dialog (template 133). It holds the compatibility text for the
// whole run of the tool; the main dialog loads it and saves it with the other values. Its OK
// changes the text's five bits that the boxes show and keeps every other bit.

#include <string>

#include "configuration-tool/settings/compatibility.h"
#include "platform/ui/ui.h"

namespace ondara {

class CCompatDlg : public platform::ui::Dialog {
 public:
  CCompatDlg();

  // The held compatibility text: as loaded (upper case), or as the last OK wrote it.
  std::string& Text() { return text_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& exchange) override;
  void OnOK() override;
  platform::ui::ControlColours OnCtlColor(int id, platform::ui::ControlKind kind) override;

 private:
  void LoadCompatibility();

  std::string text_;
  CompatibilityStates states_{};  // the boxes as the last OK left them
};

}  // namespace ondara
