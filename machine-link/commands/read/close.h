#pragma once
// CClose: the closing command ('R' with 12 data characters: the mode, the amount and "00").
// The 88-character reply is carried as text. The relay request shares the letter but has two
// data characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine-link/commands/common.h"

class CClose final : public CCommon {
 public:
  void SetMode(int32_t mode) { mode_ = mode; }
  void SetAmount(std::string_view amount) { amount_ = amount; }

  // Letter 'R', 12 data characters, 1500 ms, reply of 88 characters.
  void Init();
  // Mode 0 or 1 as two nibble characters, the amount text (a whole decimal number 0 to
  // 99999999) as eight digits, then "00". False with result 106, nothing to send, otherwise.
  bool Prepare();
  // ENQ status: ACK, DC3, ETB, CAN.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

 private:
  int32_t mode_ = 0;
  std::string amount_;
};
