/*
 * Checks the deposit, return and replenishment commands against a table of expected request text,
 * time-outs and accepted answer kinds. One template does the work for every command: it prepares
 * the command on two models, compares the request, then sweeps the status and reply checks.
 * Command classes share no base with a common Prepare signature here, so each case passes its own
 * lambda.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine-link/commands/cash-movement/end_deposit.h"
#include "machine-link/commands/cash-movement/keisuuteishi.h"
#include "machine-link/commands/cash-movement/nyukin.h"
#include "machine-link/commands/cash-movement/restart_deposit.h"
#include "machine-link/commands/cash-movement/return.h"
#include "machine-link/commands/cash-movement/supply.h"
#include "machine-link/commands/cash-movement/tests/cash_movement_test_support.h"
#include "machine-link/commands/setting/tests/command_test_support.h"
#include "machine-link/records/method_names.h"

namespace {

using namespace command_test;

class DepositCommandsTest : public ModelTest {};

// What one command must produce: the request text, the time-out on each of the two models, and the
// kinds its status and reply checks must accept.
struct Expected {
  const char* sent;
  uint32_t time_out_model_0;
  uint32_t time_out_model_5;
  std::vector<int32_t> status;
  std::vector<int32_t> reply;
};

// Prepares the command on model 0 and on model 5 and sweeps its two checks.
template <typename Command, typename Prepare>
void ExpectCommand(Command& command, Prepare prepare, const Expected& want) {
  // The two models stand for the two time-out groups: a command with the short time-out gets 500
  // ms on model 0 and 1500 ms on model 5.
  for (int model : {0, 5}) {
    SetMachineModel(model);
    // Both fields start with leftovers, so the zeros expected below prove that preparing clears
    // them.
    command.reply_kind = 7;
    command.result = 201;  // left over from an earlier run
    EXPECT_TRUE(prepare());
    EXPECT_EQ(CommandText(command), want.sent);
    EXPECT_EQ(command.reply_kind, 0);
    EXPECT_EQ(command.result, 0);
    EXPECT_EQ(command.time_out, model == 0 ? want.time_out_model_0 : want.time_out_model_5);
  }
  // The sweeps run once, on the command as the last pass left it, prepared for model 5.
  SweepKinds(command, [&](int32_t k) { return command.CheckStatus(k); }, want.status,
             Missing::kFails);
  SweepReplyKinds(command, [&] { return command.CheckReply(); }, want.reply);
}

TEST_F(DepositCommandsTest, RequestsAndKinds) {
  {
    SCOPED_TRACE("begin deposit");
    CNyukin c;
    ExpectCommand(c, [&] { return c.Prepare(kMethodBeginDeposit); },
                  {"E", 500, 1500, {kAck, kEtb}, {kAck, kEtb}});
  }
  {
    // Same class as above; the method id alone turns the letter E into T.
    SCOPED_TRACE("begin deposit outside a transaction");
    CNyukin c;
    ExpectCommand(c, [&] { return c.Prepare(kMethodDiBeginDepositOutside); },
                  {"T", 500, 1500, {kAck, kEtb}, {kAck, kEtb}});
  }
  {
    SCOPED_TRACE("stop counting");
    CKeisuuteishi c;
    ExpectCommand(c, [&] { return c.Prepare(); },
                  {"G", 500, 1500, {kSoh, kEm}, {kAck, kDc3, kEtb}});
  }
  {
    SCOPED_TRACE("end deposit");
    CEndDeposit c;
    ExpectCommand(c, [&] { return c.Prepare(); }, {"F", 500, 1500, {kEm}, {kAck, kDc3, kEtb}});
  }
  {
    SCOPED_TRACE("restart deposit");
    CRestartDeposit c;
    ExpectCommand(c, [&] { return c.Prepare(); }, {"H", 500, 1500, {kSoh, kEm}, {kAck, kEtb}});
  }
  {
    // The return and the replenishment below expect 1500 ms on both models, so their time-out does
    // not follow the model as the deposit commands' does.
    SCOPED_TRACE("cash return");
    CReturn c;
    ExpectCommand(c, [&] { return c.Prepare(); }, {"W", 1500, 1500, {kAck, kEtb}, {kAck}});
  }
  {
    SCOPED_TRACE("replenishment");
    CSupply c;
    ExpectCommand(c, [&] { return c.Prepare(); }, {"S", 1500, 1500, {kAck, kEtb}, {kAck}});
  }
}

}  // namespace
