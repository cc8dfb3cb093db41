#pragma once
// The values that the machine's inventory and status replies carry, as one plain record, and a
// consistent copy of them with the readers that the read commands offer.
//
// Bill quantities are kept in the order 10000, 5000, 2000, 1000 yen and coin quantities in the
// order 500, 100, 50, 10, 5, 1 yen, whatever order a reply uses. Counts and values are 16-bit,
// states and flags 8-bit.
//
// Both types are plain values without a lock: copy them freely, one thread at a time per object.
// The shared record and its lock are CRelayData (relay_data.h).

#include <array>
#include <cstdint>
#include <string>

class CCashCounts;

struct RelayFields {
  static constexpr int kBills = 4;
  static constexpr int kCoins = 6;
  static constexpr int kBillStates = 6;

  uint8_t status_code = 0;
  uint16_t bill_side_code = 0;
  uint16_t coin_side_code = 0;
  std::array<uint16_t, kBills> bill_counts{};
  std::array<uint16_t, kCoins> coin_counts{};
  std::array<uint16_t, kCoins> extra_coin_counts{};
  std::array<uint16_t, kBills> second_bill_counts{};
  std::array<uint16_t, kBills> third_bill_values{};
  std::array<uint16_t, kBills> fourth_bill_values{};
  uint16_t extra_value_a = 0;
  uint16_t extra_value_b = 0;
  std::array<uint16_t, kCoins> second_coin_counts{};
  uint8_t bill_side_state = 0;
  uint8_t coin_side_state = 0;
  uint8_t bill_side_flags = 0;
  uint8_t coin_side_flags = 0;
  // States 1 to 4 belong to the bills 10000, 5000, 2000, 1000; states 5 and 6 to the bill unit's
  // two further places.
  std::array<uint8_t, kBillStates> bill_states{};
  std::array<uint8_t, kCoins> coin_states{};
  uint8_t seventh_coin_state = 0;
  std::array<uint8_t, kCoins> two_bit_values{};
  uint8_t status_s1 = 0;
  // High nibble: bill unit; low nibble: coin unit.
  uint8_t unit_states = 0;
  uint8_t status_s2 = 0;
  uint8_t mode_byte = 0;
  uint8_t coin_side_extra = 0;
  uint8_t value_v = 0;
  uint8_t bill_side_extra = 0;

  bool operator==(const RelayFields&) const = default;
};

// A copy of the record taken under its lock, together with the RelayMode of that moment, so that
// every value read from it belongs to the same reply.
class RelaySnapshot {
 public:
  RelaySnapshot() = default;
  RelaySnapshot(const RelayFields& fields, bool relay_mode)
      : fields_(fields), relay_mode_(relay_mode) {}

  const RelayFields& Fields() const { return fields_; }
  bool RelayMode() const { return relay_mode_; }

  // Bill counts into the 10000 ... 1000 places and coin counts into the 500 ... 1 places; in
  // RelayMode with `add_extra` (the extra-coin flag of the settings record) each coin count plus
  // its extra coin count. The record's flag word is left alone.
  void GetCounts(CCashCounts& out, bool add_extra) const;
  // Second bill counts into the 10000 ... 1000 places; the other places are left alone.
  void GetCountsB(CCashCounts& out) const;
  // Second coin counts into the 500 ... 1 places; the other places are left alone.
  void GetCountsC(CCashCounts& out) const;
  uint16_t GetStoredValue() const { return fields_.extra_value_b; }
  uint16_t GetStoredValue2() const { return fields_.extra_value_a; }
  // Bits 4 and 0 of status byte S1, in place.
  uint8_t GetStoredFlags() const { return fields_.status_s1 & 0x11; }
  // Bit 5 of status byte S1, in place.
  uint8_t GetStoredFlag5() const { return fields_.status_s1 & 0x20; }
  uint8_t GetBillUnitState() const { return fields_.unit_states >> 4; }
  uint8_t GetCoinUnitState() const { return fields_.unit_states & 0x0F; }
  uint8_t GetModeBits() const { return fields_.mode_byte; }
  uint16_t GetCountSide1() const { return fields_.coin_side_code; }
  uint8_t GetStateSide1() const { return fields_.coin_side_state; }
  uint8_t GetFlagsSide1() const { return fields_.coin_side_flags; }
  uint16_t GetCountSide2() const { return fields_.bill_side_code; }
  uint8_t GetStateSide2() const { return fields_.bill_side_state; }
  uint8_t GetFlagsSide2() const { return fields_.bill_side_flags; }
  uint8_t GetExtFlags() const { return fields_.coin_side_extra; }
  bool IsFlag1() const { return (fields_.status_s1 & 0x01) != 0; }
  bool IsFlag30() const { return (fields_.status_s1 & 0x30) != 0; }
  uint8_t GetStatusCode() const { return fields_.status_code; }

  // The state of the first set bit among 0x100 ... 0x2000 (bill states 1 to 6); 6 when none is.
  int GetStatusValueOfBit(uint32_t bits) const;
  // True when one of the selected states equals `value`: bits 0x01 ... 0x20 select coin states
  // 1 to 6, 0x40 the seventh coin state, 0x100 ... 0x2000 bill states 1 to 6.
  bool CheckStatusValueOfBits(uint32_t bits, int value) const;

  // The record as the 64-digit status text of sub-code 0x80 (lower-case hexadecimal).
  std::string FormatStatus() const;
  // The record as the inventory text of `layout`: decimal fields and lower-case hexadecimal
  // digits, as the machine's own reply reads digit by digit. A value wider than its field is
  // written as the field's largest value (999 or 9999), so that every later field keeps its
  // column.
  std::string FormatInventory(int32_t layout, bool add_extra) const;

 private:
  uint16_t CoinCount(int coin, bool add_extra) const;

  RelayFields fields_{};
  bool relay_mode_ = false;
};
