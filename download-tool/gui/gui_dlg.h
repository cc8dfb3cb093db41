#pragma once
// `CGuiDlg`: the download tool's main dialog (template 102). The technician picks the port, the
// rate, the target and one of the four functions, chooses the parameter file and, for an update,
// the firmware image, and presses Execute: the inputs are checked, the function runs, and
// "Complete" or the error box follows. It also opens the SSW menu and the help dialog. Enter,
// Escape and the close box do nothing; only "終了" ends it. Dialog thread only.

#include <string>

#include "download-tool/gui/gui_functions.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace vosik::gui {

class CGuiDlg : public platform::ui::Dialog {
 public:
  // `function` (1 to 4) and `log_index` come from start-up; the port list is read from
  // `registry`.
  CGuiDlg(GuiFunctions& functions, platform::Registry& registry, int function, int log_index);

  int Radio() const { return radio_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void FillPorts();
  void FillLists();
  void LoadStartFiles();
  void SelectFunction(int radio);
  void ApplyGroups();
  void OnDirectInput();
  void OnSelchangeTarget();
  void OnSelchangeLogTitle();
  void OnBrowseIni();
  void OnBrowseMot();
  void OnExecute();
  void OnSswMenu();
  void OnExit();

  bool ReadIniForFunction(const std::string& path);
  void ShowIniInfo(bool shown);
  void ShowFirmwareInfo(bool shown);
  std::string BrowseFile(const char* filter);
  void ShowError();
  void Message(const std::string& text);
  bool TakePortAndBaud();
  std::string SelectedText(int id) const;

  void ExecuteUpdate();
  void ExecuteLogCollection();
  void ExecuteSswSetting();
  void ExecuteVersionCheck();
  void CommonEnd();

  GuiFunctions& functions_;
  platform::Registry& registry_;
  int function_;
  int log_index_;
  int radio_ = -1;
  std::string output_path_;
};

}  // namespace vosik::gui
