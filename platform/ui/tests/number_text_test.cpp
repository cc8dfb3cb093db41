/*
 * Checks which texts a number box accepts and what value each gives. The cases run through
 * ParseUnsignedText and ParseSignedText, and the whole optional is compared, so a refused text is
 * told apart from one that reads as zero.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace platform::ui {
namespace {

TEST(NumberText, UnsignedFollowsThe32BitRules) {
  struct Case {
    const char* text;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"0", 0u},          {"  42\t", 42u},       {"+7", 7u},
      {"4294967295", 4294967295u}, {"99999999999", 4294967295u},  // saturates
      {"-1", std::nullopt}, {"", std::nullopt},  {"+0", std::nullopt},
      {"12a", std::nullopt}, {"1 2", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUnsignedText(c.text), c.want);
  }
}

TEST(NumberText, SignedFollowsThe32BitRules) {
  struct Case {
    const char* text;
    std::optional<int32_t> want;
  };
  // 2147483648 is one above the largest signed value, so it shows the clamp right at its edge.
  const Case cases[] = {
      {"14", 14},       {" -3 ", -3},          {"2147483648", INT32_MAX},
      {"-99999999999", INT32_MIN}, {"-0", std::nullopt}, {"abc", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSignedText(c.text), c.want);
  }
}

}  // namespace
}  // namespace platform::ui
