#pragma once
// The compatibility bits as the compatibility dialog shows them: five check boxes, each one bit
// of the hexadecimal Compatibility text. The service object also reads bits that no box shows
// (0x02 and 0x10); they pass through the dialog unchanged.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondara {

struct CompatibilityBox {
  int id;
  uint32_t bit;
};

// The boxes 1050 to 1054 and their bits.
inline constexpr std::array<CompatibilityBox, 5> kCompatibilityBoxes = {{
    {1050, 0x01}, {1051, 0x20}, {1052, 0x04}, {1053, 0x08}, {1054, 0x40}}};

// Check states in box order: 0 off, 1 on.
using CompatibilityStates = std::array<int, 5>;

// The text as a hexadecimal number, as the service object reads it: letter case ignored, an
// optional "0x", digits up to the first other character; none gives 0.
uint32_t CompatibilityBits(std::string_view text);
// Switches on the boxes of the bits the text holds; boxes already on stay on.
void SwitchOnBoxes(std::string_view text, CompatibilityStates* states);
// The text after OK: the boxes' bits, and every other bit of the held text kept; lower-case
// hexadecimal without prefix or leading zeros ("0" for none).
std::string CompatibilityText(std::string_view held, const CompatibilityStates& states);

}  // namespace ondara
