#pragma once
// CRestartDeposit: resumes the counting of a paused deposit ('H').

#include <cstdint>

#include "machine-link/commands/common.h"

class CRestartDeposit final : public CCommon {
 public:
  // Letter 'H', no data, 500 ms (1500 on models 5 and 6).
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: SOH, EM; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, ETB.
  bool CheckReply();
};
