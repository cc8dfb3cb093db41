/*
 * Fills the version list from the collected entries when the dialog opens.
 */
#include "download-tool/app/version_dialog.h"

#include "download-tool/app/templates.h"
#include "platform/text/text.h"

namespace vosik {

CVersionDlg::CVersionDlg(platform::ui::Dialog* owner) : Dialog(AppTemplate(kVersionTemplate), owner) {}

bool CVersionDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // The column order must match the cells in AddRow.
  SetColumns(kVersionListId, {{"", 110}, {platform::Sjis(u8"バージョン"), 80}, {"SUM", 80}});
  for (const VersionEntry& entry : entries_) AddRow(entry);
  return true;
}

void CVersionDlg::AddRow(const VersionEntry& entry) {
  // Qualified because this class's own AddRow hides the base's.
  Dialog::AddRow(kVersionListId, {entry.unit_name, entry.version, entry.sum});
}

}  // namespace vosik
