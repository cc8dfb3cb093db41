#pragma once
// Running one machine command over the line: prepare it, sense the machine's status with ENQ,
// judge that status, send the frame, judge the reply byte, and read the data reply where there
// is one. On failure the command's result goes into the call record as ResultCode and
// ResultCodeExtended. Every executor is called with the line lock held and with the service
// object's settings already copied into the command.

#include <cstdint>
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

class CommandExecutors : public CompletionWaits, public CashMovementHost {
 public:
  CommandExecutors(LineLink& link, MachineContext& context,
                   platform::Clock& clock = platform::SystemClock());

  bool ExecOpenDrawer(COpenDrawer& command, int32_t number, CMethodRecord& record);
  bool ExecChildLock(CChildLock& command, int32_t on, CMethodRecord& record);
  // Sounds only where the machine has a buzzer: the service object's own settings say so (a
  // command's copy does not carry the flag), or the model always has one (1, 5, 6).
  bool ExecBuzzer(CBuzzer& command, uint8_t first, uint8_t second, CMethodRecord& record);
  bool ExecCounterClear(CCounterClear& command, CMethodRecord& record);
  bool ExecReset(CReset& command, bool sense, CMethodRecord& record);
  bool ExecMode(CMode& command, int32_t mode, CMethodRecord& record);
  bool ExecSetTime(CSetTime& command, std::string_view text, CMethodRecord& record);
  bool ExecMemClear(CMemClear& command, int32_t area, CMethodRecord& record);
  bool ExecDepositMode(CDepositMode& command, int32_t word, CMethodRecord& record);
  bool ExecSSWSet(CSSWSet& command, int32_t bank, std::string_view text,
                  CMethodRecord& record);

  // Data reads. Commands that take their arguments through setters are set up by the caller.
  bool ExecMemRead(CMemRead& command, int32_t address, CMethodRecord& record);
  bool ExecVersionRead(CVersionRead& command, CMethodRecord& record);
  // Also parses the block the machine sent.
  bool ExecLogRead(CLogRead& command, CMethodRecord& record);
  bool ExecSSWRead(CSSWRead& command, CMethodRecord& record);
  bool ExecClose(CClose& command, CMethodRecord& record);
  bool ExecCloseDataRead(CCloseDataRead& command, CMethodRecord& record);
  bool ExecDepositDataRead(CDepositDataRead& command, bool sense, CMethodRecord& record);
  // The status checks honour the pre-check settings of the service object.
  bool ExecAridakaRead(CAridakaRead& command, CMethodRecord& record);
  bool ExecStatusRead(CStatusRead& command, int32_t sub_code, CMethodRecord& record);
  // Sends without sensing first; when *retry is set and the answer is not DLE, DC2 or SUB, a
  // late answer is read: up to four single bytes, 300 ms each. The first byte that comes is
  // the answer and clears *retry.
  bool ExecStatusReadRepoll(CStatusRead& command, int32_t sub_code, CMethodRecord& record,
                            bool* retry);
  bool ExecSupplyCounts(CSupplyCounts& command, int32_t argument, CMethodRecord& record);

  // Cash movements. The dispense and collect commands come prepared by the caller.
  bool ExecSyukkin(CSyukkin& command, CMethodRecord& record) override;
  bool ExecKaisyuu(CKaisyuu& command, CMethodRecord& record) override;
  bool ExecNyukin(CNyukin& command, CMethodRecord& record);
  bool ExecKeisuuteishi(CKeisuuteishi& command, CMethodRecord& record);
  bool ExecEndDeposit(CEndDeposit& command, CMethodRecord& record);
  bool ExecRestartDeposit(CRestartDeposit& command, CMethodRecord& record);
  bool ExecSupply(CSupply& command, CMethodRecord& record);
  bool ExecReturn(CReturn& command, CMethodRecord& record);

  // What the dispense and collect paths read and update.
  const CCashCounts& Inventory() const override { return context_.inventory; }
  void SetLastDispensedAmount(int32_t amount) override {
    context_.last_dispensed_amount = amount;
  }
  void SetLastCountsAllZero(bool all_zero) override {
    context_.last_counts_all_zero = all_zero;
  }

 protected:
  // The result of the command into the record; always false.
  static bool Fail(const CCommon& command, CMethodRecord& record);
  // ENQ and the class's judgement of the status byte.
  template <typename Command>
  bool Sense(Command& command, CMethodRecord& record);
  // The frame, then the class's judgement of the reply byte.
  template <typename Command>
  bool Send(Command& command, CMethodRecord& record);
  // After DLE: the data frame.
  bool Receive(CCommon& command, CMethodRecord& record);
  // Commands whose class judges the status and the reply: sense, send, check.
  template <typename Command>
  bool SenseAndSend(Command& command, CMethodRecord& record);
  // After a refused status: which method ids turn which extended codes into what.
  struct Remap {
    std::initializer_list<int32_t> method_ids;
    std::initializer_list<int32_t> extended;
    int32_t to_extended;  // 0: ResultCode 106 with the extended code kept
  };
  static bool FailRemapped(const CCommon& command, CMethodRecord& record, const Remap& remap);
  // Deposit-side commands answered NAK (or BEL) may have been refused because the coin side
  // is full: read the inventory to tell. True when the normal reply check should judge.
  bool RecheckAfterRefusal(CCommon& command, CMethodRecord& record);
  // A cash movement: sense with its remap, send, the re-check after a refusal, reply check.
  template <typename Command>
  bool Move(Command& command, CMethodRecord& record, const Remap& remap,
            std::initializer_list<int32_t> recheck_kinds);
  // A data read whose arguments are already in the command: prepare, (sense,) send, receive.
  template <typename Command>
  bool Read(Command& command, bool sense, CMethodRecord& record);

  LineLink& link_;
  MachineContext& context_;
  platform::Clock& clock_;
};

template <typename Command>
bool CommandExecutors::Sense(Command& command, CMethodRecord& record) {
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command)) return Fail(command, record);
  if (!command.CheckStatus(kind)) return Fail(command, record);
  return true;
}

template <typename Command>
bool CommandExecutors::Send(Command& command, CMethodRecord& record) {
  link_.Transact(command);
  if (!command.CheckReply()) return Fail(command, record);
  return true;
}

template <typename Command>
bool CommandExecutors::SenseAndSend(Command& command, CMethodRecord& record) {
  return Sense(command, record) && Send(command, record);
}

template <typename Command>
bool CommandExecutors::Read(Command& command, bool sense, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  if (sense && !Sense(command, record)) return false;
  return Send(command, record) && Receive(command, record);
}

template <typename Command>
bool CommandExecutors::Move(Command& command, CMethodRecord& record, const Remap& remap,
                            std::initializer_list<int32_t> recheck_kinds) {
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command)) return Fail(command, record);
  if (!command.CheckStatus(kind)) return FailRemapped(command, record, remap);
  link_.Transact(command);
  for (int32_t refused : recheck_kinds) {
    if (command.reply_kind == refused && !RecheckAfterRefusal(command, record)) return false;
  }
  if (!command.CheckReply()) return Fail(command, record);
  return true;
}
