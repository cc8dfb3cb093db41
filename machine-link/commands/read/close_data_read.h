#pragma once
// CCloseDataRead: reads the closing data of one hour ('Y'); the 90-character reply is carried
// as text.

#include <cstdint>

#include "machine-link/commands/common.h"

class CCloseDataRead final : public CCommon {
 public:
  void SetHour(int32_t hour) { hour_ = hour; }

  // Letter 'Y', 2 data characters, 1500 ms, reply of 90 characters.
  void Init();
  // The hour 0 to 23 as two nibble characters. False with result 106, nothing to send,
  // otherwise.
  bool Prepare();
  // ENQ status: ACK, DC2, DC3, ETB, CAN, EM.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

 private:
  int32_t hour_ = 0;
};
