/*
 * Checks the CP932 text library with tables of named cases: conversion to and from UTF-8 and
 * UTF-16, file names, formatting, padding, number parsing, case folding and hex output. Bytes
 * spells out expected CP932 text as raw bytes, and U8 turns u8 literals into plain strings. Table
 * loops run under SCOPED_TRACE, which adds the case's name or input to a failure message. Two
 * tests start eight threads to check that conversion and the Sjis cache can be shared.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Takes unsigned values so that bytes above 0x7F can stand in a braced list without a narrowing
// error where char is signed.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

// In C++20 a u8 literal is made of char8_t, which std::string does not accept, hence the cast;
// reading stops at the first zero byte.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

struct ConversionCase {
  const char* name;
  const char8_t* utf8;
  std::string cp932;
};

// The expected bytes are written out by hand so that a wrong code page cannot agree with itself.
const std::vector<ConversionCase>& ConversionCases() {
  static const std::vector<ConversionCase> cases = {
      {"kanji", u8"動作系", Bytes({0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E})},
      {"kanji and ASCII colon", u8"非動作系:", Bytes({0x94, 0xF1, 0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E, 0x3A})},
      {"katakana with long vowel", u8"状態リード",
       Bytes({0x8F, 0xF3, 0x91, 0xD4, 0x83, 0x8A, 0x81, 0x5B, 0x83, 0x68})},
      {"full-width letters", u8"ＳＳＷ設定", Bytes({0x82, 0x72, 0x82, 0x72, 0x82, 0x76, 0x90, 0xDD, 0x92, 0xE8})},
      {"half-width katakana", u8"ｶﾀｶﾅ", Bytes({0xB6, 0xC0, 0xB6, 0xC5})},
      {"vendor extensions", u8"①㈱髙", Bytes({0x87, 0x40, 0x87, 0x8A, 0xFB, 0xFC})},
      {"trail byte 0x5C", u8"ソ表", Bytes({0x83, 0x5C, 0x95, 0x5C})},
      {"plain ASCII", u8"ABC 123\r\n", "ABC 123\r\n"},
      {"empty", u8"", ""},
  };
  return cases;
}

TEST(TextConversionTest, Utf8AndCp932RoundTripWithExactBytes) {
  for (const auto& c : ConversionCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp932(U8(c.utf8)), c.cp932);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), U8(c.utf8));
  }
}

TEST(TextConversionTest, Utf16RoundTrip) {
  EXPECT_EQ(Cp932ToUtf16(Bytes({0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E})), u"動作系");
  EXPECT_EQ(Cp932ToUtf16(Bytes({0xB6, 0xC0})), u"ｶﾀ");
  // A round trip alone would also pass if both directions shared a mistake, so the two checks
  // above pin the UTF-16 text itself.
  for (const auto& c : ConversionCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToCp932(Cp932ToUtf16(c.cp932)), c.cp932);
  }
}

TEST(TextConversionTest, WhatDoesNotConvertBecomesOneQuestionMarkEach) {
  struct Case {
    const char* name;
    std::string cp932;
    std::string utf8;
  };
  // How many bytes one '?' covers depends on the pair. 0x93 and a blank are no pair, since 0x20
  // lies below the lowest second byte 0x40, so one byte is skipped and the blank survives. 0x85
  // 0x40 has the shape of a pair but no character, so both bytes go for one '?'. 0xFE and 0xFF lie
  // above the lead range, which ends at 0xFC, and count singly.
  const Case cases[] = {
      {"lead byte cut off at the end", Bytes({'A', 0x93}), "A?"},
      {"lead byte before a blank keeps the blank", Bytes({0x93, ' ', 'B'}), "? B"},
      {"byte that is no character", Bytes({'x', 0xFD, 'y'}), "x?y"},
      {"two bad bytes in a row", Bytes({0xFE, 0xFF}), "??"},
      {"unassigned two-byte code", Bytes({0x85, 0x40, 'z'}), "?z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
  EXPECT_EQ(Utf8ToCp932(Bytes({'a', 0xFF, 'b'})), "a?b") << "broken UTF-8";
  // 0xE5 announces three bytes; the lead and the one continuation byte present are skipped
  // together, hence a single '?'.
  EXPECT_EQ(Utf8ToCp932(Bytes({'a', 0xE5, 0x8B})), "a?") << "UTF-8 cut off in a character";
  EXPECT_EQ(Utf8ToCp932(Bytes({'a', 0xE5, 0x8B, 'b'})), "a?b") << "UTF-8 cut short before ASCII";
  EXPECT_EQ(Utf8ToCp932(U8(u8"a😀b")), "a?b") << "a character CP932 lacks is one '?'";
  EXPECT_EQ(Utf8ToCp932(U8(u8"€動")), Bytes({'?', 0x93, 0xAE}));
  EXPECT_EQ(Utf16ToCp932(u"x\xD800y"), "x?y") << "lone surrogate";
  // The replacement takes two bytes in UTF-16 output, which keeps the units after it aligned.
  EXPECT_EQ(Cp932ToUtf16(Bytes({0xFD, 'q'})), u"?q");
}

TEST(FileSystemNameTest, ACp932NameIsItsUtf8FormAndBytesThatAreNoneAreKept) {
  struct Case {
    const char* name;
    std::string cp932;
    std::string want;
  };
  // One bad byte sends back the whole input: 0x83 0x8D would convert by itself, but with 0xFD
  // after it all the bytes return unchanged.
  const Case cases[] = {
      {"a folder named in katakana", "/srv/" + Bytes({0x83, 0x8D, 0x83, 0x4F}), U8(u8"/srv/ログ")},
      {"trail byte 0x5C stays in its character", Bytes({0x83, 0x5C, '/', 'x'}), U8(u8"ソ/x")},
      {"ASCII, a backslash among it", "D:\\Pos\\Log", "D:\\Pos\\Log"},
      {"a byte that is no character", "/srv/" + Bytes({0x83, 0x8D, 0xFD}), "/srv/" + Bytes({0x83, 0x8D, 0xFD})},
      {"a lead byte cut off at the end", Bytes({'a', 0x83}), Bytes({'a', 0x83})},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileSystemName(c.cp932), c.want);
  }
}

TEST(FileSystemNameTest, ANameIsStoredAsTheCp932TextThatGivesItBackOrNotAtAll) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> want;
  };
  // There are two ways to be refused: the Latin letter, the emoji and the broken UTF-8 already
  // fail to convert, while WAVE DASH and the yen sign convert and then fail the comparison with
  // the name read back.
  const Case cases[] = {
      {"ASCII", "/opt/ostrel/lib/Ostrel.so", "/opt/ostrel/lib/Ostrel.so"},
      {"Japanese with a blank", U8(u8"/tmp/プロジェクト x"),
       "/tmp/" + Bytes({0x83, 0x76, 0x83, 0x8D, 0x83, 0x57, 0x83, 0x46, 0x83, 0x4E, 0x83, 0x67}) +
           " x"},
      {"a trail byte 0x5C", U8(u8"ソ表"), Bytes({0x83, 0x5C, 0x95, 0x5C})},
      {"a Latin letter", U8(u8"/tmp/Café"), std::nullopt},
      {"an emoji", U8(u8"/tmp/🏪"), std::nullopt},
      {"WAVE DASH, which reads back as FULLWIDTH TILDE", U8(u8"/tmp/〜"), std::nullopt},
      {"the yen sign, which reads back as a backslash", U8(u8"/tmp/¥"), std::nullopt},
      {"bytes that are no UTF-8", "/tmp/caf" + Bytes({0xE9}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp932NameOf(c.utf8), c.want);
    if (c.want) {
      EXPECT_EQ(FileSystemName(*c.want), c.utf8);
    }
  }
}

TEST(TextConversionTest, LongTextsConvertWhole) {
  std::string utf8;
  std::string cp932;
  // The results are 30000 bytes of CP932 and 45000 of UTF-8, far more than the 4096-byte chunk
  // ConvertBytes fills per round. 4096 is no multiple of 3, so a UTF-8 character that does not fit
  // at the end of a chunk must come out whole in the next.
  for (int i = 0; i < 5000; ++i) {
    utf8 += U8(u8"動作系");
    cp932 += Bytes({0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E});
  }
  EXPECT_EQ(Utf8ToCp932(utf8), cp932);
  EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
}

TEST(TextConversionTest, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  // One counter for each thread, so no lock is needed; they are read after the joins.
  std::vector<int> failures(8, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Cp932ToUtf8(Utf8ToCp932(U8(u8"状態リードｶﾀ"))) != U8(u8"状態リードｶﾀ")) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(SjisTest, ConvertsOnceAndKeepsTheSameObject) {
  const std::string& first = Sjis(u8"動作系");
  const std::string& again = Sjis(u8"動作系");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first, Bytes({0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E}));
  // An array has an address of its own, so a cache keyed by pointer would fail here.
  const char8_t copy[] = u8"動作系";
  EXPECT_EQ(&Sjis(copy), &first) << "the same text at another address shares the entry";
  const std::string& other = Sjis(u8"非動作系");
  EXPECT_EQ(other.size(), 8u);
  EXPECT_EQ(&Sjis(u8"動作系"), &first) << "a later entry does not move an earlier one";
}

TEST(SjisTest, ManyThreadsGetOneObject) {
  std::vector<const std::string*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // The threads may all miss the cache and convert at once; the first insert wins and the others
    // get its entry. No other test here uses this text, so it is not converted beforehand.
    threads.emplace_back([&seen, t] { seen[t] = &Sjis(u8"スレッド共有"); });
  }
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(FormatTest, FormatsShortAndLongTexts) {
  EXPECT_EQ(Format("%d:%05ld:%s", 7, 42L, "x"), "7:00042:x");
  // Longer than FormatV's 256-byte stack buffer, so this takes the second pass into a string of
  // the measured size, 10002 bytes.
  const std::string long_text(10000, 'a');
  EXPECT_EQ(Format("[%s]", long_text.c_str()), "[" + long_text + "]");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(SjisLeadByteTest, RangesEdges) {
  for (unsigned b = 0; b < 256; ++b) {
    const bool want = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsSjisLeadByte(static_cast<unsigned char>(b)), want) << b;
  }
}

TEST(PadRightBytesTest, PadsAndCutsOnCharacterBoundaries) {
  const std::string dousa = Utf8ToCp932(U8(u8"動作系"));
  const std::string kana = Bytes({0xB6, 0xC0});
  struct Case {
    const char* name;
    std::string in;
    size_t width;
    std::string want;
  };
  // dousa is three two-byte characters. At width 5, two of them take 4 bytes and a third would
  // need 6, so a blank fills the fifth. Four bytes of 0x93 are two pairs, and width 3 keeps the
  // first pair plus a blank.
  const Case cases[] = {
      {"ASCII padded", "ab", 5, "ab   "},
      {"ASCII cut", "abcdef", 3, "abc"},
      {"ASCII exact", "abc", 3, "abc"},
      {"Japanese exactly fitting", dousa, 6, dousa},
      {"Japanese padded", dousa, 8, dousa + "  "},
      {"cut that would split a character", dousa, 5, dousa.substr(0, 4) + " "},
      {"cut after one character", "a" + dousa, 4, "a" + dousa.substr(0, 2) + " "},
      {"half-width katakana are single bytes", kana + "x", 2, kana},
      {"trail byte in the lead range is not a lead", Bytes({0x93, 0x93, 0x93, 0x93}), 3,
       Bytes({0x93, 0x93, ' '})},
      {"width zero", dousa, 0, ""},
      {"empty", "", 2, "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PadRightBytes(c.in, c.width), c.want);
  }
}

TEST(StrToL32Test, ParsesAsA32BitLong) {
  struct Case {
    const char* text;
    int base;
    int32_t want;
    size_t end;
  };
  // Digits that overflow are still consumed, so 2147483648 gives INT32_MAX with end 10. In "0x" no
  // hex digit follows the prefix, so just the 0 is read and end is 1; in "089" base 0 picks octal
  // and stops at the 8. A sign with no digit right after it, or base 1, leaves end at 0.
  const Case cases[] = {
      {" 42", 10, 42, 3},
      {"\t\n-7x", 10, -7, 4},
      {"+0", 10, 0, 2},
      {"", 10, 0, 0},
      {"abc", 10, 0, 0},
      {"-", 10, 0, 0},
      {"+ 1", 10, 0, 0},
      {"2147483647", 10, INT32_MAX, 10},
      {"2147483648", 10, INT32_MAX, 10},
      {"-2147483648", 10, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, 11},
      {"4294967297", 10, INT32_MAX, 10},
      {"99999999999999999999999", 10, INT32_MAX, 23},
      {"-99999999999999999999999", 10, INT32_MIN, 24},
      {"ff", 16, 255, 2},
      {"0xFFg", 16, 255, 4},
      {"0x", 16, 0, 1},
      {"100000000", 16, INT32_MAX, 9},
      {"0x1A", 0, 26, 4},
      {"017", 0, 15, 3},
      {"19", 0, 19, 2},
      {"089", 0, 0, 1},
      {"z", 36, 35, 1},
      {"12", 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.base));
    // Starts at a value no case expects, so the cases that want 0 prove that it is written.
    size_t end = 99;
    EXPECT_EQ(StrToL32(c.text, &end, c.base), c.want);
    EXPECT_EQ(end, c.end);
  }
}

TEST(StrToL32Test, CountAfterAColonSaturatesInsteadOfWrapping) {
  const std::string text = "100:4294967297";
  size_t end = 0;
  EXPECT_EQ(StrToL32(text, &end), 100);
  ASSERT_EQ(end, 3u);
  // 4294967297 is 2^32 + 1 and would wrap to 1.
  EXPECT_EQ(StrToL32(std::string_view(text).substr(end + 1)), INT32_MAX);
  EXPECT_EQ(AtoL32(" -12abc"), -12);
  EXPECT_EQ(AtoL32("4294967297"), INT32_MAX);
  EXPECT_EQ(StrToL32(std::string_view("123", 2)), 12) << "stops at the end of the view";
}

TEST(CaseTest, LeavesTwoByteCharactersAlone) {
  // 0x82 0x72 is a full-width S whose second byte reads as 'r'; 0x82 0x61 reads as 'a'.
  const std::string ssw = Utf8ToCp932(U8(u8"ＳＳＷ"));
  EXPECT_EQ(ToUpperAscii("abc" + ssw + "xyz\xB6"), "ABC" + ssw + "XYZ\xB6");
  EXPECT_EQ(ToLowerAscii("ABC" + Bytes({0x82, 0x61}) + "Q"), "abc" + Bytes({0x82, 0x61}) + "q");
  // Without a second byte the lead goes through the mapping, which changes ASCII letters and
  // nothing else.
  EXPECT_EQ(ToUpperAscii(Bytes({'a', 0x82})), Bytes({'A', 0x82})) << "a lone lead byte at the end";
}

TEST(CaseTest, EqualsIgnoreCaseComparesSecondBytesExactly) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool want;
  };
  const Case cases[] = {
      {"ASCII letters", "Abc.LOG", "aBC.log", true},
      {"different lengths", "abc", "abcd", false},
      {"digits and marks", "a-1", "A_1", false},
      {"same two-byte char", Bytes({0x82, 0x61, 'x'}), Bytes({0x82, 0x61, 'X'}), true},
      {"second byte differs only in letter case", Bytes({0x82, 0x61}), Bytes({0x82, 0x41}), false},
      {"second byte 'r' against 'R'", Bytes({'s', 0x82, 0x72}), Bytes({'S', 0x82, 0x52}), false},
      {"bytes above 0x7F exact", "\xB6", "\xB6", true},
      {"empty", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.want);
    // The comparison looks for lead bytes in its first argument, so both orders are tried.
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.want);
  }
}

TEST(HexUpperTest, WritesUpperCasePairs) {
  const uint8_t data[] = {0x0A, 0x1B, 0x00, 0xFF};
  EXPECT_EQ(HexUpper(data, sizeof data), "0A1B00FF");
  EXPECT_EQ(HexUpper(data, 0), "");
}

}  // namespace
}  // namespace platform
