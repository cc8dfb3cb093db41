#pragma once
// The bytes of the machine's line as the machine itself speaks them. The simulator builds and
// checks its frames here, on its own, so that a misreading in the host's code cannot hide
// behind a shared helper.

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kDc1 = 0x11;
inline constexpr uint8_t kDc2 = 0x12;
inline constexpr uint8_t kDc3 = 0x13;
inline constexpr uint8_t kDc4 = 0x14;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEtb = 0x17;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kEm = 0x19;
inline constexpr uint8_t kSub = 0x1A;
// The line's error character: the host's port turns a damaged byte into it.
inline constexpr uint8_t kErrorChar = 0xFE;

// XOR of the bytes, then XOR ETX: the check byte of every frame in both directions.
uint8_t CheckByte(const uint8_t* text, size_t n);
inline uint8_t CheckByte(const Bytes& text) { return CheckByte(text.data(), text.size()); }

// The two length characters of a reply frame for a count of n characters: base + high nibble,
// base + low nibble (base '0'; 0x40 for the mask-0x40 replies). Only the low 8 bits of n count.
Bytes LengthChars(size_t n, uint8_t base = 0x30);

// The text of a reply frame: the length characters followed by the data characters.
Bytes ReplyText(std::string_view data, uint8_t length_base = 0x30);

// STX, text, ETX, check byte.
Bytes Frame(const Bytes& text);

// Decodes a two-character nibble length field; false when a character is not 0x30..0x3F.
bool ParseNibbleLength(uint8_t high, uint8_t low, int* n);

}  // namespace sim
