/*
 * Runs the dispense and collect operations against a fake host and checks what reaches the
 * machine, what the host is told to remember and what the method record holds afterwards. An
 * operation takes the inventory from the host, prepares the command, and hands it to the host's
 * executor only if preparation succeeded. The fake notes the request text and then accepts or
 * refuses. Each record starts with a marker result, so an untouched record can be told from a
 * rewritten one.
 */
#include "machine-link/commands/cash-movement/movement_operations.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "machine-link/commands/cash-movement/tests/cash_movement_test_support.h"
#include "machine-link/commands/setting/tests/command_test_support.h"

namespace {

using namespace command_test;
using namespace movement_test;

// Stands in for the service object: its inventory, executors that record what they were given
// and answer as told, and the two fields the dispense paths update.
class FakeHost : public CashMovementHost {
 public:
  // Hands out the member itself, so a test can empty the inventory before it calls the operation.
  const CCashCounts& Inventory() const override { return inventory; }
  Outcome ExecSyukkin(CSyukkin& command, int32_t) override {
    // Noted before the answer is given, so a refused request can still be examined.
    sent = CommandText(command);
    return Run();
  }
  Outcome ExecKaisyuu(CKaisyuu& command, int32_t) override {
    sent = CommandText(command);
    return Run();
  }
  void SetLastDispensedAmount(int32_t amount) override { last_amount = amount; }
  void SetLastCountsAllZero(bool all_zero) override { last_all_zero = all_zero; }

  // The qualifier is needed: inside this class the plain name Inventory means the override above.
  CCashCounts inventory = movement_test::Inventory(50);
  bool accept = true;
  // An empty optional means the call never came, which a plain empty text, 0 or false could not
  // show.
  std::optional<std::string> sent;
  std::optional<int32_t> last_amount;
  std::optional<bool> last_all_zero;

 private:
  // The refusal appears in a record as extended code 207.
  Outcome Run() const { return accept ? Outcome() : Outcome(OposExtended::kError); }
};

class MovementOperationsTest : public ModelTest {
 protected:
  CMethodRecord Record(int32_t method_id, const char* exit_list = kFullList) {
    CMethodRecord record(method_id);
    record.SetProperties({0, 1, exit_list, kFullList});
    record.SetResult(111, 0, 0);  // so that a refusal visibly writes its own result
    return record;
  }
};

TEST_F(MovementOperationsTest, DispenseByAmount) {
  FakeHost host;
  CSyukkin command;
  command.SetSSWInfo(MakeSettings(0));
  CMethodRecord record = Record(kMethodDispenseChange);
  EXPECT_TRUE(DispenseByAmount(host, command, 1230, record));
  // Letter 1 followed by the amount in five digits, the width model 0 uses without the six-digit
  // flag.
  EXPECT_EQ(host.sent, "101230");
  EXPECT_EQ(host.last_amount, 1230);

  // The inventory cannot pay: nothing is sent and the record holds 114/201.
  FakeHost poor;
  poor.inventory.Clear();
  record = Record(kMethodDispenseChange);
  EXPECT_FALSE(DispenseByAmount(poor, command, 1230, record));
  EXPECT_EQ(poor.sent, std::nullopt);
  EXPECT_EQ(poor.last_amount, std::nullopt);
  EXPECT_EQ(record.ResultCode(), 114);
  EXPECT_EQ(record.ResultCodeExtended(), 201);

  // The machine refuses it: the executor's result stays, the amount is not remembered.
  FakeHost refusing;
  // The request is valid and does go out, with letter U for this method id; only the executor's
  // answer makes the operation fail.
  refusing.accept = false;
  record = Record(kMethodDiDispenseChangeOutside);
  EXPECT_FALSE(DispenseByAmount(refusing, command, 1230, record));
  EXPECT_EQ(refusing.sent, "U01230");
  EXPECT_EQ(refusing.last_amount, std::nullopt);
  EXPECT_EQ(record.ResultCodeExtended(), 207);
}

TEST_F(MovementOperationsTest, DispenseByCountsRemembersAnAllZeroRequest) {
  struct Case {
    const char* text;
    bool want_all_zero;
  };
  // An empty text counts as all zero, and an all-zero dispense is still sent and accepted, unlike
  // the collect for DispenseCash, which stops there. One note is enough to clear the flag, so
  // bills count as well as coins.
  const Case cases[] = {{"1:0,5:0", true}, {"", true}, {"1:1", false}, {";1000:1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeHost host;
    CSyukkin command;
    command.SetSSWInfo(MakeSettings(0));
    CMethodRecord record = Record(kMethodDispenseCash);
    EXPECT_TRUE(DispenseByCounts(host, command, c.text, record));
    EXPECT_EQ(host.last_all_zero, c.want_all_zero);
  }

  FakeHost host;
  CSyukkin command;
  command.SetSSWInfo(MakeSettings(0));
  // 2000 yen is in the record's currency list but missing from this exit list, so the text is
  // refused before the host is told anything.
  CMethodRecord record = Record(kMethodDispenseCash, "1,5,10,50,100,500;1000,5000,10000");
  EXPECT_FALSE(DispenseByCounts(host, command, ";2000:1", record));  // not in the exit list
  EXPECT_EQ(host.sent, std::nullopt);
  EXPECT_EQ(host.last_all_zero, std::nullopt);
  EXPECT_EQ(record.ResultCode(), 106);
  EXPECT_EQ(record.ResultCodeExtended(), 0);
}

TEST_F(MovementOperationsTest, CollectPaths) {
  // One collect through one of the three entry points. amount_or_word is the amount for path 0 and
  // the mode word for path 2; text is read on path 1 only.
  struct Case {
    const char* name;
    int32_t method_id;
    int path;  // 0 by amount, 1 by counts, 2 by code
    int32_t amount_or_word;
    const char* text;
    const char* want_codes;  // nullptr when nothing is sent
    std::array<int, 10> want_fields;
    int32_t want_code;
    int32_t want_extended;
  };
  const int32_t change = kMethodDispenseChange;
  const int32_t cash = kMethodDispenseCash;
  const int32_t collect = kMethodDiCollect;
  // An accepted collect leaves the marker 111 in the record, because the fake executor writes
  // nothing there. Nothing to pay writes 0, which sets it apart from a refusal although both
  // return false. The host's 50 of each denomination are worth 933300, so 1000000 ends in 114 with
  // 201. The word 0x00020003 has coin code 2 and bill code 3 and is sent as 32.
  const Case cases[] = {
      {"change", change, 0, 1500, "", "69", {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 111, 0},
      {"nothing to pay", change, 0, 0, "", nullptr, {}, 0, 0},
      {"change over-dispense", change, 0, 1000000, "", nullptr, {}, 114, 201},
      {"cash", cash, 1, 0, "10:2", "09", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, 111, 0},
      {"nothing to pay by counts", cash, 1, 0, "1:0", nullptr, {}, 0, 0},
      {"bad text", cash, 1, 0, "1:", nullptr, {}, 106, 0},
      {"by code", collect, 2, 0x00020003, "", "32", {}, 111, 0},
      {"bad code", collect, 2, 6, "", nullptr, {}, 106, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    CKaisyuu command;
    command.SetSSWInfo(MakeSettings(0));
    CMethodRecord record = Record(c.method_id);
    bool accepted = false;
    if (c.path == 0) accepted = KaisyuuByAmount(host, command, c.amount_or_word, record);
    if (c.path == 1) accepted = KaisyuuByCounts(host, command, c.text, record);
    if (c.path == 2) accepted = KaisyuuByCode(host, command, c.amount_or_word, record);
    // The host accepts in every row, so a false return can only come from the preparation, and
    // then nothing may have been sent.
    EXPECT_EQ(accepted, c.want_codes != nullptr);
    if (c.want_codes != nullptr) {
      EXPECT_EQ(host.sent, CollectText(c.want_codes, c.want_fields));
    } else {
      EXPECT_EQ(host.sent, std::nullopt);
    }
    EXPECT_EQ(record.ResultCode(), c.want_code);
    EXPECT_EQ(record.ResultCodeExtended(), c.want_extended);
  }
}

}  // namespace
