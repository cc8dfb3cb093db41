// A parameter file as anyone may hand it to the tool: the download parameters, the SSW list and
// the log definitions read from it, each reader in turn.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download-tool/core/parameter_files.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "/parameters.ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vosik::ReadDownloadIni(2, path);
  if (vosik::g_DownloadParams.check_data.size() > 79 || vosik::g_DownloadParams.terget_ver.size() > 29) {
    std::abort();
  }
  if (vosik::ReadSswIni(0, path)) {
    for (const auto& [number, value] : vosik::g_SswTable) {
      if (number < 1 || number > 200 || value < 0 || value > 255) std::abort();
    }
  }
  vosik::ReadLogDefIni(0, path);
  for (const vosik::LogTitleEntry& e : vosik::g_LogTitles) {
    if (e.ids.empty() || e.ids.size() > 256 || e.title.size() > 79 || e.output.size() > 255) std::abort();
  }
  return 0;
}
