#include "machine-link/relay/relay_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/relay/relay_decode.h"
#include "machine-link/settings/tests/model_scope.h"

namespace {

// ---- Replies written the way the machine sends them ----------------------------------------

// A fixed-layout reply: the data length as two nibble characters, then the data.
std::string FixedReply(const std::string& data) {
  const size_t n = data.size();
  return std::string{static_cast<char>(0x30 + (n >> 4)), static_cast<char>(0x30 + (n & 0x0F))} +
         data;
}

// What a caller sees of a fixed reply: the low nibble of every data character in lower-case hex.
std::string NibbleText(const std::string& data) {
  std::string out;
  for (char c : data) out += "0123456789abcdef"[c & 0x0F];
  return out;
}

// A relay character: six payload bits with bit 6 set.
char P(int bits) { return static_cast<char>(0x40 | (bits & 0x3F)); }

std::string RelayReply(const std::string& data) {
  const size_t n = data.size();
  return std::string{P(static_cast<int>(n >> 4)), P(static_cast<int>(n & 0x0F))} + data;
}

std::string Header(int s0, int s1, int s2, int s3, int status) {
  return {P(s0), P(s1), P(s2), P(s3), P(status)};
}

// Decimal digits as 4-bit groups, units lowest, spread over 6-bit characters, first lowest.
std::string Packed(int bcd_bits, int chars) {
  std::string out;
  for (int i = 0; i < chars; ++i) out += P(bcd_bits >> (6 * i));
  return out;
}
int Bcd(int value) {
  return ((value / 1000) % 10) << 12 | ((value / 100) % 10) << 8 | ((value / 10) % 10) << 4 |
         value % 10;
}
std::string Packed3(int value) { return Packed(Bcd(value), 2); }
std::string Packed4(int value) { return Packed(Bcd(value), 3); }
// Sub-record A: a 3-digit value, then its state (and two more bits above it).
std::string A(int value, int state, int high = 0) { return Packed3(value) + P(state | high << 4); }

// Every selector bit set.
std::string FullRelayData() {
  return Header(0x3F, 0x3F, 0x3F, 0x1F, 0x25) +
         // bills 2000, 10000, 5000, 1000 with bill states 3, 1, 2, 4
         A(103, 3) + A(101, 1) + A(102, 2) + A(104, 4) +
         // B: second bills 2000, 10000, 5000, 1000, then bill state 5
         Packed3(12) + Packed3(9) + Packed3(8) + Packed3(7) + P(2) +
         // C: third bill values, then fourth, each 2000, 10000, 5000, 1000
         Packed4(123) + Packed4(234) + Packed4(345) + Packed4(456) + Packed4(5678) +
         Packed4(6789) + Packed4(7890) + Packed4(8901) +
         // coins 500 ... 1
         A(11, 0) + A(12, 1) + A(13, 2) + A(14, 3) + A(15, 0) + A(16, 0) +
         // extra coins 500 ... 1 with the 2-bit values; the 100-yen one carries V = 3
         A(21, 1) + A(22, 2, 3) + A(23, 3) + A(24, 0) + A(25, 1) + A(26, 2) +
         // extra value A with bill state 6, extra value B with the seventh coin state
         A(31, 4) + A(32, 3) +
         // D: code 0xABCD, flags 0xD5, state 6
         std::string{0x4D, 0x6F, 0x4A, 0x55, 0x76} +
         // E: code 0x3081, v2 bits 5/4 = 1/0, flags 0x4A, state 0xB, extra byte 0x65
         std::string{0x41, 0x42, 0x63, 0x4A, 0x5B, 0x5D} +
         // F: S1 0xA1, mode 2, S2 0x11
         std::string{0x5A, 0x4E};
}

RelayFields FullRelayFields() {
  RelayFields f;
  f.status_code = 0x25;
  f.bill_counts = {101, 102, 103, 104};
  f.bill_states = {1, 2, 3, 4, 2, 4};
  f.second_bill_counts = {9, 8, 12, 7};
  f.third_bill_values = {234, 345, 123, 456};
  f.fourth_bill_values = {6789, 7890, 5678, 8901};
  f.coin_counts = {11, 12, 13, 14, 15, 16};
  f.coin_states = {0, 1, 2, 3, 0, 0};
  f.extra_coin_counts = {21, 22, 23, 24, 25, 26};
  f.two_bit_values = {1, 2, 3, 0, 1, 2};
  f.value_v = 3;
  f.extra_value_a = 31;
  f.extra_value_b = 32;
  f.seventh_coin_state = 3;
  f.bill_side_code = 0xABCD;
  f.bill_side_flags = 0xD5;
  f.bill_side_state = 6;
  f.coin_side_code = 0x3081;
  f.coin_side_flags = 0x4A;
  f.coin_side_state = 0x0B;
  f.coin_side_extra = 0x65;
  f.status_s1 = 0xA1;
  f.mode_byte = 2;
  f.status_s2 = 0x11;
  // bit 0: seventh coin state 3; bit 1: cleared by E although a coin state is 3; bits 2, 3: E;
  // bit 4: bill state 6 is 4; bit 5: bill state 5 is only 2.
  f.unit_states = 0x1D;
  return f;
}

// The inventory reply of layout 3; layouts 1 and 2 are its first 74 and 98 characters.
const std::string kInventory3 =
    std::string("021100050010") +      // bills 2000, 10000, 5000, 1000
    "002001000003" +                   // second bills, same order
    "120340056078009999" +             // coins 500 ... 1
    "004005006007" +                   // third bill values
    "1000200030004000" +               // fourth bill values
    "5;1:" +                           // S1 high, unit high, S1 low, unit low
    "012" "034" +                      // extra value A, extra value B
    "001002003004005006" +             // second coins
    "01" +                             // '0', value V
    "011022033044055066";              // extra coins
const std::string kInventory4 = "120340056078009999";
const std::string kInventory5 = kInventory4 + "034" + "001002003004005006";

void ExpectInventoryBase(RelayFields& f) {
  f.bill_counts = {100, 50, 21, 10};
  f.second_bill_counts = {1, 0, 2, 3};
  f.coin_counts = {120, 340, 56, 78, 9, 999};
  f.third_bill_values = {5, 6, 4, 7};
  f.fourth_bill_values = {2000, 3000, 1000, 4000};
  f.status_s1 = 0x51;
  f.unit_states = 0xBA;
}
void ExpectLayout2(RelayFields& f) {
  ExpectInventoryBase(f);
  f.extra_value_a = 12;
  f.extra_value_b = 34;
  f.second_coin_counts = {1, 2, 3, 4, 5, 6};
}

struct InventoryCase {
  const char* name;
  int32_t layout;
  std::string data;
  std::function<void(RelayFields&)> expect;  // applied to the record as it was before
};

std::vector<InventoryCase> InventoryCases() {
  return {
      {"layout 1", 1, kInventory3.substr(0, 74), ExpectInventoryBase},
      {"layout 2", 2, kInventory3.substr(0, 98), ExpectLayout2},
      {"layout 3", 3, kInventory3,
       [](RelayFields& f) {
         ExpectLayout2(f);
         f.value_v = 1;
         f.extra_coin_counts = {11, 22, 33, 44, 55, 66};
       }},
      {"layout 4", 4, kInventory4,
       [](RelayFields& f) { f.coin_counts = {120, 340, 56, 78, 9, 999}; }},
      {"layout 5", 5, kInventory5,
       [](RelayFields& f) {
         f.coin_counts = {120, 340, 56, 78, 9, 999};
         f.extra_value_b = 34;
         f.second_coin_counts = {1, 2, 3, 4, 5, 6};
       }},
  };
}

// A status reply of 64 '0' characters with the given characters placed at data positions.
std::string StatusData(std::initializer_list<std::pair<size_t, const char*>> parts) {
  std::string data(64, '0');
  for (const auto& [at, text] : parts) data.replace(at, std::string(text).size(), text);
  return data;
}

const std::string kStatus80 = StatusData({
    {0, "9876"}, {4, "12"}, {6, "03"}, {8, "123401"}, {21, "1"}, {22, "02"}, {25, "3"},
    {26, "4?"}, {34, "=1"}, {37, "5"}, {38, "77"}, {40, "1234"}, {44, "04"}, {47, "1"},
    {48, "9<3"}, {51, "2"}, {52, "340120"}, {58, "4"}, {60, "????"}});

class RelayDataTest : public ::testing::Test {
 protected:
  ModelScope model_;

  // Every field made non-zero, so that a decoder that touches a field it does not carry shows.
  void FillEverything() {
    record_.SetRelayMode(true);
    ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
    record_.SetRelayMode(false);
  }
  RelayFields Fields() const { return record_.Snapshot().Fields(); }

  CRelayData record_;
};

// ---- Fixed layouts --------------------------------------------------------------------------

TEST_F(RelayDataTest, DecodesEveryInventoryLayoutAndLeavesOtherFieldsAlone) {
  for (const auto& c : InventoryCases()) {
    SCOPED_TRACE(c.name);
    FillEverything();
    RelayFields want = Fields();
    c.expect(want);
    ASSERT_TRUE(record_.DecodeInventory(FixedReply(c.data), c.layout));
    EXPECT_EQ(Fields(), want);
  }
}

TEST_F(RelayDataTest, InventoryFollowsTheGlobalLayout) {
  SetInventoryLayout(4);
  ASSERT_TRUE(record_.DecodeInventory(FixedReply(kInventory4)));
  EXPECT_EQ(Fields().coin_counts, (std::array<uint16_t, 6>{120, 340, 56, 78, 9, 999}));
  EXPECT_EQ(record_.FormatInventory(false), kInventory4);

  SetInventoryLayout(0);  // not known yet: nothing to decode
  FillEverything();
  const RelayFields before = Fields();
  EXPECT_TRUE(record_.DecodeInventory(FixedReply(kInventory3)));
  EXPECT_EQ(Fields(), before);
}

TEST_F(RelayDataTest, CoinUnitStateDropsBitZeroOnLayoutThreeOnly) {
  std::string data = kInventory3;
  data[73] = '?';
  ASSERT_TRUE(record_.DecodeInventory(FixedReply(data), 3));
  EXPECT_EQ(Fields().unit_states, 0xBE);
  ASSERT_TRUE(record_.DecodeInventory(FixedReply(data.substr(0, 74)), 1));
  EXPECT_EQ(Fields().unit_states, 0xBF);
}

TEST_F(RelayDataTest, DecodesStatusSubCodeOne) {
  FillEverything();
  RelayFields want = Fields();  // S1 0xA1, S2 0x11: their high nibbles stay
  const std::string data = StatusData({
      {0, "1:3?"}, {4, "5<"}, {10, "29"}, {13, "7"}, {14, "6>1"}, {17, "3"},
      {18, "12"}, {20, "00"}, {22, "?>"}, {24, "01"}, {26, "10"}, {28, "99"},
      {30, "4;"}, {48, "430102"}, {54, "3"}, {57, "9"}, {58, "8="}});
  ASSERT_TRUE(record_.DecodeStatus(FixedReply(data)));

  want.coin_side_code = 0x1A3F;
  want.coin_side_extra = 0x5C;
  want.coin_side_state = 0x29;
  want.status_s1 = 0xA7;
  want.two_bit_values = {1, 2, 3, 2, 0, 1};
  want.value_v = 3;
  want.second_coin_counts = {0x12, 0, 0xFE, 0x01, 0x10, 0x99};  // 0x31 0x32 reads as 18
  want.extra_value_b = 0x4B;
  want.coin_states = {4, 3, 0, 1, 0, 2};
  want.seventh_coin_state = 3;
  want.status_s2 = 0x19;
  want.coin_side_flags = 0x8D;
  EXPECT_EQ(Fields(), want);
}

TEST_F(RelayDataTest, DecodesStatusSubCode80) {
  FillEverything();
  RelayFields want = Fields();
  ASSERT_TRUE(record_.DecodeStatusEx(FixedReply(kStatus80)));

  want.bill_side_code = 0x9876;
  want.bill_side_extra = 0x12;
  want.bill_side_state = 0x03;
  want.bill_states = {1, 2, 3, 4, 0, 1};
  want.status_s1 = 0x11;
  want.mode_byte = 0x02;
  want.status_s2 = 0x35;
  want.bill_side_flags = 0x4F;
  want.coin_side_flags = 0xD1;
  want.coin_side_extra = 0x77;
  want.coin_side_code = 0x1234;
  want.coin_side_state = 0x04;
  want.two_bit_values = {2, 1, 3, 0, 0, 3};
  want.value_v = 2;
  want.coin_states = {3, 4, 0, 1, 2, 0};
  want.seventh_coin_state = 4;
  EXPECT_EQ(Fields(), want);
}

TEST_F(RelayDataTest, FixedLayoutsRenderBackToTheReplyText) {
  for (const auto& c : InventoryCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(record_.DecodeInventory(FixedReply(c.data), c.layout));
    EXPECT_EQ(record_.FormatInventory(c.layout, false), NibbleText(c.data));
  }
  ASSERT_TRUE(record_.DecodeStatusEx(FixedReply(kStatus80)));
  EXPECT_EQ(record_.FormatStatus(), NibbleText(kStatus80));
}

// A reply shorter than its layout reads nothing past its end and stores nothing.
TEST_F(RelayDataTest, ShortFixedRepliesFailAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<bool(CRelayData&, const std::string&)> decode;
    std::string data;
  };
  const auto inventory = [](int32_t layout) {
    return [layout](CRelayData& r, const std::string& s) { return r.DecodeInventory(s, layout); };
  };
  const std::vector<Case> cases = {
      {"layout 1", inventory(1), kInventory3.substr(0, 74)},
      {"layout 2", inventory(2), kInventory3.substr(0, 98)},
      {"layout 3", inventory(3), kInventory3},
      {"layout 4", inventory(4), kInventory4},
      {"layout 5", inventory(5), kInventory5},
      {"status 1", [](CRelayData& r, const std::string& s) { return r.DecodeStatus(s); },
       kStatus80},
      {"status 80", [](CRelayData& r, const std::string& s) { return r.DecodeStatusEx(s); },
       kStatus80},
  };
  FillEverything();
  const RelayFields before = Fields();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = c.data.substr(0, c.data.size() - 1);
    EXPECT_FALSE(c.decode(record_, FixedReply(cut)));
    EXPECT_FALSE(c.decode(record_, "0"));  // not even the length characters
    EXPECT_EQ(Fields(), before);
  }
}

// ---- The packed relay reply -----------------------------------------------------------------

TEST_F(RelayDataTest, DecodesAFullRelayReply) {
  EXPECT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  EXPECT_EQ(Fields(), FullRelayFields());
}

TEST_F(RelayDataTest, ReadsPackedValuesAsDecimalDigits) {
  EXPECT_EQ(relay_decode::PackedValue(std::string{0x43, 0x52, 0x41}, 4), 1483);
  EXPECT_EQ(relay_decode::PackedValue(std::string{0x59, 0x59}, 3), 659);  // bits 0x659
  // The same three characters as the first third bill value (2000 yen) of a reply.
  const std::string c = std::string{0x43, 0x52, 0x41} + std::string(21, P(0));
  ASSERT_TRUE(record_.DecodePacked(RelayReply(Header(0x20, 0, 0, 0, 0) + c)));
  EXPECT_EQ(Fields().third_bill_values[2], 1483);
}

TEST_F(RelayDataTest, RelayReplyChangesOnlyThePartsItCarries) {
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  RelayFields want = Fields();
  // The 50-yen coin, now full, and the status bytes; no sub-record E to override unit bit 1.
  ASSERT_TRUE(record_.DecodePacked(
      RelayReply(Header(0, 0x04, 0, 0x10, 0x07) + A(99, 4) + std::string{0x43, 0x49})));
  want.status_code = 0x07;
  want.coin_counts[2] = 99;
  want.coin_states[2] = 4;
  want.unit_states |= 0x02;
  want.status_s1 = 0x30;
  want.mode_byte = 1;
  want.status_s2 = 0x01;
  EXPECT_EQ(Fields(), want);

  // No coin near full any more: bit 1 goes; bill state 5 becomes full: bit 5 comes.
  ASSERT_TRUE(record_.DecodePacked(RelayReply(Header(0x10, 0x0C, 0, 0, 0x07) +
                                              Packed3(1) + Packed3(2) + Packed3(3) +
                                              Packed3(4) + P(4) + A(5, 0) + A(6, 1))));
  EXPECT_EQ(Fields().unit_states, (want.unit_states & ~0x02) | 0x20);
  EXPECT_EQ(Fields().second_bill_counts, (std::array<uint16_t, 4>{2, 3, 1, 4}));
  EXPECT_EQ(Fields().coin_counts, (std::array<uint16_t, 6>{11, 12, 5, 6, 15, 16}));
}

TEST_F(RelayDataTest, EmptyRelayReplyStoresOnlyTheStatusCode) {
  FillEverything();
  RelayFields want = Fields();
  want.status_code = 0x3F;
  EXPECT_TRUE(record_.DecodePacked(RelayReply(Header(0, 0, 0, 0, 0x3F))));
  EXPECT_EQ(Fields(), want);
  EXPECT_EQ(record_.RequestByte(), 0);
}

// A reply cut short stores nothing, not even the sub-records it did hold in full, and asks for
// everything again.
TEST_F(RelayDataTest, TruncatedRelayRepliesFailAndChangeNothing) {
  struct Case {
    const char* name;
    std::string reply;
  };
  const std::string full = FullRelayData();
  const std::vector<Case> cases = {
      {"coin sub-record two characters long", RelayReply(Header(0, 1, 0, 0, 5) + Packed3(7))},
      {"selectors set, nothing after them", RelayReply(Header(0, 0, 0, 0x10, 5))},
      {"selector 3 bit 5 set, nothing after", RelayReply(Header(0, 0, 0, 0x20, 5))},
      {"last sub-record one short", RelayReply(full.substr(0, full.size() - 1))},
      {"header four characters long", RelayReply(Header(0, 0, 0, 0, 5).substr(0, 4))},
      {"no length characters", std::string(1, P(0))},
  };
  FillEverything();
  const RelayFields before = Fields();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_.SetRequest(0);
    EXPECT_FALSE(record_.DecodePacked(c.reply));
    EXPECT_EQ(Fields(), before);
    EXPECT_EQ(record_.RequestByte(), 1);
  }
}

TEST_F(RelayDataTest, RequestAsksForEverythingFirstAndForChangesAfterwards) {
  auto request_data = [this] { return record_.BuildRequest().data; };
  const RelayRequest first = record_.BuildRequest();
  EXPECT_EQ(first.letter, 'R');
  EXPECT_EQ(first.data, "01");
  EXPECT_EQ(first.timeout_ms, 1500u);
  EXPECT_EQ(first.expected_length, 255);
  EXPECT_EQ(first.mask, 0x40);

  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  EXPECT_EQ(request_data(), "00");
  ASSERT_TRUE(record_.DecodePacked(RelayReply(Header(0, 0, 0, 0, 1))));
  EXPECT_EQ(request_data(), "00");

  record_.SetRequest(1);
  EXPECT_EQ(request_data(), "01");
  EXPECT_EQ(Fields(), RelayFields{});  // asking for everything starts from an empty record
  record_.SetRequest(0x2C);
  EXPECT_EQ(request_data(), "2<");
}

TEST_F(RelayDataTest, RelayModeRoutesTheInventoryAndExtendedStatusReads) {
  record_.SetRelayMode(true);
  SetInventoryLayout(3);
  ASSERT_TRUE(record_.DecodeInventory(RelayReply(FullRelayData())));
  EXPECT_EQ(Fields(), FullRelayFields());
  record_.Clear();
  ASSERT_TRUE(record_.DecodeStatusEx(RelayReply(FullRelayData())));
  EXPECT_EQ(Fields(), FullRelayFields());
  // Sub-code 1 keeps its own layout.
  ASSERT_TRUE(record_.DecodeStatus(FixedReply(kStatus80)));
  EXPECT_EQ(Fields().coin_side_code, 0x9876);
}

TEST_F(RelayDataTest, ClearKeepsRelayModeAndTheRequestByte) {
  record_.SetRelayMode(true);
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  record_.Clear();
  EXPECT_EQ(Fields(), RelayFields{});
  EXPECT_TRUE(record_.RelayMode());
  EXPECT_EQ(record_.RequestByte(), 0);
}

// ---- Rendering ------------------------------------------------------------------------------

TEST_F(RelayDataTest, RelayRecordRendersTheFixedTexts) {
  record_.SetRelayMode(true);
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  EXPECT_EQ(record_.FormatStatus(),
            std::string("abcd" "00" "06" "123424" "000000" "01" "02" "01" "d5" "000000" "4a"
                        "01" "65" "3081" "0b" "01" "6c6" "3" "012300" "3" "0" "ffff"));
  // Coin counts with their extra counts, the coin-unit state without bit 0.
  EXPECT_EQ(record_.FormatInventory(3, true),
            std::string("103101102104" "012009008007" "032034036038040042" "123234345456"
                        "5678678978908901" "a11c" "031" "032" "000000000000000000" "01"
                        "021022023024025026"));
  EXPECT_EQ(record_.FormatInventory(1, false),
            std::string("103101102104" "012009008007" "011012013014015016" "123234345456"
                        "5678678978908901" "a11d"));
  // The coin-only layouts never add the extra counts.
  EXPECT_EQ(record_.FormatInventory(5, true), "011012013014015016" "032" "000000000000000000");
}

TEST_F(RelayDataTest, ExtraCountsAreAddedOnlyInRelayMode) {
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  EXPECT_EQ(record_.FormatInventory(1, true).substr(24, 18), "011012013014015016");
}

// A value wider than its field keeps the field's width, so later fields stay in their columns.
TEST_F(RelayDataTest, OverWideValuesAreCappedAtTheFieldWidth) {
  record_.SetRelayMode(true);
  const std::string c = Packed4(1234) + Packed4(5) + Packed4(6) + Packed4(7) +
                        Packed(0xFFFF, 3) + Packed4(9999) + Packed4(8) + Packed4(9);
  ASSERT_TRUE(record_.DecodePacked(RelayReply(Header(0x21, 0x01, 0x01, 0, 0) + A(123, 0) + c +
                                              A(900, 0) + A(200, 0))));
  EXPECT_EQ(Fields().fourth_bill_values[2], 16665);  // four nibbles of 15
  EXPECT_EQ(record_.FormatInventory(1, true),
            std::string("123000000000" "000000000000" "999000000000000000" "999005006007"
                        "9999999900080009" "0000"));
  EXPECT_EQ(record_.FormatInventory(1, false).substr(24, 3), "900");
}

// ---- Readers --------------------------------------------------------------------------------

TEST_F(RelayDataTest, CountReadersFillTheirPlaces) {
  record_.SetRelayMode(true);
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  ASSERT_TRUE(record_.DecodeStatus(FixedReply(StatusData({{18, "010203040506"}}))));

  CCashCounts counts;
  counts.SetFlag(7);
  record_.Snapshot().GetCounts(counts, true);
  EXPECT_EQ(counts, [] {
    CCashCounts c;
    c.Set({101, 102, 103, 104, 32, 34, 36, 38, 40, 42});
    c.SetFlag(7);
    return c;
  }());
  record_.Snapshot().GetCounts(counts, false);
  EXPECT_EQ(counts.Get(4), 11);
  record_.SetRelayMode(false);
  record_.Snapshot().GetCounts(counts, true);
  EXPECT_EQ(counts.Get(9), 16);

  CCashCounts b;
  b.Set({0, 0, 0, 0, 50, 50, 50, 50, 50, 50});
  record_.Snapshot().GetCountsB(b);
  record_.Snapshot().GetCountsC(b);
  CCashCounts want;
  want.Set({9, 8, 12, 7, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(b, want);
}

TEST_F(RelayDataTest, FlagAndStateReaders) {
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  const RelaySnapshot s = record_.Snapshot();
  EXPECT_EQ(s.GetStoredValue(), 32);
  EXPECT_EQ(s.GetStoredValue2(), 31);
  EXPECT_EQ(s.GetStoredFlags(), 0x01);  // S1 0xA1
  EXPECT_EQ(s.GetStoredFlag5(), 0x20);
  EXPECT_TRUE(s.IsFlag1());
  EXPECT_TRUE(s.IsFlag30());
  EXPECT_EQ(s.GetBillUnitState(), 0x1);
  EXPECT_EQ(s.GetCoinUnitState(), 0xD);
  EXPECT_EQ(s.GetModeBits(), 2);
  EXPECT_EQ(s.GetCountSide1(), 0x3081);
  EXPECT_EQ(s.GetStateSide1(), 0x0B);
  EXPECT_EQ(s.GetFlagsSide1(), 0x4A);
  EXPECT_EQ(s.GetCountSide2(), 0xABCD);
  EXPECT_EQ(s.GetStateSide2(), 6);
  EXPECT_EQ(s.GetFlagsSide2(), 0xD5);
  EXPECT_EQ(s.GetExtFlags(), 0x65);
  EXPECT_EQ(s.GetStatusCode(), 0x25);
}

TEST_F(RelayDataTest, StateQueriesByBit) {
  ASSERT_TRUE(record_.DecodePacked(RelayReply(FullRelayData())));
  // bill states 1, 2, 3, 4, 2, 4; coin states 0, 1, 2, 3, 0, 0; seventh coin state 3
  const RelaySnapshot s = record_.Snapshot();
  struct Case {
    uint32_t bits;
    int state;  // GetStatusValueOfBit
  };
  for (const Case& c : {Case{0x100, 1}, Case{0x400, 3}, Case{0x1000, 2}, Case{0x2000, 4},
                        Case{0x3400, 3}, Case{0x00FF, 6}, Case{0, 6}}) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(s.GetStatusValueOfBit(c.bits), c.state);
  }
  EXPECT_TRUE(s.CheckStatusValueOfBits(0x08, 3));    // 10-yen coin
  EXPECT_FALSE(s.CheckStatusValueOfBits(0x37, 3));   // the other coins
  EXPECT_TRUE(s.CheckStatusValueOfBits(0x40, 3));    // seventh coin state
  EXPECT_TRUE(s.CheckStatusValueOfBits(0x2000, 4));  // bill state 6
  EXPECT_FALSE(s.CheckStatusValueOfBits(0x1000, 4));
  EXPECT_FALSE(s.CheckStatusValueOfBits(0x80, 0));   // selects nothing
}

// ---- Sharing --------------------------------------------------------------------------------

TEST(RelayDataSharing, OneRecordForTheLibrary) {
  CRelayData& record = CRelayData::Instance();
  EXPECT_EQ(&record, &CRelayData::Instance());
  ASSERT_TRUE(record.DecodePacked(RelayReply(FullRelayData())));
  EXPECT_EQ(GetStatusValueOfBit(0x800), 4);
  EXPECT_TRUE(CheckStatusValueOfBits(0x40, 3));
  record.SetRequest(1);
  EXPECT_EQ(GetStatusValueOfBit(0x800), 0);
}

// A snapshot never mixes two replies, however the threads interleave.
TEST(RelayDataSharing, SnapshotsAreNeverTorn) {
  CRelayData record;
  const std::string ones = FixedReply(std::string(18, '1'));
  const std::string twos = FixedReply(std::string(18, '2'));
  ASSERT_TRUE(record.DecodeInventory(ones, 4));
  const uint16_t one = record.Snapshot().Fields().coin_counts[0];
  // The writer alternates the two replies until the reader has seen the record change under it
  // many times, and the reader reads until the writer stops: the reads overlap the writes for
  // certain, however the threads are scheduled.
  constexpr int kChangesSeen = 100;
  std::atomic<int> changes{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; changes.load() < kChangesSeen; ++i) {
      record.DecodeInventory(i % 2 == 0 ? twos : ones, 4);
    }
    done.store(true);
  });
  int torn = 0;
  bool last_was_one = true;
  while (!done.load()) {
    const auto counts = record.Snapshot().Fields().coin_counts;
    for (uint16_t c : counts) torn += c != counts[0];
    if ((counts[0] == one) != last_was_one) {
      last_was_one = !last_was_one;
      changes.fetch_add(1);
    }
  }
  writer.join();
  EXPECT_GE(changes.load(), kChangesSeen);
  EXPECT_EQ(torn, 0);
}

}  // namespace
