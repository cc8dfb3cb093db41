/*
 * Checks the count object through its public methods: index order, answers for bad indices, zero
 * tests by part, 64-bit amounts, the flag and saturating addition. The tests build their own
 * objects and share no state. Several compare whole objects, and that equality includes the flag
 * as well as the ten counts.
 */
#include "machine-link/cash/cash_counts.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CashCountsTest, IndexOrderAndFaceValues) {
  CCashCounts counts;
  // Ten different counts make a swapped index visible. The bills come to 30000 and the coins to
  // 3585, hence 33585.
  counts.Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const int64_t want_amounts[] = {10000, 10000, 6000, 4000, 2500, 600, 350, 80, 45, 10};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(counts.Get(i), i + 1) << i;
    EXPECT_EQ(counts.GetAmount(i), want_amounts[i]) << i;
  }
  EXPECT_EQ(counts.GetTotalAmount(), 33585);
}

TEST(CashCountsTest, IndicesOutsideTheRange) {
  CCashCounts counts;
  counts.Set({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  const CCashCounts before = counts;
  // 10 is the first index past the end. Negative values become large unsigned numbers in the range
  // test, so one comparison rejects both directions.
  for (int index : {10, -1, 11, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(counts.Get(index), -50000);
    EXPECT_EQ(counts.GetAmount(index), -1);
    counts.SetAt(index, 99);
    EXPECT_EQ(counts, before);
  }
}

TEST(CashCountsTest, IsZeroBySelector) {
  struct Case {
    const char* name;
    std::array<int32_t, 10> counts;
    bool all, coins, bills;
  };
  // The mixed-sign row has counts that add up to 0, so it fails if IsZero sums the counts instead
  // of testing them one by one.
  const Case cases[] = {
      {"empty", {}, true, true, true},
      {"three 1-yen coins", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, false, false, true},
      {"one 10000-yen note", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, true, false},
      {"+2 x 1000 and -2 x 5000", {0, -2, 0, 2, 0, 0, 0, 0, 0, 0}, false, true, false},
      {"negative coin", {0, 0, 0, 0, -1, 0, 0, 0, 0, 0}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCashCounts counts;
    counts.Set(c.counts);
    EXPECT_EQ(counts.IsZero(0), c.all);
    EXPECT_EQ(counts.IsZero(CCashCounts::kCoinsOnly), c.coins);
    EXPECT_EQ(counts.IsZero(CCashCounts::kBillsOnly), c.bills);
    // 13 is no selector and therefore means all ten, like 0.
    EXPECT_EQ(counts.IsZero(13), c.all);
  }
  CCashCounts three_yen;
  three_yen.Set({0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
  EXPECT_EQ(three_yen.GetTotalAmount(), 3);
}

TEST(CashCountsTest, LargeCountsDoNotOverflowTheAmount) {
  CCashCounts counts;
  counts.Set({std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0, 0, 0, 0,
              std::numeric_limits<int32_t>::min()});
  // This amount is 21474836470000, far beyond 32 bits.
  EXPECT_EQ(counts.GetAmount(0), int64_t{std::numeric_limits<int32_t>::max()} * 10000);
  EXPECT_EQ(counts.GetTotalAmount(), int64_t{std::numeric_limits<int32_t>::max()} * 10000 +
                                         std::numeric_limits<int32_t>::min());
}

TEST(CashCountsTest, FlagTravelsWithCopyAndIsClearedByClearSetAndAdd) {
  CCashCounts raw;
  raw.Set({1, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  raw.SetFlag(1);

  CCashCounts copy;
  copy.Copy(raw);
  EXPECT_EQ(copy, raw);
  EXPECT_EQ(copy.Flag(), 1);

  // Unlike Clear, ClearCounts leaves the flag at 1.
  copy.ClearCounts();
  EXPECT_TRUE(copy.IsZero(0));
  EXPECT_EQ(copy.Flag(), 1);

  CCashCounts other;
  other.Set({0, 0, 0, 0, 0, 0, 0, 0, 0, -5});
  // Index 9 gives 2 + (-5) = -3. The flag of raw is 1, yet the sum starts from a new object with
  // flag 0.
  const CCashCounts sum = CCashCounts::Add(raw, other);
  EXPECT_EQ(sum.Get(0), 1);
  EXPECT_EQ(sum.Get(9), -3);
  EXPECT_EQ(sum.Flag(), 0);

  copy.Copy(raw);
  copy.Set({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(copy.Flag(), 0);
  copy.SetFlag(1);
  copy.Clear();
  EXPECT_EQ(copy, CCashCounts{});
}

TEST(CashCountsTest, AddSaturatesInsteadOfWrapping) {
  // Both sums pass the 32-bit range by one, at opposite ends; the limits must come back, not the
  // wrapped values.
  CCashCounts a, b;
  a.Set({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0, 0, 0, 0, 0,
         0, 0, 0});
  b.Set({1, -1, 0, 0, 0, 0, 0, 0, 0, 0});
  const CCashCounts sum = CCashCounts::Add(a, b);
  EXPECT_EQ(sum.Get(0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sum.Get(1), std::numeric_limits<int32_t>::min());
}

}  // namespace
