// Clock, mode and counter clear, deposit mode, memory clear, buzzer, local lock and drawer.

#include "tools/machine-simulator/tests/cash_machine_fixture.h"

namespace sim::testing {
namespace {

const Bytes kAckOnly = {0x06};
const Bytes kNakOnly = {0x15};

using SettingCommandsTest = CashMachineTest;

TEST_F(SettingCommandsTest, ClockChecksFieldRangesOnly) {
  struct Case {
    const char* digits;
    bool taken;
  };
  // Seconds are optional, so 10 or 12 digits pass and 11 do not. February 30 is taken because the
  // day is not checked against the month.
  const Case cases[] = {{"2401311230", true},  {"240131123045", true}, {"2402301230", true},
                        {"2413311230", false}, {"24013112300", false}, {"2401311260", false},
                        {"240131123060", false}, {"24013112a0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(Send('7', c.digits), c.taken ? kAckOnly : kNakOnly);
  }
  // The last accepted value stands; the refused ones after it did not overwrite it.
  EXPECT_EQ(cash().Record().clock, "2402301230");
}

// The length decides: no data clears the counters, two digits set the mode, and a single digit is
// refused.
TEST_F(SettingCommandsTest, ModeAndCounterClearShareTheLetter) {
  EXPECT_EQ(Send('6'), kAckOnly);
  EXPECT_EQ(cash().Record().counter_clears, 1);
  EXPECT_EQ(Send('6', "03"), kAckOnly);
  // The mode sits at offset 22 of this reply, after fields of 4, 2, 2, 6, 7 and 1 characters.
  EXPECT_EQ(Read(';', "80").substr(22, 2), "03");
  EXPECT_EQ(Send('6', "3"), kNakOnly);
}

TEST_F(SettingCommandsTest, DepositModeRepeatsTheWord) {
  EXPECT_EQ(Read('I', "00??"), "00??");
  EXPECT_EQ(Read('I', "0101"), "0101");
  EXPECT_EQ(Send('I', "0102"), kNakOnly) << "model 0";
  EXPECT_EQ(Send('I', "0200"), kNakOnly);
  // Neither refused word replaced the last accepted one.
  EXPECT_EQ(cash().Record().deposit_mode, 0x0101);
  Use(5);
  EXPECT_EQ(Read('I', "0102"), "0102");
}

TEST_F(SettingCommandsTest, MemoryClearAreasPerModel) {
  EXPECT_EQ(Send('3', "02"), kAckOnly);
  EXPECT_EQ(Send('3', "00"), kNakOnly);
  Use(6);
  EXPECT_EQ(Send('3', "02"), kNakOnly);
  EXPECT_EQ(Send('3', "01"), kAckOnly);
  // The area 2 cleared on model 0 is not listed, so switching the model starts a fresh record.
  EXPECT_EQ(cash().Record().memory_clears, std::vector<int>{1});
}

TEST_F(SettingCommandsTest, BuzzerLockAndDrawer) {
  EXPECT_EQ(Send('Q', "0<1?"), kAckOnly);
  EXPECT_EQ(Send('L', "10"), kAckOnly);
  EXPECT_EQ(Send('L', "20"), kNakOnly);
  EXPECT_EQ(Send('P', "0A"), kAckOnly);
  EXPECT_EQ(Send('P', "0a"), kNakOnly) << "upper-case digits only";
  const SettingRecord r = cash().Record();
  // The buzzer data uses nibble characters, "0<" for 0x0C and "1?" for 0x1F, while the drawer
  // number takes ordinary hex letters, "0A" for 10.
  EXPECT_EQ(r.buzzes, (std::vector<std::pair<int, int>>{{0x0C, 0x1F}}));
  EXPECT_TRUE(r.local_lock);
  EXPECT_EQ(r.drawers_opened, std::vector<int>{10});
  EXPECT_EQ(Send('X'), kNakOnly) << "an unknown letter";
}

}  // namespace
}  // namespace sim::testing
