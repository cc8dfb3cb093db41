/*
 * Reads a RelaySnapshot's record back out, as cash counts, as state lookups, or as status and
 * inventory text. The text writers append fields strictly from left to right, so a field's column
 * depends on the exact width of everything before it. The positions match those that the
 * fixed-layout decoders read, but some fields are written with fewer bits than the record holds.
 * Extra coin counts enter only through CoinCount, and only in RelayMode.
 */
#include "machine-link/relay/relay_fields.h"

#include <algorithm>

#include "machine-link/cash/cash_counts.h"

namespace {

// The order in which bill fields appear in the inventory text: 2000, 10000, 5000, 1000.
constexpr std::array<int, RelayFields::kBills> kBillReplyOrder = {2, 0, 1, 3};
constexpr int kFirstBillPlace = 0;  // 10000 yen in CCashCounts
constexpr int kFirstCoinPlace = CCashCounts::kFirstCoin;

void AppendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Writes the highest digit first and ignores bits above the requested digits, so S1 0xA1 with
  // one digit gives "1".
  for (int d = digits - 1; d >= 0; --d) out += kDigits[(value >> (4 * d)) & 0x0F];
}

// A value that does not fit is written as the largest one that does: leaving it out would move
// every later field into another field's column.
void AppendDecimal(std::string& out, uint32_t value, int width) {
  uint32_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  // The cap also keeps the text no longer than `width`, so the padding length below cannot wrap.
  // At width 3, 5 becomes "005" and 1234 becomes "999".
  std::string digits = std::to_string(std::min(value, limit - 1));
  out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

void AppendBills(std::string& out, const std::array<uint16_t, RelayFields::kBills>& bills,
                 int width) {
  // Undoes the reordering done on decoding: stored {101, 102, 103, 104} is written as
  // "103101102104".
  for (int place : kBillReplyOrder) AppendDecimal(out, bills[place], width);
}

void AppendCoins(std::string& out, const std::array<uint16_t, RelayFields::kCoins>& coins) {
  for (uint16_t count : coins) AppendDecimal(out, count, 3);
}

}  // namespace

uint16_t RelaySnapshot::CoinCount(int coin, bool add_extra) const {
  const uint32_t count = fields_.coin_counts[coin];
  if (!(relay_mode_ && add_extra)) return static_cast<uint16_t>(count);
  // The sum is formed in 32 bits and held at 0xFFFF, so two large counts cannot wrap round to a
  // small one.
  return static_cast<uint16_t>(std::min<uint32_t>(count + fields_.extra_coin_counts[coin], 0xFFFF));
}

void RelaySnapshot::GetCounts(CCashCounts& out, bool add_extra) const {
  for (int i = 0; i < RelayFields::kBills; ++i) {
    out.SetAt(kFirstBillPlace + i, fields_.bill_counts[i]);
  }
  for (int i = 0; i < RelayFields::kCoins; ++i) {
    out.SetAt(kFirstCoinPlace + i, CoinCount(i, add_extra));
  }
}

void RelaySnapshot::GetCountsB(CCashCounts& out) const {
  for (int i = 0; i < RelayFields::kBills; ++i) {
    out.SetAt(kFirstBillPlace + i, fields_.second_bill_counts[i]);
  }
}

void RelaySnapshot::GetCountsC(CCashCounts& out) const {
  for (int i = 0; i < RelayFields::kCoins; ++i) {
    out.SetAt(kFirstCoinPlace + i, fields_.second_coin_counts[i]);
  }
}

int RelaySnapshot::GetStatusValueOfBit(uint32_t bits) const {
  for (int i = 0; i < RelayFields::kBillStates; ++i) {
    // The lowest selected bit wins: 0x3400 selects states 3, 5 and 6 and returns state 3.
    if (bits & (0x100u << i)) return fields_.bill_states[i];
  }
  return 6;
}

bool RelaySnapshot::CheckStatusValueOfBits(uint32_t bits, int value) const {
  for (int i = 0; i < RelayFields::kCoins; ++i) {
    // A state counts only if its bit is set, so with no bits selected the answer is false even
    // when `value` is 0.
    if ((bits & (0x01u << i)) && fields_.coin_states[i] == value) return true;
  }
  if ((bits & 0x40u) && fields_.seventh_coin_state == value) return true;
  for (int i = 0; i < RelayFields::kBillStates; ++i) {
    if ((bits & (0x100u << i)) && fields_.bill_states[i] == value) return true;
  }
  return false;
}

std::string RelaySnapshot::FormatStatus() const {
  const RelayFields& f = fields_;
  std::string out;
  AppendHex(out, f.bill_side_code, 4);
  AppendHex(out, f.bill_side_extra, 2);
  AppendHex(out, f.bill_side_state, 2);
  for (uint8_t state : f.bill_states) AppendHex(out, state, 1);
  out += "000000";
  // The high nibble of S1 is reduced to one digit: 0xA1 has bit 5 set and gives "01", which
  // Status80 would read back as high nibble 1.
  out += (f.status_s1 & 0x30) != 0 ? "01" : "00";
  AppendHex(out, f.mode_byte & 0x0F, 2);
  AppendHex(out, f.status_s2 >> 4, 2);
  AppendHex(out, f.bill_side_flags, 2);
  out += "000000";
  AppendHex(out, f.coin_side_flags, 2);
  AppendHex(out, f.status_s2 & 0x0F, 2);
  AppendHex(out, f.coin_side_extra, 2);
  AppendHex(out, f.coin_side_code, 4);
  AppendHex(out, f.coin_side_state, 2);
  AppendHex(out, f.status_s1 & 0x01, 2);
  for (size_t i = 0; i < f.two_bit_values.size(); i += 2) {
    // The masks matter because the packed decoder stores four bits per entry; a larger value would
    // spill into its neighbour. Entries {1, 2, 3, 0, 1, 2} give "6c6".
    AppendHex(out, ((f.two_bit_values[i] & 0x03) << 2) | (f.two_bit_values[i + 1] & 0x03), 1);
  }
  AppendHex(out, f.value_v, 1);
  for (uint8_t state : f.coin_states) AppendHex(out, state, 1);
  AppendHex(out, f.seventh_coin_state, 1);
  out += '0';
  out += "ffff";
  return out;
}

std::string RelaySnapshot::FormatInventory(int32_t layout, bool add_extra) const {
  const RelayFields& f = fields_;
  std::string out;
  if (layout == 4 || layout == 5) {
    // The stored counts are written directly, so `add_extra` has no effect on these two layouts.
    AppendCoins(out, f.coin_counts);
    if (layout == 5) {
      AppendDecimal(out, f.extra_value_b, 3);
      AppendCoins(out, f.second_coin_counts);
    }
    return out;
  }
  AppendBills(out, f.bill_counts, 3);
  AppendBills(out, f.second_bill_counts, 3);
  for (int i = 0; i < RelayFields::kCoins; ++i) AppendDecimal(out, CoinCount(i, add_extra), 3);
  AppendBills(out, f.third_bill_values, 3);
  AppendBills(out, f.fourth_bill_values, 4);
  // S1 and the unit states alternate digit by digit: 0xA1 and 0x1D give "a11d", or "a11c" in
  // layout 3, which masks out bit 0.
  AppendHex(out, f.status_s1 >> 4, 1);
  AppendHex(out, f.unit_states >> 4, 1);
  AppendHex(out, f.status_s1, 1);
  AppendHex(out, f.unit_states & (layout == 3 ? 0x0E : 0x0F), 1);
  // Layout 1 ends here at 74 characters, and so does any layout value outside 1 to 5.
  if (layout != 2 && layout != 3) return out;
  AppendDecimal(out, f.extra_value_a, 3);
  AppendDecimal(out, f.extra_value_b, 3);
  AppendCoins(out, f.second_coin_counts);
  if (layout != 3) return out;
  out += '0';
  // Only bit 0 of the value is written, so a stored 3 appears as "1".
  AppendHex(out, f.value_v & 0x01, 1);
  AppendCoins(out, f.extra_coin_counts);
  return out;
}
