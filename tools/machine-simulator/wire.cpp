/*
 * Builds the machine's reply frames and checks length fields. Reply data gets its length
 * characters in ReplyText, then Frame encloses that text and adds the check byte, which covers the
 * length too.
 */
#include "tools/machine-simulator/wire.h"

namespace sim {

uint8_t CheckByte(const uint8_t* text, size_t n) {
  uint8_t check = 0;
  for (size_t i = 0; i < n; ++i) check ^= text[i];
  return static_cast<uint8_t>(check ^ kEtx);
}

// For example, 37 is 0x25 and gives "25"; 256 wraps to "00".
Bytes LengthChars(size_t n, uint8_t base) {
  return {static_cast<uint8_t>(base + ((n >> 4) & 0x0F)), static_cast<uint8_t>(base + (n & 0x0F))};
}

Bytes ReplyText(std::string_view data, uint8_t length_base) {
  Bytes text = LengthChars(data.size(), length_base);
  text.insert(text.end(), data.begin(), data.end());
  return text;
}

Bytes Frame(const Bytes& text) {
  Bytes frame;
  frame.reserve(text.size() + 3);
  frame.push_back(kStx);
  frame.insert(frame.end(), text.begin(), text.end());
  frame.push_back(kEtx);
  frame.push_back(CheckByte(text));
  return frame;
}

bool ParseNibbleLength(uint8_t high, uint8_t low, int* n) {
  if ((high & 0xF0) != 0x30 || (low & 0xF0) != 0x30) return false;
  *n = ((high & 0x0F) << 4) | (low & 0x0F);
  return true;
}

}  // namespace sim
