/*
 * Supplies the tool's help text from the built-in resources and shows it in a dialog, whose
 * OnInitDialog puts a carriage return before each line feed to suit the text box.
 */
#include "download-tool/app/help_dialog.h"

#include <string>

#include "VosikAppResources.h"
#include "download-tool/app/templates.h"

namespace vosik {

std::string_view HelpText() { return VosikAppResources("vosik-help.txt"); }

CHelpDlg::CHelpDlg(platform::ui::Dialog* owner) : Dialog(AppTemplate(kHelpTemplate), owner) {}

bool CHelpDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetFixedPitchFont(kHelpTextId, 10);
  // A text box breaks its lines at CR LF.
  std::string text;
  for (char c : HelpText()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  SetText(kHelpTextId, text);
  return true;
}

}  // namespace vosik
