// ondara-screenshots DIR: renders the configuration tool's two dialogs, offscreen, into
// DIR/ondara-main.png and DIR/ondara-compatibility.png, showing the device of the registry file
// (OSTREL_REGISTRY). Used by scripts/screenshots.sh for the README.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "configuration-tool/dialogs/compat_dlg.h"
#include "configuration-tool/dialogs/ondara_dlg.h"
#include "configuration-tool/dialogs/templates.h"
#include "platform/ui/ui.h"

// Opens the real main dialog under test services, whose queued steps save each dialog as an image
// and click through from the first to the second; message boxes raised meanwhile are printed to
// stderr.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string dir = argv[1];
  ondara::RegisterImages();
  platform::ui::ScopedTestServices services;
  bool saved = true;
  // Both steps must be queued before RunModal. The click on 1046 opens the compatibility dialog,
  // which the second step then receives.
  services.runner.Then([&](platform::ui::Dialog& main_dialog) {
    saved &= main_dialog.SaveImage(dir + "/ondara-main.png");
    main_dialog.Notify(1046, platform::ui::Dialog::Notification::kClicked);
  });
  services.runner.Then([&](platform::ui::Dialog& compatibility) {
    saved &= compatibility.SaveImage(dir + "/ondara-compatibility.png");
  });
  ondara::CCompatDlg compatibility;
  ondara::COndaraDlg dialog(platform::Registry::Default(), compatibility);
  dialog.RunModal();
  for (const platform::ui::MessageBoxRequest& box : services.boxes.Shown()) std::fprintf(stderr, "message: %s\n", box.text.c_str());
  // A step that never ran leaves saved true, so the number of dialogs run is checked as well.
  if (!saved || services.runner.RunTemplates().size() != 2) {
    std::fprintf(stderr, "the dialogs could not be rendered\n");
    return 1;
  }
  std::printf("%s/ondara-main.png\n%s/ondara-compatibility.png\n", dir.c_str(), dir.c_str());
  return 0;
}
