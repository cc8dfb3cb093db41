#pragma once
// CAridakaRead: reads the cash inventory ('2'). The reply's layout follows the global
// InventoryLayout (1 → 74 characters, 2 → 98, 3 → 118, 4 → 18, 5 → 39, other → any length);
// it is decoded into the library's machine-data record (CRelayData), whose fields the readers
// below give. While the record is in RelayMode the relay request goes out instead and its
// packed reply is decoded.

#include <cstdint>
#include <string>

#include "machine-link/commands/common.h"

class CCashCounts;

class CAridakaRead final : public CCommon {
 public:
  // Letter '2', no data, 1500 ms, reply length by InventoryLayout, mask '0'.
  void Init();
  // '2', or the relay request in RelayMode; always true.
  bool Prepare();
  // ENQ status: SOH, ACK, DC2, DC3, ETB, CAN, EM; also DC4 and SUB when the inventory
  // pre-check (SEISA_CommandPreCheck) is off.
  bool CheckStatus(int32_t kind, bool pre_check);
  // Reply: DLE.
  bool CheckReply();

  // Decodes the reply into the machine-data record. False when the reply is too short for its
  // layout: the record then keeps what it had.
  bool AnalyseReply() override;
  // In RelayMode the record as the inventory text of the current layout (coin counts with the
  // extra coin counts when the settings copy's extra-coin flag is set); else GetReplyText().
  virtual std::string GetInventoryText() const;

  // Readers of the machine-data record.
  // Bill counts into the 10000 ... 1000 places, coin counts into 500 ... 1; in RelayMode with
  // `add_extra` each coin count plus its extra coin count.
  void GetCounts(CCashCounts& out, bool add_extra) const;
  void GetCountsB(CCashCounts& out) const;
  void GetCountsC(CCashCounts& out) const;
  uint16_t GetStoredValue() const;
  uint16_t GetStoredValue2() const;
  uint8_t GetStoredFlags() const;
  uint8_t GetStoredFlag5() const;
  uint8_t GetBillUnitState() const;
  uint8_t GetCoinUnitState() const;
};
