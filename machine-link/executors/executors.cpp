/*
 * Turns each command object into one exchange on the line and leaves traces of it in the shared
 * context. An executor returns at the step that fails, so a refused argument costs no traffic, and
 * context updates placed after the exchange happen only on success. Plain settings and reads go
 * through the shared templates in the header, while cash movements go through Move with a row from
 * the table below. The row and the calling method's id together decide how a refused status is
 * reported. Deposit starts, supplies and returns can also trigger a nested inventory read before
 * their own reply is judged.
 */
#include "machine-link/executors/executors.h"

#include "machine-link/settings/machine_profile.h"

namespace {

// The cash movements, each with the calls in which a refused status is told differently and the
// refusals of its frame that ask for the inventory re-check.
using E = OposExtended;
// The end of a deposit is listed because a dispense can also run there, to repay; a paused deposit
// then comes back as illegal with its own code kept.
const MovementRow kDispense{{kMethodDispenseCash, kMethodDispenseChange, kMethodEndDeposit},
                           {E::kDeposit, E::kPauseDeposit}, E::kNone, {}};
// Unlike the dispense row this leaves out kMethodEndDeposit, so a collect at a deposit's end
// reports the machine's code unchanged.
const MovementRow kCollect{{kMethodDispenseCash, kMethodDispenseChange},
                           {E::kDeposit, E::kPauseDeposit}, E::kNone, {}};
// NAK and BEL lead to the inventory re-check, which can replace the plain refusal with kFull.
const MovementRow kDepositStart{{kMethodBeginDeposit}, {E::kDeposit, E::kPauseDeposit}, E::kNone,
                                {kNak, kBel}};
const MovementRow kCountStop{{kMethodFixDeposit, kMethodPauseDeposit},
                             {E::kPauseDeposit, E::kNeutral}, E::kNone, {}};
// The only row with a replacement code: when fixing a deposit, both kDeposit and kNeutral come
// back as kBusy.
const MovementRow kDepositEnd{{kMethodFixDeposit}, {E::kDeposit, E::kNeutral}, E::kBusy, {}};
const MovementRow kDepositRestart{{kMethodPauseDeposit}, {E::kDeposit, E::kNeutral}, E::kNone, {}};
// With no method ids listed, Refused passes each refused status through unchanged, so the method
// id given to Move has no effect on this row.
const MovementRow kSupplyOrReturn{{}, {}, E::kNone, {kNak}};

template <typename T>
bool Contains(std::initializer_list<T> list, T value) {
  for (const T& v : list) {
    if (v == value) return true;
  }
  return false;
}

}  // namespace

// The base class gets the same context, so the completion waits and the executors see one shared
// state. Link, context and clock are held by reference and must outlive this object.
CommandExecutors::CommandExecutors(LineLink& link, MachineContext& context,
                                   platform::Clock& clock)
    : CompletionWaits(context), link_(link), context_(context), clock_(clock) {}

// Works on the common base, as a data frame is received the same way for each command; call it
// only after the reply check has passed.
Outcome CommandExecutors::Receive(CCommon& command) {
  if (!link_.ReceiveResponse(command)) return command.GetOutcome();
  return {};
}

// Goes out without ENQ, so no status byte can hold it back; only the argument check and the reply
// can fail it.
Outcome CommandExecutors::ExecOpenDrawer(COpenDrawer& command, int32_t number) {
  command.Init();
  if (!command.Prepare(number)) return command.GetOutcome();
  return Send(command);
}

Outcome CommandExecutors::ExecChildLock(CChildLock& command, int32_t on) {
  command.Init();
  if (!command.Prepare(on)) return command.GetOutcome();
  return Send(command);
}

Outcome CommandExecutors::ExecBuzzer(CBuzzer& command, uint8_t first, uint8_t second) {
  const bool has_buzzer =
      context_.settings.Snapshot().BuzzerFlag() == 1 || MachineProfile::Current().AlwaysHasBuzzer();
  // A machine without a buzzer counts as success with nothing sent, so callers need not know the
  // model.
  if (!has_buzzer) return {};
  command.Init();
  if (!command.Prepare(first, second)) return command.GetOutcome();
  return Send(command);
}

Outcome CommandExecutors::ExecCounterClear(CCounterClear& command) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return SenseAndSend(command);
}

Outcome CommandExecutors::ExecReset(CReset& command, bool sense) {
  // Cleared before anything can fail, so even a reset that is refused forgets the last dispense.
  context_.last_dispense_kind.store(0);
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  if (sense) {
    if (const Outcome sensed = Sense(command); !sensed) return sensed;
  }
  return Send(command);
}

Outcome CommandExecutors::ExecMode(CMode& command, int32_t mode) {
  command.Init();
  if (!command.Prepare(mode)) return command.GetOutcome();
  // A refused mode change returns here and leaves first_settings as it was.
  if (const Outcome sent = SenseAndSend(command); !sent) return sent;
  // The monitor repeats its first-contact reads after a mode change.
  context_.first_settings.store(0);
  return {};
}

Outcome CommandExecutors::ExecSetTime(CSetTime& command, std::string_view text) {
  command.Init();
  if (!command.Prepare(text)) return command.GetOutcome();
  return SenseAndSend(command);
}

Outcome CommandExecutors::ExecMemClear(CMemClear& command, int32_t area) {
  command.Init();
  if (!command.Prepare(area)) return command.GetOutcome();
  return SenseAndSend(command);
}

Outcome CommandExecutors::ExecDepositMode(CDepositMode& command, int32_t word) {
  command.Init();
  if (!command.Prepare(word)) return command.GetOutcome();
  if (const Outcome sent = SenseAndSend(command); !sent) return sent;
  // This setting is answered with a data frame, which has to be read before the command is asked
  // whether the switches need reading again.
  if (const Outcome received = Receive(command); !received) return received;
  if (command.AsksSwitchReread()) context_.switch_reread.deposit_mode = 1;
  return {};
}

Outcome CommandExecutors::ExecSSWSet(CSSWSet& command, int32_t bank, std::string_view text) {
  command.Init();
  if (!command.Prepare(bank, text)) return command.GetOutcome();
  // The re-read request below is recorded only once the write is accepted; a refusal keeps the
  // earlier bank and number.
  if (const Outcome sent = SenseAndSend(command); !sent) return sent;
  // The number as parsed: a re-parse of the text could read "08" as octal.
  context_.switch_reread.bank = command.Bank();
  context_.switch_reread.number = command.Number();
  return {};
}

Outcome CommandExecutors::ExecMemRead(CMemRead& command, int32_t address) {
  command.Init();
  // Read calls Prepare without arguments, so a read that takes one spells out the same sequence
  // here.
  if (!command.Prepare(address)) return command.GetOutcome();
  if (const Outcome sent = SenseAndSend(command); !sent) return sent;
  return Receive(command);
}

Outcome CommandExecutors::ExecVersionRead(CVersionRead& command) { return Read(command, true); }

Outcome CommandExecutors::ExecLogRead(CLogRead& command) {
  if (const Outcome read = Read(command, true); !read) return read;
  command.ParseBlock();
  return {};
}

Outcome CommandExecutors::ExecSSWRead(CSSWRead& command) { return Read(command, true); }

Outcome CommandExecutors::ExecClose(CClose& command) { return Read(command, true); }

Outcome CommandExecutors::ExecCloseDataRead(CCloseDataRead& command) {
  return Read(command, true);
}

Outcome CommandExecutors::ExecDepositDataRead(CDepositDataRead& command, bool sense) {
  return Read(command, sense);
}

Outcome CommandExecutors::ExecAridakaRead(CAridakaRead& command) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return CheckedRead(command, context_.seisa_command_precheck != 0);
}

Outcome CommandExecutors::ExecStatusRead(CStatusRead& command, int32_t sub_code) {
  command.Init();
  if (!command.Prepare(sub_code)) return command.GetOutcome();
  return CheckedRead(command, context_.statusread_command_precheck != 0);
}

// The reply is judged in two stages: first by its kind, to decide whether to listen for a late
// byte, then by CheckReply as in the other reads. On return *retry is still set if no late byte
// was needed or none came.
Outcome CommandExecutors::ExecStatusReadRepoll(CStatusRead& command, int32_t sub_code,
                                               bool* retry) {
  command.Init();
  if (!command.Prepare(sub_code)) return command.GetOutcome();
  link_.Transact(command);
  const int32_t kind = command.reply_kind;
  if (*retry && kind != kDle && kind != kDc2 && kind != kSub) {
    Serial& serial = link_.Link();
    serial.SetTimeOut(LineLink::kEnqTimeOutMs);
    // Drops the unusable answer, so that -1 after the loop can only mean that no further byte
    // arrived.
    command.reply_kind = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int byte = serial.ReadByte();
      // Nothing came in this wait; the next attempt listens again without sending the command a
      // second time.
      if (byte == -1) continue;
      command.reply_kind = byte;
      *retry = false;
      break;
    }
    // Nothing after the stray byte is no reply at all, not a success.
    if (command.reply_kind == -1) {
      const Outcome none = serial.ErrorWord() == kSerialErrorTimeout
                               ? Outcome(OposResult::kNoHardware)
                               : Outcome(OposExtended::kIfError);
      // Stored before CheckReply, so the outcome returned below tells a silent machine from a line
      // error.
      command.result = none.Code();
    }
  }
  if (!command.CheckReply()) return command.GetOutcome();
  if (const Outcome received = Receive(command); !received) return received;
  command.AnalyseReply();
  return {};
}

Outcome CommandExecutors::ExecSupplyCounts(CSupplyCounts& command, int32_t argument) {
  command.Init();
  if (!command.Prepare(argument)) return command.GetOutcome();
  if (const Outcome sent = SenseAndSend(command); !sent) return sent;
  return Receive(command);
}

// Both the method and the extended code must match the row, otherwise the outcome is returned
// untouched. With kDispense, kPauseDeposit in a kMethodDispenseCash call becomes illegal with that
// code kept, while a method not in the row keeps the original result.
Outcome CommandExecutors::Refused(const CCommon& command, int32_t method_id,
                                  const MovementRow& movement) {
  const Outcome refused = command.GetOutcome();
  if (!Contains(movement.method_ids, method_id) ||
      !Contains(movement.extended, refused.GetExtended())) {
    return refused;
  }
  if (movement.to != OposExtended::kNone) return movement.to;
  return Outcome::IllegalKeeping(refused.GetExtended());
}

Outcome CommandExecutors::RecheckAfterRefusal(const CCommon& command) {
  // Reads the command's own copy of the settings, so the copy must have been made before the
  // executor was called.
  if (command.settings.DepositRecheckMode() == 0) return {};
  clock_.Sleep(10);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // With the first wait, four attempts sleep 10 + 3 x 50 = 160 ms in total, besides the time of
    // the reads themselves.
    if (attempt > 0) clock_.Sleep(50);
    CAridakaRead inventory;
    inventory.SetSSWInfo(context_.settings);
    // Any failed read is tried again with a fresh command; the first one that succeeds decides the
    // result.
    if (!ExecAridakaRead(inventory)) continue;
    // Only this bit counts: a state of 2 gives kFull, a state of 0 returns success and leaves the
    // verdict to the caller's reply check.
    if ((inventory.GetCoinUnitState() & 0x02) != 0) return OposExtended::kFull;
    return {};
  }
  return OposExtended::kIfError;
}

Outcome CommandExecutors::ExecSyukkin(CSyukkin& command, int32_t method_id) {
  if (const Outcome moved = Move(command, method_id, kDispense); !moved) return moved;
  // Reached only after an accepted dispense, so a refused one keeps the kind recorded before; a
  // collect records 2 instead.
  context_.last_dispense_kind.store(1);
  return {};
}

Outcome CommandExecutors::ExecKaisyuu(CKaisyuu& command, int32_t method_id) {
  if (const Outcome moved = Move(command, method_id, kCollect); !moved) return moved;
  context_.last_dispense_kind.store(2);
  return {};
}

Outcome CommandExecutors::ExecNyukin(CNyukin& command, int32_t method_id) {
  // Both steps take the method id, so the frame is prepared for the same call that later decides
  // how a refusal is told.
  command.Init(method_id);
  if (!command.Prepare(method_id)) return command.GetOutcome();
  return Move(command, method_id, kDepositStart);
}

Outcome CommandExecutors::ExecKeisuuteishi(CKeisuuteishi& command, int32_t method_id) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return Move(command, method_id, kCountStop);
}

Outcome CommandExecutors::ExecEndDeposit(CEndDeposit& command, int32_t method_id) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return Move(command, method_id, kDepositEnd);
}

Outcome CommandExecutors::ExecRestartDeposit(CRestartDeposit& command, int32_t method_id) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return Move(command, method_id, kDepositRestart);
}

Outcome CommandExecutors::ExecSupply(CSupply& command) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return Move(command, 0, kSupplyOrReturn);
}

Outcome CommandExecutors::ExecReturn(CReturn& command) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  return Move(command, 0, kSupplyOrReturn);
}
