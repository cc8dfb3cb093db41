#pragma once
// `COndaraDlg`: the configuration tool's main dialog (template 102). It loads the edited
// device's settings while it initialises (a missing key ends it at once with 0), shows them in
// its controls (and says once which stored values it replaced by their defaults or must have
// entered), and saves them with Execute (1019, also Enter) after its checks; Exit (1020), Escape
// and the close box leave without saving. The rules of what shows and what saves are in
// settings/setting_values.h; this class moves their fields to and from the controls.

#include <string>

#include "configuration-tool/dialogs/compat_dlg.h"
#include "configuration-tool/settings/setting_values.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace ondara {

class COndaraDlg : public platform::ui::Dialog {
 public:
  // The compatibility dialog outlives this one and holds the compatibility text.
  COndaraDlg(platform::Registry registry, CCompatDlg& compatibility);

  // The settings as last loaded or saved.
  const CSettingValues& Values() const { return values_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& exchange) override;
  platform::ui::ControlColours OnCtlColor(int id, platform::ui::ControlKind kind) override;

 private:
  void LoadRegistry();
  void OnExecute();
  bool SaveRegistry(const CSettingValues& values);
  void ShowInstallError();
  void OnBrowse(int box, std::string* field);
  void OnCompatibility();
  void Say(const Message& message);

  platform::Registry registry_;
  CCompatDlg& compatibility_;
  CSettingValues values_;
  OndaraFields fields_;
  std::string information_;  // box 1000
  std::string limits_;       // box 1014
};

}  // namespace ondara
