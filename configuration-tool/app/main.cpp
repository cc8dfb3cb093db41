// Ondara.EXE, the configuration tool: `COndaraApp` runs the main dialog modally and the program
// ends when it closes. The registry file is the service object's (OSTREL_REGISTRY, else the
// user's default file).

#include <cstdio>

#include "configuration-tool/dialogs/compat_dlg.h"
#include "configuration-tool/dialogs/ondara_dlg.h"
#include "configuration-tool/dialogs/templates.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace ondara {

class COndaraApp {
 public:
  // Returns the program's exit status: 0 once the dialog has run (its result is not used).
  int InitInstance() {
    RegisterImages();
    if (!platform::ui::Available()) {
      std::fprintf(stderr, "Ondara: no window can be shown (no display; QT_QPA_PLATFORM=offscreen runs it unseen)\n");
      return 1;
    }
    CCompatDlg compatibility;  // holds the compatibility text as long as the program runs
    COndaraDlg dialog(platform::Registry::Default(), compatibility);
    dialog.RunModal();
    return 0;
  }
};

}  // namespace ondara

int main() { return ondara::COndaraApp().InitInstance(); }
