// The seven models side by side, the short dispense frame that follows switch 50, and a run
// over the in-process stream.

#include "tools/machine-simulator/in_process_stream.h"
#include "tools/machine-simulator/tests/cash_machine_fixture.h"

namespace sim::testing {
namespace {

using ModelsTest = CashMachineTest;

TEST_F(ModelsTest, EachModelsNameWidthsLayoutAndSwitchLetter) {
  struct Case {
    int model;
    const char* name;
    int amount_digits;
    int count_digits;
    size_t inventory_length;
    char switch_letter;
    bool relay;
  };
  const Case cases[] = {
      {0, "BelmiVEK-90-E/QN-90", 5, 2, 74, ':', false},
      {1, "BelmiQN-520", 3, 3, 18, ':', false},
      {2, "BelmiVEK-520/QN-520", 6, 3, 98, ':', true},
      {3, "BelmiVEK-520/QN-90", 5, 2, 118, ':', false},
      {4, "BelmiVEK-90-E/QN-520", 6, 2, 74, ':', false},
      {5, "BelmiVEK/QN-710", 6, 2, 98, '?', false},
      {6, "BelmiQN-710", 3, 3, 39, '?', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the cash machine but keeps the same Machine underneath, so each model has to take
    // over the commands from the one before.
    Use(c.model);
    cash().SetInventory(CountsOf({{1, 100}}));
    EXPECT_EQ(ModelName(c.model), c.name);
    EXPECT_EQ(Read('2').size(), c.inventory_length);
    // Asks for 1 at the model's full width, such as 00001 on model 0 and 001 on model 1. One digit
    // more is refused below.
    EXPECT_EQ(Send('1', std::string(c.amount_digits - 1, '0') + "1"), Bytes{0x06});
    // The movement has to finish first, as a dispense sent during SUB would get BEL.
    EXPECT_EQ(Polls(3), (Bytes{0x1A, 0x1A, 0x06}));
    EXPECT_EQ(Send('1', std::string(c.amount_digits + 1, '0')), Bytes{0x15});
    EXPECT_EQ(Send('5', std::string(9 * c.count_digits, '0') + std::string(c.count_digits - 1, '0') + "1"),
              Bytes{0x06});
    // Two dispenses of a single 1 coin, one by amount and one by counts, leave 98 of 100.
    EXPECT_EQ(cash().Inventory()[9], 98);
    EXPECT_EQ(Send(c.switch_letter, "000100"), Bytes{0x06});
    // Works out the other letter of the pair: ':' + '?' minus the model's own letter leaves the
    // one it must refuse.
    EXPECT_EQ(Send(':' + '?' - c.switch_letter, "000100"), Bytes{0x15});
    EXPECT_EQ(Send('R', "01") != Bytes{0x15}, c.relay);
  }
}

TEST_F(ModelsTest, ShortAndFiveDigitDispenseFollowSwitch50) {
  for (int model : {1, 6}) {
    SCOPED_TRACE(model);
    Use(model);
    // Exactly 123, the amount in the short frame, so one successful dispense empties the stores.
    cash().SetInventory(CountsOf({{100, 1}, {10, 2}, {1, 3}}));
    // STX '1' '2' '3' ETX and the check 31^32^33^03 = 33.
    const Bytes short_frame = {0x02, 0x31, 0x32, 0x33, 0x03, 0x33};
    EXPECT_EQ(Flatten(machine_.Receive(short_frame)), Bytes{0x15}) << "not yet";
    const char letter = model == 6 ? '?' : ':';
    EXPECT_EQ(Send(letter, model == 6 ? "003210" : "005010"), Bytes{0x06});
    EXPECT_EQ(Flatten(machine_.Receive(short_frame)), Bytes{0x06});
    EXPECT_TRUE(IsZero(cash().Inventory()));
    EXPECT_EQ(Polls(3), (Bytes{0x1A, 0x1A, 0x06}));
    // The new setting turns the short frame off again and widens the amount from three digits to
    // five.
    EXPECT_EQ(Send(letter, model == 6 ? "003220" : "005020"), Bytes{0x06});
    EXPECT_EQ(Flatten(machine_.Receive(short_frame)), Bytes{0x15});
    EXPECT_EQ(Send('1', "000"), Bytes{0x15});
    // The stores are empty, so a zero amount is the one that can still be accepted; the test is
    // about its width.
    EXPECT_EQ(Send('1', "00000"), Bytes{0x06});
  }
}

TEST(CashMachineStreamTest, ASessionOverTheInProcessStream) {
  platform::ManualClock clock;
  Machine machine(clock);
  CashMachine cash(machine, MachineSettings::ForModel(4));
  cash.SetInventory(CountsOf({{1000, 5}, {100, 5}}));
  InProcessStream stream(machine, clock);
  int error = 0;
  auto send = [&](const Bytes& b) { ASSERT_TRUE(stream.Write(b.data(), b.size(), &error)); };
  // Collects bytes until none comes for 50 ms. The wait passes on the manual clock, so it costs no
  // real time.
  auto read_all = [&] {
    Bytes out;
    uint8_t byte = 0;
    while (stream.ReadByte(&byte, 50, &error) == platform::ByteStream::ReadResult::kByte) {
      out.push_back(byte);
    }
    return out;
  };
  send({0x05});
  EXPECT_EQ(read_all(), Bytes{0x06});
  send(CommandFrame('2', ""));
  std::string inventory;
  ASSERT_TRUE(ReplyData(read_all(), &inventory));
  // Counts take three digits here. The 005 at offset 9 is the five 1000 bills, and the one at
  // offset 27 the five 100 coins.
  EXPECT_EQ(inventory.substr(0, 12), "000000000005");
  EXPECT_EQ(inventory.substr(24, 6), "000005");
  send(CommandFrame('1', "001100"));
  EXPECT_EQ(read_all(), Bytes{0x06});
  Bytes statuses;
  for (int i = 0; i < 3; ++i) {
    send({0x05});
    const Bytes b = read_all();
    statuses.insert(statuses.end(), b.begin(), b.end());
  }
  EXPECT_EQ(statuses, (Bytes{0x1A, 0x1A, 0x06}));
  // 1100 was paid as one 1000 and one 100, leaving four of each.
  EXPECT_EQ(cash.Inventory(), CountsOf({{1000, 4}, {100, 4}}));
}

}  // namespace
}  // namespace sim::testing
