/*
 * Shows the held compatibility text as check boxes and folds the boxes back into it on OK. Opening
 * the dialog switches on the boxes whose bits the text holds; OK moves the boxes into states_ and
 * merges those into text_. Leaving without OK changes neither the text nor its bits.
 */
#include "configuration-tool/dialogs/compat_dlg.h"

#include "configuration-tool/dialogs/templates.h"

namespace ondara {

using platform::ui::ControlColours;
using platform::ui::ControlKind;
using platform::ui::Rgb;

CCompatDlg::CCompatDlg() : Dialog(OndaraTemplate(133)) {}

bool CCompatDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CentreOnOwner();
  LoadCompatibility();
  return true;
}

void CCompatDlg::DoDataExchange(platform::ui::DataExchange& exchange) {
  for (size_t i = 0; i < kCompatibilityBoxes.size(); ++i) exchange.Check(kCompatibilityBoxes[i].id, states_[i]);
}

void CCompatDlg::OnOK() {
  // When the exchange fails the dialog stays open and text_ keeps its value.
  if (!UpdateData(true)) return;
  text_ = CompatibilityText(text_, states_);
  EndDialog(platform::ui::kIdOk);
}

// Boxes are only switched on: those that an earlier OK left on show first.
void CCompatDlg::LoadCompatibility() {
  CompatibilityStates on{};
  SwitchOnBoxes(text_, &on);
  for (size_t i = 0; i < kCompatibilityBoxes.size(); ++i) {
    if (on[i] != 0) SetCheck(kCompatibilityBoxes[i].id, true);
  }
}

ControlColours CCompatDlg::OnCtlColor(int id, ControlKind kind) {
  if (kind != ControlKind::kStatic && kind != ControlKind::kGroup) return {};
  if (id == 1021) return {Rgb{255, 255, 91}, Rgb{15, 15, 255}};
  if (id == 1072) return {Rgb{0, 128, 155}, std::nullopt};
  return {};
}

}  // namespace ondara
