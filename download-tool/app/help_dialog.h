#pragma once
// The help dialog `CHelpDlg` (template 134): the command-line help text in a read-only
// fixed-pitch text box, and OK. Enter and Escape close it. Modal; dialog thread only.

#include <string_view>

#include "platform/ui/ui.h"

namespace vosik {

inline constexpr int kHelpTemplate = 134;
inline constexpr int kHelpTextId = 1026;

// The tool's command-line help text: 53 lines, each ended by a line feed, the last one empty.
std::string_view HelpText();

class CHelpDlg : public platform::ui::Dialog {
 public:
  explicit CHelpDlg(platform::ui::Dialog* owner = nullptr);

 protected:
  bool OnInitDialog() override;
};

}  // namespace vosik
