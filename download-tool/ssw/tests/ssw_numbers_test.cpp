// The number rules of the SSW pages: count texts as bytes, the two splits, the amount clamp.
#include <gtest/gtest.h>

#include "download-tool/ssw/page_engine.h"
#include "download-tool/ssw/ssw_images.h"

namespace vosik::ssw {
namespace {

TEST(StrToUInt8, ReadsLikeTheUnitsCountTexts) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"0", 0}, {"12", 12}, {"255", 255}, {"256", 0},  {"300", 44},  {"-1", 255}, {"+7", 7},
      {"  42", 42}, {"\t9", 9}, {"12ab", 12}, {"abc", 0}, {"", 0},  {"-", 0},     {"4294967297", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToUInt8(c.text), c.want);
  }
}

TEST(HundredsSplit, TakesTheFirstCharacterAsHundreds) {
  struct Case {
    const char* text;
    int high, low;
  } cases[] = {
      {"005", 0, 5}, {"5", 0, 5}, {"99", 0, 99}, {"100", 1, 0}, {"1234", 1, 23}, {"1150", 1, 15}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [high, low] = HundredsSplit(c.text);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
  }
}

TEST(AmountSplit, SplitsBeforeTheLastTwoCharacters) {
  struct Case {
    const char* text;
    bool changes;
    int high, low;
  } cases[] = {
      {"1700", true, 17, 0}, {"768", true, 7, 68}, {"12", true, 0, 12}, {"5", true, 0, 5},
      {"", false, 9, 9},     {"25755", false, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t high = 9, low = 9;
    EXPECT_EQ(AmountSplit(c.text, &high, &low), c.changes);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
  }
}

TEST(ClampNumberText, ClampsTheTypedAmount) {
  struct Case {
    const char* typed;
    int maximum;
    const char* want;
    bool changed;
  } cases[] = {
      {"1700", 1700, "1700", false}, {"1701", 1700, "1700", true}, {"-5", 1700, "0", true},
      {"12345", 1700, "1700", true}, {"0012", 1700, "12", false},  {"00012", 1700, "1700", true},
      {"", 1700, "0", false},        {"1 2", 1700, "0", true},     {"7687", 7686, "7686", true},
      {"768", 7686, "768", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string current = "old", fresh = c.typed;
    EXPECT_EQ(ClampNumberText(&current, &fresh, c.maximum, 0), c.changed);
    EXPECT_EQ(current, c.want);
    EXPECT_EQ(fresh, c.want);
  }
}

}  // namespace
}  // namespace vosik::ssw
