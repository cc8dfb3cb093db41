// Dispense, collect, deposit session, replenishment: the replies, the status sequences that
// follow over the polls, and what happens to the cash.

#include "tools/machine-simulator/tests/cash_machine_fixture.h"

namespace sim::testing {
namespace {

const Bytes kAckOnly = {0x06};
const Bytes kNakOnly = {0x15};
const Bytes kBelOnly = {0x07};

class CashCommandsTest : public CashMachineTest {
 protected:
  // These stores add up to 47900, the figure the dispense test subtracts from. There is no 2000
  // bill, and every other denomination is in stock.
  void SetUp() override {
    cash().SetInventory(CountsOf({{10000, 2}, {5000, 2}, {1000, 10}, {500, 10}, {100, 20},
                                  {50, 10}, {10, 30}, {5, 10}, {1, 50}}));
  }
};

TEST_F(CashCommandsTest, DispenseByAmountPaysFromTheStoresAndRunsSubSubAck) {
  // 1500 is paid as one 1000 and one 500, so each of those stores falls from 10 to 9 below.
  EXPECT_EQ(Send('1', "01500"), kAckOnly);
  EXPECT_EQ(Send('1', "00100"), kBelOnly) << "a second dispense while SUB";
  EXPECT_EQ(Polls(4), (Bytes{0x1A, 0x1A, 0x06, 0x06}));
  const Counts c = cash().Inventory();
  EXPECT_EQ(c[3], 9);  // 1000
  EXPECT_EQ(c[4], 9);  // 500
  EXPECT_EQ(ValueOf(c), 47900 - 1500);
}

TEST_F(CashCommandsTest, DispenseRefusals) {
  EXPECT_EQ(Send('1', "1500"), kNakOnly) << "model 0 takes five digits";
  EXPECT_EQ(Send('1', "0150a"), kNakOnly);
  // A well-formed amount that cannot be paid gets BEL, while a malformed one gets NAK: 99999 is
  // above the 47900 in stock.
  EXPECT_EQ(Send('1', "99999"), kBelOnly) << "more than the stores hold";
  EXPECT_EQ(Send('5', "0001000203000004000"), kNakOnly) << "nineteen characters";
  EXPECT_EQ(Poll(), 0x06) << "nothing moved";
}

TEST_F(CashCommandsTest, DispenseByCountsTakesTheFieldOrder) {
  // 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1 at two digits each.
  EXPECT_EQ(Send('V', "00010002030000040005"), kAckOnly);
  // No poll has run yet, so the cash leaves the stores when the command is accepted. The fields
  // read 00 01 00 02 03 00 00 04 00 05, which takes 10 from 30 to 26 and 1 from 50 to 45.
  const Counts c = cash().Inventory();
  EXPECT_EQ(c, CountsOf({{10000, 1}, {5000, 2}, {1000, 8}, {500, 7}, {100, 20}, {50, 10},
                         {10, 26}, {5, 10}, {1, 45}}));
}

TEST_F(CashCommandsTest, CoinVolumeAboveFiveHundredIsRefused) {
  // Stocks enough of both coins for either request, so the refusal can only come from the volume:
  // 510 is over 500, 340 is not.
  cash().SetInventory(CountsOf({{500, 40}, {10, 40}}));
  // Thirty 500-yen coins and six 10-yen coins: 450 + 60.
  EXPECT_EQ(Send('5', "00000000300000060000"), kBelOnly);
  // Twenty 500-yen coins and four 10-yen coins: 300 + 40.
  EXPECT_EQ(Send('5', "00000000200000040000"), kAckOnly);
}

TEST_F(CashCommandsTest, CollectByCountsAndByCode) {
  EXPECT_EQ(Send('8', "09000000000000000002000000000000"), kAckOnly);
  // After the two code characters come ten counts of three digits. The sixth is 002, so the 100
  // store goes from 20 to 18.
  EXPECT_EQ(cash().Inventory()[5], 18);
  EXPECT_EQ(Polls(3), (Bytes{0x1A, 0x1A, 0x06}));
  // Coin code 1: the coin stores are emptied; the bills stay.
  EXPECT_EQ(Send('8', "01" + std::string(30, '0')), kAckOnly);
  EXPECT_EQ(cash().Inventory(), CountsOf({{10000, 2}, {5000, 2}, {1000, 10}}));
  EXPECT_EQ(Send('8', ":0" + std::string(30, '0')), kNakOnly) << "coin code 10 on model 0";
}

TEST_F(CashCommandsTest, DepositSessionCountsOverPollsAndStoresAtTheEnd) {
  EXPECT_EQ(Send('F'), kBelOnly) << "no deposit to end";
  EXPECT_EQ(Send('E'), kAckOnly);
  cash().InsertCash(CountsOf({{1000, 2}, {100, 3}}), 2);
  // Open, no cancel, both units counting, nothing counted yet.
  EXPECT_EQ(Read('A'), "1000202" + std::string(30, '0') + "00");
  // The second argument of InsertCash spreads the counting over two polls, and the totals show in
  // the read only after both.
  EXPECT_EQ(Polls(2), (Bytes{0x01, 0x01}));
  EXPECT_EQ(Read('A'), "1000101000000000002000003000000000000" "00");
  EXPECT_EQ(Send('G'), kAckOnly);
  // After 'G' one more SOH comes before EM settles; 'H' brings SOH back.
  EXPECT_EQ(Polls(3), (Bytes{0x01, 0x19, 0x19}));
  EXPECT_EQ(Send('H'), kAckOnly);
  EXPECT_EQ(Poll(), 0x01);
  EXPECT_EQ(Send('G'), kAckOnly);
  EXPECT_EQ(Polls(2), (Bytes{0x01, 0x19}));
  EXPECT_EQ(Send('F'), kAckOnly);
  EXPECT_EQ(Polls(3), (Bytes{0x19, 0x06, 0x06}));
  EXPECT_FALSE(cash().DepositOpen());
  // The stores grow only by what the session counted: 10 + 2 bills of 1000, and below 20 + 3 coins
  // of 100.
  EXPECT_EQ(cash().Inventory()[3], 12);
  EXPECT_EQ(cash().Inventory()[5], 23);
  EXPECT_EQ(Read('A').substr(0, 1), "0");
}

TEST_F(CashCommandsTest, ReplenishmentRunsDc4AndReportsItsCounts) {
  cash().SetReplenishment(CountsOf({{500, 10}, {1, 100}}), {7, 8});
  EXPECT_EQ(Send('S'), kAckOnly);
  EXPECT_EQ(Polls(3), (Bytes{0x14, 0x14, 0x06}));
  // The ten 500 coins of the replenishment join the ten already there. The read below lists ten
  // three-digit counts, then 007 and 008 from the second argument.
  EXPECT_EQ(cash().Inventory()[4], 20);
  EXPECT_EQ(Read('<', "01"), "000000000000010000000000000100007008");
  EXPECT_EQ(Send('<', "0"), kNakOnly);
}

TEST_F(CashCommandsTest, CashReturnAndAFaultThatHoldsUntilReset) {
  EXPECT_EQ(Send('W'), kAckOnly);
  EXPECT_EQ(Polls(2), (Bytes{0x1A, 0x06}));
  // Scripts the next dispense: SUB and DC2 once each, then CAN on every poll until a reset. While
  // CAN holds, a new dispense gets BEL.
  cash().PushMovement(MovementKind::kDispense, {{0x1A, 0x12}, 0x18});
  EXPECT_EQ(Send('1', "00010"), kAckOnly);
  EXPECT_EQ(Polls(4), (Bytes{0x1A, 0x12, 0x18, 0x18}));
  EXPECT_EQ(Send('1', "00010"), kBelOnly);
  EXPECT_EQ(Send('0'), kAckOnly);
  // The reset runs its own sequence and settles at ETB, from which a dispense is accepted again.
  EXPECT_EQ(Polls(6), (Bytes{0x01, 0x12, 0x19, 0x1A, 0x17, 0x17}));
  EXPECT_EQ(Send('1', "00010"), kAckOnly) << "the script was used once";
  EXPECT_EQ(Polls(3), (Bytes{0x1A, 0x1A, 0x06}));
}

TEST_F(CashCommandsTest, SilentWhenTheSwitchesSayTheMachineDoesNotAnswer) {
  cash().SetSwitch(1, 23, 0x00);
  // Only command answers are silenced. The dispense is still carried out, so one 10 coin leaves
  // the 30, and ENQ is still answered.
  EXPECT_EQ(Send('1', "00010"), Bytes{});
  EXPECT_EQ(Poll(), 0x1A) << "the movement runs all the same";
  EXPECT_EQ(cash().Inventory()[7], 29);
  EXPECT_EQ(Polls(2), (Bytes{0x1A, 0x06}));
  EXPECT_EQ(Send('0'), Bytes{}) << "nor is the reset answered";
  cash().SetSwitch(1, 23, 0x04);
  EXPECT_EQ(Send('0'), kAckOnly) << "the reset during its own sequence is taken at SOH";
}

}  // namespace
}  // namespace sim::testing
