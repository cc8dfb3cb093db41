#pragma once
// What the main dialog runs when Execute is pressed, and the firmware image it shows: the
// tool's engine in the program, a recording stand-in in tests. Each run leaves its error word
// in g_ErrorCode (0 on success). Dialog thread.

#include <cstdint>
#include <string>
#include <vector>

#include "download-tool/core/parameter_files.h"
#include "platform/ui/ui.h"

namespace vosik::gui {

class GuiFunctions {
 public:
  virtual ~GuiFunctions() = default;

  // The firmware image of g_MotPath for g_Target: checks its name, loads it, and gives its sum,
  // the parameter file's file ID and the image's version text.
  virtual bool CheckMotFile() = 0;
  virtual bool LoadFirmwareImage() = 0;
  virtual uint32_t ImageSum() = 0;
  virtual std::string CheckData() = 0;

  // The update under its modal progress window, owned by the dialog; false, with nothing run,
  // when the window cannot be made.
  virtual bool RunUpdate(platform::ui::Dialog& owner) = 0;
  // Log collection of one entry into `output_file` (the progress window is the dialog's).
  virtual void CollectLog(const LogTitleEntry& entry, const std::string& output_file) = 0;
  // Writes g_SswTable to g_Target.
  virtual void WriteSswTable() = 0;
  // The version check: reads every unit's version (the dialog shows its progress window), then
  // shows what was read in the version dialog.
  virtual bool ReadVersions() = 0;
  virtual void ShowVersions(platform::ui::Dialog& owner) = 0;
  // The SSW menu, modal, owned by the dialog; kRunFailed when it cannot be made.
  virtual int RunSswMenu(platform::ui::Dialog& owner) = 0;
};

}  // namespace vosik::gui
