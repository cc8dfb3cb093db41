#pragma once
// Running one machine command over the line: prepare it, sense the machine's status with ENQ,
// judge that status, send the frame, judge the reply byte, and read the data reply where there
// is one. Each executor returns the outcome of the whole exchange: success, or the ResultCode
// and ResultCodeExtended of the step that failed. Every executor is called with the line lock
// held and with the service object's settings already copied into the command.
//
// The forms that also take the call record keep the call shapes of their callers: they run the
// executor and keep a failed outcome in the record (CMethodRecord::Take).

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "machine-link/commands/common.h"
#include "machine-link/commands/completion_waits.h"
#include "machine-link/commands/machine_context.h"
#include "machine-link/commands/cash-movement/end_deposit.h"
#include "machine-link/commands/cash-movement/kaisyuu.h"
#include "machine-link/commands/cash-movement/keisuuteishi.h"
#include "machine-link/commands/cash-movement/movement_operations.h"
#include "machine-link/commands/cash-movement/nyukin.h"
#include "machine-link/commands/cash-movement/restart_deposit.h"
#include "machine-link/commands/cash-movement/return.h"
#include "machine-link/commands/cash-movement/supply.h"
#include "machine-link/commands/cash-movement/supply_counts.h"
#include "machine-link/commands/cash-movement/syukkin.h"
#include "machine-link/commands/read/aridaka_read.h"
#include "machine-link/commands/read/close.h"
#include "machine-link/commands/read/close_data_read.h"
#include "machine-link/commands/read/deposit_data_read.h"
#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/read/ssw_read.h"
#include "machine-link/commands/read/status_read.h"
#include "machine-link/commands/read/version_read.h"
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
#include "machine-link/link/line_link.h"
#include "machine-link/records/method_record.h"
#include "platform/clock/clock.h"

// How a cash movement runs once prepared: for which calls a refused status is told differently,
// and which refusals of the frame ask for the inventory re-check.
struct MovementRow {
  // A refused status whose extended code is one of `extended`, in a call of one of
  // `method_ids`, becomes OPOS_E_ILLEGAL with that code kept, or `to` when it is set.
  std::initializer_list<int32_t> method_ids;
  std::initializer_list<OposExtended> extended;
  OposExtended to = OposExtended::kNone;
  std::initializer_list<int32_t> recheck_kinds;
};

class CommandExecutors : public CompletionWaits, public CashMovementHost {
 public:
  CommandExecutors(LineLink& link, MachineContext& context,
                   platform::Clock& clock = platform::SystemClock());

  Outcome ExecOpenDrawer(COpenDrawer& command, int32_t number);
  Outcome ExecChildLock(CChildLock& command, int32_t on);
  // Sounds only where the machine has a buzzer: the service object's own settings say so (a
  // command's copy does not carry the flag), or the model always has one (1, 5, 6).
  Outcome ExecBuzzer(CBuzzer& command, uint8_t first, uint8_t second);
  Outcome ExecCounterClear(CCounterClear& command);
  Outcome ExecReset(CReset& command, bool sense);
  Outcome ExecMode(CMode& command, int32_t mode);
  Outcome ExecSetTime(CSetTime& command, std::string_view text);
  Outcome ExecMemClear(CMemClear& command, int32_t area);
  Outcome ExecDepositMode(CDepositMode& command, int32_t word);
  Outcome ExecSSWSet(CSSWSet& command, int32_t bank, std::string_view text);

  // Data reads. Commands that take their arguments through setters are set up by the caller.
  Outcome ExecMemRead(CMemRead& command, int32_t address);
  Outcome ExecVersionRead(CVersionRead& command);
  // Also parses the block the machine sent.
  Outcome ExecLogRead(CLogRead& command);
  Outcome ExecSSWRead(CSSWRead& command);
  Outcome ExecClose(CClose& command);
  Outcome ExecCloseDataRead(CCloseDataRead& command);
  Outcome ExecDepositDataRead(CDepositDataRead& command, bool sense);
  // The status checks honour the pre-check settings of the service object.
  Outcome ExecAridakaRead(CAridakaRead& command);
  Outcome ExecStatusRead(CStatusRead& command, int32_t sub_code);
  // Sends without sensing first; when *retry is set and the answer is not DLE, DC2 or SUB, a
  // late answer is read: up to four single bytes, 300 ms each. The first byte that comes is
  // the answer and clears *retry.
  Outcome ExecStatusReadRepoll(CStatusRead& command, int32_t sub_code, bool* retry);
  Outcome ExecSupplyCounts(CSupplyCounts& command, int32_t argument);

  // Cash movements, for the call of `method_id`, which decides how a refused status is told.
  // The dispense and collect commands come prepared by the caller.
  Outcome ExecSyukkin(CSyukkin& command, int32_t method_id) override;
  Outcome ExecKaisyuu(CKaisyuu& command, int32_t method_id) override;
  Outcome ExecNyukin(CNyukin& command, int32_t method_id);
  Outcome ExecKeisuuteishi(CKeisuuteishi& command, int32_t method_id);
  Outcome ExecEndDeposit(CEndDeposit& command, int32_t method_id);
  Outcome ExecRestartDeposit(CRestartDeposit& command, int32_t method_id);
  Outcome ExecSupply(CSupply& command);
  Outcome ExecReturn(CReturn& command);

  // The same with the call record: a failed outcome goes into it; true on success.
  bool ExecOpenDrawer(COpenDrawer& command, int32_t number, CMethodRecord& record) {
    return record.Take(ExecOpenDrawer(command, number));
  }
  bool ExecChildLock(CChildLock& command, int32_t on, CMethodRecord& record) {
    return record.Take(ExecChildLock(command, on));
  }
  bool ExecBuzzer(CBuzzer& command, uint8_t first, uint8_t second, CMethodRecord& record) {
    return record.Take(ExecBuzzer(command, first, second));
  }
  bool ExecCounterClear(CCounterClear& command, CMethodRecord& record) {
    return record.Take(ExecCounterClear(command));
  }
  bool ExecReset(CReset& command, bool sense, CMethodRecord& record) {
    return record.Take(ExecReset(command, sense));
  }
  bool ExecMode(CMode& command, int32_t mode, CMethodRecord& record) {
    return record.Take(ExecMode(command, mode));
  }
  bool ExecSetTime(CSetTime& command, std::string_view text, CMethodRecord& record) {
    return record.Take(ExecSetTime(command, text));
  }
  bool ExecMemClear(CMemClear& command, int32_t area, CMethodRecord& record) {
    return record.Take(ExecMemClear(command, area));
  }
  bool ExecDepositMode(CDepositMode& command, int32_t word, CMethodRecord& record) {
    return record.Take(ExecDepositMode(command, word));
  }
  bool ExecSSWSet(CSSWSet& command, int32_t bank, std::string_view text,
                  CMethodRecord& record) {
    return record.Take(ExecSSWSet(command, bank, text));
  }
  bool ExecMemRead(CMemRead& command, int32_t address, CMethodRecord& record) {
    return record.Take(ExecMemRead(command, address));
  }
  bool ExecVersionRead(CVersionRead& command, CMethodRecord& record) {
    return record.Take(ExecVersionRead(command));
  }
  bool ExecLogRead(CLogRead& command, CMethodRecord& record) {
    return record.Take(ExecLogRead(command));
  }
  bool ExecSSWRead(CSSWRead& command, CMethodRecord& record) {
    return record.Take(ExecSSWRead(command));
  }
  bool ExecClose(CClose& command, CMethodRecord& record) {
    return record.Take(ExecClose(command));
  }
  bool ExecCloseDataRead(CCloseDataRead& command, CMethodRecord& record) {
    return record.Take(ExecCloseDataRead(command));
  }
  bool ExecDepositDataRead(CDepositDataRead& command, bool sense, CMethodRecord& record) {
    return record.Take(ExecDepositDataRead(command, sense));
  }
  bool ExecAridakaRead(CAridakaRead& command, CMethodRecord& record) {
    return record.Take(ExecAridakaRead(command));
  }
  bool ExecStatusRead(CStatusRead& command, int32_t sub_code, CMethodRecord& record) {
    return record.Take(ExecStatusRead(command, sub_code));
  }
  bool ExecStatusReadRepoll(CStatusRead& command, int32_t sub_code, CMethodRecord& record,
                            bool* retry) {
    return record.Take(ExecStatusReadRepoll(command, sub_code, retry));
  }
  bool ExecSupplyCounts(CSupplyCounts& command, int32_t argument, CMethodRecord& record) {
    return record.Take(ExecSupplyCounts(command, argument));
  }
  bool ExecSyukkin(CSyukkin& command, CMethodRecord& record) {
    return record.Take(ExecSyukkin(command, record.Id()));
  }
  bool ExecKaisyuu(CKaisyuu& command, CMethodRecord& record) {
    return record.Take(ExecKaisyuu(command, record.Id()));
  }
  bool ExecNyukin(CNyukin& command, CMethodRecord& record) {
    return record.Take(ExecNyukin(command, record.Id()));
  }
  bool ExecKeisuuteishi(CKeisuuteishi& command, CMethodRecord& record) {
    return record.Take(ExecKeisuuteishi(command, record.Id()));
  }
  bool ExecEndDeposit(CEndDeposit& command, CMethodRecord& record) {
    return record.Take(ExecEndDeposit(command, record.Id()));
  }
  bool ExecRestartDeposit(CRestartDeposit& command, CMethodRecord& record) {
    return record.Take(ExecRestartDeposit(command, record.Id()));
  }
  bool ExecSupply(CSupply& command, CMethodRecord& record) {
    return record.Take(ExecSupply(command));
  }
  bool ExecReturn(CReturn& command, CMethodRecord& record) {
    return record.Take(ExecReturn(command));
  }

  // What the dispense and collect paths read and update.
  const CCashCounts& Inventory() const override { return context_.inventory; }
  void SetLastDispensedAmount(int32_t amount) override {
    context_.last_dispensed_amount = amount;
  }
  void SetLastCountsAllZero(bool all_zero) override {
    context_.last_counts_all_zero = all_zero;
  }

 protected:
  // ENQ and the class's judgement of the status byte.
  template <typename Command>
  Outcome Sense(Command& command);
  // The frame, then the class's judgement of the reply byte.
  template <typename Command>
  Outcome Send(Command& command);
  // After DLE: the data frame.
  Outcome Receive(CCommon& command);
  // Commands whose class judges the status and the reply: sense, send.
  template <typename Command>
  Outcome SenseAndSend(Command& command);
  // A data read whose arguments are already in the command: prepare, (sense,) send, receive.
  template <typename Command>
  Outcome Read(Command& command, bool sense);
  // A prepared cash movement: sense, tell a refused status as the row says, send, the
  // re-check after a refusal, the reply check.
  template <typename Command>
  Outcome Move(Command& command, int32_t method_id, const MovementRow& movement);
  static Outcome Refused(const CCommon& command, int32_t method_id, const MovementRow& movement);
  // Deposit-side commands answered NAK (or BEL) may have been refused because the coin side
  // is full: read the inventory to tell. Success when the normal reply check should judge.
  Outcome RecheckAfterRefusal(const CCommon& command);
  // A prepared status or inventory read: sense with its pre-check setting, send, receive and
  // analyse the reply.
  template <typename Command>
  Outcome CheckedRead(Command& command, bool precheck);
  // ENQ, then the status judged by `check`.
  template <typename Command, typename Check>
  Outcome SenseWith(Command& command, Check check);

  LineLink& link_;
  MachineContext& context_;
  platform::Clock& clock_;
};

template <typename Command, typename Check>
Outcome CommandExecutors::SenseWith(Command& command, Check check) {
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command) || !check(kind)) return command.GetOutcome();
  return {};
}

template <typename Command>
Outcome CommandExecutors::CheckedRead(Command& command, bool precheck) {
  const Outcome sensed = SenseWith(
      command, [&command, precheck](int32_t kind) { return command.CheckStatus(kind, precheck); });
  if (!sensed) return sensed;
  if (const Outcome sent = Send(command); !sent) return sent;
  if (const Outcome received = Receive(command); !received) return received;
  command.AnalyseReply();
  return {};
}

template <typename Command>
Outcome CommandExecutors::Sense(Command& command) {
  return SenseWith(command, [&command](int32_t kind) { return command.CheckStatus(kind); });
}

template <typename Command>
Outcome CommandExecutors::Send(Command& command) {
  link_.Transact(command);
  if (!command.CheckReply()) return command.GetOutcome();
  return {};
}

template <typename Command>
Outcome CommandExecutors::SenseAndSend(Command& command) {
  if (const Outcome sensed = Sense(command); !sensed) return sensed;
  return Send(command);
}

template <typename Command>
Outcome CommandExecutors::Read(Command& command, bool sense) {
  command.Init();
  if (!command.Prepare()) return command.GetOutcome();
  if (sense) {
    if (const Outcome sensed = Sense(command); !sensed) return sensed;
  }
  if (const Outcome sent = Send(command); !sent) return sent;
  return Receive(command);
}

template <typename Command>
Outcome CommandExecutors::Move(Command& command, int32_t method_id, const MovementRow& movement) {
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command)) return command.GetOutcome();
  if (!command.CheckStatus(kind)) return Refused(command, method_id, movement);
  link_.Transact(command);
  for (int32_t refused : movement.recheck_kinds) {
    if (command.reply_kind != refused) continue;
    if (const Outcome rechecked = RecheckAfterRefusal(command); !rechecked) return rechecked;
  }
  if (!command.CheckReply()) return command.GetOutcome();
  return {};
}
