/*
 * Holds the memory as one flat byte vector in which addresses wrap at 64 KiB. LayOut copies the
 * settings' blocks in; later changes to the settings show only after another LayOut. The ring
 * methods keep their write pointer in the image itself, so a host's memory read sees the same
 * bytes they work on.
 */
#include "tools/machine-simulator/memory_image.h"

namespace sim {

MemoryImage::MemoryImage() : bytes_(kSize, 0) {}

std::vector<uint8_t> MemoryImage::Read(uint16_t address, size_t n) const {
  std::vector<uint8_t> out(n);
  // The sum is wider than 16 bits, so the modulo does the wrapping: two bytes from 0xFFFF are
  // those at 0xFFFF and 0x0000.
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

uint16_t MemoryImage::RingWritePointer(const LogRing& ring) const {
  const std::vector<uint8_t> header = Read(ring.header, 3);
  return static_cast<uint16_t>(header[1] | (header[2] << 8));
}

void MemoryImage::SetRingWritePointer(const LogRing& ring, uint16_t pointer) {
  Write(static_cast<uint16_t>(ring.header + 1),
        {static_cast<uint8_t>(pointer & 0xFF), static_cast<uint8_t>(pointer >> 8)});
}

void MemoryImage::AppendToRing(const LogRing& ring, const std::vector<uint8_t>& bytes) {
  size_t at = RingWritePointer(ring);
  if (at >= ring.size) at = 0;
  for (uint8_t b : bytes) {
    bytes_[(ring.header + 3 + at) % kSize] = b;
    at = (at + 1) % ring.size;
  }
  SetRingWritePointer(ring, static_cast<uint16_t>(at));
}

std::vector<uint8_t> MemoryImage::RingBytes(const LogRing& ring, uint16_t from, uint16_t to) const {
  std::vector<uint8_t> out;
  // From 1078 to 2 in a ring of 1080 gives indices 1078, 1079, 0 and 1. Equal indices give
  // nothing, not a whole ring.
  for (size_t i = from % ring.size; i != to % ring.size; i = (i + 1) % ring.size) {
    out.push_back(bytes_[(ring.header + 3 + i) % kSize]);
  }
  return out;
}

}  // namespace sim
