// The SSW menu's rules: reading at start, coin-only mode, couplings, the clamp on OK, and the
// Set with its failures, against two units held in memory.
#include <gtest/gtest.h>

#include "download-tool/ssw/ssw_menu.h"
#include "download-tool/ssw/tests/fake_units.h"

namespace vosik::ssw {
namespace {

using testing::FakeUnits;
using testing::J;
using testing::Write;

constexpr int B = kBillTarget;
constexpr int C = kCoinTarget;

class SswMenuTest : public ::testing::Test {
 protected:
  SswMenu& Menu() {
    if (!menu_) menu_ = std::make_unique<SswMenu>(units, texts, [this](const std::string& m) { messages.push_back(m); });
    return *menu_;
  }
  std::string& Current(PageId page, int row) { return texts.Current(page, row); }
  // What a page's OK does once the user has typed `text` into the row's control.
  void Accept(PageId page, int row, const std::string& text) {
    Menu().OpenPage(page);
    texts.New(page, row) = text;
    Menu().AcceptPage(page);
    Menu().Couple(page);
  }
  // A value typed into a row and its page closed with OK: what the row then keeps (shown and to
  // be written), and the one message that says so, or none.
  struct Typed {
    PageId page;
    int row;
    const char* typed;
    const char* kept;
    const char8_t* message;
  };
  void ExpectKept(const Typed& c) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    Accept(c.page, c.row, c.typed);
    EXPECT_EQ(Current(c.page, c.row), c.kept);
    EXPECT_EQ(texts.New(c.page, c.row), c.kept);
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{J(c.message)} : std::vector<std::string>{});
  }
  int WritesTo(int target, int number) const {
    int n = 0;
    for (const Write& w : units.writes) n += w.target == target && w.number == number;
    return n;
  }

  FakeUnits units;
  SswTexts texts;
  std::vector<std::string> messages;
  std::unique_ptr<SswMenu> menu_;
};

TEST_F(SswMenuTest, StartShowsBothUnitsOnTheirPages) {
  units.bill[2 - 1] = 12;
  units.coin[1 - 1] = 34;
  units.coin[13 - 1] = 1;
  ASSERT_TRUE(Menu().Start());
  EXPECT_FALSE(Menu().CoinOnly());
  EXPECT_EQ(Current(PageId::kBillNearEmpty, 0), "12");
  EXPECT_EQ(Current(PageId::kCoinNearEmpty, 0), "34");
  EXPECT_EQ(Current(PageId::kBillReset, 0), J(u8"リセット後、放出を再度実行する"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(SswMenuTest, StartNeedsBothReadsInEitherMode) {
  for (bool coin_only : {false, true}) {
    for (int failing : {kBillReadUnit, kCoinReadUnit}) {
      SCOPED_TRACE(failing);
      units = FakeUnits{};
      units.coin[149 - 1] = coin_only ? 1 : 0;
      units.fail_unit = failing;
      messages.clear();
      menu_.reset();
      EXPECT_FALSE(Menu().Start());
      EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSW読み込み失敗")});
    }
  }
}

TEST_F(SswMenuTest, CoinOnlyModeShowsTheCoinPagesFromTheCoinBitsAlone) {
  Current(PageId::kBillNearEmpty, 0) = "kept";
  units.coin[149 - 1] = 1;
  units.bill[11 - 1] = 0;  // full-collection key off on the bill side
  units.coin[29 - 1] = 1;
  units.bill[2 - 1] = 99;
  ASSERT_TRUE(Menu().Start());
  EXPECT_TRUE(Menu().CoinOnly());
  EXPECT_EQ(Current(PageId::kCoinKaisyuAll, 1), J(u8"有効"));
  EXPECT_EQ(Current(PageId::kBillNearEmpty, 0), "kept");

  // The coin-only Set writes the coin unit alone; the exchange page leaves bill SSW 18.
  Menu().Set();
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSWの設定変更が完了しました。")});
  for (const Write& w : units.writes) EXPECT_EQ(w.target, C) << w.number;
  EXPECT_EQ(WritesTo(C, 44), 1);
  EXPECT_EQ(units.writes.size(), 25u);
}

TEST_F(SswMenuTest, ASetWithNoEditsRewritesEveryItemAndCanChangeMergedBits) {
  units.bill[11 - 1] = 0b1;   // full-collection key on in the bill unit only
  units.coin[15 - 1] = 0b11;  // payout key on in the coin unit only
  units.bill[35 - 1] = 0x81;
  ASSERT_TRUE(Menu().Start());
  Menu().Set();
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSWの設定変更が完了しました。")});
  EXPECT_EQ(units.error, 0u);

  // Bill: near-empty 4, near-full 6, reset 1, replenish 3, payout 1 (key off), collection 2
  // (full collection: SSW 11 and 30), storing 0 (unchanged), remaining reference 4. Coin:
  // 6, 6, 1, 1, payout 1, individual 1, collection 1, exchange 2 (coin 44 and bill 18), 6,
  // intermediate 1.
  EXPECT_EQ(units.writes.size(), 21u + 26u);
  EXPECT_EQ(units.writes.front(), (Write{B, 2, 0}));
  EXPECT_EQ(units.writes.back(), (Write{C, 47, 0}));
  EXPECT_EQ(WritesTo(B, 35), 0);
  // Both units show one text for the shared settings, so the unit that had the bit alone
  // loses it.
  EXPECT_EQ(units.bill[11 - 1] & 1, 0);
  EXPECT_EQ(units.coin[15 - 1], 0b10);
  // The exchange key is off, which the bill unit holds as its "disabled" bit.
  EXPECT_EQ(units.bill[18 - 1], 1);
}

TEST_F(SswMenuTest, ASetStopsAtTheFirstFailedWriteAndShowsWhatTheUnitsHold) {
  struct Case {
    int failing_write;
    const char8_t* message;
  } cases[] = {
      {1, u8"紙幣：ニアエンプティ枚数設定に失敗しました。"}, {5, u8"紙幣：ニアフル枚数設定に失敗しました。"},
      {11, u8"紙幣：リセット処理設定に失敗しました。"},      {12, u8"紙幣：補充枚数処理設定に失敗しました。"},
      {15, u8"紙幣：放出数処理設定に失敗しました。"},        {16, u8"紙幣：回収数処理設定に失敗しました。"},
      {18, u8"紙幣：残置基準値設定に失敗しました。"},        {22, u8"硬貨：ニアエンプティ枚数設定に失敗しました。"},
      {28, u8"硬貨：ニアフル枚数設定に失敗しました。"},      {34, u8"硬貨：リセット処理設定に失敗しました。"},
      {35, u8"硬貨：補充処理設定に失敗しました。"},          {36, u8"硬貨：放出処理設定に失敗しました。"},
      {37, u8"硬貨：個別回収処理設定に失敗しました。"},      {38, u8"硬貨：回収処理設定に失敗しました。"},
      {40, u8"硬貨：両替設定に失敗しました。"},              {41, u8"硬貨：残置基準値設定に失敗しました。"},
      {47, u8"硬貨：途中回収処理設定に失敗しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_write);
    units = FakeUnits{};
    units.bill[2 - 1] = 7;
    texts = SswTexts{};
    messages.clear();
    menu_.reset();
    ASSERT_TRUE(Menu().Start());
    Current(PageId::kBillNearEmpty, 0) = "99";  // typed, but its write fails when it is the first
    units.fail_write_at = c.failing_write;
    Menu().Set();
    EXPECT_EQ(units.writes.size(), size_t(c.failing_write));
    EXPECT_EQ(messages, std::vector<std::string>{J(c.message)});
    EXPECT_EQ(Current(PageId::kBillNearEmpty, 0), c.failing_write == 1 ? "7" : "99");
    EXPECT_FALSE(Menu().NeedsReading());
  }
}

TEST_F(SswMenuTest, APortThatDoesNotOpenWritesNothing) {
  ASSERT_TRUE(Menu().Start());
  units.fail_open = true;
  Menu().Set();
  EXPECT_TRUE(units.writes.empty());
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSWの設定変更に失敗しました。")});
}

TEST_F(SswMenuTest, APortFailureLeavesItsErrorWord) {
  ASSERT_TRUE(Menu().Start());
  units.fail_open = true;
  EXPECT_FALSE(Menu().ApplyBoth());
  EXPECT_EQ(units.error, 0x010D21u);
}

TEST_F(SswMenuTest, AFailedReadingAfterAFailedSetBlocksTheNextSet) {
  units.bill[2 - 1] = 7;
  units.bill[41 - 1] = 5;
  ASSERT_TRUE(Menu().Start());
  Current(PageId::kBillNearEmpty, 0) = "99";
  units.fail_write_at = 3;
  units.fail_reads = 2;
  Menu().Set();
  EXPECT_EQ(messages, (std::vector<std::string>{J(u8"紙幣：ニアエンプティ枚数設定に失敗しました。"), J(u8"SSW読み込み失敗")}));
  EXPECT_TRUE(Menu().NeedsReading());
  // The pages keep their texts rather than show zeros.
  EXPECT_EQ(Current(PageId::kBillNearEmpty, 0), "99");
  EXPECT_EQ(Current(PageId::kBillNearEmpty, 1), "5");

  // The next Set writes nothing while the units cannot be read...
  units.fail_write_at = 0;
  units.writes.clear();
  units.fail_reads = 1;
  messages.clear();
  Menu().Set();
  EXPECT_TRUE(units.writes.empty());
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSW読み込み失敗")});

  // ...and, once they can, shows what they hold and asks for another Set.
  messages.clear();
  Menu().Set();
  EXPECT_TRUE(units.writes.empty());
  EXPECT_FALSE(Menu().NeedsReading());
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(Current(PageId::kBillNearEmpty, 0), "99");  // written before the failure
  Menu().Set();
  EXPECT_EQ(units.writes.size(), 47u);
}

TEST_F(SswMenuTest, CoinOnlySetReadsOnlyTheCoinUnitAfterAFailure) {
  units.coin[149 - 1] = 1;
  ASSERT_TRUE(Menu().Start());
  units.fail_write_at = 1;
  const int reads = units.reads;
  Menu().Set();
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"硬貨：ニアエンプティ枚数設定に失敗しました。")});
  EXPECT_EQ(units.reads, reads + 1);
}

TEST_F(SswMenuTest, ResetPagesFollowEachOther) {
  ASSERT_TRUE(Menu().Start());
  Accept(PageId::kBillReset, 0, J(u8"リセット後、放出を再度実行する"));
  EXPECT_EQ(Current(PageId::kCoinReset, 0), J(u8"リセット後、放出を再度実行する"));
  Menu().Set();
  EXPECT_EQ(units.bill[6 - 1] & 1, 1);
  EXPECT_EQ(units.coin[13 - 1] & 1, 1);

  Accept(PageId::kCoinReset, 0, J(u8"リセット後、放出を再度実行しない"));
  EXPECT_EQ(Current(PageId::kBillReset, 0), J(u8"リセット後、放出を再度実行しない"));
}

TEST_F(SswMenuTest, KeysHeldByBothUnitsFollowEachOther) {
  ASSERT_TRUE(Menu().Start());
  Accept(PageId::kBillHojyu, 3, J(u8"無効"));
  EXPECT_EQ(Current(PageId::kCoinHojyu, 0), J(u8"無効"));
  Accept(PageId::kCoinHojyu, 0, J(u8"在高表示中のみ有効"));
  EXPECT_EQ(Current(PageId::kBillHojyu, 3), J(u8"在高表示中のみ有効"));
  Accept(PageId::kBillSyukkin, 0, J(u8"有効：モード錠「管理」のみ"));
  EXPECT_EQ(Current(PageId::kCoinSyukkin, 0), J(u8"有効：モード錠「管理」のみ"));
  Accept(PageId::kCoinSyukkin, 0, J(u8"無効"));
  EXPECT_EQ(Current(PageId::kBillSyukkin, 0), J(u8"無効"));
}

TEST_F(SswMenuTest, CollectionPagesFollowEachOther) {
  units.bill[30 - 1] = 0b1000;  // individual destination "払出部" in the image
  ASSERT_TRUE(Menu().Start());
  Menu().OpenPage(PageId::kBillKaisyu);
  texts.New(PageId::kBillKaisyu, 0) = J(u8"有効");
  texts.New(PageId::kBillKaisyu, 3) = J(u8"有効");
  texts.New(PageId::kBillKaisyu, 14) = J(u8"個別回収無効");
  Menu().AcceptPage(PageId::kBillKaisyu);
  Menu().Couple(PageId::kBillKaisyu);
  EXPECT_EQ(Current(PageId::kCoinKaisyuAll, 1), J(u8"有効"));
  EXPECT_EQ(Current(PageId::kCoinKaisyuAll, 4), J(u8"有効"));
  EXPECT_EQ(Current(PageId::kCoinKaisyuKobetsu, 0), J(u8"無効"));

  Menu().OpenPage(PageId::kCoinKaisyuAll);
  texts.New(PageId::kCoinKaisyuAll, 1) = J(u8"無効");
  Menu().AcceptPage(PageId::kCoinKaisyuAll);
  Menu().Couple(PageId::kCoinKaisyuAll);
  EXPECT_EQ(Current(PageId::kBillKaisyu, 0), J(u8"無効"));
  EXPECT_EQ(Current(PageId::kBillKaisyu, 3), J(u8"有効"));

  // The individual-collection page sets the bill destination from the bill image, not from the
  // bill page's text.
  Accept(PageId::kCoinKaisyuKobetsu, 0, J(u8"有効"));
  EXPECT_EQ(Current(PageId::kBillKaisyu, 14), J(u8"払出部"));
  Accept(PageId::kCoinKaisyuKobetsu, 0, J(u8"無効"));
  EXPECT_EQ(Current(PageId::kBillKaisyu, 14), J(u8"個別回収無効"));
}

TEST_F(SswMenuTest, TheRemainingCollectionKeyIsOneTextWrittenByTheCoinPage) {
  ASSERT_TRUE(Menu().Start());
  EXPECT_EQ(Current(PageId::kBillKaisyu, 1), J(u8"有効"));
  Accept(PageId::kBillKaisyu, 1, J(u8"無効"));
  EXPECT_EQ(Current(PageId::kCoinKaisyuAll, 2), J(u8"無効"));
  Menu().Set();
  EXPECT_EQ(units.coin[29 - 1] & 0x80, 0x80);
}

TEST_F(SswMenuTest, AnAmountIsClampedWhenItsPageCloses) {
  ASSERT_TRUE(Menu().Start());
  const Typed cases[] = {
      {PageId::kBillKaisyu, 12, "1701", "1700", u8"残置金額を1700000円で設定しなおします"},
      {PageId::kBillKaisyu, 12, "-5", "0", u8"残置金額を0円で設定しなおします"},
      {PageId::kBillKaisyu, 12, "0012", "12", nullptr},
      {PageId::kCoinKaisyuAll, 17, "7687", "7686", u8"残置金額を76860円で設定しなおします"},
      {PageId::kCoinKaisyuAll, 17, "768", "768", nullptr},
  };
  for (const Typed& c : cases) ExpectKept(c);
}

TEST_F(SswMenuTest, ASetWithNoEditsKeepsEveryTwoByteValueTheUnitsHold) {
  units.bill[8 - 1] = 0b1;     // payout key on in both units, so the pattern counts are written
  units.coin[15 - 1] = 0b1;
  units.bill[11 - 1] = 0b110;  // 枚数残置回収: remaining counts and the amount are written
  units.coin[29 - 1] = 0b100;  // 金額残置回収: the coin amount is written
  const int pairs[][3] = {{47, 1, 150}, {49, 0, 150}, {55, 10, 0}, {14, 17, 150}};
  for (auto [high, h, l] : pairs) {
    units.bill[size_t(high - 1)] = uint8_t(h);
    units.bill[size_t(high)] = uint8_t(l);
  }
  units.coin[36 - 1] = 0;
  units.coin[37 - 1] = 186;
  const FakeUnits before = units;
  ASSERT_TRUE(Menu().Start());
  EXPECT_EQ(Current(PageId::kBillNearFull, 0), "1:150");
  Menu().Set();
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSWの設定変更が完了しました。")});
  for (int n : {47, 48, 49, 50, 55, 56, 14, 15}) {
    EXPECT_EQ(WritesTo(B, n), 1) << n;
    EXPECT_EQ(units.bill[size_t(n - 1)], before.bill[size_t(n - 1)]) << n;
  }
  for (int n : {36, 37}) {
    EXPECT_EQ(WritesTo(C, n), 1) << n;
    EXPECT_EQ(units.coin[size_t(n - 1)], before.coin[size_t(n - 1)]) << n;
  }

  // Opening the pages and closing them with OK keeps the bytes too (the amounts within their
  // limits: 0:150 thousand yen and 0:186 tens of yen).
  units.bill[14 - 1] = 0;
  ASSERT_TRUE(Menu().Start());
  messages.clear();
  for (PageId page : {PageId::kBillNearFull, PageId::kBillSyukkin, PageId::kBillKaisyu, PageId::kCoinKaisyuAll}) {
    Menu().OpenPage(page);
    Menu().AcceptPage(page);
  }
  EXPECT_EQ(Current(PageId::kBillKaisyu, 12), "0:150");
  EXPECT_TRUE(messages.empty());
  Menu().Set();
  EXPECT_EQ(units.bill[14 - 1], 0);
  EXPECT_EQ(units.bill[15 - 1], 150);
  EXPECT_EQ(units.bill[48 - 1], 150);
  EXPECT_EQ(units.coin[37 - 1], 186);
}

TEST_F(SswMenuTest, ANumberThePageCannotWriteIsChangedWhenItsPageClosesAndTheUserIsTold) {
  ASSERT_TRUE(Menu().Start());
  const Typed cases[] = {
      {PageId::kBillNearEmpty, 0, "300", "255", u8"「千券」を255で設定しなおします"},
      {PageId::kCoinKaisyuAll, 5, "256", "255", u8"「残置枚数設定　500円」を255で設定しなおします"},
      {PageId::kCoinKaisyuKani, 2, "-5", "0", u8"「回収枚数設定」を0で設定しなおします"},
      {PageId::kBillHojyu, 5, "0012", "12", nullptr},
      {PageId::kBillZanchi, 3, "", "0", nullptr},
      {PageId::kBillNearFull, 0, "1234", "999", u8"「千券」を999で設定しなおします"},
      {PageId::kBillSyukkin, 1, "999", "999", nullptr},
      {PageId::kBillNearFull, 0, "005", "5", nullptr},
      {PageId::kBillNearFull, 0, "1:150", "1:150", nullptr},
      {PageId::kBillKaisyu, 4, "12:34", "12:34", nullptr},
      {PageId::kBillKaisyu, 4, "1:5", "105", nullptr},
      {PageId::kBillNearEmpty, 0, "1:5", "0", u8"「千券」を0で設定しなおします"},
      {PageId::kBillKaisyu, 12, "0:150", "0:150", nullptr},
      {PageId::kBillKaisyu, 12, "17:150", "1700", u8"残置金額を1700000円で設定しなおします"},
      {PageId::kCoinKaisyuAll, 17, "0:186", "0:186", nullptr},
      {PageId::kCoinKaisyuAll, 17, "76:187", "7686", u8"残置金額を76860円で設定しなおします"},
  };
  for (const Typed& c : cases) ExpectKept(c);
}

TEST_F(SswMenuTest, ACountTypedAboveItsSwitchReachesTheUnitClamped) {
  ASSERT_TRUE(Menu().Start());
  Accept(PageId::kBillNearEmpty, 0, "300");
  Accept(PageId::kBillNearFull, 0, "1234");
  messages.clear();
  Menu().Set();
  EXPECT_EQ(messages, std::vector<std::string>{J(u8"SSWの設定変更が完了しました。")});
  EXPECT_EQ(units.bill[2 - 1], 255);
  EXPECT_EQ(units.bill[47 - 1], 9);
  EXPECT_EQ(units.bill[48 - 1], 99);
}

}  // namespace
}  // namespace vosik::ssw
