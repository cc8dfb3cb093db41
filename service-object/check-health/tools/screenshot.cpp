// check-health-screenshot DIR: renders the check-health dialog, offscreen, into
// DIR/check-health.png as it shows for a changer with a bill unit and the full cash list, with a
// few counts typed. Used by scripts/screenshots.sh for the README.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine-link/settings/machine_profile.h"
#include "platform/ui/ui.h"
#include "service-object/check-health/check_health_dlg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string path = std::string(argv[1]) + "/check-health.png";
  SetMachineModel(2);
  platform::ui::ScopedTestServices services;
  bool saved = false;
  services.runner.Then([&](platform::ui::Dialog& dialog) {
    dialog.SetText(1002, "1");
    dialog.SetText(1026, "2");
    saved = dialog.SaveImage(path);
  });
  CCheckHealthDlg dialog;
  dialog.SetCashList("1,5,10,50,100,500;1000,2000,5000,10000");
  dialog.RunModal();
  if (!saved) {
    std::fprintf(stderr, "the dialog could not be rendered\n");
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
