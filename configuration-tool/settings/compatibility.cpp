/*
 * Converts between the Compatibility text and the box states by way of a bit mask. The text is
 * read through the shared value rule.
 */
#include "configuration-tool/settings/compatibility.h"

#include "platform/text/text.h"
#include "service-object/config/value_rules.h"

namespace ondara {

uint32_t CompatibilityBits(std::string_view text) {
  using value_rules::ValueId;
  return static_cast<uint32_t>(value_rules::ReadValue(value_rules::Rule(ValueId::kCompatibility), text, {}).gives);
}

void SwitchOnBoxes(std::string_view text, CompatibilityStates* states) {
  const uint32_t bits = CompatibilityBits(text);
  for (size_t i = 0; i < kCompatibilityBoxes.size(); ++i) {
    if ((bits & kCompatibilityBoxes[i].bit) != 0) (*states)[i] = 1;
  }
}

std::string CompatibilityText(std::string_view held, const CompatibilityStates& states) {
  uint32_t bits = CompatibilityBits(held);
  // Each box's bit is cleared, then set again if the box is on. With "33" held and only box 1052
  // on, 0x33 loses 0x01 and 0x20, leaving 0x12, and gains 0x04: the text becomes "16".
  for (size_t i = 0; i < kCompatibilityBoxes.size(); ++i) {
    bits &= ~kCompatibilityBoxes[i].bit;
    if (states[i] != 0) bits |= kCompatibilityBoxes[i].bit;
  }
  return platform::Format("%x", bits);
}

}  // namespace ondara
