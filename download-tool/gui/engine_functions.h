#pragma once
// The main dialog's functions in the program: the tool's engine, as far as this build holds it.
// The firmware image is checked and loaded by the image loader and written by the firmware
// update under its progress window, logs are collected by the log reader, SSW setting writes
// the switch list with the unit commands, the SSW menu edits the units' switches, and the
// version check reads every unit's version on its thread. Main thread.

#include <vector>

#include "download-tool/app/version_records.h"
#include "download-tool/gui/gui_functions.h"
#include "download-tool/ssw/engine_units.h"
#include "download-tool/ssw/ssw_texts.h"

namespace vosik::gui {

class EngineFunctions : public GuiFunctions {
 public:
  bool CheckMotFile() override;
  bool LoadFirmwareImage() override;
  uint32_t ImageSum() override;
  std::string CheckData() override;
  bool RunUpdate(platform::ui::Dialog& owner) override;
  void CollectLog(const LogTitleEntry& entry, const std::string& output_file) override;
  void WriteSswTable() override;
  bool ReadVersions() override;
  void ShowVersions(platform::ui::Dialog& owner) override;
  int RunSswMenu(platform::ui::Dialog& owner) override;

 private:
  ssw::EngineSswUnits units_;
  ssw::SswTexts texts_;  // the SSW pages keep their texts for the whole run
  std::vector<VersionEntry> versions_;
};

// Dialog mode: the main dialog over the engine, with the port list from the default registry.
void RunGuiDialog(int function, int log_index);

}  // namespace vosik::gui
