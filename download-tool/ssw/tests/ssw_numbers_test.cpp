// The number rules of the SSW pages: count texts as bytes, the two splits, the amount clamp.
#include <gtest/gtest.h>

#include "download-tool/ssw/page_engine.h"
#include "download-tool/ssw/ssw_images.h"

namespace vosik::ssw {
namespace {

// Skips leading blanks, takes an optional sign, reads digits up to the first other character and
// keeps the low eight bits: 300 - 256 gives 44, -1 wraps to 255 and 4294967297 gives 1. A text
// with no digits gives 0.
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

// A text of one or two characters is all low byte. From three characters on, the first is the high
// byte, the next two are the low byte and the rest is dropped, so "1234" gives 1 and 23.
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
    // No accepted case expects 9, so finding it afterwards shows that a refused text, empty or
    // five characters long, left both outputs untouched.
    uint8_t high = 9, low = 9;
    EXPECT_EQ(AmountSplit(c.text, &high, &low), c.changes);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
  }
}

// Length counts as well as value: "00012" goes to the maximum, while "0012" is taken as 12.
// Dropping leading zeros or filling an empty text with 0 is not reported as a change.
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

// Stricter than StrToUInt8: a blank or a letter turns the whole text into 0, and 300 stops at 255
// instead of wrapping to 44.
TEST(ClampCountText, KeepsWhatTheSwitchesCanHoldAndTellsOtherwise) {
  struct Case {
    const char* typed;
    int maximum;
    const char* want;
    bool changed;
  } cases[] = {
      {"255", 255, "255", false}, {"300", 255, "255", true},  {"256", 255, "255", true},
      {"0012", 255, "12", false}, {"", 255, "0", false},      {"-5", 255, "0", true},
      {" 12", 255, "0", true},    {"12ab", 255, "0", true},   {"99999999999999999999", 255, "255", true},
      {"999", 999, "999", false}, {"1234", 999, "999", true}, {"005", 999, "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string text = c.typed;
    EXPECT_EQ(ClampCountText(&text, c.maximum), c.changed);
    EXPECT_EQ(text, c.want);
  }
}

TEST(SwitchPair, ReadsTwoBytesAsTheyAre) {
  struct Case {
    const char* text;
    bool pair;
    int high, low;
  } cases[] = {
      {"1:150", true, 1, 150}, {"0:0", true, 0, 0},    {"255:255", true, 255, 255}, {"001:005", true, 1, 5},
      {"256:0", false, 0, 0},  {"1:256", false, 0, 0}, {"1150", false, 0, 0},       {":5", false, 0, 0},
      {"1:", false, 0, 0},     {"1:2:3", false, 0, 0}, {" 1:5", false, 0, 0},       {"1:-5", false, 0, 0},
      {"0001:5", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto pair = SwitchPair(c.text);
    ASSERT_EQ(pair.has_value(), c.pair);
    // A refused text has no pair to dereference, and the zeros in its row are only fillers.
    // "001:005" passes with three digits a side, while "0001:5" fails on its fourth.
    if (!pair) continue;
    EXPECT_EQ(pair->first, c.high);
    EXPECT_EQ(pair->second, c.low);
  }
}

}  // namespace
}  // namespace vosik::ssw
