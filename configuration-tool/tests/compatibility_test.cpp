#include "configuration-tool/settings/compatibility.h"

#include <gtest/gtest.h>

namespace ondara {
namespace {

TEST(Compatibility, TextSwitchesOnTheBoxesOfItsBits) {
  struct Case {
    const char* text;
    CompatibilityStates before;
    CompatibilityStates want;  // boxes 1050 (0x01), 1051 (0x20), 1052 (0x04), 1053 (0x08), 1054 (0x40)
  };
  const Case cases[] = {
      {"4D", {}, {1, 0, 1, 1, 1}},
      {"0x4d", {}, {1, 0, 1, 1, 1}},
      {"6D", {}, {1, 1, 1, 1, 1}},  // 0x6D holds 0x20 too
      {"21", {}, {1, 1, 0, 0, 0}},
      {"", {}, {0, 0, 0, 0, 0}},
      {"zz", {}, {0, 0, 0, 0, 0}},
      {"1", {0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}},  // boxes are only switched on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CompatibilityStates states = c.before;
    SwitchOnBoxes(c.text, &states);
    EXPECT_EQ(states, c.want);
  }
}

TEST(Compatibility, OkChangesOnlyItsOwnBits) {
  struct Case {
    const char* held;
    CompatibilityStates boxes;
    const char* want;
  };
  const Case cases[] = {
      {"", {1, 1, 0, 0, 0}, "21"},
      {"6D", {0, 0, 0, 0, 0}, "0"},
      {"6D", {1, 0, 1, 1, 1}, "4d"},
      {"12", {0, 0, 0, 0, 0}, "12"},  // 0x02 and 0x10 are the service object's, not the dialog's
      {"7F", {1, 0, 0, 0, 0}, "13"},
      {"0x10", {0, 0, 0, 0, 1}, "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    EXPECT_EQ(CompatibilityText(c.held, c.boxes), c.want);
  }
}

}  // namespace
}  // namespace ondara
