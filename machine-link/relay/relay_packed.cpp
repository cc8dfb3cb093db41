// The packed relay reply: four selectors, a status code, then one sub-record for every selector
// bit that is set. Every character carries six payload bits (bit 6 is always set on the wire).

#include <array>

#include "machine-link/relay/relay_decode.h"

namespace relay_decode {
namespace {

constexpr size_t kHeaderLength = 5;
// Bits 0 to 3 of selector 0 carry the bills in the order 2000, 10000, 5000, 1000.
constexpr std::array<int, RelayFields::kBills> kBillReplyOrder = {2, 0, 1, 3};

// Returns the character with its marker bit 6 still in place, so callers must mask it or shift it
// out.
uint8_t V(std::string_view rec, size_t k) { return static_cast<uint8_t>(rec[k]); }

void SetBit(uint8_t& byte, int bit, bool on) {
  byte = static_cast<uint8_t>(on ? byte | (1u << bit) : byte & ~(1u << bit));
}

bool IsNearFullOrFull(uint8_t state) { return state == 3 || state == 4; }

// A: a 3-digit value and its state.
uint16_t ValueA(std::string_view rec) { return PackedValue(rec.substr(0, 2), 3); }
// Bits 4 and 5 are left out; ExtraCoinA reads them separately for one coin.
uint8_t StateA(std::string_view rec) { return V(rec, 2) & 0x0F; }

void BillA(std::string_view rec, int bit, RelayFields& f) {
  const int place = kBillReplyOrder[bit];
  f.bill_counts[place] = ValueA(rec);
  f.bill_states[place] = StateA(rec);
}

void SecondBillsB(std::string_view rec, int, RelayFields& f) {
  for (size_t i = 0; i < kBillReplyOrder.size(); ++i) {
    // Four two-character values fill positions 0 to 7, which leaves character 8 for the state.
    f.second_bill_counts[kBillReplyOrder[i]] = PackedValue(rec.substr(2 * i, 2), 3);
  }
  f.bill_states[4] = V(rec, 8) & 0x0F;
  // The bit is cleared as well as set, so it follows the newest state; without this sub-record it
  // keeps its earlier value.
  SetBit(f.unit_states, 5, IsNearFullOrFull(f.bill_states[4]));
}

void BillValuesC(std::string_view rec, int, RelayFields& f) {
  for (size_t i = 0; i < kBillReplyOrder.size(); ++i) {
    f.third_bill_values[kBillReplyOrder[i]] = PackedValue(rec.substr(3 * i, 3), 4);
    f.fourth_bill_values[kBillReplyOrder[i]] = PackedValue(rec.substr(12 + 3 * i, 3), 4);
  }
}

// Recomputed after each coin, so it holds for all six once the last one present is decoded.
void CoinA(std::string_view rec, int bit, RelayFields& f) {
  f.coin_counts[bit] = ValueA(rec);
  f.coin_states[bit] = StateA(rec);
  bool any = false;
  // Coins absent from this reply take part with their stored state, so one that was full earlier
  // keeps the bit set.
  for (uint8_t state : f.coin_states) any = any || IsNearFullOrFull(state);
  SetBit(f.unit_states, 1, any);
}

void ExtraCoinA(std::string_view rec, int bit, RelayFields& f) {
  f.extra_coin_counts[bit] = ValueA(rec);
  f.two_bit_values[bit] = StateA(rec);
  // Only the second coin's sub-record carries this value, in the two bits above its state.
  if (bit == 1) f.value_v = (V(rec, 2) >> 4) & 0x03;
}

void ExtraValueA(std::string_view rec, int, RelayFields& f) {
  f.extra_value_a = ValueA(rec);
  f.bill_states[5] = StateA(rec);
  SetBit(f.unit_states, 4, IsNearFullOrFull(f.bill_states[5]));
}

void ExtraValueB(std::string_view rec, int, RelayFields& f) {
  f.extra_value_b = ValueA(rec);
  f.seventh_coin_state = StateA(rec);
  SetBit(f.unit_states, 0, IsNearFullOrFull(f.seventh_coin_state));
}

// The code, flags and state shared by the two unit sub-records D and E.
void UnitSide(std::string_view rec, uint16_t& code, uint8_t& flags, uint8_t& state) {
  // Six, six and four bits make up the code; the cast drops the rest of the third character. 0x4D,
  // 0x6F, 0x4A give 0x00D | 0xBC0 | 0xA000 = 0xABCD.
  code = static_cast<uint16_t>((V(rec, 0) & 0x3F) | ((V(rec, 1) & 0x3F) << 6) | (V(rec, 2) << 12));
  // Bits 4 and 5 of the fifth character become flag bits 6 and 7, and its marker bit moves to bit
  // 8 and is cut off: 0x55, 0x76 give 0x15 | 0xC0 = 0xD5.
  flags = static_cast<uint8_t>((V(rec, 3) & 0x3F) | ((V(rec, 4) & 0xF0) << 2));
  state = V(rec, 4) & 0x0F;
}

void BillSideD(std::string_view rec, int, RelayFields& f) {
  UnitSide(rec, f.bill_side_code, f.bill_side_flags, f.bill_side_state);
}

void CoinSideE(std::string_view rec, int, RelayFields& f) {
  UnitSide(rec, f.coin_side_code, f.coin_side_flags, f.coin_side_state);
  SetBit(f.unit_states, 2, (V(rec, 2) & 0x20) != 0);
  // Replaces the value CoinA worked out from the coin states. This depends on selector 3 coming
  // after selector 1 in kSlots.
  SetBit(f.unit_states, 1, (V(rec, 2) & 0x10) != 0);
  const uint8_t v5 = V(rec, 5);
  // Bits 3 to 5 move up to 5 to 7, leaving bits 3 and 4 of the result zero: 0x5D gives 0x05 | 0x60
  // = 0x65.
  f.coin_side_extra = static_cast<uint8_t>((v5 & 0x07) | ((v5 & 0xF8) << 2));
  SetBit(f.unit_states, 3, (f.coin_side_extra & 0x40) != 0);
}

void StatusBytesF(std::string_view rec, int, RelayFields& f) {
  const uint8_t v0 = V(rec, 0);
  const uint8_t v1 = V(rec, 1);
  // The low four bits become the high nibble and bit 4 becomes bit 0, so 0x5A gives 0xA1. S1 bits
  // 1 to 3 end up zero.
  f.status_s1 = static_cast<uint8_t>((v0 << 4) | ((v0 >> 4) & 1));
  f.mode_byte = v1 & 0x03;
  f.status_s2 = static_cast<uint8_t>(((v1 & 0x04) << 2) | ((v1 >> 3) & 1));
}

// One possible sub-record: the selector bit that announces it, its length in characters and its
// decoder. `length` must cover every position `apply` reads, because V does no bounds check.
struct Slot {
  int selector;
  int bit;
  size_t length;
  void (*apply)(std::string_view rec, int bit, RelayFields& f);
};

// In the order the sub-records follow each other in the reply.
constexpr Slot kSlots[] = {
    {0, 0, 3, BillA},       {0, 1, 3, BillA},       {0, 2, 3, BillA},
    {0, 3, 3, BillA},       {0, 4, 9, SecondBillsB}, {0, 5, 24, BillValuesC},
    {1, 0, 3, CoinA},       {1, 1, 3, CoinA},       {1, 2, 3, CoinA},
    {1, 3, 3, CoinA},       {1, 4, 3, CoinA},       {1, 5, 3, CoinA},
    {2, 0, 3, ExtraCoinA},  {2, 1, 3, ExtraCoinA},  {2, 2, 3, ExtraCoinA},
    {2, 3, 3, ExtraCoinA},  {2, 4, 3, ExtraCoinA},  {2, 5, 3, ExtraCoinA},
    {3, 0, 3, ExtraValueA}, {3, 1, 3, ExtraValueB}, {3, 2, 5, BillSideD},
    {3, 3, 6, CoinSideE},   {3, 4, 2, StatusBytesF},
};

}  // namespace

uint16_t PackedValue(std::string_view chars, int digits) {
  uint32_t bits = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    // For 0x43, 0x52, 0x41 the payloads 0x03, 0x12 and 0x01 combine to 0x1483, which the loop
    // below reads as 1483.
    bits |= static_cast<uint32_t>(V(chars, i) & 0x3F) << (6 * i);
  }
  uint32_t value = 0;
  // Nibbles above 9 are not rejected: four nibbles of 15 give 16665, which still fits 16 bits.
  for (int d = digits - 1; d >= 0; --d) value = value * 10 + ((bits >> (4 * d)) & 0x0F);
  return static_cast<uint16_t>(value);
}

bool Packed(std::string_view data, RelayFields& f) {
  if (data.size() < kHeaderLength) return false;
  std::array<uint8_t, 4> selectors{};
  for (size_t i = 0; i < selectors.size(); ++i) selectors[i] = V(data, i) & 0x3F;
  f.status_code = V(data, 4) & 0x3F;
  std::string_view rest = data.substr(kHeaderLength);
  // A bare header is complete only if no selector bit is set; otherwise the announced sub-records
  // are absent and the reply fails.
  if (rest.empty()) return selectors == std::array<uint8_t, 4>{};
  for (const Slot& slot : kSlots) {
    // Positions are not fixed: an absent sub-record takes no characters, so the next one present
    // starts right where the last one ended.
    if (((selectors[slot.selector] >> slot.bit) & 1) == 0) continue;
    // Earlier sub-records are already written to `f` by now, which is why a failed decode must be
    // discarded.
    if (rest.size() < slot.length) return false;
    slot.apply(rest.substr(0, slot.length), slot.bit, f);
    rest.remove_prefix(slot.length);
  }
  return true;
}

}  // namespace relay_decode
