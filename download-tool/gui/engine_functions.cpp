#include "download-tool/gui/engine_functions.h"

#include "download-tool/app/vosik_app.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/gui/gui_dlg.h"
#include "download-tool/app/progress_window.h"
#include "download-tool/app/version_dialog.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/update/firmware_update.h"
#include "download-tool/version-check/version_check.h"
#include "download-tool/log-reader/collect_log.h"
#include "download-tool/ssw/ssw_conf_dlg.h"
#include "download-tool/unit/unit_commands.h"

namespace vosik::gui {

bool EngineFunctions::CheckMotFile() { return vosik::CheckMotFile(g_Target, g_MotPath); }

// A loaded image also gives the version text that an update compares with the unit's; an
// image whose version lies outside it is refused (0x15), as on the command line, so that the
// refusal of the same or an older version is never skipped.
bool EngineFunctions::LoadFirmwareImage() {
  if (!vosik::LoadFirmwareImage(g_Target, g_MotPath)) return false;
  ClearVersion(g_CurrentVersion);
  return GetImageVersion(g_TargetVersion, g_Target, g_ImageBuf);
}

uint32_t EngineFunctions::ImageSum() { return g_ImageSum; }

std::string EngineFunctions::CheckData() { return g_DownloadParams.check_data; }

// The progress window starts the update on its worker and closes when it ends.
bool EngineFunctions::RunUpdate(platform::ui::Dialog& owner) {
  CVerbose window(&owner, [] { DownloadFirmware(nullptr); }, int(g_DownloadParams.program_size));
  return window.RunModal() != platform::ui::kRunFailed;
}

void EngineFunctions::CollectLog(const LogTitleEntry& entry, const std::string& output_file) {
  vosik::CollectLog(g_PortName, g_BaudRate, entry.ids, output_file);
}

void EngineFunctions::WriteSswTable() { vosik::WriteSswTable(); }

bool EngineFunctions::ReadVersions() {
  CVersionReadThread thread;
  const bool read = RunVersionReadThread(thread, g_PortName, g_BaudRate);
  versions_ = thread.GetEntries();
  return read;
}

void EngineFunctions::ShowVersions(platform::ui::Dialog& owner) {
  CVersionDlg dialog(&owner);
  for (const VersionEntry& entry : versions_) dialog.AddEntry(entry);
  dialog.RunModal();
}

int EngineFunctions::RunSswMenu(platform::ui::Dialog& owner) {
  ssw::CSSWConfDlg menu(units_, texts_, &owner);
  return menu.RunModal();
}

void RunGuiDialog(int function, int log_index) {
  EngineFunctions functions;
  platform::Registry registry = platform::Registry::Default();
  CGuiDlg dialog(functions, registry, function, log_index);
  dialog.RunModal();
}

}  // namespace vosik::gui
