#pragma once
// CCheckHealthDlg: the check-health dialog (template 129). It shows a row of denomination, count
// box and unit for each denomination of its cash list, bills on the left and coins on the right,
// and builds from the counts typed the cash-count text that OK pays (check_health_rows.h holds
// the rules; the dialog only moves texts by control id). Cancel leaves that text empty.
//
// The dialog thread only: the host's window-system thread (platform/ui).

#include <string>
#include <string_view>

#include "platform/ui/ui.h"

class CCheckHealthDlg final : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 129;

  // Without an owner window: the window system chooses one when it shows.
  CCheckHealthDlg();

  // The cash list whose denominations the rows show; set before the dialog runs.
  void SetCashList(std::string_view cash_list) { cash_list_ = cash_list; }
  // The cash-count text OK built; empty until then.
  const std::string& ResultCounts() const { return result_counts_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void FillRows();

  std::string result_counts_;
  std::string cash_list_;
};

// The template of the dialog and its picture, built into the service library from resources/.
const platform::ui::DialogTemplate& CheckHealthTemplate();
