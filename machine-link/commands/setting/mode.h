#pragma once
// CMode: changes the machine's operating mode ('6' with two data characters). The same letter
// without data is the counter clear (CCounterClear).

#include <cstdint>

#include "machine-link/commands/common.h"

class CMode final : public CCommon {
 public:
  // Letter '6', 2 data characters, 1500 ms.
  void Init();
  // The mode 0 to 255 as two nibble characters. False with result 106, nothing to send,
  // otherwise.
  bool Prepare(int32_t mode);
  // ENQ status: ACK, DC3, ETB, CAN, and no status byte.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();
};
