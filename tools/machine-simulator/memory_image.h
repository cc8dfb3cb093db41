#pragma once
// The machine's 64 KiB of memory as the memory read sees it: the identity block at 0x0000,
// the information block at 0xFF00 and, on models 0 to 4, the switch banks at 0x9F70 (bank 1)
// and 0x4E07 (bank 0), 96 bytes each, switch n at offset n - 1. Plain value, no lock.

#include <cstdint>
#include <vector>

#include "tools/machine-simulator/machine_settings.h"

namespace sim {

class MemoryImage {
 public:
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint16_t kIdentityAddress = 0x0000;
  static constexpr uint16_t kInformationAddress = 0xFF00;
  static constexpr uint16_t kBank1Address = 0x9F70;
  static constexpr uint16_t kBank0Address = 0x4E07;
  static constexpr int kSwitchAreaBytes = 96;

  MemoryImage();

  // n bytes from address on, wrapping past 0xFFFF.
  std::vector<uint8_t> Read(uint16_t address, size_t n) const;
  void Write(uint16_t address, const std::vector<uint8_t>& bytes);
  // Writes the settings' blocks, and on models 0 to 4 their switch banks, where they live.
  void LayOut(const MachineSettings& settings);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace sim
