/*
 * Turns the text of fixed-layout status and inventory replies into RelayFields values. Each
 * decoder checks the length, wraps the text in a FixedReply and copies nibbles, bytes and digit
 * groups from fixed positions into the record. Fields a reply does not carry keep what the record
 * held before, so the caller's starting values matter. Bill groups are reordered on the way in,
 * while coin groups keep the reply's order.
 */
#include "machine-link/relay/relay_decode.h"

#include <array>

#include "machine-link/cash/cash_text.h"
#include "machine-link/settings/machine_profile.h"

namespace relay_decode {
namespace {

// Bill fields arrive in the order 2000, 10000, 5000, 1000; this is where each one is kept.
constexpr std::array<int, RelayFields::kBills> kBillReplyOrder = {2, 0, 1, 3};

uint8_t Char(std::string_view s, size_t k) { return static_cast<uint8_t>(s[k]); }

// Positional reads of a fixed-layout reply. Callers check the length first.
class FixedReply {
 public:
  explicit FixedReply(std::string_view data) : data_(data) {}

  // The digits after '9' are ':' to '?', so the low four bits give 0 to 15 directly: ':' (0x3A)
  // reads as 10.
  uint8_t Nibble(size_t k) const { return Char(data_, k) & 0x0F; }
  uint8_t Byte(size_t k) const {
    // The cast to 8 bits drops the first character's upper half: "5<" gives 0x350 | 0x0C, kept as
    // 0x5C.
    return static_cast<uint8_t>((Char(data_, k) << 4) | Nibble(k + 1));
  }
  uint16_t FourNibbles(size_t k) const {
    return static_cast<uint16_t>((Nibble(k) << 12) | (Nibble(k + 1) << 8) | (Nibble(k + 2) << 4) |
                                 Nibble(k + 3));
  }
  uint16_t Digits(size_t k, size_t count) const {
    return static_cast<uint16_t>(DigitsToInt(data_.substr(k, count), static_cast<int>(count)));
  }
  void BillDigits(size_t k, size_t width, std::array<uint16_t, RelayFields::kBills>& out) const {
    // At width 3, "021100050010" puts 21 in place 2, 100 in place 0, 50 in place 1 and 10 in place
    // 3.
    for (size_t i = 0; i < out.size(); ++i) out[kBillReplyOrder[i]] = Digits(k + i * width, width);
  }
  void CoinDigits(size_t k, std::array<uint16_t, RelayFields::kCoins>& out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = Digits(k + i * 3, 3);
  }
  // Three characters, each giving two 2-bit values (bits 3-2, then bits 1-0).
  void TwoBitValues(size_t k, std::array<uint8_t, RelayFields::kCoins>& out) const {
    for (size_t i = 0; i < out.size(); ++i) {
      // '6' (binary 0110) gives 1 for the even entry and 2 for the odd one.
      out[i] = (Nibble(k + i / 2) >> (i % 2 == 0 ? 2 : 0)) & 0x03;
    }
  }

 private:
  std::string_view data_;
};

void InventoryBase(const FixedReply& r, bool layout3, RelayFields& f) {
  r.BillDigits(0, 3, f.bill_counts);
  r.BillDigits(12, 3, f.second_bill_counts);
  r.CoinDigits(24, f.coin_counts);
  r.BillDigits(42, 3, f.third_bill_values);
  r.BillDigits(54, 4, f.fourth_bill_values);
  // The nibbles of the two bytes alternate in the reply: "5;1:" gives S1 0x51 and unit states
  // 0xBA.
  f.status_s1 = static_cast<uint8_t>((r.Nibble(70) << 4) | r.Nibble(72));
  const uint8_t coin_unit = r.Nibble(73) & (layout3 ? 0x0E : 0x0F);
  f.unit_states = static_cast<uint8_t>((r.Nibble(71) << 4) | coin_unit);
}

}  // namespace

bool Status1(std::string_view data, RelayFields& f) {
  if (data.size() < kStatusLength) return false;
  const FixedReply r(data);
  f.coin_side_code = r.FourNibbles(0);
  f.coin_side_extra = r.Byte(4);
  f.coin_side_state = r.Byte(10);
  // Only the low nibble of S1 is in this reply, so the stored high nibble must stay: 0xA1 with '7'
  // becomes 0xA7. S2 is merged the same way.
  f.status_s1 = static_cast<uint8_t>((f.status_s1 & 0xF0) | r.Nibble(13));
  r.TwoBitValues(14, f.two_bit_values);
  f.value_v = r.Nibble(17);
  for (size_t i = 0; i < f.second_coin_counts.size(); ++i) {
    // Two hexadecimal digits per coin here, where an inventory reply has three decimal digits for
    // the same field.
    f.second_coin_counts[i] = r.Byte(18 + 2 * i);
  }
  f.extra_value_b = r.Byte(30);
  for (size_t i = 0; i < f.coin_states.size(); ++i) f.coin_states[i] = r.Nibble(48 + i);
  f.seventh_coin_state = r.Nibble(54);
  f.status_s2 = static_cast<uint8_t>((f.status_s2 & 0xF0) | r.Nibble(57));
  f.coin_side_flags = r.Byte(58);
  return true;
}

bool Status80(std::string_view data, RelayFields& f) {
  if (data.size() < kStatusLength) return false;
  const FixedReply r(data);
  f.bill_side_code = r.FourNibbles(0);
  f.bill_side_extra = r.Byte(4);
  f.bill_side_state = r.Byte(6);
  for (size_t i = 0; i < f.bill_states.size(); ++i) f.bill_states[i] = r.Nibble(8 + i);
  f.mode_byte = r.Byte(22);
  f.bill_side_flags = r.Byte(26);
  f.coin_side_flags = r.Byte(34);
  f.coin_side_extra = r.Byte(38);
  f.coin_side_code = r.FourNibbles(40);
  f.coin_side_state = r.Byte(44);
  // Unlike in Status1, both nibbles arrive, at separate positions, so S1 and S2 are replaced
  // whole.
  f.status_s1 = static_cast<uint8_t>((r.Nibble(21) << 4) | r.Nibble(47));
  f.status_s2 = static_cast<uint8_t>((r.Nibble(25) << 4) | r.Nibble(37));
  r.TwoBitValues(48, f.two_bit_values);
  f.value_v = r.Nibble(51);
  for (size_t i = 0; i < f.coin_states.size(); ++i) f.coin_states[i] = r.Nibble(52 + i);
  f.seventh_coin_state = r.Nibble(58);
  return true;
}

bool Inventory(std::string_view data, int32_t layout, RelayFields& f) {
  const size_t needed = InventoryReplyLength(layout);
  if (needed == 0) return true;
  if (data.size() < needed) return false;
  const FixedReply r(data);
  // These layouts carry coins only, starting at position 0 instead of 24, so InventoryBase does
  // not fit them.
  if (layout == 4 || layout == 5) {
    r.CoinDigits(0, f.coin_counts);
    if (layout == 5) {
      f.extra_value_b = r.Digits(18, 3);
      r.CoinDigits(21, f.second_coin_counts);
    }
    return true;
  }
  InventoryBase(r, layout == 3, f);
  if (layout == 1) return true;
  f.extra_value_a = r.Digits(74, 3);
  f.extra_value_b = r.Digits(77, 3);
  r.CoinDigits(80, f.second_coin_counts);
  if (layout == 3) {
    f.value_v = r.Nibble(99);
    r.CoinDigits(100, f.extra_coin_counts);
  }
  return true;
}

}  // namespace relay_decode
