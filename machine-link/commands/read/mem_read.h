#pragma once
// CMemRead: reads 32 bytes of machine memory ('4') from a 16-bit address. The reply is 64
// characters, two nibble characters per byte, high nibble first.

#include <cstdint>

#include "machine-link/commands/common.h"

class CMemRead final : public CCommon {
 public:
  static constexpr int kBlockBytes = 32;

  // Letter '4', 4 data characters, 1500 ms, reply of 64 characters.
  void Init();
  // The address 0 to 0xFFFF as four nibble characters, most significant first. False with
  // result 106, nothing to send, otherwise.
  bool Prepare(int32_t address);
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM, and no status byte.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

  // Byte `index` (0 to 31) of the block read; -1 when the reply does not reach it.
  int32_t MemoryByte(int index) const;
};
