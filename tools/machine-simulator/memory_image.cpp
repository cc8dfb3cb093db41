#include "tools/machine-simulator/memory_image.h"

namespace sim {

MemoryImage::MemoryImage() : bytes_(kSize, 0) {}

std::vector<uint8_t> MemoryImage::Read(uint16_t address, size_t n) const {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = bytes_[(address + i) % kSize];
  return out;
}

void MemoryImage::Write(uint16_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes_[(address + i) % kSize] = bytes[i];
}

void MemoryImage::LayOut(const MachineSettings& settings) {
  Write(kIdentityAddress, {settings.identity.begin(), settings.identity.end()});
  Write(kInformationAddress, {settings.information.begin(), settings.information.end()});
  if (settings.LargeCommandSet()) return;
  Write(kBank0Address, {settings.bank0.begin(), settings.bank0.begin() + kSwitchAreaBytes});
  if (settings.HasBillUnit()) {
    Write(kBank1Address, {settings.bank1.begin(), settings.bank1.begin() + kSwitchAreaBytes});
  }
}

}  // namespace sim
