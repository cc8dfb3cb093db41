#pragma once
// The version dialog `CVersionDlg` (template 168): one row per unit with its version and SUM,
// and "閉じる" (Close), which ends it with the cancel result. Modal; dialog thread only.

#include <vector>

#include "download-tool/app/version_records.h"
#include "platform/ui/ui.h"

namespace vosik {

inline constexpr int kVersionTemplate = 168;
inline constexpr int kVersionListId = 1258;

class CVersionDlg : public platform::ui::Dialog {
 public:
  explicit CVersionDlg(platform::ui::Dialog* owner = nullptr);
  // Appends a copy of the record; called for every record before the dialog runs.
  void AddEntry(const VersionEntry& entry) { entries_.push_back(entry); }

 protected:
  bool OnInitDialog() override;

 private:
  void AddRow(const VersionEntry& entry);
  std::vector<VersionEntry> entries_;
};

}  // namespace vosik
