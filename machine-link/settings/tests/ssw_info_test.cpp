/*
 * Checks how CSSWInfo turns machine reply characters into switches, identity and version bytes,
 * and how the derived values follow from them. Expected values sit in small case tables, and
 * helper functions render bytes back into reply characters, so a test can state a switch as a
 * number and a byte. Many cases take one path: set the machine model, load both banks, store the
 * mode byte, run UpdateFlags, then compare the getters. The model is shared state outside the
 * record, so it has to be in force before a record is filled, and the fixture resets it after each
 * test.
 */
#include "machine-link/settings/ssw_info.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "machine-link/settings/tests/model_scope.h"

namespace {

using Switches = std::map<int, uint8_t>;  // switch number -> byte

// Renders switches the way the machine sends them: every byte as two characters 0x30 + nibble,
// high nibble first. `size` bytes, switch n at byte n - 1.
std::string PageText(const Switches& switches, int size) {
  std::string text;
  for (int n = 1; n <= size; ++n) {
    // A switch missing from the map is sent as 0, so a test names just the switches it depends on.
    const auto it = switches.find(n);
    const uint8_t b = it == switches.end() ? 0 : it->second;
    // Adding the nibble to 0x30 runs past '9' into ':' to '?', not into hexadecimal letters: 0xA0
    // becomes ":0" and 0x3F becomes "3?".
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

// Builds the 40 characters of an identity reply: the name from byte 0, byte16 at index 16, zeros
// elsewhere. The name is looked at first, so one longer than 16 characters would displace byte16.
std::string IdentityText(const std::string& name, uint8_t byte16) {
  std::string text;
  for (size_t i = 0; i < CSSWInfo::kIdentitySize; ++i) {
    const uint8_t b = i < name.size() ? static_cast<uint8_t>(name[i]) : (i == 16 ? byte16 : 0);
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

// GoogleTest builds a new fixture for each test, so model_ starts the test at model 0 and its
// destructor undoes whatever model the test set. Tests and the static Filled therefore call
// SetMachineModel directly without cleaning up.
class SswInfoTest : public ::testing::Test {
 protected:
  ModelScope model_;

  // A record of `model` filled from full page texts of both banks and the mode byte, as first
  // contact fills it. Page texts are longer than any model reads, so each model takes its share.
  static CSSWInfo Filled(int model, const Switches& bank1, const Switches& bank0, uint8_t mode) {
    // The model comes first because the bank setters use it to decide how many switches to store
    // and how to derive from them.
    SetMachineModel(model);
    CSSWInfo info;
    info.SetBank1(PageText(bank1, 200));
    info.SetBank0(PageText(bank0, 200));
    info.SetMode(mode);
    // Has to follow SetMode and both banks: the out-of-use flags come from the mode byte, the
    // denomination flags and re-check mode from the switches.
    info.UpdateFlags();
    return info;
  }
};

TEST_F(SswInfoTest, EachModelTakesItsOwnShareOfThePageText) {
  struct Case {
    int model;
    int bank1_last;  // highest bank-1 switch stored, 0 for none
    int bank0_last;
  };
  const Case cases[] = {{0, 69, 79}, {1, 0, 79}, {2, 69, 79}, {4, 69, 79},
                        {5, 200, 200}, {6, 0, 200}};
  // Each switch holds its own number, so a byte stored one place off shows up as a wrong value. On
  // model 0, switch 69 reads 69 while switch 70 reads 0 although the text carries 70 for it.
  Switches all;
  for (int n = 1; n <= 200; ++n) all[n] = static_cast<uint8_t>(n);
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    SetMachineModel(c.model);
    CSSWInfo info;
    info.SetBank1(PageText(all, 200));
    info.SetBank0(PageText(all, 200));
    for (int n = 1; n <= 200; ++n) {
      EXPECT_EQ(info.Bank1Switch(n), n <= c.bank1_last ? n : 0) << "bank 1 switch " << n;
      EXPECT_EQ(info.Bank0Switch(n), n <= c.bank0_last ? n : 0) << "bank 0 switch " << n;
    }
  }
}

TEST_F(SswInfoTest, DecodesNibbleCharactersAndStopsAtTheEndOfAShortText) {
  SetMachineModel(0);
  CSSWInfo info;
  info.SetBank0("3?:05");  // 0x3F, 0xA0, then a lone character that makes no byte
  EXPECT_EQ(info.Bank0Switch(1), 0x3F);
  EXPECT_EQ(info.Bank0Switch(2), 0xA0);
  EXPECT_EQ(info.Bank0Switch(3), 0);
  // Switch numbers start at 1, so 0 and 201 are the nearest numbers outside the bank; both read as
  // 0 instead of touching a neighbouring byte.
  EXPECT_EQ(info.Bank0Switch(0), 0);
  EXPECT_EQ(info.Bank0Switch(201), 0);
}

// Bits outside the mask 0x19 do not matter: 0x03 and 0x21 both reduce to 0x01 and give layout 3,
// whatever switch 23 holds. When switch 13 does not qualify, the top bit of switch 23 chooses
// between layout 2 (0x80) and layout 1 (0x7F).
TEST_F(SswInfoTest, BillUnitLayout) {
  // Switch 13 masked with 0x19 must be exactly 0x01 for layout 3; 0x09 does not qualify.
  struct Case {
    uint8_t sw13, sw23;
    int want;
  };
  const Case cases[] = {{0x01, 0x00, 3}, {0x01, 0x80, 3}, {0x03, 0x00, 3}, {0x21, 0x80, 3},
                        {0x09, 0x00, 1}, {0x09, 0x80, 2}, {0x11, 0x00, 1}, {0x19, 0x00, 1},
                        {0x19, 0x80, 2}, {0x00, 0x80, 2}, {0x00, 0x7F, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sw13 " << int{c.sw13} << " sw23 " << int{c.sw23});
    const CSSWInfo info = Filled(0, {{13, c.sw13}, {23, c.sw23}}, {}, 0);
    EXPECT_EQ(info.BillUnitLayout(), c.want);
  }
}

// Bit 7 is decisive: 0x80 and 0xC0 both give 2. With bit 7 clear, bit 6 chooses 5 (0x40) or 4
// (0x3F), and the low six bits have no effect. The rule is the same on models with and without a
// bill unit.
TEST_F(SswInfoTest, CoinUnitLayoutFromSwitch50TopBits) {
  const std::pair<uint8_t, int> cases[] = {{0x3F, 4}, {0x00, 4}, {0x40, 5}, {0x7F, 5},
                                           {0x80, 2}, {0xC0, 2}, {0xFF, 2}};
  for (int model : {0, 1, 5, 6}) {
    for (const auto& [sw50, want] : cases) {
      SCOPED_TRACE(testing::Message() << "model " << model << " sw50 " << int{sw50});
      EXPECT_EQ(Filled(model, {}, {{50, sw50}}, 0).CoinUnitLayout(), want);
    }
  }
}

// The code is switch 35 without its top bit, so 0x82 gives the same bills as 2: 10000, 2000 and
// 1000 yen but no 5000. Models 1 and 6 have no bill flags whatever the page text says, while the
// six coin flags at indexes 4 to 9 are 1 in all of these cases.
TEST_F(SswInfoTest, DenominationFlagsByModelAndBillCode) {
  struct Case {
    int model;
    uint8_t sw35;
    std::array<int, 4> bills;  // 10000, 5000, 2000, 1000
  };
  const Case cases[] = {
      {0, 0, {1, 1, 0, 1}},    {0, 2, {1, 0, 1, 1}},    {0, 0x82, {1, 0, 1, 1}},
      {0, 3, {0, 1, 1, 1}},    {0, 6, {0, 0, 1, 1}},    {0, 7, {0, 0, 1, 1}},
      {0, 8, {0, 0, 0, 1}},    {0, 9, {1, 0, 0, 1}},    {0, 10, {1, 1, 0, 1}},
      {2, 4, {0, 1, 0, 1}},    {5, 2, {1, 0, 1, 1}},    {1, 0, {0, 0, 0, 0}},
      {1, 2, {0, 0, 0, 0}},    {6, 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " sw35 " << int{c.sw35});
    const CSSWInfo info = Filled(c.model, {{35, c.sw35}}, {}, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info.DenominationFlag(i), c.bills[i]) << "index " << i;
    for (int i = 4; i < 10; ++i) EXPECT_EQ(info.DenominationFlag(i), 1) << "index " << i;
    EXPECT_EQ(info.DenominationFlag(10), 0);
    EXPECT_EQ(info.DenominationFlag(-1), 0);
  }
}

TEST_F(SswInfoTest, BankOneValues) {
  const Switches bank1 = {{3, 25}, {13, 0x09}, {17, 0x01}, {24, 0x03}, {35, 0xFF}};
  const CSSWInfo info = Filled(0, bank1, {}, 0);
  EXPECT_EQ(info.CountThreshold(), 25);
  EXPECT_EQ(info.Note2000Base(), 1);
  EXPECT_EQ(info.Note2000Flag(), 1);
  EXPECT_EQ(info.SixDigitAmount(), 1);
  EXPECT_EQ(info.ThreeDigitCounts(), 1);
  // Switch 35 was sent as 0xFF; the top bit is not part of the code.
  EXPECT_EQ(info.BillDenominationCode(), 0x7F);
  EXPECT_EQ(info.DrawerFlag(), 1);
  EXPECT_EQ(info.ExtraCoinFlag(), 1);

  // Switches 13 and 24 each lose bit 0 here but keep a higher bit. SixDigitAmount and DrawerFlag
  // drop to 0, whereas ThreeDigitCounts and ExtraCoinFlag stay at 1.
  const CSSWInfo other = Filled(3, {{13, 0x08}, {24, 0x02}}, {}, 0);
  EXPECT_EQ(other.Note2000Base(), 0);
  EXPECT_EQ(other.SixDigitAmount(), 0);
  EXPECT_EQ(other.ThreeDigitCounts(), 1);
  EXPECT_EQ(other.DrawerFlag(), 0);
  EXPECT_EQ(other.ExtraCoinFlag(), 1);

  // Model 5 always has the 2000-yen note base, whatever switch 17 says.
  EXPECT_EQ(Filled(5, {}, {}, 0).Note2000Flag(), 1);
}

// The bank-1 text is full of values that would show if they were stored. SetSwitch and DeriveBank1
// are then called as well, since each is another way by which bank-1 data could reach the record.
TEST_F(SswInfoTest, CoinOnlyModelsKeepBankOneAndItsValuesAtZero) {
  const Switches bank1 = {{3, 25}, {13, 0x01}, {17, 0x01}, {24, 0x03}, {35, 2}};
  for (int model : {1, 6}) {
    SCOPED_TRACE("model " + std::to_string(model));
    CSSWInfo info = Filled(model, bank1, {}, 2);
    EXPECT_EQ(info.Bank1(), CSSWInfo{}.Bank1());
    EXPECT_FALSE(info.SetSwitch(1, 13, "01"));
    info.DeriveBank1();
    EXPECT_EQ(info.CountThreshold(), 0);
    EXPECT_EQ(info.BillUnitLayout(), 0);
    EXPECT_EQ(info.Note2000Flag(), 0);
    EXPECT_EQ(info.BillDenominationCode(), 0);
    EXPECT_EQ(info.DrawerFlag(), 0);
  }
}

TEST_F(SswInfoTest, BankZeroValues) {
  // Switch 13 holds 99 so that DepositThreshold(6) would return 99 if it read past the last
  // threshold instead of answering 0.
  Switches bank0 = {{7, 1}, {8, 2}, {9, 3}, {10, 4}, {11, 5}, {12, 6}, {13, 99}, {15, 0x04}};
  const CSSWInfo info = Filled(0, {}, bank0, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(info.DepositThreshold(i), i + 1);
  EXPECT_EQ(info.DepositThreshold(6), 0);
  EXPECT_EQ(info.Switch15Flag(), 1);

  // 0x03 and 0xFB leave bit 2 clear while other bits are set, so the flag follows bit 2 alone on
  // these models. Models 5 and 6 report 1 even with the switch at 0.
  const std::pair<int, uint8_t> off_cases[] = {{0, 0x03}, {1, 0xFB}, {4, 0x00}};
  for (const auto& [model, sw15] : off_cases) {
    SCOPED_TRACE(testing::Message() << "model " << model << " sw15 " << int{sw15});
    EXPECT_EQ(Filled(model, {}, {{15, sw15}}, 0).Switch15Flag(), 0);
  }
  EXPECT_EQ(Filled(5, {}, {{15, 0}}, 0).Switch15Flag(), 1);
  EXPECT_EQ(Filled(6, {}, {{15, 0}}, 0).Switch15Flag(), 1);
}

// Bit 0 marks the coin side and bit 1 the bill side, so 3 marks both. 0xFC sets the six other bits
// and must mark neither.
TEST_F(SswInfoTest, ModeByteMarksSidesOutOfUse) {
  const std::array<std::array<int, 3>, 5> cases = {{{0, 0, 0}, {1, 0, 1}, {2, 1, 0},
                                                     {3, 1, 1}, {0xFC, 0, 0}}};
  for (const auto& [mode, bill, coin] : cases) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const CSSWInfo info = Filled(0, {}, {}, static_cast<uint8_t>(mode));
    EXPECT_EQ(info.BillSideOutOfUse(), bill);
    EXPECT_EQ(info.CoinSideOutOfUse(), coin);
  }
}

// Bit 1 of bank-0 switch 54 gives mode 2 ahead of the other switches. Otherwise the result is 1
// unless something turns it to 0: on model 5 either bank-0 switch 149 or bank-1 switch 29 does so,
// on model 6 switch 149. Model 0 does store bank-1 switch 29, yet stays at 1 with it set.
TEST_F(SswInfoTest, DepositRecheckMode) {
  struct Case {
    int model;
    uint8_t b0_54, b0_55, b0_149, b1_29;
    int want;
  };
  const Case cases[] = {
      {0, 0x02, 0x01, 0x01, 0x00, 2}, {0, 0x02, 0x00, 0x00, 0x00, 2},
      {5, 0x01, 0x01, 0x01, 0x00, 0}, {0, 0x00, 0x01, 0x00, 0x00, 1},
      // Models 0 to 4 hold only 79 bank-0 switches, so switch 149 never counts there.
      {0, 0x01, 0x01, 0x01, 0x00, 1},
      {0, 0x00, 0x00, 0x01, 0x00, 1}, {5, 0x00, 0x01, 0x00, 0x01, 0},
      {5, 0x00, 0x01, 0x00, 0x00, 1}, {0, 0x00, 0x01, 0x00, 0x01, 1},
      {6, 0x00, 0x01, 0x01, 0x00, 0}, {6, 0x00, 0x00, 0x00, 0x00, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " 54 " << int{c.b0_54} << " 55 "
                                    << int{c.b0_55} << " 149 " << int{c.b0_149} << " b1-29 "
                                    << int{c.b1_29});
    const CSSWInfo info =
        Filled(c.model, {{29, c.b1_29}}, {{54, c.b0_54}, {55, c.b0_55}, {149, c.b0_149}}, 0);
    EXPECT_EQ(info.DepositRecheckMode(), c.want);
  }
}

TEST_F(SswInfoTest, SetSwitchStoresOneByteAndRefusesBadAddresses) {
  SetMachineModel(5);
  CSSWInfo info;
  EXPECT_TRUE(info.SetSwitch(0, 200, "?0"));
  EXPECT_TRUE(info.SetSwitch(1, 1, "12"));
  EXPECT_EQ(info.Bank0Switch(200), 0xF0);
  EXPECT_EQ(info.Bank1Switch(1), 0x12);

  // A snapshot to compare with, because a refused call must leave both banks as they were, not
  // merely return false.
  const CSSWInfo before = info;
  EXPECT_FALSE(info.SetSwitch(0, 0, "11"));
  EXPECT_FALSE(info.SetSwitch(0, 201, "11"));
  EXPECT_FALSE(info.SetSwitch(2, 1, "11"));
  EXPECT_FALSE(info.SetSwitch(-1, 1, "11"));
  EXPECT_FALSE(info.SetSwitch(0, 1, "1"));
  EXPECT_EQ(info.Bank0(), before.Bank0());
  EXPECT_EQ(info.Bank1(), before.Bank1());
}

TEST_F(SswInfoTest, SetSwitchDerivesNothingUntilAsked) {
  CSSWInfo info = Filled(0, {}, {{50, 0x00}}, 0);
  // Switch 50 goes from 0x00 to 0x40, which means layout 5, but the getter keeps answering the
  // earlier 4 until DeriveBank0 runs.
  ASSERT_TRUE(info.SetSwitch(0, 50, "40"));
  EXPECT_EQ(info.CoinUnitLayout(), 4);
  info.DeriveBank0();
  EXPECT_EQ(info.CoinUnitLayout(), 5);
}

// Byte 16 bit 1 and the prefix are both needed on models 0 to 4: "Vek-" with 0x01 lacks the bit,
// "VEK_" with 0x02 lacks the hyphen. The relay bit is bit 0 and is read independently of the name
// and the model.
TEST_F(SswInfoTest, IdentitySetsTheBuzzerFlag) {
  struct Case {
    int model;
    std::string name;
    uint8_t byte16;
    int buzzer;
    bool vek;
  };
  const Case cases[] = {
      {0, "VEK-T4", 0x02, 1, true},  {2, "vek-t4", 0x03, 1, true}, {3, "Vek-", 0x01, 0, true},
      {4, "QN-90", 0x02, 0, false},  {0, "VEK_", 0x02, 0, false},  {1, "VEK-", 0x02, 1, true},
      {5, "QN-710", 0x00, 1, false}, {6, "", 0x00, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " " << c.name);
    SetMachineModel(c.model);
    CSSWInfo info;
    info.SetIdentity(IdentityText(c.name, c.byte16));
    EXPECT_EQ(info.BuzzerFlag(), c.buzzer);
    EXPECT_EQ(info.IdentityIsVek(), c.vek);
    EXPECT_EQ(info.IdentityHasRelay(), (c.byte16 & 1) != 0);
  }
}

TEST_F(SswInfoTest, VersionIsClearedBeforeEachRead) {
  CSSWInfo info;
  info.SetVersion(std::string(144, '7'));
  EXPECT_EQ(info.Version()[71], 0x77);
  // Two characters fill just byte 0. Without the clearing, bytes 1 to 71 would still hold 0x77
  // from the longer reply before it.
  info.SetVersion("12");
  EXPECT_EQ(info.Version()[0], 0x12);
  EXPECT_EQ(info.Version()[1], 0);
  EXPECT_EQ(info.Version()[71], 0);
}

TEST_F(SswInfoTest, ShortByteImageReadsAsZeroBeyondItsEnd) {
  // No-device mode hands the decoders a 100-byte image; bank 0 starts at byte 40, so only 60 of
  // the 79 switches of models 0 to 4 come from it.
  std::array<uint8_t, 100> image{};
  image.fill(0x11);
  // Index 49 within bank 0 is switch 50, and 0x40 there gives coin layout 5. For bank 1 the same
  // byte would be switch 90, beyond the 69 that model 0 reads.
  image[40 + 49] = 0x40;
  SetMachineModel(0);
  CSSWInfo info;
  // The size shrinks along with the shifted pointer. Passing the full 100 would let the 79-switch
  // read run past the end of the array.
  info.SetBank0Bytes(image.data() + 40, image.size() - 40);
  info.SetBank1Bytes(image.data(), image.size());
  EXPECT_EQ(info.Bank0Switch(60), 0x11);
  EXPECT_EQ(info.Bank0Switch(61), 0);
  EXPECT_EQ(info.Bank0Switch(79), 0);
  EXPECT_EQ(info.CoinUnitLayout(), 5);
  EXPECT_EQ(info.Bank1Switch(69), 0x11);
  // Zero here because model 0 stops at switch 69, not because the image ends.
  EXPECT_EQ(info.Bank1Switch(70), 0);
}

TEST_F(SswInfoTest, CommandCopyTakesSettingsButNotVersionBuzzerOrStatus) {
  CSSWInfo source = Filled(2, {{13, 0x01}, {35, 2}}, {{50, 0x40}, {54, 0x02}}, 2);
  source.SetIdentity(IdentityText("VEK-T4", 0x03));
  source.SetInformation(std::string(38, '5'));
  source.SetVersion(std::string(144, '9'));
  source.SetLastJamState(31);
  source.SetLastDeviceStatus(12);
  source.SetLastFullStatus(22);
  // A switch re-read that nobody has derived yet: the copy derives it.
  ASSERT_TRUE(source.SetSwitch(1, 23, "80"));
  ASSERT_TRUE(source.SetSwitch(1, 13, "00"));
  ASSERT_EQ(source.BillUnitLayout(), 3);

  // A command object that carried an earlier copy and was then written to.
  CSSWInfo copy = source;
  copy.SetLastFullStatus(7);
  copy.Copy(source);

  EXPECT_EQ(copy.Bank1(), source.Bank1());
  EXPECT_EQ(copy.Bank0(), source.Bank0());
  EXPECT_EQ(copy.Identity(), source.Identity());
  EXPECT_EQ(copy.Information(), source.Information());
  EXPECT_EQ(copy.Mode(), 2);
  // Switch 13 is now 0x00 and switch 23 is 0x80, so deriving again gives 2, where the source still
  // answers 3.
  EXPECT_EQ(copy.BillUnitLayout(), 2);
  EXPECT_EQ(copy.CoinUnitLayout(), 5);
  EXPECT_EQ(copy.DepositRecheckMode(), 2);
  EXPECT_EQ(copy.BillSideOutOfUse(), 1);
  EXPECT_EQ(copy.DenominationFlag(1), 0);
  EXPECT_EQ(copy.DenominationFlag(2), 1);

  EXPECT_EQ(copy.Version(), CSSWInfo{}.Version());
  EXPECT_EQ(copy.BuzzerFlag(), 0);
  EXPECT_EQ(copy.LastJamState(), 0);
  EXPECT_EQ(copy.LastDeviceStatus(), 0);
  EXPECT_EQ(copy.LastFullStatus(), 0);

  // The source is untouched, including its own stale derived value.
  EXPECT_EQ(source.BuzzerFlag(), 1);
  EXPECT_EQ(source.LastFullStatus(), 22);
  EXPECT_EQ(source.BillUnitLayout(), 3);
}

// Source and target are the same object here, so a Copy that reset its own fields before reading
// them from the argument would lose the settings.
TEST_F(SswInfoTest, CopyOntoItselfKeepsTheSettings) {
  CSSWInfo info = Filled(0, {{3, 9}}, {{7, 4}}, 1);
  info.Copy(info);
  EXPECT_EQ(info.Bank1Switch(3), 9);
  EXPECT_EQ(info.CountThreshold(), 9);
  EXPECT_EQ(info.DepositThreshold(0), 4);
  EXPECT_EQ(info.CoinSideOutOfUse(), 1);
}

}  // namespace
