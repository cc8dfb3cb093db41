#pragma once
// CDepositMode: changes the machine's counting mode ('I'). The machine answers with DLE and a
// data reply of four characters; a second character '1' means that deposit-related switches
// have changed and must be read back.

#include <cstdint>
#include <string_view>

#include "machine-link/commands/common.h"

class CDepositMode final : public CCommon {
 public:
  // Letter 'I', 4 data characters, 500 ms (1500 ms on models 5 and 6), reply of 4 characters.
  void Init();
  // Valid words: any word whose high byte is 0, 0x0100 and 0x0101, and 0x0102 on models 5
  // and 6; sent as four nibble characters. False with result 106, nothing to send, otherwise.
  bool Prepare(int32_t word);
  // ENQ status: ACK, DC3, ETB, CAN; a missing status byte fails with 107.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();

  // The four reply characters (fewer when the stored reply is shorter).
  std::string_view ReplyChars() const;
  // The second reply character is '1': the deposit-related switches need reading back.
  bool AsksSwitchReread() const;
};
