/*
 * Runs the cash history log against a fresh directory and a manual clock and compares its daily H
 * file with the bytes expected. Request and WithReply build command buffers, the Write calls turn
 * them into lines, and Lines reads those back without their CR LF. A line in the file is a time
 * stamp of 16 bytes and an entry padded with blanks to 110. Amounts follow from the counts, so
 * request digits, count texts and yen sums have to be changed together.
 */
#include "service-object/logs/cash_hist_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine-link/settings/tests/model_scope.h"
#include "service-object/logs/tests/log_dir_fixture.h"
#include "platform/text/text.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string S(const char8_t* utf8) { return platform::Sjis(utf8); }

// A command as the machine link leaves it: DC1, letter, two length characters and the data.
CCommon Request(char letter, const std::string& data) {
  CCommon command;
  command.request[0] = 0x11;
  command.request[1] = static_cast<uint8_t>(letter);
  // The length is split into two nibbles, each added to 0x30: 32 data characters give 0x32 0x30,
  // and 20 give 0x31 0x34.
  command.request[2] = static_cast<uint8_t>(0x30 + (data.size() >> 4));
  command.request[3] = static_cast<uint8_t>(0x30 + (data.size() & 0x0F));
  std::memcpy(command.request + 4, data.data(), data.size());
  command.data_length = static_cast<uint32_t>(data.size());
  return command;
}

// Works on a copy, so the request stays as built. A reply has no control character or letter ahead
// of its length, so its data starts at byte 2 instead of 4.
CCommon WithReply(CCommon command, const std::string& data) {
  command.reply[0] = static_cast<uint8_t>(0x30 + (data.size() >> 4));
  command.reply[1] = static_cast<uint8_t>(0x30 + (data.size() & 0x0F));
  std::memcpy(command.reply + 2, data.data(), data.size());
  return command;
}

// Counts of the request fields, in the machine's order 2000, 10000, 5000, 1000, 500 ... 1.
const std::string kMachineCounts3 = "001002003004005006007008009010";
// kMachineCounts3 in the order of the log, coins upward and then bills upward. The bills make 2000
// + 20000 + 15000 + 4000 and the coins 2500 + 600 + 350 + 80 + 45 + 10, which is the 00044585
// expected with this text.
const std::string kCountsText =
    "1:010,5:009,10:008,50:007,100:006,500:005;1000:004,2000:001,5000:003,10000:002";

class CashHistTest : public LogDirTest {
 protected:
  CashHistTest() {
    history_.SetOn(true);
    history_.SetDirectory(Dir());
  }

  ModelScope model_;
  CCASHHISTLOG history_{clock_};
};

TEST_F(CashHistTest, DispenseAndCollectEntries) {
  struct Case {
    const char* name;
    int32_t model;
    CCommon command;
    // Text after the time stamp, before padding. A collect request holds two mode characters and
    // ten counts of three digits; its entry gives 41 bytes to the coins and 44 to the bills. Coin
    // counts 001 to 006 from 500 yen down make 500 + 200 + 150 + 40 + 25 + 6 = 921.
    std::string entry;
  } cases[] = {
      {"amount", 0, Request('1', "01234"), S(u8"金額指定放出") + ". .00001234"},
      {"amount outside", 1, Request('U', "500"), S(u8"金額指定放出") + ". .00000500"},
      {"counts of two digits", 0, Request('5', "01020304050607080910"),
       S(u8"枚数指定放出") + ". .00044585=" + kCountsText},
      {"counts of three digits", 6, Request('V', kMachineCounts3),
       S(u8"枚数指定放出") + ". .00044585=" + kCountsText},
      {"collect coin counts, no bill unit", 6,
       Request('8', "39000000000000001002003004005006"),
       S(u8"回収") + Blanks(8) + ". .00000921=1:006,5:005,10:004,50:003,100:002,500:001;" +
           Blanks(44)},
      {"collect by modes", 0, Request('8', "50" + std::string(30, '0')),
       S(u8"回収") + Blanks(8) + ". .00000000=" + S(u8"硬貨部回収指示なし") + Blanks(23) + ";" +
           S(u8"紙幣部回収カセット在高クリア指示") + Blanks(12)},
      {"collect bill counts", 2, Request('8', "67001002000003" + std::string(18, '0')),
       S(u8"回収") + Blanks(8) + ". .00025000=" + S(u8"硬貨部全ての回収指示") + Blanks(21) + ";" +
           "1000:003,2000:001,5000:000,10000:002" + Blanks(8)},
      {"collect unknown modes", 0, Request('8', "9:" + std::string(30, '0')),
       S(u8"回収") + Blanks(8) + ". .00000000=" + Blanks(41) + ";" + Blanks(44)},
  };
  std::vector<std::string> want;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    history_.WriteDispense(c.command);
    // An entry may not exceed 110 bytes here, because the difference is unsigned.
    want.push_back("20240131.120000." + c.entry + Blanks(110 - c.entry.size()));
  }
  history_.WriteDispense(Request('0', ""));  // a reset moves no cash
  EXPECT_EQ(Lines("H240131.log"), want);
}

TEST_F(CashHistTest, ReplenishmentAndDepositCountEntries) {
  CCommon supply = WithReply(Request('<', "13"), kMachineCounts3 + "012034");
  history_.WriteSupplyCount(supply);
  // The deposit reply: seven state characters, then the counts from 10000 yen down to 1.
  CCommon deposit = WithReply(Request('A', ""), "0102030" + kMachineCounts3 + "00");
  // In this reply 001 counts 10000 yen and 003 counts 2000 yen, so the same digits make 30000 in
  // bills instead of 41000, and 33585 in all.
  history_.WriteDepositCount(deposit);

  const std::string supply_entry =
      S(u8"補充枚数計数") + ".3.00044585=" + kCountsText + "=012,034";
  // 12 bytes of name, 3 of dotted digit, 8 of amount, an equals sign, 78 of counts and 8 of
  // further values: this entry needs no blanks.
  ASSERT_EQ(supply_entry.size(), 110u);
  EXPECT_EQ(Lines("H240131.log"),
            (std::vector<std::string>{
                "20240131.120000." + supply_entry,
                "20240131.120000." + S(u8"入金処理枚数") +
                    ".0.00033585=1:010,5:009,10:008,50:007,100:006,500:005;1000:004,2000:003,"
                    "5000:002,10000:001" + Blanks(8)}));
}

TEST_F(CashHistTest, AShortReplyReadsOnlyWhatCame) {
  // 34 data characters: the second further value has one digit; the zeros after it end it.
  CCommon supply = WithReply(Request('<', "00"), kMachineCounts3 + "0127");
  EXPECT_EQ(CCASHHISTLOG::FormatSupplyCountEntry(supply),
            S(u8"補充枚数計数") + ".0.00044585=" + kCountsText + "=012,007");
}

TEST_F(CashHistTest, NothingWhileOffOrWithoutDirectory) {
  history_.SetOn(false);
  history_.WriteDispense(Request('1', "01234"));
  history_.WriteSupplyCount(WithReply(Request('<', "00"), kMachineCounts3 + "000000"));
  history_.WriteDepositCount(WithReply(Request('A', ""), std::string(39, '0')));
  // Switched on but without a directory, the log drops the line and does not hold it for later.
  CCASHHISTLOG no_dir(clock_);
  no_dir.SetOn(true);
  no_dir.WriteDispense(Request('1', "01234"));
  EXPECT_EQ(no_dir.PendingCount(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Dir()));
}

TEST_F(CashHistTest, HeldLinesGoFirstAndTheDayFollowsTheClock) {
  clock_.SetLocalTime({2024, 1, 31, 23, 59, 58, 0, 3});
  BlockDir();
  for (int i = 1; i <= 6; ++i) history_.WriteLine(platform::Format("line %d", i));
  EXPECT_EQ(history_.PendingCount(), 5);
  RestoreDir();
  // Two seconds lead to midnight. Held lines keep the stamp of their own time but go into the file
  // of the day on which they get written.
  clock_.Advance(2000);
  history_.WriteLine("next day");

  EXPECT_FALSE(Exists("H240131.log"));
  std::vector<std::string> want;
  for (int i = 1; i <= 5; ++i) {
    want.push_back(platform::Format("20240131.235958.line %d", i) + Blanks(104));
  }
  want.push_back("20240201.000000.next day" + Blanks(102));
  EXPECT_EQ(Lines("H240201.log"), want);
  EXPECT_EQ(history_.PendingCount(), 0);
}

}  // namespace
