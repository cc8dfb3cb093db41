#pragma once
// CVersionRead: reads the machine's version data ('K' with "00"). The first 144 reply
// characters become the version block of the settings record.

#include <cstdint>
#include <string_view>

#include "machine-link/commands/common.h"

class CVersionRead final : public CCommon {
 public:
  static constexpr size_t kVersionChars = 144;

  // Letter 'K', 2 data characters, 1500 ms, any reply length.
  void Init();
  // Data "00"; always true.
  bool Prepare();
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM, and no status byte.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

  // The first 144 reply characters (fewer when the reply is shorter).
  std::string_view VersionChars() const;
};
