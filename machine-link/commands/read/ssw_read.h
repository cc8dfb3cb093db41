#pragma once
// CSSWRead: reads software switches ('>'): a page of 100 switches (kind 0; page 0 holds
// switches 1 to 100, page 1 switches 101 to 200) or a single switch (kind 1) of bank 0 or 1.
// The reply repeats the four request characters, then carries the switch bytes as two nibble
// characters each.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine-link/commands/common.h"
#include "machine-link/settings/ssw_info.h"

class CSSWRead final : public CCommon {
 public:
  // Kind = index / 2, bank = index mod 2.
  void SetIndex(int32_t index);
  // The page or switch number as text, read as the C library reads it with automatic base:
  // leading blanks, an optional sign, decimal, 0x hexadecimal or leading-zero octal digits up
  // to the first other character (none: 0).
  void SetData(std::string_view text);
  // The number itself, for reading back a switch whose number is already known.
  void SetNumber(int32_t number);

  // Letter '>', 4 data characters, 1500 ms.
  void Init();
  // Kind 0 needs page 0 or 1, kind 1 a switch number 0 to 200; bank 0 or 1, bank 1 not on
  // model 6. Data: 0x30 + kind, 0x30 + bank, then '0' and 0x30 + page (reply of 204
  // characters) or the number as two nibble characters (reply of 6). False with result 106,
  // nothing to send, otherwise.
  bool Prepare();
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

  int32_t Kind() const { return kind_; }
  int32_t Bank() const { return bank_; }
  int32_t Number() const { return number_; }
  // The two characters of the switch byte of a single-switch reply (reply characters 4 and
  // 5); empty when the reply does not reach them.
  std::string_view SwitchChars() const;
  // The 200 switch characters of a page reply (fewer when the reply is shorter).
  std::string_view PageChars() const;
  // Stores the switch of a single-switch reply into `info` (SetSwitch). False, and nothing
  // stored, unless this was a single-switch read of a switch 1 to 200 whose reply repeats the
  // request and carries the switch byte.
  bool StoreSwitch(CSSWInfo& info) const;

 private:
  int32_t kind_ = 0;
  int32_t bank_ = 0;
  int32_t number_ = 0;
  bool number_read_ = false;
};
