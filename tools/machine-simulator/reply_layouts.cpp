/*
 * Renders each read reply as a text of fixed length. A Layout starts as all '0' and the reply
 * functions overwrite the positions they have values for, so a position nobody writes reads as
 * zero. Values are masked or clamped to their field's width, which keeps one field from running
 * into the next. The character conversions are shared with the command handlers, which use the
 * parsing pair to check and read request data.
 */
#include "tools/machine-simulator/reply_layouts.h"

#include <algorithm>

namespace sim {
namespace {

// The reply order of bill fields (2000, 10000, 5000, 1000) as indexes of the bill records
// (10000, 5000, 2000, 1000).
constexpr std::array<int, 4> kBillReplyOrder = {2, 0, 1, 3};

// A reply under construction: '0' everywhere, fields put at their positions.
class Layout {
 public:
  explicit Layout(size_t n) : text_(n, '0') {}
  // Keeps the length only while the field ends inside the text; one that crosses the end would
  // make the reply longer.
  void Put(size_t pos, std::string_view field) { text_.replace(pos, field.size(), field); }
  // Only the low four bits are used, so a caller passes s1 for its low half and s1 >> 4 for its
  // high half.
  void Nibble(size_t pos, int value) { text_[pos] = NibbleChar(value); }
  void Byte(size_t pos, int value) { Put(pos, NibbleChars(static_cast<uint32_t>(value), 2)); }
  // Moves the text out, so it must be the last call on a Layout.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Field i starts at pos + i * width: six coin counts of width 3 put at 24 fill 24 to 41, and the
// next group starts at 42.
template <size_t N>
void PutDigits(Layout* l, size_t pos, const std::array<int, N>& values, int width) {
  for (size_t i = 0; i < N; ++i) l->Put(pos + i * width, DecimalDigits(values[i], width));
}

// Records {1, 2, 3, 4} come out as {3, 1, 2, 4}. The order table has four entries, so N must not
// exceed 4.
template <size_t N>
std::array<int, N> InBillReplyOrder(const std::array<int, N>& bills) {
  std::array<int, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = bills[static_cast<size_t>(kBillReplyOrder[i])];
  return out;
}

std::array<int, 4> BillCounts(const MachineState& s) {
  return {s.inventory[0], s.inventory[1], s.inventory[2], s.inventory[3]};
}

// Copies to the end of the inventory, so no more than six counts may follow kFirstCoin, or the
// copy would run past out.
std::array<int, 6> CoinCounts(const MachineState& s) {
  std::array<int, 6> out{};
  std::copy(s.inventory.begin() + kFirstCoin, s.inventory.end(), out.begin());
  return out;
}

std::string StatusOne(const MachineState& s) {
  Layout l(64);
  l.Put(0, NibbleChars(s.coin_side.code, 4));
  l.Byte(4, s.coin_side.extra);
  l.Byte(10, s.coin_side.state);
  l.Nibble(12, s.pending);
  l.Nibble(13, s.s1);
  for (int i = 0; i < 3; ++i) {
    // Packs two 2-bit values into a nibble, the even-indexed one on top: 2 and 1 give 9.
    l.Nibble(14 + i, (s.two_bit_values[2 * i] & 3) << 2 | (s.two_bit_values[2 * i + 1] & 3));
  }
  l.Nibble(17, s.value_v);
  // Byte keeps only the low eight bits, so without the clamp a count of 300 would read as 44
  // instead of 255.
  for (int i = 0; i < 6; ++i) l.Byte(18 + 2 * i, std::clamp(s.second_coin[i], 0, 255));
  l.Byte(30, std::clamp(s.extra_b, 0, 255));
  for (int i = 0; i < 6; ++i) l.Nibble(48 + i, s.StoreState(kFirstCoin + i));
  l.Nibble(54, s.seventh_coin_state);
  l.Nibble(57, s.s2);
  l.Byte(58, s.coin_side.flags);
  return l.Take();
}

// Carries both units: the bill side first, then from position 34 coin fields that StatusOne also
// sends, at other positions. The halves of s1 and s2 lie apart, high nibbles at 21 and 25, low
// ones at 47 and 37.
std::string StatusEx(const MachineState& s) {
  Layout l(64);
  l.Put(0, NibbleChars(s.bill_side.code, 4));
  l.Byte(4, s.bill_side.extra);
  l.Byte(6, s.bill_side.state);
  for (int i = 0; i < 4; ++i) l.Nibble(8 + i, s.StoreState(i));
  l.Nibble(12, s.bill_state5);
  l.Nibble(13, s.bill_state6);
  l.Nibble(21, s.s1 >> 4);
  l.Byte(22, s.mode);
  l.Nibble(25, s.s2 >> 4);
  l.Byte(26, s.bill_side.flags);
  l.Byte(34, s.coin_side.flags);
  l.Nibble(37, s.s2);
  l.Byte(38, s.coin_side.extra);
  l.Put(40, NibbleChars(s.coin_side.code, 4));
  l.Byte(44, s.coin_side.state);
  l.Nibble(47, s.s1);
  for (int i = 0; i < 3; ++i) {
    l.Nibble(48 + i, (s.two_bit_values[2 * i] & 3) << 2 | (s.two_bit_values[2 * i + 1] & 3));
  }
  l.Nibble(51, s.value_v);
  for (int i = 0; i < 6; ++i) l.Nibble(52 + i, s.StoreState(kFirstCoin + i));
  l.Nibble(58, s.seventh_coin_state);
  return l.Take();
}

}  // namespace

// Values 10 to 15 become ':' to '?', not the letters of ordinary hex.
char NibbleChar(int value) { return static_cast<char>(0x30 + (value & 0x0F)); }

// Fills from the right, so bits that do not fit are dropped from the top. 0x1A with n = 2 gives
// "1:".
std::string NibbleChars(uint32_t value, int n) {
  std::string out(static_cast<size_t>(n), '0');
  for (int i = n - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = NibbleChar(value);
  return out;
}

// Clamping keeps the width fixed: at width 3, 7 gives "007", 1234 gives "999" and a negative value
// "000".
std::string DecimalDigits(int64_t value, int width) {
  int64_t top = 1;
  for (int i = 0; i < width; ++i) top *= 10;
  value = std::clamp<int64_t>(value, 0, top - 1);
  std::string out(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 10) {
    out[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  }
  return out;
}

// Empty text yields 0, not nothing, so callers check the length first. Eight characters fill the
// result; with more, the earliest are shifted out.
std::optional<uint32_t> ParseNibbleChars(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    const auto u = static_cast<uint8_t>(c);
    if ((u & 0xF0) != 0x30) return std::nullopt;
    value = (value << 4) | (u & 0x0F);
  }
  return value;
}

// Unlike ParseNibbleChars, refuses empty text. Up to 18 digits are sure to fit the result.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string StatusReply(int sub_code, const MachineState& state, uint8_t /*status*/) {
  if (sub_code == 0x01) return StatusOne(state);
  if (sub_code == 0x80) return StatusEx(state);
  return std::string(64, '0');
}

std::string InventoryReply(int layout, const MachineState& s) {
  if (layout == 4 || layout == 5) {
    Layout l(layout == 4 ? 18 : 39);
    PutDigits(&l, 0, CoinCounts(s), 3);
    if (layout == 5) {
      l.Put(18, DecimalDigits(s.extra_b, 3));
      PutDigits(&l, 21, s.second_coin, 3);
    }
    return l.Take();
  }
  // Layouts 1 to 3 share their first 74 characters, and each longer one appends to the one before.
  // A layout number outside 1 to 5 is built like layout 3.
  Layout l(layout == 1 ? 74 : layout == 2 ? 98 : 118);
  PutDigits(&l, 0, InBillReplyOrder(BillCounts(s)), 3);
  PutDigits(&l, 12, InBillReplyOrder(s.second_bill), 3);
  PutDigits(&l, 24, CoinCounts(s), 3);
  PutDigits(&l, 42, InBillReplyOrder(s.third_bill), 3);
  PutDigits(&l, 54, InBillReplyOrder(s.fourth_bill), 4);
  const uint8_t units = s.UnitStates();
  l.Nibble(70, s.s1 >> 4);
  l.Nibble(71, units >> 4);
  l.Nibble(72, s.s1);
  // Layout 3 sends this nibble with bit 0 cleared.
  l.Nibble(73, layout == 3 ? units & 0x0E : units);
  // The fields below begin at 74, the end of this text, and would lengthen it.
  if (layout == 1) return l.Take();
  l.Put(74, DecimalDigits(s.extra_a, 3));
  l.Put(77, DecimalDigits(s.extra_b, 3));
  PutDigits(&l, 80, s.second_coin, 3);
  if (layout == 2) return l.Take();
  l.Nibble(99, s.value_v);
  PutDigits(&l, 100, s.extra_coin, 3);
  return l.Take();
}

std::string DepositDataReply(const MachineState& s, bool deposit_open, bool bill_counting,
                             bool coin_counting) {
  Layout l(39);
  l.Nibble(0, deposit_open ? 1 : 0);
  l.Nibble(1, s.cancel_nibble);
  // A state of 0 or more in the machine state overrides the counting flag; a negative one lets the
  // flag choose 2 or 1. The coin unit works alike.
  l.Nibble(4, s.bill_unit_state >= 0 ? s.bill_unit_state : bill_counting ? 2 : 1);
  l.Nibble(6, s.coin_unit_state >= 0 ? s.coin_unit_state : coin_counting ? 2 : 1);
  PutDigits(&l, 7, s.deposit, 3);
  return l.Take();
}

std::string SupplyCountsReply(const MachineState& s) {
  Layout l(36);
  for (size_t i = 0; i < kFieldOrder.size(); ++i) {
    // kFieldOrder gives the store index for each reply field, so the counts go out in wire order
    // rather than storage order.
    l.Put(3 * i, DecimalDigits(s.replenished[static_cast<size_t>(kFieldOrder[i])], 3));
  }
  l.Put(30, DecimalDigits(s.supply_extra[0], 3));
  l.Put(33, DecimalDigits(s.supply_extra[1], 3));
  return l.Take();
}

}  // namespace sim
