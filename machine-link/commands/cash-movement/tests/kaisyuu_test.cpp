/*
 * Checks how the collect command is prepared from an amount, from a cash-count text and from a
 * mode word, and how its answers are judged. Each table row gets a fresh command and a settings
 * copy made for its model, since widths, lists and accepted codes depend on the model. A request
 * is compared as a whole: the letter 8, the bill code, the coin code, then ten 3-digit counts. Two
 * tests run the dispense command beside the collect to pin down where the two agree and where they
 * differ.
 */
#include "machine-link/commands/cash-movement/kaisyuu.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "machine-link/commands/cash-movement/syukkin.h"
#include "machine-link/commands/cash-movement/tests/cash_movement_test_support.h"
#include "machine-link/commands/setting/tests/command_test_support.h"
#include "machine-link/records/method_names.h"

namespace {

using namespace command_test;
using namespace movement_test;

class KaisyuuTest : public ModelTest {};

TEST_F(KaisyuuTest, ChangeToTheCollectExit) {
  // One change request. want_fields follows the order of the request's fields, beginning with
  // 2000, 10000 and 5000 yen, not the order of value.
  struct Case {
    const char* name;
    int32_t amount;
    const char* list;
    int32_t stock;  // of each denomination
    int32_t method_id;
    int32_t want_result;
    const char* want_codes;  // nullptr when nothing is to be sent
    std::array<int, 10> want_fields;
  };
  const int32_t change = kMethodDispenseChange;
  // The first code stands for the bills and the second for the coins: 69 when both are collected,
  // 60 for notes alone, 09 for coins alone. 1234 yen splits into one 1000, two 100, three 10 and
  // four 1, and 17000 into one each of 2000, 10000 and 5000. One of each denomination is worth
  // 18666, so 30000 cannot be paid. 1000000 in 1000-yen notes needs 1000 of them, which the stock
  // of 2000 covers but a 3-digit field cannot hold.
  const Case cases[] = {
      {"notes and coins", 1234, kFullList, 100, change, 0, "69",
       {0, 0, 0, 1, 0, 2, 0, 3, 0, 4}},
      {"coins only", 660, kFullList, 100, change, 0, "09", {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}},
      {"notes only", 17000, kFullList, 100, change, 0, "60", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"nothing to pay for DispenseChange", 0, kFullList, 100, change, 0, nullptr, {}},
      // Only DispenseChange stops at an empty collection; other callers send it.
      {"nothing to pay for another call", 0, kFullList, 100, kMethodDispenseCash, 0, "00", {}},
      {"negative", -1, kFullList, 100, change, 106, nullptr, {}},
      {"not a multiple of the first coin", 1503, "5,10,50,100,500;1000,5000,10000", 100,
       change, 106, nullptr, {}},
      {"inventory cannot pay", 30000, kFullList, 1, change, 201, nullptr, {}},
      {"a count above 999", 1000000, ";1000", 2000, change, 204, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKaisyuu command;
    command.SetSSWInfo(MakeSettings(0));
    command.result = 111;  // a stale refusal must not survive the preparation
    const bool prepared =
        command.PrepareDispenseChange(c.amount, Inventory(c.stock), c.list, c.method_id);
    EXPECT_EQ(command.result, c.want_result);
    // A false return with result 0 means there was nothing to pay, so the return value alone does
    // not tell a refusal from an empty collection.
    EXPECT_EQ(prepared, c.want_codes != nullptr);
    if (c.want_codes != nullptr) {
      EXPECT_EQ(CommandText(command), CollectText(c.want_codes, c.want_fields));
    }
  }
}

TEST_F(KaisyuuTest, CashCountsToTheCollectExit) {
  struct Case {
    const char* name;
    int model;
    uint8_t mode;
    const char* text;
    int32_t method_id;
    int32_t want_result;
    const char* want_codes;
    std::array<int, 10> want_fields;
  };
  const int32_t cash = kMethodDispenseCash;
  // Every row has 500 of each denomination in stock. The 300 coins of 10 yen would be 3000 volume
  // units, far above the dispense's limit of 500, yet the collect takes them. 1000 coins of 1 yen
  // break both the field width and the stock, and the expected 204 shows that the width is judged
  // first. 501 notes give 201 until the mode byte puts the bill side out of use.
  const Case cases[] = {
      {"notes and coins", 0, 0, "1:4,100:2;1000:3,2000:1", cash, 0, "69",
       {1, 0, 0, 3, 0, 2, 0, 0, 0, 4}},
      {"three digits and no volume limit", 0, 0, "10:300", cash, 0, "09",
       {0, 0, 0, 0, 0, 0, 0, 300, 0, 0}},
      {"nothing to pay for DispenseCash", 0, 0, "1:0,5:0", cash, 0, nullptr, {}},
      {"nothing to pay for another call", 0, 0, "1:0,5:0", kMethodDispenseChange, 0, "00", {}},
      {"a count above 999", 0, 0, "1:1000", cash, 204, nullptr, {}},
      {"above the inventory", 0, 0, ";5000:501", cash, 201, nullptr, {}},
      {"bill side out of use skips the bill inventory", 0, 0x02, ";5000:501", cash, 0, "60",
       {0, 0, 501, 0, 0, 0, 0, 0, 0, 0}},
      {"unparsable", 0, 0, "1:1,", cash, 106, nullptr, {}},
      {"model 6 ignores the bill part", 6, 0, "1:1;1000:1", cash, 0, "09",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      // Model 1 has no bill unit, yet the collect reads a bill part; its lists have no bills,
      // so any bill item is refused.
      {"model 1 parses the bill part", 1, 0, "1:1;1000:0", cash, 106, nullptr, {}},
      {"model 1 without a bill part", 1, 0, "1:1", cash, 0, "09",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKaisyuu command;
    command.SetSSWInfo(MakeSettings(c.model, {}, {}, c.mode));
    const bool coin_only = c.model == 1 || c.model == 6;
    // The coin-only models get a list without bills, used both as exit list and as currency list.
    const char* list = coin_only ? kCoinList : kFullList;
    const bool prepared =
        command.PrepareDispenseCash(c.text, list, list, Inventory(500), c.method_id);
    EXPECT_EQ(command.result, c.want_result);
    EXPECT_EQ(prepared, c.want_codes != nullptr);
    if (c.want_codes != nullptr) {
      EXPECT_EQ(CommandText(command), CollectText(c.want_codes, c.want_fields));
    }
  }
}

TEST_F(KaisyuuTest, TheDispenseIgnoresWhatTheCollectRefusesOnModel1) {
  CSyukkin dispense;
  dispense.SetSSWInfo(MakeSettings(1));
  // The dispense passes over the part after the semicolon on a model without a bill unit, so 1000
  // is never looked up in the coin list. The collect does look it up and refuses, even though the
  // count is 0.
  EXPECT_TRUE(dispense.PrepareCounts("1:1;1000:0", kCoinList, kCoinList, Inventory(500),
                                     kMethodDispenseCash));
  CKaisyuu collect;
  collect.SetSSWInfo(MakeSettings(1));
  EXPECT_FALSE(collect.PrepareDispenseCash("1:1;1000:0", kCoinList, kCoinList, Inventory(500),
                                           kMethodDispenseCash));
  EXPECT_EQ(collect.result, 106);
}

// The high half of the word is the coin code and the low half the bill code, while the request
// carries the bill code first: 0x00060000 is sent as 06.
TEST_F(KaisyuuTest, CollectionByModeWord) {
  struct Case {
    const char* name;
    int model;
    int32_t word;
    const char* want_codes;  // nullptr for a refusal (106)
  };
  // Code 10 is sent as a colon, the character after 9 in ASCII. The rows accept it for coins on
  // models 2, 5 and 6 and refuse it on models 0, 1 and 4. A word of 0 asks for nothing and is
  // refused as well.
  const Case cases[] = {
      {"coin code 6, bill code 0", 0, 0x00060000, "06"},
      {"bill code 1", 0, 0x00000001, "10"},
      {"both 8", 3, 0x00080008, "88"},
      {"bill code 6", 0, 0x00000006, nullptr},
      {"bill code 9", 0, 0x00000009, nullptr},
      {"coin code 9", 0, 0x00090000, nullptr},
      {"coin code 10 on model 2", 2, 0x000A0001, "1:"},
      {"coin code 10 on model 5", 5, 0x000A0000, "0:"},
      {"coin code 10 on model 6", 6, 0x000A0000, "0:"},
      {"coin code 10 on model 0", 0, 0x000A0000, nullptr},
      {"coin code 10 on model 1", 1, 0x000A0000, nullptr},
      {"coin code 10 on model 4", 4, 0x000A0000, nullptr},
      {"coin code 11", 5, 0x000B0000, nullptr},
      {"the word 0", 0, 0, nullptr},
      {"high bits set", 0, static_cast<int32_t>(0xFFFF0001), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKaisyuu command;
    command.SetSSWInfo(MakeSettings(c.model));
    const bool prepared = command.PrepareCollect(c.word);
    EXPECT_EQ(prepared, c.want_codes != nullptr);
    EXPECT_EQ(command.result, c.want_codes != nullptr ? 0 : 106);
    if (c.want_codes != nullptr) {
      // A mode word carries no counts, so all ten fields are sent as 000.
      EXPECT_EQ(CommandText(command), CollectText(c.want_codes, {}));
    }
    // Checked for the refused rows too: the time-out has to be set whether or not the word is
    // accepted.
    EXPECT_EQ(command.time_out, c.model >= 5 ? 1500u : 500u);
  }
}

TEST_F(KaisyuuTest, StatusAndReplyKinds) {
  CKaisyuu command;
  command.SetSSWInfo(MakeSettings(0));
  command.PrepareCollect(0x00010000);
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k); }, {kAck, kEtb},
             Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, {kAck, kEtb});
}

// A dispense or collect that got no reply at all counts as accepted only after a plain
// time-out (107) and only when the machine is set not to answer it.
TEST_F(KaisyuuTest, MissingReplyOfDispenseAndCollect) {
  // One switch setting together with the result of a line run that brought no reply, and whether
  // both commands must let that pass.
  struct Case {
    const char* name;
    int model;
    uint8_t switch51;  // bank 0, bit 1
    uint8_t switch23;  // bank 1, bit 2
    int32_t link_result;
    bool want_pass;
  };
  // Models 1 and 6 go by mask 0x02 of switch 51, the others by mask 0x04 of switch 23; a set bit
  // means the machine must answer. Some rows set the switch that does not apply, to show it is
  // ignored. The values 0xFD and 0xFB set every bit except the one that counts. The last row has
  // the switches of an accepted silence but result 205, so it must fail.
  const Case cases[] = {
      {"model 1, switch 51 clear", 1, 0x00, 0x00, 107, true},
      {"model 1, switch 51 set", 1, 0x02, 0x00, 107, false},
      {"model 1, other bits of switch 51", 1, 0xFD, 0x00, 107, true},
      {"model 6, switch 51 clear", 6, 0x00, 0x04, 107, true},
      {"model 6, switch 51 set", 6, 0x02, 0x00, 107, false},
      {"model 0, switch 23 clear", 0, 0x02, 0x00, 107, true},
      {"model 0, switch 23 set", 0, 0x00, 0x04, 107, false},
      {"model 5, switch 23 set", 5, 0x00, 0x04, 107, false},
      {"model 3, switch 23 clear", 3, 0x00, 0xFB, 107, true},
      {"frame refused by NAK", 0, 0x00, 0x00, 205, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSSWInfo settings = MakeSettings(c.model, {{51, c.switch51}}, {{23, c.switch23}});
    CSyukkin dispense;
    dispense.SetSSWInfo(settings);
    dispense.PrepareAmount(5, kCoinList, Inventory(10), kMethodDispenseChange);
    CKaisyuu collect;
    collect.SetSSWInfo(settings);
    collect.PrepareCollect(0x00010000);
    // Puts both commands in the state of a finished run without a reply. This has to follow the
    // preparation, which would clear both fields.
    for (CCommon* command : {static_cast<CCommon*>(&dispense), static_cast<CCommon*>(&collect)}) {
      command->reply_kind = kNone;
      command->result = c.link_result;
    }
    EXPECT_EQ(dispense.CheckReply(), c.want_pass);
    EXPECT_EQ(collect.CheckReply(), c.want_pass);
    // An accepted silence keeps 107 in result, so success has to be taken from CheckReply's return
    // value and not from result being 0.
    EXPECT_EQ(dispense.result, c.link_result);
    EXPECT_EQ(collect.result, c.link_result);
  }
}

}  // namespace
