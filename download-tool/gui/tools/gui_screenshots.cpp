// vosik-gui-screenshots DIR: renders the download tool's main dialog, offscreen, into
// DIR/vosik-main.png, with the SSW-setting function chosen for the coin unit and the port list
// of the registry file (OSTREL_REGISTRY). Used by scripts/screenshots.sh for the README.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "download-tool/core/tool_state.h"
#include "download-tool/gui/engine_functions.h"
#include "download-tool/gui/gui_dlg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string dir = argv[1];
  vosik::g_Target = vosik::kTargetCoinMain;
  vosik::g_PortName = "COM1";
  platform::ui::ScopedTestServices services;
  bool saved = false;
  services.runner.Then([&](platform::ui::Dialog& d) {
    d.SetCheck(1037, true);
    d.Notify(1037, platform::ui::Dialog::Notification::kClicked);
    d.SetText(1053, "12");
    d.SetText(1054, "1F");
    saved = d.SaveImage(dir + "/vosik-main.png");
  });
  vosik::gui::EngineFunctions functions;
  platform::Registry registry = platform::Registry::Default();
  vosik::gui::CGuiDlg dialog(functions, registry, 3, 0);
  dialog.RunModal();
  if (!saved) {
    std::fprintf(stderr, "the main dialog could not be rendered\n");
    return 1;
  }
  std::printf("%s/vosik-main.png\n", dir.c_str());
  return 0;
}
