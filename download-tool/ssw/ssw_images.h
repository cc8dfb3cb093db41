#pragma once
// The two units' software-switch (SSW) images and the small number rules of the SSW pages.
//
// Each unit holds 200 switch bytes numbered 1 to 200; switch n is byte n-1 of its image, and bit
// k counts from the least significant bit. Plain data and pure functions: any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vosik::ssw {

inline constexpr int kSswCount = 200;
using SswImage = std::array<uint8_t, kSswCount>;

enum class Unit { kBill, kCoin };

// The target codes of a switch write, and the unit codes of a switch read: two numberings of
// the same two units.
inline constexpr int kBillTarget = 0;
inline constexpr int kCoinTarget = 2;
inline constexpr int kBillReadUnit = 1;
inline constexpr int kCoinReadUnit = 0;
inline int TargetOf(Unit unit) { return unit == Unit::kBill ? kBillTarget : kCoinTarget; }

struct SswImages {
  SswImage bill{};
  SswImage coin{};
  bool coin_only = false;  // taken from coin SSW 149 bit 0 when the menu starts

  SswImage& Of(Unit unit) { return unit == Unit::kBill ? bill : coin; }
  const SswImage& Of(Unit unit) const { return unit == Unit::kBill ? bill : coin; }
  // Switch `number` (1 to 200) of a unit.
  uint8_t& Byte(Unit unit, int number) { return Of(unit)[number - 1]; }
  uint8_t Byte(Unit unit, int number) const { return Of(unit)[number - 1]; }
  bool Bit(Unit unit, int number, int bit) const { return ((Byte(unit, number) >> bit) & 1) != 0; }
};

// One planned switch write: written only when `send` is set.
struct SswItem {
  int target = 0;  // kBillTarget or kCoinTarget
  int number = 0;
  uint8_t value = 0;
  bool send = true;
  bool operator==(const SswItem&) const = default;
};

// A count text as a switch byte: leading blanks skipped, an optional sign (a minus negates
// modulo 2^32), decimal digits up to the first other character (none: 0), low 8 bits kept.
uint8_t StrToUInt8(std::string_view text);

// The clamp of an amount typed on a collection page, applied when the page closes with OK.
// Any character that is not a decimal digit gives `minimum`; a text longer than `maximum` has
// digits gives `maximum`; else the value clamped to [minimum, maximum] (an empty text is 0).
// *current and *fresh both become the result in decimal; true when it was not the typed value.
bool ClampNumberText(std::string* current, std::string* fresh, int maximum, int minimum);

// The clamp of a count typed on a page, applied when the page closes with OK, so that a count
// reaches its switches as typed or not at all: a text of decimal digits (leading zeros
// allowed, empty as 0) up to `maximum` stays that number; a larger one gives `maximum`; any
// other character (a sign or a blank included) gives 0. *text becomes the result in decimal;
// true when it was not the typed value.
bool ClampCountText(std::string* text, int maximum);

}  // namespace vosik::ssw
