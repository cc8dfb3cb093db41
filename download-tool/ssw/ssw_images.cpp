/*
 * Turns typed number text into switch bytes and limits it to a range. StrToUInt8 wraps instead of
 * limiting ("300" gives 44), so a limit has to be applied to the text beforehand.
 */
#include "download-tool/ssw/ssw_images.h"

#include <algorithm>

namespace vosik::ssw {

uint8_t StrToUInt8(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
  if (negative) value = 0u - value;
  return uint8_t(value & 0xFF);
}

bool ClampNumberText(std::string* current, std::string* fresh, int maximum, int minimum) {
  const std::string& text = *fresh;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const size_t maximum_digits = std::to_string(maximum).size();
  int result = 0;
  bool changed = true;
  if (digits != text.size()) {
    result = minimum;
  } else if (text.size() > maximum_digits) {
    // Checked before std::stoi so that a long run of digits cannot overflow it. Leading zeros
    // count: with maximum 50, "007" gives 50.
    result = maximum;
  } else {
    const int value = text.empty() ? 0 : std::stoi(text);
    result = std::clamp(value, minimum, maximum);
    // Compares values, not spelling: "05" becomes "5" without counting as changed.
    changed = result != value;
  }
  *current = std::to_string(result);
  *fresh = *current;
  return changed;
}

bool ClampCountText(std::string* text, int maximum) {
  const bool digits = std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
  int value = 0;  // stops one past the maximum, however many digits follow
  if (digits) {
    // With maximum 200, "2500" runs 2, 25, 201, 201 and ends as 200, changed.
    for (char c : *text) value = std::min(value * 10 + (c - '0'), maximum + 1);
  }
  const bool changed = !digits || value > maximum;
  *text = std::to_string(!digits ? 0 : std::min(value, maximum));
  return changed;
}

}  // namespace vosik::ssw
