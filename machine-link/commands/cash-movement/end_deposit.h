#pragma once
// CEndDeposit: ends a deposit ('F'); the machine must be waiting for cash (EM).

#include <cstdint>

#include "machine-link/commands/common.h"

class CEndDeposit final : public CCommon {
 public:
  // Letter 'F', no data, 500 ms (1500 on models 5 and 6).
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: EM; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, DC3, ETB.
  bool CheckReply();
};
