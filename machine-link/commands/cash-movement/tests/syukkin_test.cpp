/*
 * Checks how a CSyukkin dispense command is built from an amount or from counts per denomination,
 * and which reply kinds it takes. Most tests run a table of cases: each builds a fresh command,
 * gives it settings for a model and its switches, then calls PrepareAmount or PrepareCounts with
 * an inventory. The result code is compared in each case, and the request text where preparation
 * should succeed. Settings have to be given before preparing, because model and switches decide
 * field widths, limits and time-out.
 */
#include "machine-link/commands/cash-movement/syukkin.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "machine-link/commands/cash-movement/tests/cash_movement_test_support.h"
#include "machine-link/commands/setting/tests/command_test_support.h"
#include "machine-link/records/method_names.h"

namespace {

using namespace command_test;
using namespace movement_test;

class SyukkinTest : public ModelTest {};

// Expected texts begin with the letter, so "199999" is letter 1 with amount 99999, not a six-digit
// amount. Result 204 marks an amount above the model's limit; 106 marks one that is malformed for
// the given denominations.
TEST_F(SyukkinTest, AmountRequests) {
  struct Case {
    const char* name;
    int model;
    uint8_t switch50;     // bank 0
    uint8_t switch24;     // bank 1: bit 0 six-digit amounts
    int32_t amount;
    int32_t method_id;
    const char* list;
    int32_t want_result;
    const char* want_sent;  // letter and data when prepared
  };
  // Model 1 shows that frame width and limit are separate: switch 50 at 0x20 widens 123 to 00123,
  // yet 1000 is still refused with 204. The 1503 case fails because the smallest coin in its list
  // is 5 and 1503 leaves a remainder of 3.
  const Case cases[] = {
      {"model 1, five-digit frame", 1, 0x20, 0, 123, kMethodDispenseChange, kCoinList, 0,
       "100123"},
      {"model 1, short frame", 1, 0x10, 0, 123, kMethodDispenseChange, kCoinList, 0, "1123"},
      {"model 1, plain", 1, 0x00, 0, 7, kMethodDispenseChange, kCoinList, 0, "1007"},
      {"model 1, five digits sent but three allowed", 1, 0x20, 0, 1000, kMethodDispenseChange,
       kCoinList, 204, nullptr},
      {"model 6 three digits", 6, 0x00, 0, 999, kMethodDispenseChange, kCoinList, 0, "1999"},
      {"model 0 five digits", 0, 0, 0, 1234, kMethodDispenseChange, kFullList, 0, "101234"},
      {"model 0 five digits full", 0, 0, 0, 99999, kMethodDispenseChange, kFullList, 0,
       "199999"},
      {"model 0 above five digits", 0, 0, 0, 100000, kMethodDispenseChange, kFullList, 204,
       nullptr},
      {"model 5 six digits", 5, 0, 0x01, 999999, kMethodDispenseChange, kFullList, 0,
       "1999999"},
      {"model 5 above six digits", 5, 0, 0x01, 1000000, kMethodDispenseChange, kFullList, 204,
       nullptr},
      {"switch 50 ignored on model 0", 0, 0x20, 0, 5, kMethodDispenseChange, kFullList, 0,
       "100005"},
      {"outside a transaction", 0, 0, 0, 500, kMethodDiDispenseChangeOutside, kFullList, 0,
       "U00500"},
      {"zero", 0, 0, 0, 0, kMethodDispenseChange, kFullList, 0, "100000"},
      {"negative", 0, 0, 0, -1, kMethodDispenseChange, kFullList, 106, nullptr},
      {"not a multiple of the first coin", 0, 0, 0, 1503, kMethodDispenseChange,
       "5,10,50,100,500;1000,5000,10000", 106, nullptr},
      {"coins only list on model 0", 0, 0, 0, 1500, kMethodDispenseChange, kCoinList, 106,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSyukkin command;
    command.SetSSWInfo(MakeSettings(c.model, {{50, c.switch50}}, {{24, c.switch24}}));
    // A stock of 100 of each denomination keeps shortage out of this table, so a refusal here
    // comes from the amount, the list or the model.
    const bool prepared = command.PrepareAmount(c.amount, c.list, Inventory(100), c.method_id);
    EXPECT_EQ(command.result, c.want_result);
    EXPECT_EQ(prepared, c.want_sent != nullptr);
    if (c.want_sent != nullptr) {
      EXPECT_EQ(CommandText(command), c.want_sent);
    }
    // Checked for refused amounts as well, so the time-out must be set even when PrepareAmount
    // returns false.
    EXPECT_EQ(command.time_out, c.model >= 5 ? 1500u : 500u);
  }
}

// Both bits of the 0x30 mask count: 0x10 alone selects the short frame, while 0x30 has that bit
// set too and must not.
TEST_F(SyukkinTest, OnlyTheShortFrameSwitchSendsTheBareAmount) {
  const uint8_t switches[] = {0x00, 0x10, 0x20, 0x30};
  for (uint8_t switch50 : switches) {
    SCOPED_TRACE(switch50);
    CSyukkin command;
    command.SetSSWInfo(MakeSettings(1, {{50, switch50}}));
    // UsesShortDispenseFrame reads the letter from the request, so the check below means something
    // only after a successful preparation.
    ASSERT_TRUE(command.PrepareAmount(123, kCoinList, Inventory(100), kMethodDispenseChange));
    EXPECT_EQ(command.UsesShortDispenseFrame(), switch50 == 0x10);
  }
}

// Result 201 stands for a stock that cannot pay, as opposed to 204 for an amount that is too large
// to request.
TEST_F(SyukkinTest, AmountTheInventoryCannotPayIsOverDispense) {
  struct Case {
    const char* name;
    std::array<int32_t, 10> inventory;  // 10000 ... 1
    // 0x02 takes the bill side out of use, 0x01 the coin side.
    uint8_t mode;
    int32_t amount;
    int32_t want_result;
  };
  // In the third case the stock is worth 1000 + 500 + 200 + 200 = 1900 and eighteen 10 yen coins
  // could fill the gap, yet 1880 is expected to be refused: 100 yen is one coin short and there is
  // no 50. With three 100s and two 50s the same amount passes.
  const Case cases[] = {
      {"bills worth too little", {1, 0, 0, 0, 100, 100, 100, 100, 100, 100}, 0, 30000, 201},
      {"coins worth too little", {9, 9, 9, 9, 0, 0, 0, 0, 0, 1}, 0, 1002, 201},
      {"worth enough but two short coins in a row", {0, 0, 0, 1, 1, 2, 0, 20, 0, 0}, 0, 1880,
       201},
      {"one short coin then enough", {0, 0, 0, 1, 1, 3, 2, 20, 0, 0}, 0, 1880, 0},
      // With the bill side out of use only the coin part is looked at.
      {"bill side out of use", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 0x02, 1500, 0},
      {"coin side out of use", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0x01, 1500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSyukkin command;
    command.SetSSWInfo(MakeSettings(0, {}, {}, c.mode));
    CCashCounts inventory;
    inventory.Set(c.inventory);
    command.PrepareAmount(c.amount, kFullList, inventory, kMethodDispenseChange);
    EXPECT_EQ(command.result, c.want_result);
  }
}

// The letter, then the counts (given in field order: 2000, 10000, 5000, 1000, 500, 100, 50,
// 10, 5, 1 yen) as fields of `width` digits.
std::string Fields(char letter, const std::array<int, 10>& counts, int width) {
  std::string text(1, letter);
  for (int count : counts) {
    std::string digits = std::to_string(count);
    // A count with more digits than `width` would wrap this unsigned subtraction, so the expected
    // counts must fit their field; 100 appears only with three-digit fields.
    text += std::string(static_cast<size_t>(width) - digits.size(), '0') + digits;
  }
  return text;
}

// Covers the text form "coins;bills", where either part may be empty. Malformed text gives 106, a
// field or volume overrun 204, and a count above the stock 201.
TEST_F(SyukkinTest, CountRequests) {
  struct Case {
    const char* name;
    int model;
    uint8_t switch15;  // bank 0: bit 2 lifts the coin volume limit
    uint8_t switch24;  // bank 1: bit 1 three-digit counts
    uint8_t mode;      // bit 1 bill side out of use, bit 0 coin side out of use
    int32_t stock;     // inventory of each denomination
    const char* text;
    int32_t method_id;
    int32_t want_result;
    std::array<int, 10> want_fields;  // when prepared
  };
  // Each denomination gets a different count, so two swapped fields would show up in the
  // comparison.
  const char* all = "1:1,5:2,10:3,50:4,100:5,500:6;1000:7,2000:8,5000:9,10000:10";
  const int32_t cash = kMethodDispenseCash;
  // The volume sums in the case names fit 10 per 10 or 100 yen coin and 15 per 500 yen coin: 5 x
  // 10 + 30 x 15 = 500 passes, 6 x 10 + 30 x 15 = 510 does not. Cases with many coins that aim at
  // another rule set switch 15 to 0x04, so that the volume limit cannot decide them. The 150 bills
  // against a stock of 60 must give 204, not 201, which fixes the order of the width and inventory
  // checks.
  const Case cases[] = {
      {"two digits in field order", 0, 0, 0, 0, 60, all, cash, 0,
       {8, 10, 9, 7, 6, 5, 4, 3, 2, 1}},
      {"three digits", 0, 0, 0x02, 0, 60, all, cash, 0, {8, 10, 9, 7, 6, 5, 4, 3, 2, 1}},
      {"outside a transaction", 0, 0, 0, 0, 60, "10:3", kMethodDiDispenseCashOutside, 0,
       {0, 0, 0, 0, 0, 0, 0, 3, 0, 0}},
      {"empty text", 0, 0, 0, 0, 60, "", cash, 0, {}},
      {"model 1 three digits, bill part ignored", 1, 0, 0, 0, 60, "1:2;1000:5,abc", cash, 0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
      {"model 6 bill part ignored", 6, 0, 0, 0, 60, "500:1;10000:1", cash, 0,
       {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"count wider than two digits", 0, 0x04, 0, 0, 200, "1:100", cash, 204, {}},
      {"width before inventory", 0, 0, 0, 0, 60, ";1000:150", cash, 204, {}},
      {"three digits take 100", 0, 0x04, 0x02, 0, 200, "1:100", cash, 0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
      {"above the inventory", 0, 0, 0, 0, 60, ";10000:61", cash, 201, {}},
      {"volume 410 passes", 0, 0, 0, 0, 60, "10:21,100:20", cash, 0,
       {0, 0, 0, 0, 0, 20, 0, 21, 0, 0}},
      {"volume 510 over", 0, 0, 0, 0, 60, "10:6,500:30", cash, 204, {}},
      {"volume 500 passes", 0, 0, 0, 0, 60, "10:5,500:30", cash, 0,
       {0, 0, 0, 0, 30, 0, 0, 5, 0, 0}},
      {"switch 15 lifts the volume limit", 0, 0x04, 0, 0, 60, "10:6,500:30", cash, 0,
       {0, 0, 0, 0, 30, 0, 0, 6, 0, 0}},
      {"no volume limit on model 5", 5, 0, 0, 0, 60, "10:6,500:30", cash, 0,
       {0, 0, 0, 0, 30, 0, 0, 6, 0, 0}},
      {"volume counted on model 4", 4, 0, 0, 0, 60, "1:51", cash, 204, {}},
      {"bill side out of use skips the bill inventory", 0, 0, 0, 0x02, 60, ";10000:61", cash,
       0, {0, 61, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"coin side out of use skips the coin inventory", 0, 0x04, 0, 0x01, 60, "1:61", cash, 0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 61}},
      {"unchecked count must still fit its field", 0, 0x04, 0, 0x01, 60, "1:100", cash, 204,
       {}},
      {"not a number", 0, 0, 0, 0, 60, "1:x", cash, 106, {}},
      {"negative", 0, 0, 0, 0, 60, "1:-1", cash, 106, {}},
      {"twice the same", 0, 0, 0, 0, 60, "100:2,100:3", cash, 106, {}},
      {"not in the currency", 0, 0, 0, 0, 60, "2:1", cash, 106, {}},
      {"bad bill part", 0, 0, 0, 0, 60, "1:1;1000", cash, 106, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSyukkin command;
    command.SetSSWInfo(MakeSettings(c.model, {{15, c.switch15}}, {{24, c.switch24}}, c.mode));
    // Models 1 and 6 get a list without bills, and their bill part is not even parsed: "abc" after
    // the semicolon does no harm on model 1.
    const bool coin_only = c.model == 1 || c.model == 6;
    const char* list = coin_only ? kCoinList : kFullList;
    const bool prepared = command.PrepareCounts(c.text, list, list, Inventory(c.stock),
                                                c.method_id);
    EXPECT_EQ(command.result, c.want_result);
    EXPECT_EQ(prepared, c.want_result == 0);
    // Refused cases stop here, so their empty want_fields is never compared.
    if (!prepared) continue;
    // Coin-only models use three digits whatever switch 24 says; the others need its bit 1.
    const int width = coin_only || (c.switch24 & 0x02) != 0 ? 3 : 2;
    const char letter = c.method_id == kMethodDiDispenseCashOutside ? 'V' : '5';
    EXPECT_EQ(CommandText(command), Fields(letter, c.want_fields, width));
  }
}

// The exit list here lacks 2000 yen while the full list is passed beside it. Naming 2000 with a
// count of 0 is accepted, but a count of 1 gives 106.
TEST_F(SyukkinTest, CountsOutsideTheExitListMustBeZero) {
  CSyukkin command;
  command.SetSSWInfo(MakeSettings(0));
  const char* exit_list = "1,5,10,50,100,500;1000,5000,10000";
  EXPECT_TRUE(command.PrepareCounts(";2000:0", exit_list, kFullList, Inventory(60),
                                    kMethodDispenseCash));
  EXPECT_FALSE(command.PrepareCounts(";2000:1", exit_list, kFullList, Inventory(60),
                                     kMethodDispenseCash));
  EXPECT_EQ(command.result, 106);
}

// ACK, DC4 and ETB are the accepted kinds both for the status before sending and for the reply. A
// real amount is prepared first, so the sweeps run on a command in its normal state.
TEST_F(SyukkinTest, StatusAndReplyKinds) {
  CSyukkin command;
  command.SetSSWInfo(MakeSettings(0));
  command.PrepareAmount(100, kFullList, Inventory(10), kMethodDispenseChange);
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k); }, {kAck, kDc4, kEtb},
             Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, {kAck, kDc4, kEtb});
}

}  // namespace
