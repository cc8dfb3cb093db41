#pragma once
// CSetTime: sets the machine's clock ('7') from a text of date and time digits, "yymmddHHMM"
// or "yymmddHHMMSS". Only the field ranges are checked, not the calendar.

#include <cstdint>
#include <string_view>

#include "machine-link/commands/common.h"

class CSetTime final : public CCommon {
 public:
  // Letter '7', no data yet, 1500 ms.
  void Init();
  // A text of 10 or 12 decimal digits: year 00-99, month 1-12, day 1-31, hour 0-23, minute
  // 0-59 and, with 12, second 0-59; the digits are sent as they are. False with result 106,
  // nothing to send, otherwise.
  bool Prepare(std::string_view text);
  // ENQ status: ACK, DC3, ETB, CAN.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();
};
