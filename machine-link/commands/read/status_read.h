#pragma once
// CStatusRead: reads the machine's detailed status (';') for a sub-code. The replies of
// sub-codes 1 and 0x80 are decoded into the library's machine-data record (CRelayData), whose
// fields the readers below give. While the record is in RelayMode, sub-code 0x80 goes out as
// the relay request instead and its packed reply is decoded.
//
// Valid sub-codes: 1, 4 and 5 on models 1 and 6; 1, 4, 5, 0x80, 0x82, 0x83 on the other
// models, and 0x85 there only in RelayMode.

#include <cstdint>
#include <string>

#include "machine-link/commands/common.h"

class CCashCounts;

class CStatusRead final : public CCommon {
 public:
  // Letter ';', 2 data characters, 1500 ms, reply of 64 characters, mask '0'.
  void Init();
  // Checks and keeps the sub-code, then builds the request: the sub-code as two nibble
  // characters, or the relay request (sub-code 0x80 in RelayMode). False with result 106,
  // nothing to send, for a sub-code the model does not have.
  bool Prepare(int32_t sub_code);
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM; also DC4 and SUB when the status-read
  // pre-check (STATUSREAD_CommandPreCheck) is off.
  bool CheckStatus(int32_t kind, bool pre_check);
  // Reply: DLE.
  bool CheckReply();

  // Decodes the reply of sub-code 1 or 0x80 into the machine-data record; other sub-codes
  // carry nothing to decode. False when the reply is too short for its layout: the record then
  // keeps what it had.
  bool AnalyseReply() override;
  // For sub-code 0x80 in RelayMode the record as the 64-digit status text; else the base text.
  std::string GetReplyText() const override;

  uint8_t SubCode() const { return sub_code_; }

  // Readers of this command's own sub-code-1 reply. Each gives nothing (false, -1) for
  // characters the reply does not reach.
  // Six counts from data characters 18-19, 20-21, ... 28-29 (one byte each) into the 500, 100,
  // 50, 10, 5 and 1-yen places; the other places are left alone.
  bool GetCoinCounts(CCashCounts& out) const;
  // The byte of data characters 30-31.
  int32_t GetStatusByte() const;
  // Data character 12 or 13 has a non-zero low nibble.
  bool HasPending() const;

  // Readers of the machine-data record (any reply decoded into it).
  uint8_t GetModeBits() const;
  uint16_t GetCountSide1() const;
  uint8_t GetStateSide1() const;
  uint8_t GetFlagsSide1() const;
  uint16_t GetCountSide2() const;
  uint8_t GetStateSide2() const;
  uint8_t GetFlagsSide2() const;
  uint8_t GetExtFlags() const;
  bool IsFlag1() const;
  bool IsFlag30() const;
  uint8_t GetStatusCode() const;

 private:
  bool SendsRelayRequest() const;

  uint8_t sub_code_ = 0;
};
