#pragma once
// CMemClear: clears one memory area of the machine ('3').

#include <cstdint>

#include "machine-link/commands/common.h"

class CMemClear final : public CCommon {
 public:
  // Letter '3', 2 data characters, 1500 ms.
  void Init();
  // The area 1 to 255 (only 1 on models 1 and 6) as two nibble characters. False with result
  // 106, nothing to send, otherwise.
  bool Prepare(int32_t area);
  // ENQ status: ACK, DC3, ETB, CAN.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();
};
