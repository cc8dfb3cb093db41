/*
 * Checks the cash text and change functions, mostly with tables of cases run in a loop under a
 * trace that names the failing row. Functions that depend on the machine model read it when
 * called, so their loops set the model before the call. Expected values are written out by hand,
 * and the change test also compares the paid total with the amount asked. A round trip joins the
 * parts: settings give a list, the list and counts give a text, and parsing the text must return
 * the counts.
 */
#include "machine-link/cash/cash_text.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "machine-link/settings/tests/model_scope.h"
#include "machine-link/settings/ssw_info.h"

namespace {

using Counts = std::array<int32_t, 10>;  // 10000, 5000, 2000, 1000, 500, 100, 50, 10, 5, 1

// kFull and kNo2000 differ in the 2000 note alone. They serve both as input and as the exact
// expected output of the list builders, so order and punctuation matter.
constexpr const char* kFull = "1,5,10,50,100,500;1000,2000,5000,10000";
constexpr const char* kNo2000 = "1,5,10,50,100,500;1000,5000,10000";
constexpr const char* kCoins = "1,5,10,50,100,500";

// Set leaves the flag at 0, so comparing a result with Make(...) also requires the result's flag
// to be 0.
CCashCounts Make(const Counts& counts) {
  CCashCounts c;
  c.Set(counts);
  return c;
}

class CashTextTest : public ::testing::Test {
 protected:
  // GoogleTest creates a new fixture object for each test, so every test here gets its own
  // ModelScope.
  ModelScope model_;
};

TEST_F(CashTextTest, IsPayableByList) {
  struct Case {
    int model;
    int32_t amount;
    const char* list;
    bool want;
  };
  // The 1503 and 1505 rows use a list that starts with 5: 503 leaves 3 and fails, 505 leaves 0 and
  // passes. With 5000 as first bill, 7000 leaves 2000 and fails. The same 1500 on a coins-only
  // list fails on model 0 and passes on model 1, because only the coin-only models skip the bill
  // test. An amount of 0 still needs a usable list: "1,5;" promises bills but names none, so even
  // 0 is refused.
  const Case cases[] = {
      {0, 1500, kFull, true},
      {0, 1500, ";1000,5000,10000", false},  // 500 yen and no coin to pay it
      {0, 1500, kCoins, false},              // a coins-only list pays below 1000 only
      {1, 1500, kCoins, true},
      {6, 1500, "5,10,50,100,500", true},
      {0, 1503, "5,10,50,100,500;1000,5000,10000", false},
      {0, 1505, "5,10,50,100,500;1000,5000,10000", true},
      {0, 2000, ";1000,5000,10000", true},
      {0, 7000, ";5000,10000", false},
      {0, 15000, ";5000,10000", true},
      {0, 999, kCoins, true},
      {0, 1000, kCoins, false},
      {0, 0, kFull, true},
      // Lists that cannot pay anything, and would otherwise be divided by.
      {0, 0, "", false},
      {1, 100, "", false},
      {0, 100, "0,5;1000", false},
      {0, 100, "-5,10;1000", false},
      {0, 100, "x,5;1000", false},
      {0, 1000, "1,5;", false},
      {0, 0, "1,5;", false},
      {0, 1000, "1;abc", false},
      {0, 1000, ";", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " " << c.amount << " '" << c.list
                                    << "'");
    SetMachineModel(c.model);
    EXPECT_EQ(IsPayableByList(c.amount, c.list), c.want);
  }
}

TEST_F(CashTextTest, IsCountEnough) {
  struct Case {
    const char* name;
    int model;
    int32_t amount;
    Counts available;
    bool leave_bills, leave_coins, want;
  };
  // The stock in "coins do not make up for bills" is worth 2500 in total, but its bills cover just
  // 1000 of the 2000 needed. "coins short" holds 400 + 90 + 9 = 499 against 500, and the two 999
  // rows test the same border from either side. The huge row multiplies 2147483647 notes by 10000,
  // which needs the 64-bit sum.
  const Case cases[] = {
      {"both sides enough", 0, 1500, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, false, false, true},
      {"coins do not make up for bills", 0, 2500, {0, 0, 0, 1, 3, 0, 0, 0, 0, 0}, false, false,
       false},
      {"bills left out", 0, 2500, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, true, false, true},
      {"coins short", 0, 1500, {0, 0, 0, 1, 0, 4, 0, 9, 0, 9}, false, false, false},
      {"coins left out", 0, 1500, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, false, true, true},
      {"coin-only model skips bills", 1, 1500, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, false, false,
       true},
      {"coin value exactly", 0, 999, {0, 0, 0, 0, 0, 9, 0, 9, 0, 9}, false, false, true},
      {"coin value one short", 0, 999, {0, 0, 0, 0, 0, 9, 0, 9, 0, 8}, false, false, false},
      {"huge stock does not overflow", 0, 2000000000,
       {std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    EXPECT_EQ(IsCountEnough(c.amount, Make(c.available), c.leave_bills, c.leave_coins), c.want);
  }
}

struct ChangeCase {
  const char* name;
  int model;
  int32_t amount;
  const char* list;
  Counts available;
  bool leave_bills, leave_coins;
  bool want;
  Counts want_out;  // checked when want is true
};

// In the first row the bills see 12000: one 10000 and one 2000. The coins see 345: three 100, four
// 10 and one 5. The 20000 row has nine 2000 notes that the list does not name, so 10000 + 5000 + 5
// x 1000 must pay without them. The two 880 rows have the same stock; leaving 50 out of the list
// removes the second shortage in a row and turns failure into success. Rows that expect false
// leave want_out empty, since it is not compared.
const ChangeCase kChangeCases[] = {
    {"greedy over the full list", 0, 12345, kFull,
     {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, false, false, true,
     {1, 0, 1, 0, 0, 3, 0, 4, 1, 0}},
    {"3000 with one 2000 note and no 1000 note", 0, 3000, kFull,
     {0, 0, 1, 0, 99, 99, 99, 99, 99, 99}, false, false, false, {}},
    {"880, 100 short then 50 short", 0, 880, kFull,
     {0, 0, 0, 0, 1, 2, 0, 20, 0, 0}, false, false, false, {}},
    {"880 with 50 not listed", 0, 880, "1,5,10,100,500;1000,5000,10000",
     {0, 0, 0, 0, 1, 2, 0, 20, 0, 0}, false, false, true,
     {0, 0, 0, 0, 1, 2, 0, 18, 0, 0}},
    {"a short bill never passes its rest to the coins", 0, 1000, kFull,
     {0, 0, 0, 0, 2, 10, 0, 0, 0, 0}, false, false, false, {}},
    {"bills short, paid by the smaller note", 0, 20000, kNo2000,
     {1, 1, 9, 5, 0, 0, 0, 0, 0, 0}, false, false, true,
     {1, 1, 0, 5, 0, 0, 0, 0, 0, 0}},
    {"bills only list", 0, 6000, ";1000,5000,10000",
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false, false, true,
     {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"coins only list, no bill part", 0, 1500, kCoins,
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false, false, false, {}},
    {"nothing to pay", 0, 0, kFull, {}, false, false, true, {}},
    {"bill side left out, nothing asked of it", 0, 500, kFull,
     {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, true, false, true,
     {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {"coin side left out, nothing asked of it", 0, 2000, kFull,
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, true, true,
     {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    // Dropping a part that a left-out side would have paid would pay less than asked.
    {"bill side left out, 1000 dropped", 0, 1500, kFull,
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, true, false, false, {}},
    {"coin-only model with bills out of use", 1, 1500, kCoins,
     {0, 0, 0, 0, 9, 9, 9, 9, 9, 9}, true, false, false, {}},
    {"coin side left out, 500 dropped", 0, 1500, kFull,
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false, true, false, {}},
    {"negative amount", 0, -1000, kFull, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false, false, false, {}},
};

TEST_F(CashTextTest, CalcChange) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    CCashCounts out;
    // CalcChange writes listed denominations only, so leftovers in the output would otherwise
    // count as paid.
    out.Clear();
    const bool ok = CalcChange(c.amount, Make(c.available), out, c.list, c.leave_bills,
                               c.leave_coins);
    EXPECT_EQ(ok, c.want);
    // After a failure the output may hold part of a distribution, so it is compared on success
    // alone.
    if (ok && c.want) {
      EXPECT_EQ(out, Make(c.want_out));
      // A second check that does not depend on want_out: the coins and notes must add up to
      // exactly the amount asked.
      EXPECT_EQ(out.GetTotalAmount(), c.amount);
    }
  }
}

TEST_F(CashTextTest, CalcChangeWritesOnlyListedDenominations) {
  CCashCounts out;
  // The value 7 marks untouched entries. 1110 is paid with one 1000, one 100 and one 10, so
  // indices 3, 5 and 7 become 1 and the other seven keep their 7.
  out.Set({7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  ASSERT_TRUE(CalcChange(1110, Make({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}), out, "10,100;1000", false,
                         false));
  EXPECT_EQ(out, Make({7, 7, 7, 1, 7, 1, 7, 1, 7, 7}));
}

TEST_F(CashTextTest, CanPayAmount) {
  struct Case {
    const char* name;
    int model;
    int32_t amount;
    const char* list;
    Counts available;
    bool leave_bills, leave_coins, want;
  };
  // Coin-only rows send the whole 1500 to the coins. With one 500 and ten 100, the 500 falls short
  // and 1000 is passed on, which the 100s cover exactly. With two 500 and four 100, the 100s need
  // 5 and have 4, a second shortage, so the answer is false. The last row has notes in stock, but
  // its list has no ';', so three 500-yen coins pay everything; CalcChange refuses 1500 on that
  // same list.
  const Case cases[] = {
      {"plain", 0, 1500, kFull, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, false, false, true},
      {"3000 with one 2000 note", 0, 3000, kFull, {0, 0, 1, 0, 9, 9, 9, 9, 9, 9}, false, false,
       false},
      {"880, two short coins", 0, 880, kFull, {0, 0, 0, 0, 1, 2, 0, 20, 0, 0}, false, false,
       false},
      {"880, 50 not listed", 0, 880, "1,5,10,100,500;1000", {0, 0, 0, 0, 1, 2, 0, 20, 0, 0},
       false, false, true},
      {"coin-only model pays thousands in coins", 1, 1500, kCoins,
       {0, 0, 0, 0, 3, 0, 0, 0, 0, 0}, false, false, true},
      {"coin-only model, one short coin", 6, 1500, kCoins, {0, 0, 0, 0, 1, 10, 0, 0, 0, 0},
       false, false, true},
      {"coin-only model, coins too few", 1, 1500, kCoins, {0, 0, 0, 0, 2, 4, 0, 0, 0, 0}, false,
       false, false},
      {"bills left out", 0, 1500, kFull, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, true, false, true},
      {"coins left out", 0, 1500, kFull, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, false, true, true},
      {"bills-only list, coin rest", 0, 1500, ";1000,5000,10000", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
       false, false, false},
      {"bills-only list", 0, 2000, ";1000", {0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, false, false, true},
      {"list without ';' has no bill pass", 0, 1500, kCoins, {9, 9, 9, 9, 3, 0, 0, 0, 0, 0},
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    EXPECT_EQ(CanPayAmount(c.amount, Make(c.available), c.list, c.leave_bills, c.leave_coins),
              c.want);
  }
}

TEST_F(CashTextTest, ParseCashCounts) {
  struct Case {
    const char* part;
    const char* nonzero;
    const char* appear;
    bool want;
    Counts want_counts;  // what the output holds afterwards, starting from zero
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The argument order is text, then names that may have a non-zero count, then names that may
  // appear: "100:2" is refused where "100:0" passes, because 100 is missing from the first list
  // only. Blanks and a sign are accepted before a number, while a blank after it is not.
  // 4294967297 is 2^32 + 1, which would wrap to 1, so the row expects the 32-bit maximum instead.
  const Case cases[] = {
      {"", kCoins, kCoins, true, {}},
      {"1:0,5:0,10:2,50:0,100:1,500:0", kCoins, kCoins, true, {0, 0, 0, 0, 0, 1, 0, 2, 0, 0}},
      {"1000:3,2000:0,5000:0,10000:1", "1000,5000,10000", "1000,2000,5000,10000", true,
       {1, 0, 0, 3, 0, 0, 0, 0, 0, 0}},
      {"500:1,1:4", kCoins, kCoins, true, {0, 0, 0, 0, 1, 0, 0, 0, 0, 4}},
      {"100:2,100:3", kCoins, kCoins, false, {}},
      {"100:2", "1,5,10", kCoins, false, {}},
      {"100:0", "1,5,10", kCoins, true, {}},
      {"100:x", kCoins, kCoins, false, {}},
      {"100:", kCoins, kCoins, false, {}},
      {"100", kCoins, kCoins, false, {}},
      {":1", kCoins, kCoins, false, {}},
      {"1:0,", kCoins, kCoins, false, {}},
      {"1:0,,5:0", kCoins, kCoins, false, {}},
      {"2000:1", "1000,5000,10000", "1000,5000,10000", false, {}},
      {"50:1", "1,5,10,500", "1,5,10,500", false, {}},
      {"1: 5", kCoins, kCoins, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"1:+5", kCoins, kCoins, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
      {"1:-3", kCoins, kCoins, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, -3}},
      {"1:5 ", kCoins, kCoins, false, {}},
      {"1:5:6", kCoins, kCoins, false, {}},
      {"1:0x5", kCoins, kCoins, false, {}},
      // Read as a 32-bit long is read: saturated, never wrapped down to a small count.
      {"100:4294967297", kCoins, kCoins, true, {0, 0, 0, 0, 0, kMax, 0, 0, 0, 0}},
      {"100:-4294967297", kCoins, kCoins, true, {0, 0, 0, 0, 0, kMin, 0, 0, 0, 0}},
      // A failure keeps what was stored before it.
      {"1:1,5:x", kCoins, kCoins, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      // A listed name that is no denomination is refused.
      {"3:1", "1,3,5", "1,3,5", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.part << "'");
    CCashCounts out;
    EXPECT_EQ(ParseCashCounts(c.part, c.nonzero, c.appear, out), c.want);
    // Compared after failures too, because the counts stored before the failing item are part of
    // the function's contract.
    EXPECT_EQ(out, Make(c.want_counts));
  }
}

TEST_F(CashTextTest, SaturatedCountIsTooWideForAnyCountField) {
  CCashCounts out;
  ASSERT_TRUE(ParseCashCounts("100:4294967297", kCoins, kCoins, out));
  char digits[10];
  // The saturated count 2147483647 has ten digits, while three digits end at 999. An oversized
  // count is therefore refused at this step instead of being cut to its last digits.
  EXPECT_FALSE(IntToDigits(out.Get(5), digits, 3));
}

TEST_F(CashTextTest, MakeCashCountsText) {
  struct Case {
    Counts counts;
    const char* list;
    bool use_char;
    const char* want;
  };
  // Output runs in ascending order although the counts are given from 10000 down. A bills-only
  // list keeps its leading ';', while "1,5;" loses its trailing one because no bill follows. In
  // the row with use_char set, the counts 1 to 10 must not show at all. In "10,1000" the 1000
  // stands in the coin part, so it is not rendered.
  const Case cases[] = {
      {{0, 0, 0, 10, 0, 0, 0, 0, 0, 0}, ";1000,5000", false, ";1000:10,5000:0"},
      {{}, "1,5", false, "1:0,5:0"},
      {{0, 0, 0, 3, 0, 1, 0, 2, 0, 0}, kFull, false,
       "1:0,5:0,10:2,50:0,100:1,500:0;1000:3,2000:0,5000:0,10000:0"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, kNo2000, true,
       "1:0,5:0,10:0,50:0,100:0,500:0;1000:0,5000:0,10000:0"},
      {{0, 0, 0, 0, -1, 0, 0, 0, 0, 0}, "500", false, "500:-1"},
      {{}, "", false, ""},
      {{}, "1,5;", false, "1:0,5:0"},
      {{0, 0, 0, 0, 0, 4, 0, 7, 0, 0}, "10,1000", false, "10:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(MakeCashCountsText(Make(c.counts), c.list, c.use_char, '0'), c.want);
  }
}

// Renders a bank the way the machine sends it (two characters 0x30 + nibble per byte).
std::string Bank1Text(uint8_t sw17, uint8_t sw35) {
  std::string text;
  // Switch numbers start at 1. The 200 bytes give 400 characters, high nibble first, so a value of
  // 2 is sent as "02" and zero bytes as "00".
  for (int n = 1; n <= 200; ++n) {
    const uint8_t b = n == 17 ? sw17 : (n == 35 ? sw35 : 0);
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

// Sets the model, loads both banks and then calls UpdateFlags. Returned without these steps, a
// default CSSWInfo would give an empty exit list, as a test below shows.
CSSWInfo Settings(int model, uint8_t sw17, uint8_t sw35) {
  SetMachineModel(model);
  CSSWInfo info;
  info.SetBank1(Bank1Text(sw17, sw35));
  info.SetBank0(std::string(400, '0'));
  info.UpdateFlags();
  return info;
}

struct ListCase {
  int model;
  uint8_t sw17, sw35;
  // Expected for both the currency list and the deposit list.
  const char* currency;
  const char* exit;
};

// The rows separate the influences on the 2000 note and the exit list. On model 0, sw17 bit 0 adds
// 2000 to the currency list, but the exit list also needs the denomination flag, so 2000 appears
// there with sw35 at 2 and not at 0. The currency list keeps 5000 with sw35 at 2 while the exit
// list drops it. Model 5 has 2000 in both lists with sw17 at 0. Models 1 and 6 give coins only,
// whatever bits are set.
const ListCase kListCases[] = {
    {0, 0, 0, kNo2000, kNo2000},
    {0, 1, 0, kFull, kNo2000},  // code 0 has no 2000-yen note
    {0, 0, 2, kNo2000, "1,5,10,50,100,500;1000,10000"},
    {0, 1, 2, kFull, "1,5,10,50,100,500;1000,2000,10000"},
    {3, 0, 8, kNo2000, "1,5,10,50,100,500;1000"},
    {5, 0, 3, kFull, "1,5,10,50,100,500;1000,2000,5000"},
    {1, 1, 2, kCoins, kCoins},
    {6, 1, 2, kCoins, kCoins},
};

TEST_F(CashTextTest, CashListsByModelAndSettings) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " sw17 " << int{c.sw17} << " sw35 "
                                    << int{c.sw35});
    const CSSWInfo info = Settings(c.model, c.sw17, c.sw35);
    EXPECT_EQ(MakeCurrencyCashList(info), c.currency);
    EXPECT_EQ(MakeDepositCashList(info), c.currency);
    EXPECT_EQ(MakeExitCashList(info), c.exit);
  }
}

TEST_F(CashTextTest, ExitListBeforeTheSettingsAreKnownIsEmptyAndPaysNothing) {
  const std::string exit = MakeExitCashList(CSSWInfo{});
  EXPECT_EQ(exit, "");
  // An empty list has no first coin, so the amount is refused before the division.
  EXPECT_FALSE(IsPayableByList(100, exit));
}

// Whether the denomination of cash-count index i is an item of its side of the list.
bool ListedIn(const std::string& list, int i) {
  // Splits and matches without calling the functions under test, so an error in their list
  // handling cannot hide itself. Without ';', substr(0, npos) takes the whole list as coins.
  const size_t cut = list.find(';');
  const std::string part = i >= 4 ? list.substr(0, cut)
                                  : (cut == std::string::npos ? "" : list.substr(cut + 1));
  const std::string item = "," + std::to_string(CCashCounts::kFaceValues[i]) + ",";
  return ("," + part + ",").find(item) != std::string::npos;
}

// What the service object renders for a model's lists must parse back to the same counts.
TEST_F(CashTextTest, CountTextRoundTripsPerModel) {
  // All ten counts are different and non-zero, so a lost or misplaced one shows up.
  const Counts counts = {4, 3, 2, 1, 11, 12, 13, 14, 15, 16};
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " sw35 " << int{c.sw35});
    const CSSWInfo info = Settings(c.model, c.sw17, c.sw35);
    const std::string list = MakeExitCashList(info);
    const std::string text = MakeCashCountsText(Make(counts), list, false, '0');
    const size_t cut = text.find(';');
    const size_t list_cut = list.find(';');
    CCashCounts parsed;
    // The same coin part serves as both permission lists, since every listed coin may be non-zero
    // here.
    ASSERT_TRUE(ParseCashCounts(text.substr(0, cut), list.substr(0, list_cut),
                                list.substr(0, list_cut), parsed));
    // Models 1 and 6 produce no ';'. Without this test, cut + 1 would wrap round to 0 and the
    // coins would be parsed a second time.
    if (cut != std::string::npos) {
      const std::string bills = list.substr(list_cut + 1);
      // Goes into the same object as the coins; the parser writes just the entries it reads, so
      // the coin counts survive.
      ASSERT_TRUE(ParseCashCounts(text.substr(cut + 1), bills, bills, parsed));
    }
    for (int i = 0; i < 10; ++i) {
      // Denominations missing from the list must read 0 even though counts has a value for them:
      // with sw35 at 2 on model 0, the three 5000 notes at index 1 are absent from the text.
      EXPECT_EQ(parsed.Get(i), ListedIn(list, i) ? counts[i] : 0) << "index " << i;
    }
    // A text of all-zero characters is accepted even where no count may be non-zero.
    const std::string zeros = MakeCashCountsText(Make(counts), list, true, '0');
    CCashCounts none;
    // The empty second argument permits no non-zero count, and zeros pass because that list is
    // consulted for non-zero counts only.
    EXPECT_TRUE(ParseCashCounts(zeros.substr(0, zeros.find(';')), "", list.substr(0, list_cut),
                                none));
    EXPECT_TRUE(none.IsZero(0));
  }
}

TEST_F(CashTextTest, DigitsToInt) {
  struct Case {
    std::string chars;
    int n;
    int32_t want;
  };
  // Three kinds of ending are covered: n itself ("123" with n 2 gives 12), the end of the text
  // ("12" with n 5) and a character with low bits of 10 or more ("12:4"). A text that starts with
  // such a character gives 0, not -1; -1 is kept for n outside 1 to 8.
  const Case cases[] = {
      {"123", 3, 123},       {"0012", 4, 12},          {"12:4", 4, 12},
      {"1?", 2, 1},          {"99999999", 8, 99999999}, {"12", 5, 12},
      {"123", 2, 12},        {"1", 0, -1},             {"123456789", 9, -1},
      {"7", -1, -1},         {":5", 1, 0},             {std::string("\x31\x32", 2), 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.chars << "' n " << c.n);
    EXPECT_EQ(DigitsToInt(c.chars, c.n), c.want);
  }
}

TEST_F(CashTextTest, IntToDigits) {
  struct Case {
    int64_t value;
    int width;
    const char* want;  // nullptr: refused
  };
  // 999 and 1000 stand on either side of the three-digit limit, and 9999999999 and 10000000000 do
  // the same for ten digits.
  const Case cases[] = {
      {999, 3, "999"},
      {1000, 3, nullptr},
      {-1, 3, nullptr},
      {0, 1, "0"},
      {7, 4, "0007"},
      {9999999999, 10, "9999999999"},
      {10000000000, 10, nullptr},
      {std::numeric_limits<int32_t>::max(), 10, "2147483647"},
      {5, 0, nullptr},
      {5, 11, nullptr},
      {std::numeric_limits<int64_t>::max(), 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width);
    // Twelve characters leave room beyond the widest field of ten, so a write past the end lands
    // on an 'x' and is noticed.
    std::string buffer(12, 'x');
    const bool ok = IntToDigits(c.value, buffer.data(), c.width);
    EXPECT_EQ(ok, c.want != nullptr);
    if (c.want != nullptr) {
      EXPECT_EQ(buffer.substr(0, static_cast<size_t>(c.width)), c.want);
      // The character after the field must be unchanged, which shows that no terminator is
      // written.
      EXPECT_EQ(buffer[static_cast<size_t>(c.width)], 'x');
    } else {
      // A refusal must leave the whole buffer as it was, with no digits written first.
      EXPECT_EQ(buffer, std::string(12, 'x'));
    }
  }
}

TEST_F(CashTextTest, Power) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Each row is base, exponent, result. 10^18 still fits in 64 bits and 10^19 does not. (-10)^20
  // overflows at the nineteenth multiplication, where the partial product is negative, yet the
  // result must be the maximum because the exponent is even.
  const std::array<std::array<int64_t, 3>, 10> cases = {{{10, 0, 1},
                                                        {10, -3, 1},
                                                        {3, 4, 81},
                                                        {10, 10, 10000000000},
                                                        {10, 18, 1000000000000000000},
                                                        {10, 19, kMax},
                                                        {-10, 19, kMin},
                                                        {-10, 20, kMax},
                                                        {-2, 3, -8},
                                                        {0, 5, 0}}};
  for (const auto& [base, exponent, want] : cases) {
    SCOPED_TRACE(testing::Message() << base << "^" << exponent);
    EXPECT_EQ(Power(base, static_cast<int>(exponent)), want);
  }
}

}  // namespace
