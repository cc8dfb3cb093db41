#pragma once
// CReturn: begins a cash return ('W') on models 5 and 6, for the DirectIO call that asks for it.

#include <cstdint>

#include "machine-link/commands/common.h"

class CReturn final : public CCommon {
 public:
  // Letter 'W', no data, 1500 ms.
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: ACK, ETB; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();
};
