#pragma once
// CKeisuuteishi: stops the counting of a deposit ('G'), for a pause or before the deposit is
// fixed; the machine must be counting (SOH) or waiting for cash (EM).

#include <cstdint>

#include "machine-link/commands/common.h"

class CKeisuuteishi final : public CCommon {
 public:
  // Letter 'G', no data, 500 ms (1500 on models 5 and 6).
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: SOH, EM; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, DC3, ETB.
  bool CheckReply();
};
