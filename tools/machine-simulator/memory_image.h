#pragma once
// The machine's 64 KiB of memory as the memory read sees it: the identity block at 0x0000,
// the information block at 0xFF00 and, on models 0 to 4, the switch banks at 0x9F70 (bank 1)
// and 0x4E07 (bank 0), 96 bytes each, switch n at offset n - 1; and the units' logs: history
// areas read whole, and error and event rings, each a three-byte header (byte 0 unused, bytes 1
// and 2 the write pointer, least significant first) before its data. Plain value, no lock.

#include <cstdint>
#include <vector>

#include "tools/machine-simulator/machine_settings.h"

namespace sim {

// A log ring in memory: where its header lies and how many data bytes follow it.
struct LogRing {
  uint16_t header;
  uint16_t size;
};

// A history area, addresses inclusive.
struct LogArea {
  uint16_t start;
  uint16_t end;
  size_t Length() const { return static_cast<size_t>(end - start + 1); }
};

class MemoryImage {
 public:
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint16_t kIdentityAddress = 0x0000;
  static constexpr uint16_t kInformationAddress = 0xFF00;
  static constexpr uint16_t kBank1Address = 0x9F70;
  static constexpr uint16_t kBank0Address = 0x4E07;
  static constexpr int kSwitchAreaBytes = 96;

  static constexpr LogRing kBillErrorRing{0x6ED0, 1080};
  static constexpr LogRing kCoinErrorRing{0x1DB8, 1229};
  static constexpr LogRing kBillEventRing{0x730B, 8254};
  static constexpr LogRing kCoinEventRing{0x2288, 8827};
  static constexpr LogArea kBillPassHistory{0x9B00, 0x9B53};
  static constexpr LogArea kBillTransportHistory{0x9B54, 0x9B67};
  static constexpr LogArea kBillRejectHistory{0x9BBA, 0x9C23};
  static constexpr LogArea kCoinPassHistory{0x4900, 0x493B};
  static constexpr LogArea kCoinTransportHistory{0x493C, 0x494F};
  static constexpr LogArea kCoinRejectHistory{0x49A0, 0x49EF};

  MemoryImage();

  // n bytes from address on, wrapping past 0xFFFF.
  std::vector<uint8_t> Read(uint16_t address, size_t n) const;
  void Write(uint16_t address, const std::vector<uint8_t>& bytes);
  // Writes the settings' blocks, and on models 0 to 4 their switch banks, where they live.
  void LayOut(const MachineSettings& settings);

  // The ring's write pointer as its header holds it.
  uint16_t RingWritePointer(const LogRing& ring) const;
  // Puts any value into the header, a corrupt one included.
  void SetRingWritePointer(const LogRing& ring, uint16_t pointer);
  // Writes bytes at the write pointer, running over the ring's end into its start, and moves
  // the pointer behind them (to 0 when they end exactly at the ring's end). A pointer that lies
  // outside the ring starts the bytes at 0.
  void AppendToRing(const LogRing& ring, const std::vector<uint8_t>& bytes);
  // The bytes of the ring from index `from` up to (not including) index `to`, wrapping.
  std::vector<uint8_t> RingBytes(const LogRing& ring, uint16_t from, uint16_t to) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace sim
