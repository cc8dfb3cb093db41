// A firmware image file as anyone may hand it to the tool: read into the image with a layout
// taken from the input's first bytes (target, end address, file-ID address, version place, gap
// mode), then checked and its version read. Nothing may be read or written outside the image.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "download-tool/core/parameter_files.h"
#include "download-tool/image/image_loader.h"
#include "fuzz/scratch_folder.h"

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value = (value << 8) | *data;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "/image.mot";
  vosik::DownloadParameters& p = vosik::g_DownloadParams;
  const int target = size > 0 ? data[0] % 8 - 1 : 2;
  if (size > 0) ++data, --size;
  p.program_size = Take32(data, size) & 0x1FFFFFF;
  p.check_address = Take32(data, size) & 0x1FFFFFF;
  p.ver_address = Take32(data, size) & 0x1FFFFFF;
  p.ver_size = Take32(data, size) % 16;
  p.address1 = Take32(data, size) & 0x1FFFFFF;
  p.check_data = size > 0 && (data[0] & 1) ? "A3" : "JY";
  p.terget_ver = size > 0 && (data[0] & 2) ? "QN-710" : "";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (vosik::LoadFirmwareImage(target, path)) {
    vosik::GetImageVersion(vosik::g_TargetVersion, target, vosik::g_ImageBuf);
  }
  return 0;
}
