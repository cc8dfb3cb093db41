/*
 * Tests the inventory read from request to decoded counts. The decoding cases store a made-up
 * reply in the command, let AnalyseReply decode it, then read counts, text or unit states back.
 * Layout and RelayMode are set before Prepare, because the expected length and the request depend
 * on them.
 */
#include "machine-link/commands/read/aridaka_read.h"

#include <gtest/gtest.h>

#include <string>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/read/tests/relay_fixture.h"

namespace {

using namespace command_test;

class AridakaReadTest : public RelayRecordTest {};

TEST_F(AridakaReadTest, ExpectedLengthFollowsTheInventoryLayout) {
  struct Case {
    int32_t layout;
    int expected;
  };
  // Layouts 1 to 5 have a fixed reply length; 0 and 6 lie outside that range and get 255.
  const Case cases[] = {{1, 74}, {2, 98}, {3, 118}, {4, 18}, {5, 39}, {0, 255}, {6, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SetInventoryLayout(c.layout);
    CAridakaRead command;
    ASSERT_TRUE(command.Prepare());
    EXPECT_EQ(CommandText(command), "2");
    EXPECT_EQ(command.expected_length, c.expected);
    EXPECT_EQ(command.mask, '0');
    EXPECT_EQ(command.time_out, 1500u);
  }
}

TEST_F(AridakaReadTest, Checks) {
  CAridakaRead command;
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k, true); },
             {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, Missing::kFails);
  // Passing false as the second argument adds DC4 and SUB to the accepted kinds and changes
  // nothing else.
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k, false); },
             {kSoh, kAck, kDc2, kDc3, kDc4, kEtb, kCan, kEm, kSub}, Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, {kDle});
}

TEST_F(AridakaReadTest, CoinLayoutReplyGivesTheCoinCounts) {
  SetMachineModel(1);
  SetInventoryLayout(4);
  CAridakaRead command;
  ASSERT_TRUE(command.Prepare());
  // Six counts of three digits: 1 to 5 land in places 4 to 8, and 999, the largest three digits
  // can hold, in place 9.
  StoreReply(command, "001002003004005999");
  EXPECT_TRUE(command.AnalyseReply());
  CCashCounts counts;
  command.GetCounts(counts, false);
  for (int coin = 0; coin < 5; ++coin) EXPECT_EQ(counts.Get(4 + coin), coin + 1);
  EXPECT_EQ(counts.Get(9), 999);
  EXPECT_EQ(command.GetInventoryText(), "001002003004005999");
}

TEST_F(AridakaReadTest, BillLayoutReplyGivesCountsAndUnitStates) {
  SetMachineModel(0);
  SetInventoryLayout(1);
  std::string data(74, '0');
  // The counts come back in another order: 010 in place 0, 005 in place 1, 002 in place 2 and 001
  // in place 3.
  data.replace(0, 12, "002010005001");  // reply order 2000, 10000, 5000, 1000
  data.replace(24, 3, "123");           // 500 yen
  data.replace(70, 4, "2112");          // S1 high, unit high, S1 low, unit low
  CAridakaRead command;
  ASSERT_TRUE(command.Prepare());
  StoreReply(command, data);
  EXPECT_TRUE(command.AnalyseReply());
  CCashCounts counts;
  command.GetCounts(counts, false);
  EXPECT_EQ(counts.Get(0), 10);
  EXPECT_EQ(counts.Get(1), 5);
  EXPECT_EQ(counts.Get(2), 2);
  EXPECT_EQ(counts.Get(3), 1);
  EXPECT_EQ(counts.Get(4), 123);
  EXPECT_EQ(command.GetBillUnitState(), 1);
  EXPECT_EQ(command.GetCoinUnitState(), 2);
  EXPECT_EQ(command.GetStoredFlag5(), 0x20);
  EXPECT_EQ(command.GetStoredFlags(), 0x01);
}

TEST_F(AridakaReadTest, AShortReplyLeavesTheRecordAlone) {
  SetInventoryLayout(4);
  CAridakaRead command;
  ASSERT_TRUE(command.Prepare());
  StoreReply(command, "001002003004005006");
  ASSERT_TRUE(command.AnalyseReply());
  // A newer reply cut short; older characters still sit behind it in the buffer.
  StoreReply(command, "777777777777777777");
  // Ten characters would fill the first three counts, but the decode must refuse the reply whole,
  // so places 4 and 9 keep 1 and 6.
  StoreReply(command, "7777777777");
  EXPECT_FALSE(command.AnalyseReply());
  CCashCounts counts;
  command.GetCounts(counts, false);
  EXPECT_EQ(counts.Get(4), 1);
  EXPECT_EQ(counts.Get(9), 6);
}

TEST_F(AridakaReadTest, RelayModeSendsTheRelayRequestAndRendersTheLayoutText) {
  SetMachineModel(2);
  SetInventoryLayout(4);
  CRelayData::Instance().SetRelayMode(true);
  CAridakaRead command;
  ASSERT_TRUE(command.Prepare());
  EXPECT_EQ(CommandText(command), "R01");
  EXPECT_EQ(command.mask, 0x40);
  EXPECT_EQ(command.expected_length, 255);
  // Selector 1 bit 0: the 500-yen count 123 (packed 0x123 over two characters) with state 1.
  StorePackedReply(command, "@A@@@" "cDA");
  EXPECT_TRUE(command.AnalyseReply());
  CCashCounts counts;
  command.GetCounts(counts, false);
  EXPECT_EQ(counts.Get(4), 123);
  EXPECT_EQ(command.GetInventoryText(), "123000000000000000");
}

}  // namespace
