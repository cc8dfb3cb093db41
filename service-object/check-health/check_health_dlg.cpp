/*
 * Asks the user in a modal dialog which counts to pay. The cash list is set before the run,
 * OnInitDialog turns it into row texts on the controls, and OnOK reads the same controls back into
 * the counts text that the caller fetches afterwards. Both directions walk one table of control
 * ids, so an index names the same row each time.
 */
#include "service-object/check-health/check_health_dlg.h"

#include <cstdio>
#include <cstdlib>

#include "CheckHealthResources.h"
#include "machine-link/settings/machine_profile.h"
#include "service-object/check-health/check_health.h"
#include "service-object/check-health/check_health_rows.h"

namespace {

constexpr char kPictureName[] = "check_health";

// The picture goes into the layer's image table the first time the dialog is made.
void RegisterPicture() {
  static const bool registered = [] {
    platform::ui::RegisterImage(kPictureName, CheckHealthResources("check_health.xpm"));
    return true;
  }();
  (void)registered;
}

bool WithBills() { return MachineProfile::Current().HasBillUnit(); }

}  // namespace

const platform::ui::DialogTemplate& CheckHealthTemplate() {
  static const platform::ui::DialogTemplate dialog = [] {
    platform::ui::TemplateSet set;
    std::string error;
    const platform::ui::DialogTemplate* found = nullptr;
    if (platform::ui::ParseTemplates(CheckHealthResources("check_health.dlg"), &set, &error)) {
      found = set.Find(CCheckHealthDlg::kTemplateId);
    }
    // The template is built in: a fault in it is a fault of the build.
    if (found == nullptr) {
      std::fprintf(stderr, "Ostrel: check_health.dlg %s\n", error.c_str());
      std::abort();
    }
    // The template is returned by value, since the set it was found in ends with this lambda.
    return *found;
  }();
  return dialog;
}

CCheckHealthDlg::CCheckHealthDlg() : Dialog(CheckHealthTemplate()) { RegisterPicture(); }

bool CCheckHealthDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  result_counts_.clear();  // each run answers for itself
  FillRows();
  return true;
}

void CCheckHealthDlg::FillRows() {
  const RowContents rows = CheckHealthRows(cash_list_, WithBills());
  for (size_t i = 0; i < kCheckHealthRowCount; ++i) {
    const CheckHealthRow& ids = kCheckHealthRowTable[i];
    const RowContent& row = rows[i];
    // A row without a denomination is disabled, and OnOK later takes that state as the sign to
    // leave the row out of the counts.
    for (int id : {ids.label_id, ids.edit_id, ids.unit_id}) Enable(id, row.enabled);
    SetText(ids.label_id, row.label);
    SetText(ids.edit_id, row.count);
    SetText(ids.unit_id, row.unit);
  }
}

void CCheckHealthDlg::OnOK() {
  RowEntries rows{};
  for (size_t i = 0; i < kCheckHealthRowCount; ++i) {
    const CheckHealthRow& ids = kCheckHealthRowTable[i];
    rows[i] = {IsEnabled(ids.edit_id), Text(ids.label_id), Text(ids.edit_id)};
  }
  result_counts_ = CheckHealthCountsText(rows, WithBills());
  EndDialog(platform::ui::kIdOk);
}

std::string AskCheckHealthCounts(std::string_view exit_cash_list) {
  if (!platform::ui::HostApplicationHere()) return {};
  CCheckHealthDlg dialog;
  dialog.SetCashList(exit_cash_list);
  // An empty answer is what Interactive() treats as a cancel, so OK with no enabled row ends the
  // same way.
  if (dialog.RunModal() != platform::ui::kIdOk) return {};
  return dialog.ResultCounts();
}
