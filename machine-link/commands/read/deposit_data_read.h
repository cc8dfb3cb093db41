#pragma once
// CDepositDataRead: reads the deposit data ('A'), a reply of 39 characters that its callers
// pass on as text or evaluate.

#include <cstdint>

#include "machine-link/commands/common.h"

class CDepositDataRead final : public CCommon {
 public:
  // Letter 'A', no data, 1500 ms, reply of 39 characters.
  void Init();
  // Nothing to check; always true.
  bool Prepare();
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

  // The low nibble of reply data character 4 or of data character 6 is 2 (false for the
  // characters a short reply does not reach).
  bool HasUnitState2() const;
};
