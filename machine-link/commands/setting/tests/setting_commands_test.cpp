/*
 * Checks the setting commands without a machine: the characters each request would send, the
 * arguments it refuses, its time-out, and which status and reply kinds it accepts. The request
 * tests walk through tables, choosing the model before a command is prepared because letters,
 * ranges and time-outs depend on it. The status and reply checks run through the shared sweep,
 * which tries listed, unlisted and missing kinds. The reset's reply has its own test, since its
 * judgement also depends on switches in the settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "machine-link/commands/setting/buzzer.h"
#include "machine-link/commands/setting/child_lock.h"
#include "machine-link/commands/setting/counter_clear.h"
#include "machine-link/commands/setting/deposit_mode.h"
#include "machine-link/commands/setting/mem_clear.h"
#include "machine-link/commands/setting/mode.h"
#include "machine-link/commands/setting/open_drawer.h"
#include "machine-link/commands/setting/reset.h"
#include "machine-link/commands/setting/set_time.h"
#include "machine-link/commands/setting/ssw_set.h"
#include "machine-link/commands/setting/tests/command_test_support.h"

namespace {

using namespace command_test;

class SettingCommandsTest : public ModelTest {};

// Compares the complete request text, so the letter, the bank, the number format and the value are
// checked together.
TEST_F(SettingCommandsTest, SwitchWriteRequests) {
  struct Case {
    int model;
    int32_t bank;
    const char* text;
    const char* sent;  // letter and data, or nullptr for a refusal
    int32_t number;
  };
  // For "149,08" on model 5 the pieces are '?', bank "00", 149 as 0x95 giving "95", and "08". On
  // model 0 "50,c0" keeps the number decimal, and 0xC0 becomes "<0" because '<' is 0x30 + 12.
  const Case cases[] = {
      {0, 0, "50,c0", ":0050<0", 50},
      {0, 1, "7,5", ":010705", 7},
      {4, 0, "99,FF", ":0099??", 99},
      {5, 0, "149,08", "?009508", 149},
      {5, 1, "200,ff", "?01<8??", 200},
      {6, 0, "1,1", "?000101", 1},
      // A leading zero is decimal: switch 10, not octal 8.
      {5, 0, "010,ff", "?000:??", 10},
      {0, 0, "123,00", nullptr, 0},  // three digits before the comma on models 0 to 4
      {0, 0, "12,100", nullptr, 0},  // three value characters
      {5, 0, "12,100", nullptr, 0},
      {5, 0, "1234,00", nullptr, 0},
      {5, 0, "201,00", nullptr, 0},  // beyond the bank
      {0, 0, "0,00", nullptr, 0},    // switches count from 1
      {5, 0, "0,00", nullptr, 0},
      {0, 0, "12", nullptr, 0},      // no comma
      {0, 0, ",00", nullptr, 0},
      {0, 0, "12,", nullptr, 0},
      {0, 0, "1a,00", nullptr, 0},
      {0, 0, "12,g0", nullptr, 0},
      {0, 0, "-1,00", nullptr, 0},
      {0, 2, "12,00", nullptr, 0},
      {0, -1, "12,00", nullptr, 0},
      {1, 1, "12,00", nullptr, 0},   // no bill unit
      {6, 1, "12,00", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.bank) + " " + c.text);
    // Must come before Prepare, which reads the model for the letter, the highest number and the
    // number format.
    SetMachineModel(c.model);
    CSSWSet command;
    const bool ok = command.Prepare(c.bank, c.text);
    EXPECT_EQ(ok, c.sent != nullptr);
    if (c.sent == nullptr) {
      EXPECT_EQ(command.result, 106);
      // A refused row has no text to compare, and its null pointer must not reach the string
      // comparison below.
      continue;
    }
    EXPECT_EQ(CommandText(command), c.sent);
    // The later read-back relies on these values, so they must be the parsed numbers and not the
    // encoded characters.
    EXPECT_EQ(command.Bank(), c.bank);
    EXPECT_EQ(command.Number(), c.number);
    EXPECT_EQ(command.time_out, 1500u);
  }
}

// One row per command whose preparation takes a plain argument.
struct RequestCase {
  const char* name;
  // Set before prepare is called; the same argument can be valid on one model and refused on
  // another, as deposit mode 0x0102 is.
  int model;
  // Makes a command, prepares it and hands it out with the preparation's answer.
  std::function<std::unique_ptr<CCommon>(bool*)> prepare;
  const char* sent;                        // letter and data, or nullptr for a refusal
  // Not compared for a refusal, so those rows hold 0.
  uint32_t time_out;
};

// Returns a function that does the work later, so building the table prepares nothing. The command
// is made and prepared only when the row runs, after its model has been set. The arguments are
// captured by value; a text is captured as a pointer, which stays valid because the rows pass
// string literals.
template <class Command, class... Args>
std::function<std::unique_ptr<CCommon>(bool*)> Prep(Args... args) {
  return [=](bool* ok) {
    auto command = std::make_unique<Command>();
    *ok = command->Prepare(args...);
    // Ownership passes to the caller, which can then inspect the command through its base class.
    return command;
  };
}

TEST_F(SettingCommandsTest, RequestsAndArgumentChecks) {
  // Refusals sit just beyond a limit where possible: month 0 and 13, hour 24, mode 256 and -1. The
  // accepted rows also show the two alphabets apart: mode 0xA5 is sent as ":5" in nibble
  // characters, but drawer 10 as "0A" in hexadecimal digits.
  const RequestCase cases[] = {
      // Only the field ranges are checked: 30 February goes out.
      {"time 10", 0, Prep<CSetTime>("2402301230"), "72402301230", 1500},
      {"time 12", 2, Prep<CSetTime>("991231235959"), "7991231235959", 1500},
      {"time month 13", 0, Prep<CSetTime>("2413011200"), nullptr, 0},
      {"time month 0", 0, Prep<CSetTime>("2400011200"), nullptr, 0},
      {"time day 32", 0, Prep<CSetTime>("2401321200"), nullptr, 0},
      {"time hour 24", 0, Prep<CSetTime>("2401012400"), nullptr, 0},
      {"time minute 60", 0, Prep<CSetTime>("2401012360"), nullptr, 0},
      {"time second 60", 0, Prep<CSetTime>("240101235960"), nullptr, 0},
      {"time 11 chars", 0, Prep<CSetTime>("24010112000"), nullptr, 0},
      {"time not digits", 0, Prep<CSetTime>("24010112a0"), nullptr, 0},
      {"time empty", 0, Prep<CSetTime>(""), nullptr, 0},
      {"mode", 0, Prep<CMode>(0xA5), "6:5", 1500},
      {"mode 0", 0, Prep<CMode>(0), "600", 1500},
      {"mode 256", 0, Prep<CMode>(256), nullptr, 0},
      {"mode -1", 0, Prep<CMode>(-1), nullptr, 0},
      {"counter clear", 1, Prep<CCounterClear>(), "6", 500},
      {"counter clear 710", 6, Prep<CCounterClear>(), "6", 1500},
      {"deposit mode 00FF", 2, Prep<CDepositMode>(0x00FF), "I00??", 500},
      {"deposit mode 0101", 0, Prep<CDepositMode>(0x0101), "I0101", 500},
      {"deposit mode 0102", 5, Prep<CDepositMode>(0x0102), "I0102", 1500},
      {"deposit mode 0102 model 2", 2, Prep<CDepositMode>(0x0102), nullptr, 0},
      {"deposit mode 0103", 5, Prep<CDepositMode>(0x0103), nullptr, 0},
      {"deposit mode 0200", 5, Prep<CDepositMode>(0x0200), nullptr, 0},
      {"deposit mode 10000", 5, Prep<CDepositMode>(0x10000), nullptr, 0},
      {"deposit mode -1", 5, Prep<CDepositMode>(-1), nullptr, 0},
      {"mem clear 255", 0, Prep<CMemClear>(255), "3??", 1500},
      {"mem clear 1 model 6", 6, Prep<CMemClear>(1), "301", 1500},
      {"mem clear 2 model 6", 6, Prep<CMemClear>(2), nullptr, 0},
      {"mem clear 2 model 1", 1, Prep<CMemClear>(2), nullptr, 0},
      {"mem clear 0", 0, Prep<CMemClear>(0), nullptr, 0},
      {"mem clear 256", 5, Prep<CMemClear>(256), nullptr, 0},
      {"buzzer", 0, Prep<CBuzzer>(uint8_t{48}, uint8_t{0}), "Q3000", 1500},
      {"buzzer nibbles", 0, Prep<CBuzzer>(uint8_t{0xAB}, uint8_t{0xCD}), "Q:;<=", 1500},
      {"child lock on", 2, Prep<CChildLock>(1), "L10", 500},
      {"child lock off", 5, Prep<CChildLock>(0), "L00", 1500},
      {"child lock 2", 5, Prep<CChildLock>(2), nullptr, 0},
      {"child lock -1", 5, Prep<CChildLock>(-1), nullptr, 0},
      {"drawer 10", 0, Prep<COpenDrawer>(10), "P0A", 500},
      {"drawer 255", 6, Prep<COpenDrawer>(255), "PFF", 1500},
      {"drawer 256", 0, Prep<COpenDrawer>(256), nullptr, 0},
      {"drawer -1", 0, Prep<COpenDrawer>(-1), nullptr, 0},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    bool ok = false;
    const std::unique_ptr<CCommon> command = c.prepare(&ok);
    EXPECT_EQ(ok, c.sent != nullptr);
    if (c.sent == nullptr) {
      EXPECT_EQ(command->result, 106);
      continue;
    }
    EXPECT_EQ(CommandText(*command), c.sent);
    EXPECT_EQ(command->time_out, c.time_out);
    // No reply has been received yet, so preparation must leave the kind at 0 and not at the -1
    // that stands for a missing reply.
    EXPECT_EQ(command->reply_kind, 0);
  }
}

// A command object can be used again, so Prepare has to clear the old request and reply state
// first. The second text is shorter on purpose: without the clearing, the seconds "59" of the
// first would remain behind it.
TEST_F(SettingCommandsTest, PreparingAgainLeavesNothingOfTheLastRequest) {
  CSetTime command;
  ASSERT_TRUE(command.Prepare("240101123059"));
  command.reply_kind = kAck;
  ASSERT_TRUE(command.Prepare("2401011230"));
  // Data starts at request[4], so these two cells held the seconds of the 12-digit text.
  EXPECT_EQ(command.request[4 + 10], 0);
  EXPECT_EQ(command.request[4 + 11], 0);
  EXPECT_EQ(command.reply_kind, 0);
}

// Each sweep lists the kinds that must pass; the other kinds must be refused with their mapped
// result. The last argument says what a missing byte does: kAccepted lets it pass, kFails refuses
// it but keeps the result already there, and kMapped refuses it and sets 107. A reply sweep uses
// kFails throughout.
TEST_F(SettingCommandsTest, StatusAndReplyChecks) {
  CSSWSet ssw;
  SweepKinds(ssw, [&](int32_t k) { return ssw.CheckStatus(k); }, {kAck, kDc3, kEtb, kCan},
             Missing::kAccepted);
  SweepReplyKinds(ssw, [&] { return ssw.CheckReply(); }, {kAck});

  CSetTime time;
  SweepKinds(time, [&](int32_t k) { return time.CheckStatus(k); }, {kAck, kDc3, kEtb, kCan},
             Missing::kFails);
  SweepReplyKinds(time, [&] { return time.CheckReply(); }, {kAck});

  CMode mode;
  SweepKinds(mode, [&](int32_t k) { return mode.CheckStatus(k); }, {kAck, kDc3, kEtb, kCan},
             Missing::kAccepted);
  SweepReplyKinds(mode, [&] { return mode.CheckReply(); }, {kAck});

  CCounterClear clear;
  SweepKinds(clear, [&](int32_t k) { return clear.CheckStatus(k); },
             {kAck, kDc3, kEtb, kCan}, Missing::kFails);
  SweepReplyKinds(clear, [&] { return clear.CheckReply(); }, {kAck, kEtb});

  CDepositMode deposit;
  // Unlike the other status checks here, this one replaces the earlier result with 107 when the
  // byte is missing.
  SweepKinds(deposit, [&](int32_t k) { return deposit.CheckStatus(k); },
             {kAck, kDc3, kEtb, kCan}, Missing::kMapped);
  // DLE is the only accepted reply here; even ACK is refused and mapped to 224.
  SweepReplyKinds(deposit, [&] { return deposit.CheckReply(); }, {kDle});

  CMemClear memory;
  SweepKinds(memory, [&](int32_t k) { return memory.CheckStatus(k); },
             {kAck, kDc3, kEtb, kCan}, Missing::kFails);
  SweepReplyKinds(memory, [&] { return memory.CheckReply(); }, {kAck});

  CReset reset;
  // Only the status is swept. The reply sweep expects a missing reply to fail, which for a reset
  // holds only with certain switches.
  SweepKinds(reset, [&](int32_t k) { return reset.CheckStatus(k); },
             {kSoh, kAck, kEtb, kCan, kEm}, Missing::kFails);

  CBuzzer buzzer;
  SweepReplyKinds(buzzer, [&] { return buzzer.CheckReply(); }, {kAck});
  CChildLock lock;
  SweepReplyKinds(lock, [&] { return lock.CheckReply(); }, {kAck});
  COpenDrawer drawer;
  SweepReplyKinds(drawer, [&] { return drawer.CheckReply(); }, {kAck, kEtb});
}

// The reply's second character decides: '1' in "0100" asks for the reread, '0' in "0000" does not.
TEST_F(SettingCommandsTest, DepositModeReplyAsksForTheSwitchRereadOnItsSecondCharacter) {
  CDepositMode command;
  ASSERT_TRUE(command.Prepare(0x0101));
  EXPECT_EQ(command.expected_length, 4);
  StoreReply(command, "0100");
  EXPECT_EQ(command.ReplyChars(), "0100");
  EXPECT_TRUE(command.AsksSwitchReread());
  StoreReply(command, "0000");
  EXPECT_FALSE(command.AsksSwitchReread());
  // A reply cut short must not be read past its end.
  command.reply[0] = '0';
  command.reply[1] = '1';
  command.reply[3] = '1';
  EXPECT_FALSE(command.AsksSwitchReread());
  EXPECT_EQ(command.ReplyChars(), "0");
}

// The reset's wait and whether a silent machine is accepted follow the reply switches of the
// command's settings copy: bank-0 switch 51 bit 1 and bank-1 switch 23 bit 2.
TEST_F(SettingCommandsTest, ResetTimeOutAndSilenceFollowTheReplySwitches) {
  struct Case {
    int model;
    bool sw51;
    bool sw23;
    uint32_t time_out;
    bool silence_ok;
  };
  // Wait and silence are separate answers. Model 1 ignores switch 23, so switch 51 alone gives
  // 1500 and no silence. Model 5 always waits 1500, yet accepts silence as soon as one of the two
  // bits is clear.
  const Case cases[] = {
      {0, false, false, 100, true},  {0, true, true, 1500, false}, {0, true, false, 100, true},
      {3, false, true, 100, true},   {1, true, false, 1500, false}, {1, false, true, 100, true},
      {6, false, false, 1500, true}, {6, true, false, 1500, false}, {5, true, true, 1500, false},
      {5, true, false, 1500, true},  {5, false, true, 1500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + (c.sw51 ? " 51" : "") + (c.sw23 ? " 23" : ""));
    SetMachineModel(c.model);
    uint8_t bank0[200] = {};
    uint8_t bank1[200] = {};
    // Switches count from 1, so switch 51 is byte 50 and switch 23 is byte 22. A clear case sets
    // all the other bits (0xFD, 0xFB), so a test of the wrong bit would be noticed.
    bank0[50] = c.sw51 ? 0x02 : 0xFD;
    bank1[22] = c.sw23 ? 0x04 : 0xFB;
    CSSWInfo info;
    info.SetBank0Bytes(bank0, sizeof(bank0));
    info.SetBank1Bytes(bank1, sizeof(bank1));
    CReset command;
    // Has to precede Prepare, which reads the switches to choose the time-out.
    command.SetSSWInfo(info);
    ASSERT_TRUE(command.Prepare());
    EXPECT_EQ(CommandText(command), "0");
    EXPECT_EQ(command.time_out, c.time_out);

    // Together these two make a plain time-out: no reply kind, and result 107 from the link. The
    // result must still be 107 afterwards, whether the silence was accepted or not.
    command.reply_kind = kNone;
    command.result = 107;
    EXPECT_EQ(command.CheckReply(), c.silence_ok);
    EXPECT_EQ(command.result, 107);
    // A line failure is never taken for a silent machine.
    command.result = 205;
    EXPECT_FALSE(command.CheckReply());
    EXPECT_EQ(command.result, 205);
    // The result is still 205 from the step above, so this also shows that a received reply is
    // judged by its kind alone.
    for (int32_t kind : {kAck, kEtb}) {
      command.reply_kind = kind;
      EXPECT_TRUE(command.CheckReply());
    }
    command.reply_kind = kCan;
    EXPECT_FALSE(command.CheckReply());
    // A refused reply kind overwrites the old 205 with its own mapped result.
    EXPECT_EQ(command.result, 207);
  }
}

}  // namespace
