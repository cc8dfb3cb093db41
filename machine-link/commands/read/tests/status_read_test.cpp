/*
 * Tests the status read from its request to the decoded values. Prepare picks the request from sub
 * code, model and relay mode, a reply is placed in the buffer, and AnalyseReply decodes it into
 * the record that the getters read. Because that record is shared and outlives a command, the
 * fixture resets it around each test. Some readers, such as GetCoinCounts and GetStatusByte, are
 * checked against the stored reply itself, including replies cut short.
 */
#include "machine-link/commands/read/status_read.h"

#include <gtest/gtest.h>

#include <string>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/read/tests/relay_fixture.h"

namespace {

using namespace command_test;

class StatusReadTest : public RelayRecordTest {
 protected:
  // 64 data characters of '0' with the given characters placed at their data positions.
  static std::string StatusText(std::initializer_list<std::pair<size_t, const char*>> parts) {
    std::string text(64, '0');
    // Replaces as many characters as it inserts, so the text stays at 64 as long as each part ends
    // within it.
    for (const auto& [position, chars] : parts) text.replace(position, strlen(chars), chars);
    return text;
  }
};

TEST_F(StatusReadTest, SubCodesPerModel) {
  // Mixes valid codes with close neighbours. 0x101 has the low byte 1, so it would pass if the sub
  // code were cut to eight bits before the check.
  const int32_t sub_codes[] = {-1, 0, 1, 2, 4, 5, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x101};
  for (int model = 0; model <= 6; ++model) {
    for (bool relay : {false, true}) {
      for (int32_t sub_code : sub_codes) {
        SCOPED_TRACE("model " + std::to_string(model) + (relay ? " relay" : "") + " sub " +
                     std::to_string(sub_code));
        SetMachineModel(model);
        CRelayData::Instance().SetRelayMode(relay);
        bool want = sub_code == 1 || sub_code == 4 || sub_code == 5;
        // Models 1 and 6 know only the basic codes 1, 4 and 5. The others add 0x80, 0x82 and 0x83,
        // and 0x85 only while relay mode is on.
        if (model != 1 && model != 6) {
          want = want || sub_code == 0x80 || sub_code == 0x82 || sub_code == 0x83 ||
                 (sub_code == 0x85 && relay);
        }
        CStatusRead command;
        EXPECT_EQ(command.Prepare(sub_code), want);
        if (!want) {
          EXPECT_EQ(command.result, 106);
        }
      }
    }
  }
}

TEST_F(StatusReadTest, RequestsAndTheRelaySubstitute) {
  SetMachineModel(2);
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(0x83));
  EXPECT_EQ(CommandText(command), ";83");
  EXPECT_EQ(command.expected_length, 64);
  EXPECT_EQ(command.mask, '0');
  EXPECT_EQ(command.time_out, 1500u);
  ASSERT_TRUE(command.Prepare(0x80));
  EXPECT_EQ(CommandText(command), ";80");

  CRelayData::Instance().SetRelayMode(true);
  ASSERT_TRUE(command.Prepare(0x80));
  EXPECT_EQ(CommandText(command), "R01");
  EXPECT_EQ(command.expected_length, 255);
  EXPECT_EQ(command.mask, 0x40);
  EXPECT_EQ(command.time_out, 1500u);
  // Only the extended status is relayed; the basic status keeps its own request and mask.
  ASSERT_TRUE(command.Prepare(1));
  // The same command object was just prepared for the relay, so this also shows that its mask 0x40
  // and length 255 do not carry over.
  EXPECT_EQ(CommandText(command), ";01");
  EXPECT_EQ(command.mask, '0');
  EXPECT_EQ(command.expected_length, 64);
}

TEST_F(StatusReadTest, StatusCheckHonoursThePreCheck) {
  CStatusRead command;
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k, true); },
             {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, Missing::kFails);
  // Without the pre-check DC4 and SUB are accepted as well; with it they must fail.
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k, false); },
             {kSoh, kAck, kDc2, kDc3, kDc4, kEtb, kCan, kEm, kSub}, Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, {kDle});
}

TEST_F(StatusReadTest, BasicStatusReplyAndItsReaders) {
  SetMachineModel(0);
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(1));
  // Each value has its own position: the count at 0, the state at 10, coins from 18 to 29, the
  // status byte at 30 and the flags at 58. A pair joins two low nibbles, so ";?" is 0xBF and "?1"
  // is 0xF1.
  StoreReply(command, StatusText({{0, "1234"}, {10, "05"}, {13, "1"}, {18, "12"},
                                  {28, ";?"}, {30, ":5"}, {58, "?1"}}));
  EXPECT_TRUE(command.AnalyseReply());
  EXPECT_EQ(command.GetCountSide1(), 0x1234);
  EXPECT_EQ(command.GetStateSide1(), 0x05);
  EXPECT_EQ(command.GetFlagsSide1(), 0xF1);
  EXPECT_TRUE(command.IsFlag1());

  CCashCounts counts;
  // Gives a bill slot a value first, so that a coin read which cleared or overwrote it would show.
  counts.SetAt(0, 7);
  ASSERT_TRUE(command.GetCoinCounts(counts));
  EXPECT_EQ(counts.Get(4), 0x12);  // 500 yen
  EXPECT_EQ(counts.Get(9), 0xBF);  // 1 yen
  EXPECT_EQ(counts.Get(0), 7);     // bills untouched
  EXPECT_EQ(command.GetStatusByte(), 0xA5);
  EXPECT_TRUE(command.HasPending());
  EXPECT_EQ(command.GetReplyText().substr(0, 4), "1234");
}

TEST_F(StatusReadTest, PendingLooksAtCharacters12And13) {
  struct Case {
    const char* name;
    std::string text;
    bool pending;
  };
  const Case cases[] = {
      {"none", StatusText({}), false},
      {"12", StatusText({{12, "4"}}), true},
      {"13", StatusText({{13, "1"}}), true},
      {"11 does not count", StatusText({{11, "1"}}), false},
      {"14 does not count", StatusText({{14, "1"}}), false},
      {"cut before 12", "000000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStatusRead command;
    ASSERT_TRUE(command.Prepare(1));
    command.reply[2 + 13] = '1';  // stale character from an older reply
    // Only the twelve-character row leaves the planted '1' in place, just beyond its end; the full
    // texts overwrite position 13.
    StoreReply(command, c.text);
    EXPECT_EQ(command.HasPending(), c.pending);
  }
}

TEST_F(StatusReadTest, AShortReplyIsNotReadPastItsEnd) {
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(1));
  StoreReply(command, StatusText({{0, "1234"}}));
  ASSERT_TRUE(command.AnalyseReply());

  // Older, longer data stays in the buffer behind a reply cut at 28 characters.
  StoreReply(command, StatusText({{0, "5678"}, {28, "11"}, {30, "22"}}));
  // The cut falls right before the last coin pair at 28 and the status byte at 30. A reader that
  // ignored the length would find the old "11" and "22" there and return 0x11 and 0x22.
  StoreReply(command, StatusText({{0, "5678"}}).substr(0, 28));
  EXPECT_FALSE(command.AnalyseReply());
  EXPECT_EQ(command.GetCountSide1(), 0x1234);  // the record keeps what it had
  CCashCounts counts;
  EXPECT_FALSE(command.GetCoinCounts(counts));
  // A failed read must not leave part of the coins filled in.
  EXPECT_EQ(counts, CCashCounts());
  EXPECT_EQ(command.GetStatusByte(), -1);
}

TEST_F(StatusReadTest, ExtendedStatusReply) {
  SetMachineModel(3);
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(0x80));
  // The extended status has its own layout: the side 1 count, at position 0 in the basic status,
  // is read here from position 40.
  StoreReply(command, StatusText({{0, "?0?0"}, {6, "03"}, {22, "02"}, {40, "0001"}}));
  EXPECT_TRUE(command.AnalyseReply());
  EXPECT_EQ(command.GetCountSide2(), 0xF0F0);
  EXPECT_EQ(command.GetStateSide2(), 3);
  EXPECT_EQ(command.GetModeBits(), 2);
  EXPECT_EQ(command.GetCountSide1(), 1);
}

TEST_F(StatusReadTest, OtherSubCodesDecodeNothing) {
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(1));
  StoreReply(command, StatusText({{0, "1234"}}));
  ASSERT_TRUE(command.AnalyseReply());
  // Sub code 4 is a valid request whose reply is not decoded into the record. AnalyseReply still
  // succeeds, and the count stays 0x1234 instead of becoming 0x9999.
  ASSERT_TRUE(command.Prepare(4));
  StoreReply(command, StatusText({{0, "9999"}}));
  EXPECT_TRUE(command.AnalyseReply());
  EXPECT_EQ(command.GetCountSide1(), 0x1234);
}

TEST_F(StatusReadTest, RelayedExtendedStatus) {
  SetMachineModel(2);
  CRelayData::Instance().SetRelayMode(true);
  CStatusRead command;
  ASSERT_TRUE(command.Prepare(0x80));
  ASSERT_EQ(CommandText(command), "R01");
  // Four empty selectors and status code 0x15.
  StorePackedReply(command, "@@@@U");
  EXPECT_TRUE(command.AnalyseReply());
  EXPECT_EQ(command.GetStatusCode(), 0x15);
  // The text is the record's rendering of the extended status, not the packed characters.
  EXPECT_EQ(command.GetReplyText(), CRelayData::Instance().FormatStatus());
  EXPECT_EQ(command.GetReplyText().size(), 64u);
  // After a decoded reply the next request asks only for what changed.
  ASSERT_TRUE(command.Prepare(0x80));
  // The request changes from "R01" to "R00" only because AnalyseReply succeeded above, so the
  // order of these calls matters.
  EXPECT_EQ(CommandText(command), "R00");
}

}  // namespace
