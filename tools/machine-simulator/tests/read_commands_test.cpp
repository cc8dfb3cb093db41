// Status, inventory, memory, switch, version, log, closing and relayed reads: each expected
// reply below is written out from the reply layouts by hand.

#include "tools/machine-simulator/tests/cash_machine_fixture.h"

namespace sim::testing {
namespace {

const Bytes kNakOnly = {0x15};

// Every field gets a value that is easy to spot in the expected strings; replies write a nibble as
// '0' plus its value, so 10 to 15 appear as ':' to '?' and 0x1A2B reads "1:2;".
void DetailedState(MachineState& s) {
  s.coin_side = {0x1A2B, 0x05, 0xA5, 0x3C};
  s.bill_side = {0x0102, 0x04, 0x81, 0x03};
  s.pending = 1;
  s.s1 = 0x97;
  s.s2 = 0x5E;
  s.two_bit_values = {1, 2, 3, 0, 2, 1};
  s.value_v = 2;
  s.second_coin = {18, 0, 300, 1, 2, 3};
  s.extra_b = 0x41;
  s.store_state = {2, 1, 0, 3, 0, 1, 2, 3, 4, 2};
  s.bill_state5 = 4;
  s.bill_state6 = 2;
  s.seventh_coin_state = 3;
  s.mode = 0x02;
}

using ReadCommandsTest = CashMachineTest;

TEST_F(ReadCommandsTest, StatusSubCodesOneAndEightyCarryTheState) {
  cash().Edit(DetailedState);
  EXPECT_EQ(Read(';', "01"),
            "1:2;" "3<" "0000" "05" "1" "7" "6<9" "2" "1200??010203" "41"
            "0000000000000000" "012342" "3" "00" ">" ":5" "0000");
  // The same state in another order, again 64 characters. Here "210342" joins the first four store
  // states, 2103, to the two bill states 4 and 2, while the later "012342" is the other six store
  // states.
  EXPECT_EQ(Read(';', "80"),
            "0102" "03" "04" "210342" "0000000" "9" "02" "0" "5" "81" "000000" ":5" "0" ">"
            "3<" "1:2;" "05" "0" "7" "6<9" "2" "012342" "3" "00000");
  EXPECT_EQ(Read(';', "82"), std::string(64, '0'));
}

TEST_F(ReadCommandsTest, SubCodesPerModel) {
  struct Case {
    int model;
    const char* sub;
    bool answered;
  };
  const Case cases[] = {{0, "04", true},  {0, "85", false}, {0, "06", false}, {1, "80", false},
                        {1, "05", true},  {2, "85", true},  {6, "83", false}, {5, "83", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + c.sub);
    Use(c.model);
    const Bytes reply = Send(';', c.sub);
    // A bare NAK stands for a refusal; any other reply counts as answered, whatever its content.
    EXPECT_EQ(reply == kNakOnly, !c.answered);
  }
}

TEST_F(ReadCommandsTest, InventoryLayoutsOneFourAndFive) {
  auto fill = [](MachineState& s) {
    s.inventory = CountsOf({{10000, 12}, {5000, 5}, {1000, 34}, {500, 1}, {100, 20}, {50, 3},
                            {10, 45}, {5, 6}, {1, 78}});
    s.second_bill = {1, 2, 3, 4};
    s.third_bill = {5, 6, 7, 8};
    s.fourth_bill = {1000, 200, 30, 4};
    s.s1 = 0x97;
    s.seventh_coin_state = 4;
    s.bill_state5 = 3;
    s.unit_state_bits = 0x04;
    s.extra_b = 9;
    s.second_coin = {1, 2, 3, 4, 5, 6};
  };
  cash().Edit(fill);
  // Counts are three decimal digits each, and the bill quadruples go out as third, first, second,
  // fourth: {1, 2, 3, 4} becomes "003001002004". The fourth quadruple keeps that order but takes
  // four digits per count, so 1000 fits.
  EXPECT_EQ(Read('2'), "000012005034" "003001002004" "001020003045006078" "007005006008"
                       "0030100002000004" "9275");
  Use(1);
  cash().Edit(fill);
  EXPECT_EQ(Read('2'), "001020003045006078");
  Use(6);
  cash().Edit(fill);
  // The extra value 9 is written here as three decimal digits, unlike the two nibble characters it
  // takes in the status reply.
  EXPECT_EQ(Read('2'), "001020003045006078" "009" "001002003004005006");
}

TEST_F(ReadCommandsTest, MemoryHoldsIdentityInformationAndSwitchAreas) {
  Use(2);
  // A read returns 64 characters, which is 32 bytes at two nibble characters each; "4;" is the
  // byte 0x4B.
  EXPECT_EQ(Read('4', "0000"), "5645" "4;2=" "353230"
                                   "202020202020202020" "03" + std::string(30, '0'));
  EXPECT_EQ(Read('4', "??00").substr(0, 8), "53494=2=");
  EXPECT_EQ(Send('4', "??0"), kNakOnly);
  // Bank-0 switch 50 lives at 0x4E07 + 49 = 0x4E38.
  EXPECT_EQ(Send(':', "0050<0"), Bytes{0x06});
  // The address is in nibble characters too, '>' being 14. The reply opens with the "<0" just
  // written, followed by the next switch's "02".
  EXPECT_EQ(Read('4', "4>38").substr(0, 4), "<002");
}

TEST_F(ReadCommandsTest, SwitchPagesAndSinglesFollowTheWrites) {
  EXPECT_EQ(Send(':', "0050<0"), Bytes{0x06});
  // A single read numbers the switch in nibble digits, 0x32 = 50, whereas the ':' write above gave
  // the same switch as decimal 0050.
  EXPECT_EQ(Read('>', "1032"), "1032<0");
  const std::string page = Read('>', "0000");
  // Four echoed characters plus 100 switches at two characters each; switch n starts at 4 + 2 * (n
  // - 1).
  ASSERT_EQ(page.size(), 204u);
  EXPECT_EQ(page.substr(0, 4), "0000");
  EXPECT_EQ(page.substr(4 + 2 * 49, 4), "<002");
  EXPECT_EQ(Read('>', "0001").size(), 204u);
  EXPECT_EQ(Send('>', "1000"), kNakOnly) << "there is no switch 0";
  EXPECT_EQ(Send('>', "0002"), kNakOnly) << "two pages only";
  Use(5);
  EXPECT_EQ(Send(':', "009508"), kNakOnly) << "model 5 writes with '?'";
  // Unlike ':', the '?' write numbers the switch in nibble digits: 0x95 is switch 149, which the
  // read below finds under the same digits.
  EXPECT_EQ(Send('?', "009508"), Bytes{0x06});
  EXPECT_EQ(Read('>', "1095"), "109508");
  EXPECT_EQ(Send('?', "00<908"), kNakOnly) << "switch 201";
  Use(6);
  EXPECT_EQ(Send('>', "1101"), kNakOnly) << "no bill bank on model 6";
}

TEST_F(ReadCommandsTest, VersionAndLogs) {
  const std::string version = Read('K', "00");
  EXPECT_EQ(version.size(), 144u);
  EXPECT_EQ(version.substr(0, 4), "4265");  // "Be"
  cash().AppendOperationLog({0xAB, 0x01, 0x02});
  EXPECT_EQ(Read('}', "00"), "00" "00000000" "00000003");
  // Reading from offset 1 skips the 0xAB at offset 0 and returns the two bytes after it.
  EXPECT_EQ(Read('}', "0100000001"), "00" "0102");
  // 70 bytes split into a full block of 64 and a last one of 6, so both block numbers and the
  // short tail get exercised.
  cash().SetLog(43, std::vector<uint8_t>(70, 0x5A));
  std::string block0 = Read('=', "430000");
  EXPECT_EQ(block0.substr(0, 10), "4300000001") << "the last block's number";
  EXPECT_EQ(block0.size(), 10u + 128u);
  // Only block 0 carries the last block's number; later blocks go straight from the echo to the
  // data, here six bytes of 0x5A.
  EXPECT_EQ(Read('=', "430001"), "430001" "5:5:5:5:5:5:");
  EXPECT_EQ(Send('=', "430002"), kNakOnly);
  EXPECT_EQ(Send('=', "050000"), kNakOnly) << "no log 5";
  Use(6);
  EXPECT_EQ(Send('=', "810000"), kNakOnly) << "no bill logs on model 6";
}

TEST_F(ReadCommandsTest, ClosingReadsAreToldApartFromTheRelayByLength) {
  cash().SetInventory(CountsOf({{1000, 3}, {1, 7}}));
  const std::string close = Read('R', "0100012345" "00");
  // The ten counts are four bills and six coins, three digits each, and the ten digits after them
  // are the amount: 3 * 1000 + 7 = 3007.
  EXPECT_EQ(close, "0100012345" "000000000003000000000000000007" "0000003007" +
                       std::string(38, '0'));
  EXPECT_EQ(Send('R', "01"), kNakOnly) << "no relay on model 0";
  EXPECT_EQ(Send('R', "0"), kNakOnly);
  // The hour is in nibble digits as well: "17" is 23, the last one accepted.
  const std::string hours = Read('Y', "17");
  EXPECT_EQ(hours.size(), 90u);
  EXPECT_EQ(hours.substr(0, 2), "17");
  EXPECT_EQ(Send('Y', "18"), kNakOnly) << "hour 24";
  ASSERT_EQ(cash().Record().closings.size(), 1u);
}

TEST_F(ReadCommandsTest, RelayReplyIsPackedAndSendsOnlyWhatChanged) {
  Use(2);
  cash().Edit([](MachineState& s) {
    s.inventory = CountsOf({{2000, 123}});
    s.s1 = 0x97;
    s.s2 = 0x5E;
    s.mode = 2;
  });
  const std::string full = Read('R', "01", 0x40);
  ASSERT_EQ(full.size(), 105u);  // 5 + 45 + 18 + 18 + 19
  EXPECT_EQ(full.substr(0, 11), "\x7F\x7F\x7F\x5F\x46" "\x63\x44\x42" "\x40\x40\x40");
  EXPECT_EQ(full.substr(103), "\x59\x46");
  // With nothing changed since the full reply, only the five leading characters come back.
  EXPECT_EQ(Read('R', "00", 0x40), "\x40\x40\x40\x40\x46");
  cash().Edit([](MachineState& s) { s.inventory[5] = 7; });
  // One changed count sets one bit in the leading characters and adds its own three characters.
  EXPECT_EQ(Read('R', "00", 0x40), "\x40\x42\x40\x40\x46" "\x47\x40\x42");
  cash().TruncateNextRelayReply(2);
  EXPECT_EQ(Read('R', "01", 0x40).size(), 103u);
  // The decimal digits are packed four bits each, 0x1483, then sent six bits at a time from the
  // low end with 0x40 added: 0x03, 0x12 and 0x01 become 0x43, 0x52 and 0x41.
  EXPECT_EQ(PackedDecimal(1483, 4), "\x43\x52\x41");
}

}  // namespace
}  // namespace sim::testing
