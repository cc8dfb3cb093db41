/*
 * Runs the executors against a simulated machine through a real Serial and LineLink, so frames,
 * status bytes and replies pass through the same path as in use. A test queues the machine's next
 * status, reply or fault, calls an executor, then checks the outcome, the shared context and what
 * the machine received. Requests() holds command frames without the ENQ, while ReceivedBytes()
 * shows the raw bytes, so the two support different claims about what was sent. The fixture keeps
 * one transaction open around each test, because the executors expect the line to be held already.
 */
#include "machine-link/executors/executors.h"

#include <gtest/gtest.h>

#include <memory>

#include "machine-link/link/tests/sim_device.h"
#include "machine-link/settings/tests/model_scope.h"
#include "tools/machine-simulator/machine.h"

namespace {

// The executors over the link to the simulated machine, on a test clock.
class ExecutorsTest : public ::testing::Test {
 protected:
  ExecutorsTest() {
    // The opener has to be in place before Open, which then gets a device tied to this fixture's
    // machine and clock instead of a real port.
    serial_.SetDeviceOpener([this](const std::string&, int*) {
      return std::make_unique<SimDevice>(machine_, clock_);
    });
    serial_.SetPortName("COM1");
    EXPECT_TRUE(serial_.Open());
    link_.BeginTransaction();
  }
  ~ExecutorsTest() override {
    link_.EndTransaction();
  }

  // Counts the command frames with this letter since the log was last cleared; an ENQ does not add
  // to it.
  size_t Sent(char letter) const {
    size_t n = 0;
    for (const auto& r : machine_.Requests()) n += r.letter == letter;
    return n;
  }

  ModelScope model_;
  // Declared ahead of the machine, serial port, link and executors because they are all built on
  // this one clock; members are constructed in declaration order.
  platform::ManualClock clock_;
  sim::Machine machine_{clock_};
  Serial serial_{clock_};
  CCOMMTRACELOG trace_;
  LineLink link_{serial_, trace_, clock_};
  MachineContext context_;
  CommandExecutors exec_{link_, context_, clock_};
};

TEST_F(ExecutorsTest, AnAcceptedCommandSucceedsAndARefusedStatusSendsNothing) {
  CMethodRecord record(kMethodDiCountClear);
  CCounterClear clear;
  clear.SetSSWInfo(context_.settings);
  EXPECT_TRUE(exec_.ExecCounterClear(clear, record));
  EXPECT_EQ(record.ResultCode(), 0);
  EXPECT_EQ(Sent('6'), 1u);

  // The queued status answers the next ENQ, so the second clear is refused while sensing.
  machine_.PushStatus(sim::kSub);
  CCounterClear busy;
  EXPECT_FALSE(exec_.ExecCounterClear(busy, record));
  EXPECT_EQ(record.ResultCode(), 114);
  EXPECT_EQ(record.ResultCodeExtended(), 215);
  // The count is still the one from the accepted clear above.
  EXPECT_EQ(Sent('6'), 1u) << "a refused status stops the command before it is sent";
}

TEST_F(ExecutorsTest, ASilentMachineBeforeACounterClearIsNoHardware) {
  // Silence at the ENQ fails the poll itself, before any status can be judged, so the result has
  // no extended code.
  machine_.InjectFault(sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq));
  CMethodRecord record(kMethodDiCountClear);
  CCounterClear clear;
  EXPECT_FALSE(exec_.ExecCounterClear(clear, record));
  EXPECT_EQ(record.ResultCode(), 107);
  EXPECT_EQ(record.ResultCodeExtended(), 0);
  EXPECT_EQ(Sent('6'), 0u);
}

TEST_F(ExecutorsTest, ARefusedReplyIsMappedAndABadArgumentSendsNothing) {
  // The status is accepted here and the refusal comes as the reply to the frame, so this covers
  // CheckReply and not CheckStatus.
  machine_.PushReply('3', sim::Reply::Byte(sim::kBel));
  CMethodRecord record(kMethodDiMemClr);
  CMemClear clear;
  EXPECT_FALSE(exec_.ExecMemClear(clear, 1, record));
  EXPECT_EQ(record.ResultCodeExtended(), 221);

  // Empties the log of the exchange above, so that the byte check below covers only the rejected
  // argument.
  machine_.ClearLog();
  CDepositMode mode;
  EXPECT_FALSE(exec_.ExecDepositMode(mode, 0x0103, record));
  EXPECT_EQ(record.ResultCode(), 106);
  EXPECT_TRUE(machine_.ReceivedBytes().empty()) << "nothing, not even ENQ, goes out";
}

TEST_F(ExecutorsTest, ASwitchWriteAsksForTheWrittenSwitchByItsNumber) {
  CMethodRecord record(kMethodDiSswSet);
  CSSWSet write;
  // The leading zero matters: the number must be taken as decimal 8, where an octal reading of 08
  // would fail.
  ASSERT_TRUE(exec_.ExecSSWSet(write, 0, "08,1F", record));
  EXPECT_EQ(context_.switch_reread.bank, 0);
  EXPECT_EQ(context_.switch_reread.number, 8);

  // ExecDepositMode goes on to receive a data frame, so a bare acknowledging byte would not be
  // enough.
  machine_.PushReply('I', sim::Reply::Data("0100"));
  CDepositMode mode;
  ASSERT_TRUE(exec_.ExecDepositMode(mode, 0x0001, record));
  EXPECT_EQ(context_.switch_reread.deposit_mode, 1);
}

TEST_F(ExecutorsTest, TheBuzzerSoundsOnlyWhereTheServiceObjectsSettingsHaveOne) {
  CMethodRecord record(kMethodDirectIO);
  // A model outside the list that always has a buzzer, so the settings flag alone decides.
  SetMachineModel(2);
  CBuzzer quiet;
  // Success with no frame sent is the expected result for a machine without a buzzer.
  EXPECT_TRUE(exec_.ExecBuzzer(quiet, 1, 1, record));
  EXPECT_EQ(Sent('Q'), 0u);

  // The identity block as the memory read returns it: "VEK-" with the buzzer bit in byte 16.
  uint8_t identity[CSSWInfo::kIdentitySize] = {'V', 'E', 'K', '-'};
  identity[16] = 0x02;
  std::string chars;
  // Each byte becomes two characters, high half first, by adding 0x30 to each half. So 0x02 gives
  // "02", while 'K' (0x4B) gives "4;", since halves above 9 run on past the digits and do not turn
  // into letters.
  for (uint8_t b : identity) {
    chars += static_cast<char>(0x30 + (b >> 4));
    chars += static_cast<char>(0x30 + (b & 0x0F));
  }
  // Changes the shared settings, which ExecBuzzer consults, and not just a command's copy.
  context_.settings.Update([&](CSSWInfo& info) { info.SetIdentity(chars); });
  ASSERT_EQ(context_.settings.Snapshot().BuzzerFlag(), 1);
  CBuzzer sounding;
  sounding.SetSSWInfo(context_.settings);
  EXPECT_TRUE(exec_.ExecBuzzer(sounding, 1, 1, record));
  EXPECT_EQ(Sent('Q'), 1u);
}

TEST_F(ExecutorsTest, AModeChangeMakesTheMonitorRepeatItsFirstContact) {
  // Starts from 1 so that the 0 below can only come from the mode change.
  context_.first_settings.store(1);
  CMethodRecord record(kMethodDiChgMode);
  CMode mode;
  ASSERT_TRUE(exec_.ExecMode(mode, 2, record));
  EXPECT_EQ(context_.first_settings.load(), 0);
}

TEST_F(ExecutorsTest, AResetForgetsTheLastDispenseAndThenWaitsForTheMachine) {
  // Preset to a past dispense, so the check after the reset shows that it was cleared.
  context_.last_dispense_kind.store(1);
  CMethodRecord record(kMethodDiReset);
  CReset reset;
  machine_.PushReply('0', sim::Reply::Byte(sim::kAck));
  ASSERT_TRUE(exec_.ExecReset(reset, true, record));
  EXPECT_EQ(context_.last_dispense_kind.load(), 0);
  context_.wait_in_progress.store(1);
  // The wait is given the same command object, which still holds the reply byte of its reset.
  EXPECT_TRUE(exec_.WaitResetDone(reset, record)) << "its own ACK settles the wait";
}

}  // namespace

namespace {

TEST_F(ExecutorsTest, DataReadsReceiveTheirReply) {
  CMethodRecord record(kMethodDiMemRead);
  // Memory also travels as two characters a byte, so a pair "33" is read back as 0x33.
  machine_.PushReply('4', sim::Reply::Data(std::string(64, '3')));
  CMemRead memory;
  ASSERT_TRUE(exec_.ExecMemRead(memory, 0xFF00, record));
  EXPECT_EQ(memory.MemoryByte(0), 0x33);
  ASSERT_EQ(machine_.Requests().size(), 1u);
  // The address uses the same coding: each F half of 0xFF00 is 0x30 + 0x0F = 0x3F, the character
  // '?', and the zero halves stay '0'.
  EXPECT_EQ(machine_.Requests()[0].data, "??00");

  // The machine accepts the command here, and it is the received data that fails, after the reply
  // byte was judged good.
  machine_.PushReply('A', sim::Reply::Data(std::string(38, '0')));
  CDepositDataRead short_reply;
  EXPECT_FALSE(exec_.ExecDepositDataRead(short_reply, true, record));
  EXPECT_EQ(record.ResultCode(), 114);
  EXPECT_EQ(record.ResultCodeExtended(), 205) << "a reply of the wrong length is a line error";

  // A refusing byte in place of data ends the read at the reply check, with a different extended
  // code from the length error.
  machine_.PushReply('K', sim::Reply::Byte(sim::kCan));
  CVersionRead version;
  EXPECT_FALSE(exec_.ExecVersionRead(version, record));
  EXPECT_EQ(record.ResultCodeExtended(), 207);
}

}  // namespace

namespace {

TEST_F(ExecutorsTest, ADepositInProgressBeforeADispenseIsAnIllegalCallForThePos) {
  machine_.PushStatus(sim::kEm);
  CSyukkin dispense;
  // ExecSyukkin neither initialises nor prepares its command, so the test does the caller's part.
  dispense.InitAmount(kMethodDispenseCash);
  CMethodRecord cash(kMethodDispenseCash);
  EXPECT_FALSE(exec_.ExecSyukkin(dispense, cash));
  EXPECT_EQ(cash.ResultCode(), 106);
  EXPECT_EQ(cash.ResultCodeExtended(), 226);

  // The same status is queued again for the second ENQ, so only the method id differs between the
  // two calls.
  machine_.PushStatus(sim::kEm);
  CSyukkin outside;
  outside.InitAmount(kMethodDiDispenseChangeOutside);
  CMethodRecord direct(kMethodDiDispenseChangeOutside);
  EXPECT_FALSE(exec_.ExecSyukkin(outside, direct));
  EXPECT_EQ(direct.ResultCode(), 114) << "only the OPOS dispense methods are remapped";
  EXPECT_EQ(direct.ResultCodeExtended(), 226);
}

// Each cash movement tells a refused status by the call it serves: OPOS_E_ILLEGAL keeping the
// machine's code for the calls that the POS should not have made in that state, the fix's end
// of a deposit as busy, and every other call the machine's code as it is.
TEST_F(ExecutorsTest, EachMovementTellsARefusedStatusByItsCall) {
  using E = OposExtended;
  // The first word of the name picks the executor in run below, so a new case must begin with one
  // of the words tested there; any other name runs the restart.
  struct Case {
    const char* name;
    uint8_t status;
    int32_t method_id;
    Outcome expected;
  };
  // Dispense and collect commands are set up here because their executors expect them ready; the
  // others are initialised and prepared by the executor.
  const auto run = [this](const Case& c) -> Outcome {
    const std::string name = c.name;
    if (name.starts_with("dispense")) {
      CSyukkin command;
      command.InitAmount(c.method_id);
      return exec_.ExecSyukkin(command, c.method_id);
    }
    if (name.starts_with("collect")) {
      CKaisyuu command;
      command.Init();
      return exec_.ExecKaisyuu(command, c.method_id);
    }
    if (name.starts_with("start")) {
      CNyukin command;
      return exec_.ExecNyukin(command, c.method_id);
    }
    if (name.starts_with("stop")) {
      CKeisuuteishi command;
      return exec_.ExecKeisuuteishi(command, c.method_id);
    }
    if (name.starts_with("end")) {
      CEndDeposit command;
      return exec_.ExecEndDeposit(command, c.method_id);
    }
    CRestartDeposit command;
    return exec_.ExecRestartDeposit(command, c.method_id);
  };
  // Several cases share a status and differ only in the method, which shows that the call decides
  // the result. In these cases SOH leads to kDeposit, EM to kPauseDeposit, and ACK to kNeutral
  // where a deposit was expected.
  const Case cases[] = {
      {"dispense while counting", sim::kSoh, kMethodDispenseCash,
       Outcome::IllegalKeeping(E::kDeposit)},
      {"dispense to repay while paused", sim::kEm, kMethodEndDeposit,
       Outcome::IllegalKeeping(E::kPauseDeposit)},
      {"dispense outside while paused", sim::kEm, kMethodDiDispenseChangeOutside,
       E::kPauseDeposit},
      {"collect while paused", sim::kEm, kMethodDispenseChange,
       Outcome::IllegalKeeping(E::kPauseDeposit)},
      {"collect at a deposit's end", sim::kEm, kMethodEndDeposit, E::kPauseDeposit},
      {"start while counting", sim::kSoh, kMethodBeginDeposit, Outcome::IllegalKeeping(E::kDeposit)},
      {"stop with no deposit, to pause", sim::kAck, kMethodPauseDeposit,
       Outcome::IllegalKeeping(E::kNeutral)},
      {"stop with no deposit, to fix", sim::kAck, kMethodFixDeposit,
       Outcome::IllegalKeeping(E::kNeutral)},
      {"stop with no deposit, at its end", sim::kAck, kMethodEndDeposit, E::kNeutral},
      {"end while counting, to fix", sim::kSoh, kMethodFixDeposit, E::kBusy},
      {"end with no deposit, to fix", sim::kAck, kMethodFixDeposit, E::kBusy},
      {"end while counting, at the end", sim::kSoh, kMethodEndDeposit, E::kDeposit},
      {"restart with no deposit", sim::kAck, kMethodPauseDeposit,
       Outcome::IllegalKeeping(E::kNeutral)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, frames from earlier work could spoil the check that this case sent none.
    machine_.ClearLog();
    machine_.PushStatus(c.status);
    EXPECT_EQ(run(c), c.expected);
    EXPECT_TRUE(machine_.Requests().empty()) << "a refused status sends nothing";
  }
}

// A settings record whose deposit re-check mode is on (bank-0 switch 55 set, model 0).
CSSWInfo RecheckingSettings() {
  // Two characters a switch, so switch 55 starts at index 2 x 54 = 108 and its low half is at 109.
  std::string bank0(158, '0');
  bank0[2 * 54 + 1] = '1';  // switch 55 = 0x01
  CSSWInfo settings;
  settings.SetBank0(bank0);
  // The flags are worked out from the bank text, so this must follow SetBank0.
  settings.UpdateFlags();
  return settings;
}

TEST_F(ExecutorsTest, ARefusedDepositStartIsCheckedAgainstAFullCoinUnit) {
  context_.settings.Update([](CSSWInfo& info) { info = RecheckingSettings(); });
  ASSERT_NE(context_.settings.Snapshot().DepositRecheckMode(), 0);
  // The layout outlives this test's objects and is put back at the end; the loop uses only EXPECT
  // checks, so a failing case still reaches that line.
  SetInventoryLayout(1);
  struct Case {
    const char* name;
    char coin_state;  // the last inventory character: the coin unit's state
    int reads_failing;
    int32_t extended;
  };
  // The last two cases give the same code by different routes: a fine coin unit leaves the NAK to
  // the normal reply check, while an unreadable inventory makes the re-check itself fail. The
  // number of inventory requests tells them apart.
  const Case cases[] = {
      {"coin unit full", '2', 0, 212},
      {"coin unit fine", '0', 0, 205},
      {"inventory unreadable", '0', 4, 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.ClearLog();
    // Makes the deposit start end in NAK, one of the two replies for which its row asks for the
    // inventory.
    machine_.InjectFault(sim::Fault::NakRun(5));
    // Four refusals match the four attempts of the re-check, so none of them gets an inventory.
    for (int i = 0; i < c.reads_failing; ++i) machine_.PushReply('2', sim::Reply::Byte(sim::kCan));
    // Layout 1: 74 characters, the coin unit's state in the low nibble of the last one.
    std::string inventory(74, '0');
    // A '2' has the low half 2, which sets the bit 0x02 that the re-check tests; a '0' leaves it
    // clear.
    inventory.back() = c.coin_state;
    if (c.reads_failing == 0) machine_.PushReply('2', sim::Reply::Data(inventory));
    CNyukin begin;
    // The re-check takes its mode from the command's copy, so the begin command needs these
    // settings as well as the context.
    begin.SetSSWInfo(context_.settings);
    CMethodRecord record(kMethodBeginDeposit);
    EXPECT_FALSE(exec_.ExecNyukin(begin, record));
    EXPECT_EQ(record.ResultCode(), 114);
    EXPECT_EQ(record.ResultCodeExtended(), c.extended);
    EXPECT_EQ(Sent('2'), c.reads_failing == 0 ? 1u : 4u);
    // Drops what is left of this case's inventory replies before the next case queues its own.
    machine_.ClearReply('2');
  }
  SetInventoryLayout(0);
}

TEST_F(ExecutorsTest, AStrayByteBeforeTheStatusReplyIsSkippedByTheRepoll) {
  // A stray byte, then DLE and the 64-character status reply.
  sim::Bytes answer = {0x00, sim::kDle};
  const sim::Bytes frame = sim::Frame(sim::ReplyText(std::string(64, '0')));
  answer.insert(answer.end(), frame.begin(), frame.end());
  machine_.PushReply(';', sim::Reply::Raw(answer));
  CStatusRead status;
  status.SetSSWInfo(context_.settings);
  CMethodRecord record(kMethodDiStatusRead);
  bool retry = true;
  EXPECT_TRUE(exec_.ExecStatusReadRepoll(status, 1, record, &retry));
  EXPECT_FALSE(retry);
  EXPECT_EQ(status.reply_kind, sim::kDle);
  // The late answer is picked up by listening only; the command is not sent a second time.
  EXPECT_EQ(Sent(';'), 1u);
  // The first byte is the start of the frame, 0x02, where a sensed command would begin with ENQ,
  // 0x05.
  EXPECT_EQ(machine_.ReceivedBytes().front(), 0x02) << "sent without sensing first";

  // With nothing behind the stray byte, all four reads time out and the result becomes the one for
  // a silent machine, while the flag stays set.
  machine_.PushReply(';', sim::Reply::Raw({0x00}));
  CStatusRead silent;
  bool again = true;
  EXPECT_FALSE(exec_.ExecStatusReadRepoll(silent, 1, record, &again));
  EXPECT_TRUE(again) << "nothing came after the stray byte";
  EXPECT_EQ(record.ResultCode(), 107);
}

}  // namespace
