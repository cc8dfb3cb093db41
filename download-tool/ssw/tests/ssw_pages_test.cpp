// The eighteen pages: texts made from the images, and the writes made from the texts. Expected
// values are the units' switch layout written out by hand, not read from the page tables.
#include <gtest/gtest.h>

#include "download-tool/ssw/shared_texts.h"
#include "download-tool/ssw/tests/ssw_test_support.h"

namespace vosik::ssw {
namespace {

using testing::J;
using testing::Sent;
using testing::Shown;
using testing::Write;
using Texts = std::vector<std::string>;

// An expected Write lists target, switch number and byte value, so {B, 47, 1} means that switch 47
// of the bill target becomes 1.
constexpr int B = kBillTarget;
constexpr int C = kCoinTarget;

// Switch numbers count from 1 and the image array from 0, so {47, 5} lands in bill[46]. A number
// below 1 would index outside the array. Switches that are not listed keep the value of a fresh
// image.
SswImages WithBill(std::initializer_list<std::pair<int, int>> bytes, bool coin_only = false) {
  SswImages images;
  images.coin_only = coin_only;
  for (auto [n, v] : bytes) images.bill[size_t(n - 1)] = uint8_t(v);
  return images;
}
// Numbered from 1 like WithBill. The bill bytes stay at their defaults, which matters for the
// texts that combine both units unless coin_only is set.
SswImages WithCoin(std::initializer_list<std::pair<int, int>> bytes, bool coin_only = false) {
  SswImages images;
  images.coin_only = coin_only;
  for (auto [n, v] : bytes) images.coin[size_t(n - 1)] = uint8_t(v);
  return images;
}

// ---------------------------------------------------------------------------------------------
// Bill pages

TEST(BillCountPages, ShowAndWriteTheirBytesInTheirOrder) {
  // The pairs stand in row order, not in switch order: the near-empty page runs through switches
  // 2, 41, 1 and 31, and its writes must come out in that same order.
  SswImages images = WithBill({{2, 10}, {41, 20}, {1, 30}, {31, 40}, {60, 1}, {59, 2}, {58, 3}, {57, 4}});
  EXPECT_EQ(Shown(PageId::kBillNearEmpty, images), (Texts{"10", "20", "30", "40"}));
  EXPECT_EQ(Shown(PageId::kBillZanchi, images), (Texts{"1", "2", "3", "4"}));
  // Count texts are turned into bytes without a range check on this path: "abc" becomes 0 and
  // "300" becomes 300 - 256 = 44.
  EXPECT_EQ(Sent(PageId::kBillNearEmpty, {"1", "2", "abc", "300"}, &images),
            (std::vector<Write>{{B, 2, 1}, {B, 41, 2}, {B, 1, 0}, {B, 31, 44}}));
  EXPECT_EQ(Sent(PageId::kBillZanchi, {"11", "12", "13", "14"}, &images),
            (std::vector<Write>{{B, 60, 11}, {B, 59, 12}, {B, 58, 13}, {B, 57, 14}}));
}

TEST(BillNearFull, ShowsTheThousandYenCountPaddedAndSplitsItBack) {
  SswImages images = WithBill({{47, 0}, {48, 5}, {42, 7}, {4, 8}, {32, 9}, {3, 10}});
  EXPECT_EQ(Shown(PageId::kBillNearFull, images), (Texts{"005", "7", "8", "9", "10"}));
  EXPECT_EQ(Sent(PageId::kBillNearFull, Shown(PageId::kBillNearFull, images), &images),
            (std::vector<Write>{{B, 47, 0}, {B, 48, 5}, {B, 42, 7}, {B, 4, 8}, {B, 32, 9}, {B, 3, 10}}));

  // A low byte above 99 has no padded form: it shows as the two bytes and comes back unchanged.
  images.bill[47 - 1] = 1;
  // As a plain number this pair would be 1 x 100 + 150 = 250, which splits back into 2 and 50. The
  // colon form avoids that loss.
  images.bill[48 - 1] = 150;
  EXPECT_EQ(Shown(PageId::kBillNearFull, images)[0], "1:150");
  auto writes = Sent(PageId::kBillNearFull, Shown(PageId::kBillNearFull, images), &images);
  EXPECT_EQ(writes[0], (Write{B, 47, 1}));
  EXPECT_EQ(writes[1], (Write{B, 48, 150}));

  struct Case {
    const char* typed;
    int high, low;
  } cases[] = {{"1234", 1, 23}, {"99", 0, 99}, {"100", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Only the first row varies, and it fills the first two writes. For "1234" the first character
    // gives 1, the next two give 23 and the 4 is dropped.
    writes = Sent(PageId::kBillNearFull, {c.typed, "0", "0", "0", "0"}, &images);
    EXPECT_EQ(writes[0], (Write{B, 47, c.high}));
    EXPECT_EQ(writes[1], (Write{B, 48, c.low}));
  }
}

// Every row that shows two switches as one number, with the page's row, the two switches and
// the unit.
struct TwoByteRow {
  PageId page;
  // The row is a zero-based index into the page's rows, while high and low are switch numbers
  // counted from 1.
  int row, high, low;
  Unit unit;
};
// The row indexes are written by hand and must follow the page tables. Row 12 of the bill
// collection page is the amount, and row 17 of the coin collection page is the last of its
// eighteen texts.
const TwoByteRow kTwoByteRows[] = {
    {PageId::kBillNearFull, 0, 47, 48, Unit::kBill},  {PageId::kBillSyukkin, 1, 49, 50, Unit::kBill},
    {PageId::kBillKaisyu, 4, 55, 56, Unit::kBill},    {PageId::kBillKaisyu, 12, 14, 15, Unit::kBill},
    {PageId::kCoinKaisyuAll, 17, 36, 37, Unit::kCoin},
};

TEST(TwoByteRows, EveryValueAUnitCanHoldComesBackAsItWas) {
  for (const TwoByteRow& r : kTwoByteRows) {
    SCOPED_TRACE(std::string(Page(r.page).class_name) + " row " + std::to_string(r.row));
    // The page cut down to the row and its two switches, so that 65536 values stay quick.
    PageSpec page = Page(r.page);
    // The braces build a copy of the chosen row before the assignment replaces the rows it came
    // from. From here on the row stands at index 0, so the page shows a single text.
    page.rows = {page.rows[size_t(r.row)]};
    // High goes before low, because the check below reads items[0] as the high byte and items[1]
    // as the low byte.
    page.items = {{r.unit, r.high, 0, 0}, {r.unit, r.low, 0, 0}};
    // Enable rules are evaluated against the page's texts, and the cut page has only one text
    // left.
    page.enable_rules.clear();
    int lost = 0;
    std::string first;
    for (int high = 0; high < 256; ++high) {
      for (int low = 0; low < 256; ++low) {
        SswImages images;
        images.Byte(r.unit, r.high) = uint8_t(high);
        images.Byte(r.unit, r.low) = uint8_t(low);
        const std::vector<std::string> shown = RenderPage(page, images);
        const std::vector<SswItem> items = ApplyPage(page, shown, &images);
        if (items[0].value == high && items[1].value == low) continue;
        // Only the first lost pair is kept as text while the rest are counted, so a broken rule
        // gives one readable failure per row instead of up to 65536.
        if (lost++ == 0) first = std::to_string(high) + ", " + std::to_string(low) + " shown as " + shown[0];
      }
    }
    EXPECT_EQ(lost, 0) << "first: " << first;
  }
}

// A pair shows as a plain number only if the row's own split gives the same bytes back. For 17 and
// 0 the number is 1700: the hundreds split would read 1 and 70, so those rows show "17:0", while
// the amount split reads 17 and 0 and keeps "1700". A low byte above 99 forces the colon form in
// all three columns.
TEST(TwoByteRows, ShowTheirOwnFormWhereItHoldsAndTheBytesElsewhere) {
  struct Case {
    int high, low;
    const char* near_full;  // "%d%02d"
    const char* payout;     // "%d" of high x 100 + low, hundreds split
    const char* amount;     // "%d" of high x 100 + low, amount split
  } cases[] = {
      {0, 5, "005", "5", "5"},          {9, 99, "999", "999", "999"},       {1, 0, "100", "100", "100"},
      {0, 150, "0:150", "0:150", "0:150"}, {1, 150, "1:150", "1:150", "1:150"}, {17, 0, "17:0", "17:0", "1700"},
      {99, 99, "99:99", "99:99", "9999"},  {17, 150, "17:150", "17:150", "17:150"},
      // Five digits are more than the amount split reads, so it leaves both bytes as they are.
      {255, 255, "255:255", "255:255", "25755"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.high) + ", " + std::to_string(c.low));
    SswImages images;
    // The same pair goes into the switches of all three rows, 47/48, 49/50 and 14/15, so one image
    // serves the three pages.
    images.bill[47 - 1] = images.bill[49 - 1] = images.bill[14 - 1] = uint8_t(c.high);
    images.bill[48 - 1] = images.bill[50 - 1] = images.bill[15 - 1] = uint8_t(c.low);
    EXPECT_EQ(Shown(PageId::kBillNearFull, images)[0], c.near_full);
    EXPECT_EQ(Shown(PageId::kBillSyukkin, images)[1], c.payout);
    EXPECT_EQ(Shown(PageId::kBillKaisyu, images)[12], c.amount);
  }
}

// Bit 0 of bill switch 6 or of coin switch 13 is enough to show the repeat text, but the page
// writes the bill switch alone.
TEST(BillReset, FollowsEitherUnitAndWritesBitZero) {
  const std::string again = J(u8"リセット後、放出を再度実行する");
  const std::string not_again = J(u8"リセット後、放出を再度実行しない");
  EXPECT_EQ(Shown(PageId::kBillReset, WithBill({{6, 1}}))[0], again);
  EXPECT_EQ(Shown(PageId::kBillReset, WithCoin({{13, 1}}))[0], again);
  // 0xFE has every bit set except bit 0, so this fails if the text looks at the whole byte rather
  // than at the one bit.
  EXPECT_EQ(Shown(PageId::kBillReset, WithBill({{6, 0xFE}}))[0], not_again);

  // The upper four bits start set to show that the write changes bit 0 and carries the others
  // along: 0xF0 becomes 0xF1.
  SswImages images = WithBill({{6, 0xF0}});
  EXPECT_EQ(Sent(PageId::kBillReset, {again}, &images), (std::vector<Write>{{B, 6, 0xF1}}));
  EXPECT_EQ(Sent(PageId::kBillReset, {not_again}, &images), (std::vector<Write>{{B, 6, 0xF0}}));
}

TEST(BillHojyu, ShowsAndWritesItsChoices) {
  // SSW 7: bit 0 reject to payout, bit 1 reject to RJ in counter mode, bit 2 warning sound;
  // SSW 30 bit 0 payout priority; SSW 45 the full count.
  SswImages images = WithBill({{7, 0b0101}, {30, 0b1}, {45, 120}});
  EXPECT_EQ(Shown(PageId::kBillHojyu, images),
            (Texts{J(u8"払出部"), J(u8"払出部"), J(u8"有効"), J(u8"待機中、在高表示中有効"), J(u8"有効"), "120"}));
  // Bits 0 and 1 have opposite senses: a clear bit 0 means RJ, and so does a set bit 1. That is
  // why 0b0010 shows RJ in both rows and 0b0101 shows payout in both.
  images = WithBill({{7, 0b0010}});
  EXPECT_EQ(Shown(PageId::kBillHojyu, images),
            (Texts{J(u8"RJ部"), J(u8"RJ部"), J(u8"無効"), J(u8"待機中、在高表示中有効"), J(u8"無効"), "0"}));

  images = WithBill({{7, 0xF0}, {30, 0xF0}});
  EXPECT_EQ(Sent(PageId::kBillHojyu,
                 {J(u8"払出部"), J(u8"RJ部"), J(u8"有効"), J(u8"在高表示中のみ有効"), J(u8"有効"), "33"}, &images),
            (std::vector<Write>{{B, 7, 0xF0 | 0b1111}, {B, 30, 0xF0 | 0b01}, {B, 45, 33}}));
  // Starting from all ones shows which bits get cleared. The first three texts clear bits 0 to 2
  // of switch 7, giving 0xF8 with bit 3 still set. The disabled replenish key shows in bit 1 of
  // switch 30, which stays set while payout priority clears bit 0, giving 0xFE.
  images = WithBill({{7, 0xFF}, {30, 0xFF}});
  EXPECT_EQ(Sent(PageId::kBillHojyu, {J(u8"RJ部"), J(u8"払出部"), J(u8"無効"), J(u8"無効"), J(u8"無効"), "1"}, &images),
            (std::vector<Write>{{B, 7, 0xF8}, {B, 30, 0xFE}, {B, 45, 1}}));
  // Any other replenish-key text clears both bits.
  EXPECT_EQ(Sent(PageId::kBillHojyu, {"", "", "", "", "", ""}, &images),
            (std::vector<Write>{{B, 7, 0xF0}, {B, 30, 0xFC}, {B, 45, 0}}));
}

// Disabled is tested first, from bill switch 30 bit 1 or coin switch 14 bit 5. Then bill switch 7
// bit 3 or coin switch 14 bit 0 gives the shown-only text, and anything else gives the standby
// text. Coin-only mode ignores the bill bits, so the seventh case reads as standby although both
// are set.
TEST(ReplenishKeyText, TakesDisabledBeforeShownOnly) {
  struct Case {
    int bill7, bill30, coin14;
    bool coin_only;
    const char8_t* want;
  } cases[] = {
      {0, 0b10, 0, false, u8"無効"},          {0, 0, 1 << 5, false, u8"無効"},
      {1 << 3, 0b10, 0, false, u8"無効"},     {1 << 3, 0, 0, false, u8"在高表示中のみ有効"},
      {0, 0, 1, false, u8"在高表示中のみ有効"}, {0, 0, 0, false, u8"待機中、在高表示中有効"},
      {1 << 3, 0b10, 0, true, u8"待機中、在高表示中有効"}, {0, 0, 1, true, u8"在高表示中のみ有効"},
  };
  for (const Case& c : cases) {
    SswImages images = WithBill({{7, c.bill7}, {30, c.bill30}}, c.coin_only);
    images.coin[14 - 1] = uint8_t(c.coin14);
    EXPECT_EQ(ReplenishKeyText(images), J(c.want));
  }
}

TEST(BillSyukkin, WritesOnlyTheKeyWhileItIsOff) {
  // Bit 0 of switch 8 is off here, so the key reads as disabled even with bit 1 set. Switches 49
  // and 50 join as 1 x 100 + 5 = 105.
  SswImages images = WithBill({{8, 0b10}, {49, 1}, {50, 5}, {43, 2}, {9, 3}, {33, 4}});
  EXPECT_EQ(Shown(PageId::kBillSyukkin, images), (Texts{J(u8"無効"), "105", "2", "3", "4", J(u8"高額券が先")}));

  // Off: SSW 8 alone, bit 1 kept; the image still takes the counts.
  EXPECT_EQ(Sent(PageId::kBillSyukkin, {J(u8"無効"), "1234", "6", "7", "8", J(u8"低額券が先")}, &images),
            (std::vector<Write>{{B, 8, 0b10010}}));
  // "1234" reached the image as 1 and 23 although neither byte was sent, so the image can differ
  // from the sent writes while the key is off.
  EXPECT_EQ(images.bill[49 - 1], 1);
  EXPECT_EQ(images.bill[50 - 1], 23);
  EXPECT_EQ(images.bill[33 - 1], 8);

  // Turning the key on releases the counts in row order, after switch 8. The high-bill-first text
  // clears bit 4, which the low-bill-first text had set, so 0b10010 becomes 0b00011.
  EXPECT_EQ(Sent(PageId::kBillSyukkin, {J(u8"有効：モード錠「管理」のみ"), "5", "6", "7", "8", J(u8"高額券が先")}, &images),
            (std::vector<Write>{{B, 8, 0b11}, {B, 49, 0}, {B, 50, 5}, {B, 43, 6}, {B, 9, 7}, {B, 33, 8}}));
  EXPECT_EQ(Sent(PageId::kBillSyukkin, {J(u8"有効：モード錠「運用」「管理」"), "5", "6", "7", "8", J(u8"高額券が先")},
                 &images)[0],
            (Write{B, 8, 0b01}));
}

// Outside coin-only mode, bit 0 must be set in both bill switch 8 and coin switch 15, or the key
// reads as disabled. In the second case bill bit 1 is clear and coin bit 1 is set, and the text
// names both key modes. Coin-only mode decides from the coin switch alone.
TEST(PayoutKeyText, NeedsBothUnitsOutsideCoinOnlyMode) {
  struct Case {
    int bill8, coin15;
    bool coin_only;
    const char8_t* want;
  } cases[] = {
      {0b11, 0b11, false, u8"有効：モード錠「管理」のみ"}, {0b01, 0b11, false, u8"有効：モード錠「運用」「管理」"},
      {0b11, 0b10, false, u8"無効"},                         {0b00, 0b11, true, u8"有効：モード錠「管理」のみ"},
      {0b11, 0b01, true, u8"有効：モード錠「運用」「管理」"}, {0b11, 0b00, true, u8"無効"},
  };
  for (const Case& c : cases) {
    SswImages images = WithBill({{8, c.bill8}}, c.coin_only);
    images.coin[15 - 1] = uint8_t(c.coin15);
    EXPECT_EQ(PayoutKeyText(images), J(c.want));
  }
}

// The bill collection page's texts in its row order.
Texts BillKaisyuTexts(const char8_t* function, const char8_t* destination = u8"カセット") {
  // The positions matter: index 2 is the function, 4 to 11 the counts, 12 the amount and 14 the
  // destination. "105" is stored as 1 and 5, and "1700" as 17 and 0.
  return {J(u8"有効"), J(u8"有効"), J(function), J(u8"有効"), "105", "2", "3", "4", "5", "6", "7", "8", "1700",
          J(u8"払出部"), J(destination)};
}

// Bit 1 decides first: when clear, the text is full collection whatever bits 2 and 6 hold. With
// bit 1 set, bit 2 selects leaving a count. With bit 2 clear, bit 6 separates sales collection
// from leaving an amount.
TEST(BillKaisyu, ShowsTheCollectionFunctionFromThreeBits) {
  struct Case {
    int ssw11;
    const char8_t* want;
  } cases[] = {{0b1000110, u8"枚数残置回収"}, {0b0000000, u8"全回収"}, {0b1000100, u8"全回収"}, {0b0000110, u8"枚数残置回収"},
               {0b1000010, u8"売上金回収"}, {0b0000010, u8"金額残置回収"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssw11);
    EXPECT_EQ(Shown(PageId::kBillKaisyu, WithBill({{11, c.ssw11}}))[2], J(c.want));
  }
}

TEST(BillKaisyu, ShowsItsCountsAmountAndDestinations) {
  SswImages images = WithBill({{55, 1}, {56, 5}, {44, 2}, {12, 3}, {34, 4}, {54, 5}, {53, 6}, {52, 7}, {51, 8},
                               {14, 17}, {15, 0}, {30, 0b01100}});
  // Individual collection involves both units, so the coin side is switched on here as well as
  // leaving bit 4 of bill switch 30 clear.
  images.coin[22 - 1] = 1;
  const Texts shown = Shown(PageId::kBillKaisyu, images);
  EXPECT_EQ(Texts(shown.begin() + 4, shown.end()),
            (Texts{"105", "2", "3", "4", "5", "6", "7", "8", "1700", J(u8"払出部"), J(u8"払出部")}));
  images.bill[30 - 1] = 0b10000;  // individual collection disabled on the bill side
  EXPECT_EQ(Shown(PageId::kBillKaisyu, images)[14], J(u8"個別回収無効"));
  EXPECT_EQ(Shown(PageId::kBillKaisyu, images)[13], J(u8"カセット"));
}

// Switch 11 goes first and switch 30 last for every function. Full collection sends nothing in
// between, the two money functions add switches 54 to 51 and the amount pair, and leaving a count
// adds the near counts from 55 on as well.
TEST(BillKaisyu, WritesWhatTheCollectionFunctionNeeds) {
  struct Case {
    const char8_t* function;
    int ssw11;
    std::vector<int> numbers;
  } cases[] = {
      {u8"枚数残置回収", 0b10000111, {11, 55, 56, 44, 12, 34, 54, 53, 52, 51, 14, 15, 30}},
      {u8"売上金回収", 0b11000011, {11, 54, 53, 52, 51, 14, 15, 30}},
      {u8"金額残置回収", 0b10000011, {11, 54, 53, 52, 51, 14, 15, 30}},
      {u8"全回収", 0b11000101, {11, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssw11);
    // Bits 6 and 2 start set to show what each function touches. Leaving a count clears bit 6,
    // sales collection clears bit 2 and leaving an amount clears both. Full collection clears only
    // bit 1 and leaves these two as they were, giving 0b11000101.
    SswImages images = WithBill({{11, 0b01000100}, {30, 0xE0}});
    const auto writes = Sent(PageId::kBillKaisyu, BillKaisyuTexts(c.function), &images);
    std::vector<int> numbers;
    for (const Write& w : writes) numbers.push_back(w.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(writes.front(), (Write{B, 11, c.ssw11}));
    EXPECT_EQ(writes.back(), (Write{B, 30, 0xE0 | 0b100}));
    // The image takes every value, written or not.
    EXPECT_EQ(images.bill[55 - 1], 1);
    EXPECT_EQ(images.bill[56 - 1], 5);
    EXPECT_EQ(images.bill[14 - 1], 17);
    EXPECT_EQ(images.bill[15 - 1], 0);
    EXPECT_EQ(images.bill[51 - 1], 8);
  }
}

// Payout sets bit 3 and clears bit 4, and the cassette clears both. Disabled sets bit 4 and leaves
// bit 3 alone, so 0b01000 ends as 0b11100 but 0b00000 as 0b10100. Bit 2 comes from the row before,
// which is set to payout in every case.
TEST(BillKaisyu, WritesTheIndividualCollectionDestination) {
  struct Case {
    const char8_t* destination;
    int before, after;
  } cases[] = {{u8"払出部", 0b10000, 0b01100}, {u8"カセット", 0b11000, 0b00100}, {u8"個別回収無効", 0b01000, 0b11100},
               {u8"個別回収無効", 0b00000, 0b10100}};
  for (const Case& c : cases) {
    SswImages images = WithBill({{30, c.before}});
    // Switch 30 is the last write of this page, which is why back() picks it out.
    EXPECT_EQ(Sent(PageId::kBillKaisyu, BillKaisyuTexts(u8"全回収", c.destination), &images).back(),
              (Write{B, 30, c.after}));
  }
}

// The low bits hold the bill kind and bit 7 the separation of new and old bills. 0x81 is therefore
// kind 1 with separation, and 0x03 has a kind with no text, so that row shows empty.
TEST(BillSyunou, ShowsTheStoredKindAndWritesOnlyAChange) {
  EXPECT_EQ(Shown(PageId::kBillSyunou, WithBill({{35, 0x81}})),
            (Texts{J(u8"５千券収納設定"), J(u8"新券収納／旧券カセット")}));
  EXPECT_EQ(Shown(PageId::kBillSyunou, WithBill({{35, 0x02}})), (Texts{J(u8"２千券収納設定"), J(u8"新券／旧券混合収納")}));
  EXPECT_EQ(Shown(PageId::kBillSyunou, WithBill({{35, 0x03}}))[0], "");

  SswImages images = WithBill({{35, 0x81}});
  // Sending the shown texts straight back leaves the byte at 0x81, and an unchanged byte produces
  // no write on this page.
  EXPECT_EQ(Sent(PageId::kBillSyunou, Shown(PageId::kBillSyunou, images), &images), (std::vector<Write>{}));
  EXPECT_EQ(Sent(PageId::kBillSyunou, {J(u8"２千券収納設定"), J(u8"新券収納／旧券カセット")}, &images),
            (std::vector<Write>{{B, 35, 0x82}}));
  // A kind that matches no choice keeps the low bits.
  images = WithBill({{35, 0x03}});
  EXPECT_EQ(Sent(PageId::kBillSyunou, {"", J(u8"新券収納／旧券カセット")}, &images), (std::vector<Write>{{B, 35, 0x83}}));
}

// ---------------------------------------------------------------------------------------------
// Coin pages

TEST(CoinCountPages, ShowAndWriteSixBytesInAscendingOrder) {
  struct Case {
    PageId page;
    int first;
  } cases[] = {{PageId::kCoinNearEmpty, 1}, {PageId::kCoinNearFull, 7}, {PageId::kCoinZanchi, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    SswImages images;
    for (int i = 0; i < 6; ++i) images.coin[size_t(c.first - 1 + i)] = uint8_t(10 + i);
    EXPECT_EQ(Shown(c.page, images), (Texts{"10", "11", "12", "13", "14", "15"}));
    std::vector<Write> want;
    // The sent values start at 20 while the image holds 10 to 15, so a write taken from the old
    // image instead of the texts would not match.
    for (int i = 0; i < 6; ++i) want.push_back({C, c.first + i, 20 + i});
    EXPECT_EQ(Sent(c.page, {"20", "21", "22", "23", "24", "25"}, &images), want);
  }
}

TEST(CoinResetAndHojyu, WriteTheirOneSwitch) {
  // Coin switch 14 has both bit 5 and bit 0 set, and disabled wins. Bit 4 of switch 13 has no say
  // in the reset text but must survive the write, giving 0x11.
  SswImages images = WithCoin({{13, 0x10}, {14, 0b100001}});
  EXPECT_EQ(Shown(PageId::kCoinReset, images)[0], J(u8"リセット後、放出を再度実行しない"));
  EXPECT_EQ(Shown(PageId::kCoinHojyu, images)[0], J(u8"無効"));
  EXPECT_EQ(Sent(PageId::kCoinReset, {J(u8"リセット後、放出を再度実行する")}, &images), (std::vector<Write>{{C, 13, 0x11}}));

  // Disabled sets bit 5 and keeps bit 0, so 0b000001 becomes 0b100001. The other two texts clear
  // bit 5 and then set or clear bit 0.
  struct Case {
    const char8_t* text;
    int before, after;
  } cases[] = {{u8"無効", 0b000001, 0b100001}, {u8"無効", 0b000000, 0b100000},
               {u8"在高表示中のみ有効", 0b100000, 0b000001}, {u8"待機中、在高表示中有効", 0b100001, 0}};
  for (const Case& c : cases) {
    images.coin[14 - 1] = uint8_t(c.before);
    EXPECT_EQ(Sent(PageId::kCoinHojyu, {J(c.text)}, &images), (std::vector<Write>{{C, 14, c.after}}));
  }
}

TEST(CoinSyukkin, WritesOnlyTheKeyWhileItIsOff) {
  // Bit 1 is set without bit 0, so the key shows as disabled. Writing the disabled text keeps bit
  // 1, and the byte goes out as the same 0b10.
  SswImages images = WithCoin({{15, 0b10}, {16, 1}, {21, 6}});
  EXPECT_EQ(Shown(PageId::kCoinSyukkin, images), (Texts{J(u8"無効"), "1", "0", "0", "0", "0", "6"}));
  EXPECT_EQ(Sent(PageId::kCoinSyukkin, {J(u8"無効"), "1", "2", "3", "4", "5", "6"}, &images),
            (std::vector<Write>{{C, 15, 0b10}}));
  EXPECT_EQ(Sent(PageId::kCoinSyukkin, {J(u8"有効：モード錠「管理」のみ"), "1", "2", "3", "4", "5", "6"}, &images),
            (std::vector<Write>{{C, 15, 0b11}, {C, 16, 1}, {C, 17, 2}, {C, 18, 3}, {C, 19, 4}, {C, 20, 5}, {C, 21, 6}}));
}

// Bit 0 of switch 22 holds individual collection and bit 1 tray-full detection. The six stop
// counts, switches 23 to 28, follow only for the value 0b01. In the other three cases switch 22
// goes out alone, with its upper bits kept.
TEST(CoinKaisyuKobetsu, WritesStopCountsOnlyWhenOnWithoutTrayFullDetection) {
  const Texts counts = {"1", "2", "3", "4", "5", "6"};
  struct Case {
    const char8_t* individual;
    const char8_t* tray;
    int ssw22;
    bool counts_written;
  } cases[] = {{u8"有効", u8"有効", 0b11, false}, {u8"有効", u8"無効", 0b01, true},
               {u8"無効", u8"有効", 0b10, false}, {u8"無効", u8"無効", 0b00, false}};
  for (const Case& c : cases) {
    SswImages images = WithCoin({{22, 0xF0}});
    Texts texts = {J(c.individual), J(c.tray)};
    texts.insert(texts.end(), counts.begin(), counts.end());
    std::vector<Write> want = {{C, 22, 0xF0 | c.ssw22}};
    if (c.counts_written) {
      for (int i = 0; i < 6; ++i) want.push_back({C, 23 + i, 1 + i});
    }
    EXPECT_EQ(Sent(PageId::kCoinKaisyuKobetsu, texts, &images), want);
  }
  EXPECT_EQ(Shown(PageId::kCoinKaisyuKobetsu, WithCoin({{22, 0b11}, {28, 9}})),
            (Texts{J(u8"有効"), J(u8"有効"), "0", "0", "0", "0", "0", "9"}));
  // Outside coin-only mode the bill unit's "individual collection disabled" bit counts too.
  SswImages images = WithCoin({{22, 0b01}});
  images.bill[30 - 1] = 0b10000;
  EXPECT_EQ(Shown(PageId::kCoinKaisyuKobetsu, images)[0], J(u8"無効"));
  // Coin-only mode drops the bill unit's bit from the decision, so the same bytes now read as
  // enabled.
  images.coin_only = true;
  EXPECT_EQ(Shown(PageId::kCoinKaisyuKobetsu, images)[0], J(u8"有効"));
}

// Index 2 is the remaining-collection key and index 3 the function. Two groups of six counts
// follow, and the closing "768" is stored as 7 and 68.
Texts CoinKaisyuTexts(const char8_t* function, const char8_t* remain_key = u8"有効") {
  return {J(u8"有効"), J(u8"有効"), J(remain_key), J(function), J(u8"有効"), "1", "2", "3", "4", "5", "6",
          "11", "12", "13", "14", "15", "16", "768"};
}

TEST(CoinKaisyuAll, WritesWhatTheCollectionFunctionNeeds) {
  struct Case {
    const char8_t* function;
    int ssw29;
    std::vector<int> numbers;
  } cases[] = {
      {u8"枚数残置回収", 0b00011101, {29, 30, 31, 32, 33, 34, 35}},
      {u8"金額残置回収", 0b00010101, {29, 38, 39, 40, 41, 42, 43, 36, 37}},
      {u8"全回収", 0b00011001, {29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssw29);
    // Bits 7 and 6 start set and are cleared by the enabled texts. Bit 3 also starts set: leaving
    // an amount clears it, while full collection clears only bit 2 and keeps bit 3, giving
    // 0b00011001.
    SswImages images = WithCoin({{29, 0b11001000}});
    const auto writes = Sent(PageId::kCoinKaisyuAll, CoinKaisyuTexts(c.function), &images);
    std::vector<int> numbers;
    for (const Write& w : writes) numbers.push_back(w.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(writes.front(), (Write{C, 29, c.ssw29}));
    // These switches are checked for every function, so the amount and the last count must reach
    // the image even when full collection sends only switch 29.
    EXPECT_EQ(images.coin[36 - 1], 7);
    EXPECT_EQ(images.coin[37 - 1], 68);
    EXPECT_EQ(images.coin[43 - 1], 16);
  }
}

// With every key disabled, bits 7 and 6 are the ones that end up set. The empty counts add no
// writes because full collection sends switch 29 alone.
TEST(CoinKaisyuAll, HasTwoKeysSetWhenOff) {
  SswImages images;
  const auto writes = Sent(PageId::kCoinKaisyuAll,
                           {J(u8"無効"), J(u8"無効"), J(u8"無効"), J(u8"全回収"), J(u8"無効"), "", "", "", "", "", "", "",
                            "", "", "", "", "", ""},
                           &images);
  EXPECT_EQ(writes, (std::vector<Write>{{C, 29, 0b11000000}}));
  // The remaining-collection key is set by any text but "有効".
  EXPECT_EQ(Sent(PageId::kCoinKaisyuAll, CoinKaisyuTexts(u8"全回収", u8""), &images).front().value & 0x80, 0x80);

  images = WithCoin({{29, 0b11011101}, {36, 76}, {37, 86}, {30, 5}, {38, 6}});
  // Rows 1 and 4 need both units: bits 0 and 7 here pair with bits 0 and 4 of coin switch 29.
  // Clearing this byte later turns both rows off with the coin byte unchanged.
  images.bill[11 - 1] = 0b10000001;
  EXPECT_EQ(Shown(PageId::kCoinKaisyuAll, images),
            (Texts{J(u8"無効"), J(u8"有効"), J(u8"無効"), J(u8"枚数残置回収"), J(u8"有効"), "5", "0", "0", "0", "0", "0", "6",
                   "0", "0", "0", "0", "0", "7686"}));
  images.bill[11 - 1] = 0;
  EXPECT_EQ(Shown(PageId::kCoinKaisyuAll, images)[1], J(u8"無効"));
  EXPECT_EQ(Shown(PageId::kCoinKaisyuAll, images)[4], J(u8"無効"));
}

// Enabled sets bit 0 of coin switch 44 and clears bit 0 of bill switch 18, and disabled does the
// reverse. On reading, a set bill bit alone is enough to show disabled.
TEST(CoinChange, KeepsTheBillKeyTheInverseOutsideCoinOnlyMode) {
  SswImages images;
  EXPECT_EQ(Sent(PageId::kCoinChange, {J(u8"有効")}, &images), (std::vector<Write>{{C, 44, 1}, {B, 18, 0}}));
  EXPECT_EQ(Sent(PageId::kCoinChange, {J(u8"無効")}, &images), (std::vector<Write>{{C, 44, 0}, {B, 18, 1}}));

  // In coin-only mode the bill switch is neither sent nor changed in the image, so 0xF0 must come
  // through as it was.
  images = WithBill({{18, 0xF0}}, true);
  EXPECT_EQ(Sent(PageId::kCoinChange, {J(u8"無効")}, &images), (std::vector<Write>{{C, 44, 0}}));
  EXPECT_EQ(images.bill[18 - 1], 0xF0);

  images = WithCoin({{44, 1}});
  EXPECT_EQ(Shown(PageId::kCoinChange, images)[0], J(u8"有効"));
  images.bill[18 - 1] = 1;
  EXPECT_EQ(Shown(PageId::kCoinChange, images)[0], J(u8"無効"));
  images.coin_only = true;
  EXPECT_EQ(Shown(PageId::kCoinChange, images)[0], J(u8"有効"));
}

// Bit 0 of switch 47 turns the collection on and bit 1 selects the fixed count. The choice is
// stored even when the collection is off, giving 0b10, but the count in switch 48 is sent only
// when both bits are set.
TEST(CoinKaisyuKani, WritesTheCountOnlyForAFixedCountCollection) {
  struct Case {
    const char8_t* enabled;
    const char8_t* mode;
    std::vector<Write> want;
  } cases[] = {{u8"有効", u8"固定枚数", {{C, 47, 0b11}, {C, 48, 40}}},
               {u8"有効", u8"適量枚数", {{C, 47, 0b01}}},
               {u8"無効", u8"固定枚数", {{C, 47, 0b10}}}};
  for (const Case& c : cases) {
    SswImages images;
    EXPECT_EQ(Sent(PageId::kCoinKaisyuKani, {J(c.enabled), J(c.mode), "40"}, &images), c.want);
  }
  EXPECT_EQ(Shown(PageId::kCoinKaisyuKani, WithCoin({{47, 0b10}, {48, 30}})), (Texts{J(u8"無効"), J(u8"固定枚数"), "30"}));
  EXPECT_EQ(Shown(PageId::kCoinKaisyuKani, WithCoin({{47, 0b01}})), (Texts{J(u8"有効"), J(u8"適量枚数"), "0"}));
}

TEST(SharedTexts, FollowBothUnitsOrTheCoinUnitAlone) {
  struct Case {
    const char* name;
    std::string (*text)(const SswImages&);
    // Bits count from 0 and switches from 1. The remaining key follows the coin bit alone, so its
    // bill position serves only to show that a set bill bit makes no difference.
    int bill_ssw, bill_bit, coin_ssw, coin_bit;
    // the text with (bill bit, coin bit) = (1,1), (1,0), (0,1), and coin-only (0,1)
    const char8_t* want[4];
  } cases[] = {
      {"full collection key", FullCollectKeyText, 11, 0, 29, 0, {u8"有効", u8"無効", u8"無効", u8"有効"}},
      {"error remain", ErrorRemainText, 11, 7, 29, 4, {u8"有効", u8"無効", u8"無効", u8"有効"}},
      {"individual", IndividualCollectText, 30, 4, 22, 0, {u8"無効", u8"無効", u8"有効", u8"有効"}},
      {"exchange", ExchangeKeyText, 18, 0, 44, 0, {u8"無効", u8"無効", u8"有効", u8"有効"}},
      {"remaining key", RemainCollectKeyText, 1, 0, 29, 7, {u8"無効", u8"有効", u8"無効", u8"無効"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each entry is bill bit, coin bit and coin-only flag, in the order of the want columns. The
    // last two differ only in the flag.
    const int pairs[4][3] = {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    for (int i = 0; i < 4; ++i) {
      SswImages images;
      images.bill[size_t(c.bill_ssw - 1)] = uint8_t(pairs[i][0] << c.bill_bit);
      images.coin[size_t(c.coin_ssw - 1)] = uint8_t(pairs[i][1] << c.coin_bit);
      images.coin_only = pairs[i][2] != 0;
      EXPECT_EQ(c.text(images), J(c.want[i])) << i;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Enable rules

bool EnabledIn(PageId page, const Texts& texts, int id) {
  for (auto [control, enabled] : EnabledControls(Page(page), texts)) {
    if (control == id) return enabled;
  }
  // A control that the rules do not mention for these texts counts as enabled.
  return true;
}

TEST(EnableRules, FollowTheChosenTexts) {
  struct Case {
    PageId page;
    Texts texts;
    std::vector<int> enabled, disabled;
  } cases[] = {
      {PageId::kBillSyukkin, {J(u8"無効")}, {}, {1103, 1104, 1105, 1106}},
      {PageId::kBillSyukkin, {J(u8"有効：モード錠「管理」のみ")}, {1103, 1106}, {}},
      {PageId::kCoinSyukkin, {J(u8"無効")}, {}, {1160, 1161, 1162, 1163, 1109, 1110}},
      {PageId::kBillKaisyu, {"", "", J(u8"全回収")}, {}, {1230, 1111, 1114, 1127, 1130, 1132}},
      {PageId::kBillKaisyu, {"", "", J(u8"売上金回収")}, {1230, 1127, 1130, 1132}, {1111, 1112, 1113, 1114}},
      {PageId::kBillKaisyu, {"", "", J(u8"金額残置回収")}, {1230, 1127, 1132}, {1111, 1114}},
      {PageId::kBillKaisyu, {"", "", J(u8"枚数残置回収")}, {1230, 1111, 1114, 1127, 1132}, {}},
      {PageId::kCoinKaisyuAll, {"", "", "", J(u8"全回収")}, {}, {1245, 1191, 1118, 1199, 1136, 1204}},
      {PageId::kCoinKaisyuAll, {"", "", "", J(u8"金額残置回収")}, {1245, 1199, 1202, 1135, 1136, 1204},
       {1191, 1194, 1117, 1118}},
      {PageId::kCoinKaisyuAll, {"", "", "", J(u8"枚数残置回収")}, {1245, 1191, 1194, 1117, 1118},
       {1199, 1136, 1204}},
      {PageId::kCoinKaisyuKobetsu, {J(u8"無効"), J(u8"無効")}, {}, {1167, 1169, 1179}},
      {PageId::kCoinKaisyuKobetsu, {J(u8"有効"), J(u8"有効")}, {1167}, {1169, 1171, 1173, 1175, 1177, 1179}},
      {PageId::kCoinKaisyuKobetsu, {J(u8"有効"), J(u8"無効")}, {1167, 1169, 1179}, {}},
      {PageId::kCoinKaisyuKani, {J(u8"無効"), J(u8"固定枚数")}, {}, {1218, 1220}},
      {PageId::kCoinKaisyuKani, {J(u8"有効"), J(u8"適量枚数")}, {1218}, {1220}},
      {PageId::kCoinKaisyuKani, {J(u8"有効"), J(u8"固定枚数")}, {1218, 1220}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Page(c.page).class_name);
    Texts texts = c.texts;
    // The cases list only the leading texts that matter. Padding with empty texts up to the page's
    // row count gives every row an entry when the rules look one up.
    texts.resize(Page(c.page).rows.size());
    for (int id : c.enabled) EXPECT_TRUE(EnabledIn(c.page, texts, id)) << id;
    for (int id : c.disabled) EXPECT_FALSE(EnabledIn(c.page, texts, id)) << id;
  }
}

}  // namespace
}  // namespace vosik::ssw
