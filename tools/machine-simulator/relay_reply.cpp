/*
 * Splits the machine state into parts, one for each selector bit, and renders each as a short
 * string of 6-bit characters. Encode walks the parts in selector and bit order and has Part fetch
 * the characters from the helper for that selector. It compares them with the copy kept in last_,
 * so a change that packs to the same characters is not sent. The copy is updated while the reply
 * is built, which makes the order of Encode calls matter.
 */
#include "tools/machine-simulator/relay_reply.h"

#include <algorithm>
#include <vector>

namespace sim {
namespace {

// Keeps the low six bits only, so callers may pass a wider value shifted down without masking it
// first.
char Six(int bits) { return static_cast<char>(0x40 | (bits & 0x3F)); }

// Bill record index of the reply order 2000, 10000, 5000, 1000.
constexpr int kBillReplyOrder[4] = {2, 0, 1, 3};

std::string SubA(int value, int state_bits) { return PackedDecimal(value, 3) + Six(state_bits); }

// The code goes out low bits first: six, six, then its top four. That leaves bits 4 and 5 of the
// third character for code_high_bits, which must not use other bits. Flags 0xC5 with state 3 give
// 0x45, then 0x73, the top two flag bits sitting above the state.
std::string Side(const UnitSide& side, int code_high_bits) {
  std::string out;
  out += Six(side.code);
  out += Six(side.code >> 6);
  out += Six(((side.code >> 12) & 0x0F) | code_high_bits);
  out += Six(side.flags);
  out += Six(((side.flags >> 6) & 0x03) << 4 | (side.state & 0x0F));
  return out;
}

std::string BillPart(const MachineState& s, int bit) {
  if (bit < 4) {
    const int index = kBillReplyOrder[bit];
    return SubA(s.inventory[static_cast<size_t>(index)], s.StoreState(index));
  }
  std::string out;
  if (bit == 4) {
    for (int i : kBillReplyOrder) out += PackedDecimal(s.second_bill[static_cast<size_t>(i)], 3);
    return out + Six(s.bill_state5);
  }
  for (int i : kBillReplyOrder) out += PackedDecimal(s.third_bill[static_cast<size_t>(i)], 4);
  for (int i : kBillReplyOrder) out += PackedDecimal(s.fourth_bill[static_cast<size_t>(i)], 4);
  return out;
}

std::string StatusPart(const MachineState& s, int bit) {
  switch (bit) {
    case 0:
      return SubA(s.extra_a, s.bill_state6);
    case 1:
      return SubA(s.extra_b, s.seventh_coin_state);
    case 2:
      return Side(s.bill_side, 0);
    case 3: {
      const uint8_t units = s.UnitStates();
      std::string out = Side(s.coin_side, ((units >> 1) & 0x03) << 4);
      // Bits 0 to 2 of extra stay in place and bits 5 to 7 move down to 3 to 5; bits 3 and 4 are
      // not sent. 0xA3 becomes 0x6B.
      return out + Six((s.coin_side.extra & 0x07) | ((s.coin_side.extra >> 5) & 0x07) << 3);
    }
    default: {
      std::string out;
      out += Six((s.s1 >> 4) | (s.s1 & 0x01) << 4);
      out += Six((s.mode & 0x03) | ((s.s2 >> 4) & 0x01) << 2 | (s.s2 & 0x01) << 3);
      return out;
    }
  }
}

std::string Part(const MachineState& s, RelayPart p) {
  switch (p.selector) {
    case 0:
      return BillPart(s, p.bit);
    case 1:
      return SubA(s.inventory[static_cast<size_t>(kFirstCoin + p.bit)],
                  s.StoreState(kFirstCoin + p.bit));
    case 2: {
      // Only the part for bit 1 has value_v to carry, in the two bits above its own four.
      const int v = p.bit == 1 ? (s.value_v & 0x03) << 4 : 0;
      return SubA(s.extra_coin[static_cast<size_t>(p.bit)],
                  (s.two_bit_values[static_cast<size_t>(p.bit)] & 0x0F) | v);
    }
    default:
      return StatusPart(s, p.bit);
  }
}

// Selector 3 has five bits; the others six.
int BitsOf(int selector) { return selector == 3 ? 5 : 6; }

}  // namespace

// The value is clamped first, so an excess shows as all nines. The low six bits go first: 123 is
// BCD 0x123 and becomes 0x63, 0x44.
std::string PackedDecimal(int value, int digits) {
  const int top = digits == 4 ? 9999 : 999;
  int v = std::clamp(value, 0, top);
  uint32_t bcd = 0;
  for (int shift = 0; shift < 4 * digits; shift += 4, v /= 10) {
    bcd |= static_cast<uint32_t>(v % 10) << shift;
  }
  std::string out;
  for (int i = 0; i < (digits == 4 ? 3 : 2); ++i) out += Six(static_cast<int>(bcd >> (6 * i)));
  return out;
}

std::string RelayEncoder::Encode(const MachineState& state, uint8_t status, bool everything) {
  std::string selectors(4, '\0');
  std::string records;
  for (int sel = 0; sel < 4; ++sel) {
    int bits = 0;
    for (int bit = 0; bit < BitsOf(sel); ++bit) {
      const RelayPart part{sel, bit};
      std::string chars = Part(state, part);
      auto last = last_.find(part);
      // A part with no entry in last_ is sent too, so the first reply is complete even when
      // everything is false.
      if (!everything && last != last_.end() && last->second == chars) continue;
      bits |= 1 << bit;
      records += chars;
      last_[part] = std::move(chars);
    }
    // Written even when no bit is set (then 0x40), so the records start at a fixed position after
    // the status.
    selectors[static_cast<size_t>(sel)] = Six(bits);
  }
  return selectors + Six(status) + records;
}

}  // namespace sim
