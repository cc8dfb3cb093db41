/*
 * Carries out the firmware update, the switch setting and the log collection, and forwards to the
 * main dialog. The first three read their parameter file first and return at the first step that
 * fails. Results pass from step to step through globals, not return values, so the order of the
 * calls matters.
 */
#include "download-tool/app/run_functions.h"

#include <optional>

#include "download-tool/app/progress_window.h"
#include "download-tool/app/vosik_app.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/log-reader/collect_log.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/unit/unit_commands.h"
#include "download-tool/update/firmware_update.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/gui/engine_functions.h"

namespace vosik {

void RunFirmwareUpdate(bool with_window) {
  if (!ReadDownloadIni(g_Target, g_IniPath)) return;
  if (!CheckMotFile(g_Target, g_MotPath) || !LoadFirmwareImage(g_Target, g_MotPath)) return;
  if (!GetImageVersion(g_TargetVersion, g_Target, g_ImageBuf)) return;
  if (with_window) {
    CVerbose window(nullptr, [] { DownloadFirmware(nullptr); }, static_cast<int>(g_DownloadParams.program_size));
    // Without a window system the update runs as in silent mode.
    if (window.RunModal() != platform::ui::kRunFailed) return;
  }
  DownloadFirmware(nullptr);
}

void RunMainDialog(int function, int log_index) { gui::RunGuiDialog(function, log_index); }

void RunSswSetting(bool with_window) {
  if (!ReadSswIni(g_Target, g_IniPath)) return;
  // Only the bill unit and the coin unit take switches.
  if (g_Target != kTargetBillMain && g_Target != kTargetCoinMain) {
    // The target shows in the upper half as its number plus one: target 6 gives 0x00070004.
    g_ErrorCode = MakeErrorCode(g_Target, 0, kCauseFwType);
    return;
  }
  std::optional<ScopedProgressWindow> window;
  if (with_window) window.emplace(kLabelSettingChange, true);
  WriteSswTable();
}

void RunLogCollection(int log_number, bool with_window) {
  if (!ReadLogDefIni(g_Target, g_IniPath)) return;
  if (g_LogTitles.empty()) {
    g_ErrorCode = 0x114;
    return;
  }
  // Points into g_LogTitles, which must stay unchanged until CollectLog returns. Of entries with
  // the same number, the first wins.
  const LogTitleEntry* entry = nullptr;
  for (const LogTitleEntry& candidate : g_LogTitles) {
    if (candidate.no == log_number) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    g_ErrorCode = 0x10D;
    return;
  }
  std::optional<ScopedProgressWindow> window;
  if (with_window) window.emplace(kLabelLogRead, true);
  // OUTPUT MACHINE.LOG becomes MACHINE_200614.log on 14 June 2020.
  const std::string output = MakeDatedLogName(entry->output);
  CollectLog(g_PortName, g_BaudRate, entry->ids, output);
}

}  // namespace vosik
