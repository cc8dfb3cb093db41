#pragma once
// CSupply: begins a replenishment ('S') on models 5 and 6, for the DirectIO call that asks for
// it; the replenished counts are read afterwards with CSupplyCounts.

#include <cstdint>

#include "machine-link/commands/common.h"

class CSupply final : public CCommon {
 public:
  // Letter 'S', no data, 1500 ms.
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: ACK, ETB; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();
};
