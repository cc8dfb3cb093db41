#pragma once
// CSupplyCounts: reads the counts of the last replenishment ('<'). The argument, one byte sent
// as two nibble characters, is the SupplyCountMode setting that the status-monitor thread
// passes. The reply holds 36 characters: ten 3-digit counts in the order 2000, 10000, 5000,
// 1000, 500, 100, 50, 10, 5, 1 yen, then two further 3-digit values that are only carried into
// the text.

#include <cstdint>
#include <string>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/common.h"

class CSupplyCounts final : public CCommon {
 public:
  // Letter '<', 2 data characters, 1500 ms, a reply of 36 characters.
  void Init();
  // The argument 0 to 255 as two nibble characters; 106, nothing to send, otherwise.
  bool Prepare(int32_t argument);
  // ENQ status: SOH, ACK, DC2, DC3, DC4, ETB, CAN, EM; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: DLE (a data reply).
  bool CheckReply();

  // The ten counts of the stored reply; fields the reply does not reach read as 0.
  CCashCounts Counts() const;
  // Further value 0 or 1 of the stored reply (characters 30-32 and 33-35).
  int32_t ExtraValue(int which) const;
  // The reply as text: on models 1 and 6 "T=1:n,5:n,10:n,50:n,100:n,500:n=B", on the others
  // "T=1:n,...,500:n;1000:n,2000:n,5000:n,10000:n=A;B", where T is the counts' value in yen
  // and A, B the two further values.
  std::string FormatCounts() const;
};
