#pragma once
// CNyukin: begins a deposit ('E', or 'T' for the deposit outside a transaction); the machine
// then counts the cash put in until the deposit is stopped or ended.

#include <cstdint>

#include "machine-link/commands/common.h"

class CNyukin final : public CCommon {
 public:
  // Letter 'E' ('T' for method id 58), no data, 500 ms (1500 on models 5 and 6).
  void Init(int32_t method_id);
  // Nothing to check; always true.
  bool Prepare(int32_t method_id);
  // ENQ status: ACK, ETB; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, ETB.
  bool CheckReply();
};
