/*
 * Checks the request for the replenishment counts, the answer kinds it accepts and the text made
 * from a stored reply. The formatting test needs no machine: it prepares the command, stores a
 * reply by hand and reads the text back, once per model.
 */
#include "machine-link/commands/cash-movement/supply_counts.h"

#include <gtest/gtest.h>

#include <string>

#include "machine-link/commands/setting/tests/command_test_support.h"

namespace {

using namespace command_test;

class SupplyCountsTest : public ModelTest {};

TEST_F(SupplyCountsTest, Requests) {
  struct Case {
    int32_t argument;
    const char* want_sent;  // nullptr for a refusal (106)
  };
  // After the letter, each nibble is sent as the character 0 plus its value: 0x3C gives 3 and, for
  // 12, the character <, and 255 gives two question marks, 15 places after 0.
  const Case cases[] = {{0, "<00"}, {0x3C, "<3<"}, {255, "<??"}, {256, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    CSupplyCounts command;
    EXPECT_EQ(command.Prepare(c.argument), c.want_sent != nullptr);
    EXPECT_EQ(command.result, c.want_sent != nullptr ? 0 : 106);
    if (c.want_sent != nullptr) {
      EXPECT_EQ(CommandText(command), c.want_sent);
    }
    // Holds for refused arguments too, as Prepare sets up the request before it checks the range.
    EXPECT_EQ(command.expected_length, 36);
    EXPECT_EQ(command.time_out, 1500u);
  }
}

TEST_F(SupplyCountsTest, StatusAndReplyKinds) {
  CSupplyCounts command;
  command.Prepare(0);
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k); },
             {kSoh, kAck, kDc2, kDc3, kDc4, kEtb, kCan, kEm}, Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, {kDle});
}

TEST_F(SupplyCountsTest, FormatCounts) {
  struct Case {
    const char* name;
    int model;
    const char* reply;
    const char* want;
  };
  // Fields: 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1 yen, then the two further values.
  const char* mixed = "001002003004005006007008009010011012";
  const char* coins = "000000000000005006007008009010011012";
  // The mixed reply numbers its fields 1 to 12, so a swapped pair would show. Its coins are worth
  // 3585 and its notes 41000, together 44585. On models 1 and 6 the first further value, 11, is
  // left out and only 12 appears.
  const Case cases[] = {
      {"model 0", 0, mixed,
       "44585=1:10,5:9,10:8,50:7,100:6,500:5;1000:4,2000:1,5000:3,10000:2=11;12"},
      {"model 5", 5, "999999999999999999999999999999000999",
       "18647334=1:999,5:999,10:999,50:999,100:999,500:999;1000:999,2000:999,5000:999,"
       "10000:999=0;999"},
      {"model 1", 1, coins, "3585=1:10,5:9,10:8,50:7,100:6,500:5=12"},
      {"model 6", 6, coins, "3585=1:10,5:9,10:8,50:7,100:6,500:5=12"},
      {"no data", 0, "", "0=1:0,5:0,10:0,50:0,100:0,500:0;1000:0,2000:0,5000:0,10000:0=0;0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    CSupplyCounts command;
    command.Prepare(0);
    StoreReply(command, c.reply);
    EXPECT_EQ(command.FormatCounts(), c.want);
  }
}

}  // namespace
