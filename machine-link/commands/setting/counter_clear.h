#pragma once
// CCounterClear: clears the machine's cumulative counters ('6' without data; with two data
// characters the same letter is the mode change, CMode).

#include <cstdint>

#include "machine-link/commands/common.h"

class CCounterClear final : public CCommon {
 public:
  // Letter '6', no data, 500 ms (1500 ms on models 5 and 6).
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: ACK, DC3, ETB, CAN.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, ETB.
  bool CheckReply();
};
