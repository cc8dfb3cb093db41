#pragma once
// CSSWSet: writes one software switch of bank 0 or 1 (':' on models 0 to 4, '?' on models 5
// and 6). The machine answers ACK; afterwards the written switch is read back, by its number
// as parsed here (Number()), never by re-reading the text.

#include <cstdint>
#include <string_view>

#include "machine-link/commands/common.h"

class CSSWSet final : public CCommon {
 public:
  // Letter by model, 6 data characters, 1500 ms.
  void Init();
  // Checks "number,value" for the bank and builds the request: the bank as two decimal digits,
  // the switch number as two decimal digits (models 0 to 4) or two nibble characters (models
  // 5 and 6), the value as two nibble characters. False with result 106, nothing to send, on a
  // bad bank or text.
  bool Prepare(int32_t bank, std::string_view text);
  // The argument check alone. Bank 0 or 1 (only 0 on models 1 and 6); the text holds ','; the
  // part before it is a whole decimal number of at most 2 characters (3 on models 5 and 6)
  // naming a switch of the bank, 1 to 99 (1 to 200 on models 5 and 6); the part after it a
  // whole hexadecimal number of 1 or 2 characters. False with result 106 otherwise.
  bool ParseSwitch(int32_t bank, std::string_view text);

  // ENQ status: ACK, DC3, ETB, CAN, and no status byte.
  bool CheckStatus(int32_t kind);
  // Reply: ACK.
  bool CheckReply();

  int32_t Bank() const { return bank_; }
  int32_t Number() const { return number_; }
  uint8_t Value() const { return value_; }

 private:
  int32_t bank_ = 0;
  int32_t number_ = 0;
  uint8_t value_ = 0;
};
