// BeginDeposit, PauseDeposit, FixDeposit and EndDeposit with its repay.

#include "service-object/core/deposit_methods.h"

#include "machine-link/records/method_names.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/core/cash_methods.h"
#include "service-object/core/deposit_status.h"

namespace {

constexpr int32_t kPause = 11;
constexpr int32_t kRestart = 12;
constexpr int32_t kRepay = 3;
constexpr uint32_t kFirstStateCheckMs = 10;
// How long FixDeposit waits for the machine's first deposit state when DispenseTimeOut sets no
// limit of its own.
constexpr int64_t kFirstStateDefaultLimitMs = 30000;
// The six low bits, 0x01 to 0x20; the bill bits tested below, 0x1000 and 0x2000, lie outside them.
constexpr int32_t kCoinBits = 0x3F;

// Takes no status object: it looks at the values the last status read left behind, so it means
// something only straight after such a read. StatusFull keeps that order.
bool CoinStateIs3Or4() {
  return CheckStatusValueOfBits(kCoinBits, 3) || CheckStatusValueOfBits(kCoinBits, 4);
}

// After the extended status read: a coin, or the bill unit's fifth or sixth place, near full.
bool ExtendedStatusFull() {
  const int fifth_bill = GetStatusValueOfBit(0x1000);
  return CoinStateIs3Or4() || fifth_bill == 3 || fifth_bill == 4 ||
         GetStatusValueOfBit(0x2000) == 4;
}

// The refusal of the checked counting stop for the two unit states, kNone when none applies.
OposExtended UnitNotReadyCode(RegistrySettings::ReturnTiming timing, int32_t bill, int32_t coin) {
  using E = OposExtended;
  // The rows are searched from the top and the first match wins, so their order is the priority of
  // the refusals. With kAsync, bill state 2 and coin state 3 give kDepositErrCoin, because the
  // coin's row 3 stands before the bill's row 2.
  struct Row {
    bool bill_side;
    int32_t state;
    OposExtended extended;
  };
  static constexpr Row kAsync[] = {
      {true, 5, E::kDepositCasBill},   {true, 3, E::kDepositErrBill},
      {false, 3, E::kDepositErrCoin},  {true, 4, E::kDepositRjBill},
      {false, 4, E::kDepositRjCoin},   {true, 6, E::kDepositSetBill},
      {false, 6, E::kDepositSetCoin},  {true, 7, E::kDepositResetBill},
      {false, 7, E::kDepositResetCoin}, {true, 2, E::kDepositMoveBill},
      {false, 2, E::kDepositMoveCoin}};
  // States 3, 6 and 7 have no row here, so they do not hold back the stop: bill 3 with coin 1
  // gives kDepositErrBill by the table above but kNone by this one.
  static constexpr Row kAsyncStd[] = {{true, 5, E::kDepositCasBill},  {true, 4, E::kDepositRjBill},
                                      {false, 4, E::kDepositRjCoin},  {true, 2, E::kDepositMoveBill},
                                      {false, 2, E::kDepositMoveCoin}};
  if (bill == 1 && coin == 1) return E::kNone;
  const bool std_rows = timing == RegistrySettings::ReturnTiming::kAsyncStd;
  const Row* rows = std_rows ? kAsyncStd : kAsync;
  const size_t count = std_rows ? std::size(kAsyncStd) : std::size(kAsync);
  for (size_t i = 0; i < count; ++i) {
    if ((rows[i].bill_side ? bill : coin) == rows[i].state) return rows[i].extended;
  }
  return OposExtended::kNone;
}

}  // namespace

// --- BeginDeposit ---

bool DepositMethods::InventoryFull(CMethodRecord& record, bool* full) {
  // A false return means that a read failed and the record holds its result; *full is to be used
  // only after true.
  CAridakaRead inventory;
  inventory.SetSSWInfo(core_.machine.settings);
  if (!record.Take(core_.exec.ExecAridakaRead(inventory))) return false;
  CCashCounts counts;
  inventory.GetCounts(counts, false);
  const CSSWInfo settings = core_.machine.settings.Snapshot();
  // The four bill counts are judged by their sum: 10, 20, 30 and 40 make 100, which is full at a
  // threshold of 100 or less. A bill unit state of 1 is enough by itself, whatever the sum.
  const int32_t bills = counts.Get(0) + counts.Get(1) + counts.Get(2) + counts.Get(3);
  *full = bills >= settings.CountThreshold() || inventory.GetBillUnitState() == 1;
  if (*full) return true;
  // Both bits, 0x01 and 0x08, must be set; a switch value of 0x08 alone goes on to the thresholds.
  // With both set, the coins are judged by a status read instead of by their counts.
  if ((settings.Bank1Switch(13) & 0x09) == 0x09) {
    return StatusFull(0x80, &CoinStateIs3Or4, record, full);
  }
  // Each coin has its own threshold, and the first one to reach it ends the loop, as a single full
  // coin is enough.
  for (int i = 0; i < CSSWInfo::kDepositThresholdCount && !*full; ++i) {
    *full = counts.Get(CCashCounts::kFirstCoin + i) >= settings.DepositThreshold(i);
  }
  return true;
}

// The predicate is called only after a successful read, because it takes its values from that read
// and not from an argument.
bool DepositMethods::StatusFull(int32_t sub_code, bool (*full_if)(), CMethodRecord& record,
                                bool* full) {
  CStatusRead status;
  status.SetSSWInfo(core_.machine.settings);
  if (!record.Take(core_.exec.ExecStatusRead(status, sub_code))) return false;
  *full = full_if();
  return true;
}

// False stands for two cases that the record tells apart: a read that failed, with its own result,
// or a machine that is full, with kFull. The machine profile picks the one check that is made.
bool DepositMethods::BeginDepositPreCheck(CMethodRecord& record) {
  bool full = false;
  switch (MachineProfile::Current().BeginDepositPreCheck()) {
    case DepositPreCheck::kExtendedStatus:
      if (!StatusFull(0x80, &ExtendedStatusFull, record, &full)) return false;
      break;
    case DepositPreCheck::kInventory:
      if (!InventoryFull(record, &full)) return false;
      break;
    case DepositPreCheck::kCoinStatus:
      if (!StatusFull(1, &CoinStateIs3Or4, record, &full)) return false;
      break;
    case DepositPreCheck::kNone:
      break;
  }
  if (full) record.SetResult(OposExtended::kFull);
  return !full;
}

int32_t DepositMethods::BeginDeposit() {
  CMethodRecord record(kMethodBeginDeposit, core_.clock);
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return scaffold_.FinishWithoutMachine(record);
  // Success is set only here; when a step of StartDeposit fails, the record already carries that
  // step's result.
  if (StartDeposit(record)) record.SetResult(Outcome());
  record.SetEndTime();
  return scaffold_.EndMethodResult(record);
}

bool DepositMethods::StartDeposit(CMethodRecord& record) {
  DeviceCall call(core_, record);
  // With the pre-check configured off, the start command is the first one sent.
  bool ok = !core_.config.begin_deposit_pre_check || BeginDepositPreCheck(record);
  if (ok) {
    CNyukin start;
    start.SetSSWInfo(core_.machine.settings);
    ok = record.Take(core_.exec.ExecNyukin(start, record.Id()));
  }
  if (ok) {
    // Cleared only once the machine has accepted the start, so a refused start keeps the counts of
    // the last deposit. It is done before the line is released, so that nothing reported after the
    // release is wiped. Resetting the unit state keeps FixDeposit from taking the last deposit's
    // state for a new one.
    core_.props.ClearDepositCounts();
    core_.deposit.SetUnitState(0);
  }
  call.ReleaseLine();
  if (ok) core_.deposit.Begin();
  return ok;
}

// --- PauseDeposit ---

int32_t DepositMethods::PauseDeposit(int32_t control) {
  CMethodRecord record(kMethodPauseDeposit, core_.clock);
  record.SetParameterText(platform::Format("%d", control));
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  // Tested after the common refusals, so a closed service answers 101 even to a wrong control, and
  // before the no-device shortcut, so a wrong control is refused in that mode too.
  if (control != kPause && control != kRestart) {
    record.Finish(OposResult::kIllegal);
    return scaffold_.EndMethodResult(record);
  }
  if (core_.config.no_device) return scaffold_.FinishWithoutMachine(record);
  {
    DeviceCall call(core_, record);
    if (control == kRestart) {
      CRestartDeposit restart;
      restart.SetSSWInfo(core_.machine.settings);
      record.Take(core_.exec.ExecRestartDeposit(restart, record.Id()));
    } else {
      PauseCounting(call);
    }
  }
  record.SetEndTime();
  return scaffold_.EndMethodResult(record);
}

void DepositMethods::PauseCounting(DeviceCall& call) {
  // Declared first, so the scope covers the stop command as well as any wait for it.
  DepositSession::StopScope stopping(core_.deposit);
  CKeisuuteishi stop;
  stop.SetSSWInfo(core_.machine.settings);
  CMethodRecord& record = call.Record();
  // The return timing counts only once the stop is accepted: kSync then waits for the counting to
  // end, and any other timing returns at once.
  const bool wait = record.Take(core_.exec.ExecKeisuuteishi(stop, record.Id())) &&
                    core_.config.pause_deposit_return_timing ==
                        RegistrySettings::ReturnTiming::kSync;
  if (wait) {
    // The count stop itself never fails; only a shut-down ends it early (111).
    movements_.WaitWithoutLine(call, stop, record, &CompletionWaits::WaitCountStop);
  } else {
    call.ReleaseLine();
  }
}

// --- FixDeposit ---

bool DepositMethods::WaitFirstDepositState(CMethodRecord& record) {
  // DispenseTimeOut is in seconds: 45 gives 45000 ms, while 0 or less gives the default of 30000.
  // Widening before the multiplication keeps a large setting from overflowing 32 bits.
  const int64_t limit_ms = core_.config.dispense_time_out > 0
                               ? static_cast<int64_t>(core_.config.dispense_time_out) * 1000
                               : kFirstStateDefaultLimitMs;
  const int32_t unreported = MachineProfile::Current().UnreportedUnitState();
  // The time is the sum of the sleeps, not a clock reading: 30000 ms is 3000 rounds of 10 ms, and
  // the real wait may be somewhat longer. The state is tested before the limit, so a report that
  // arrives in the last round still counts.
  for (int64_t waited = 0;; waited += kFirstStateCheckMs) {
    if (core_.deposit.UnitState() != unreported) return true;
    // A machine out of reach, a shut-down or a machine that never reports must not keep the
    // caller here for ever.
    if (core_.first_status.load() == 0 || core_.machine.cancel_waits.load() != 0 ||
        waited >= limit_ms) {
      record.Finish(OposResult::kTimeout);
      return false;
    }
    core_.clock.Sleep(kFirstStateCheckMs);
  }
}

// "AsyncStd" looks at the status first: EM has stopped the counting already.
bool DepositMethods::SenseBeforeStop(CKeisuuteishi& stop, CMethodRecord& record, bool* stopped) {
  // True means that the caller may go on, in one of two ways: with *stopped set there is no stop
  // left to send, otherwise the status allows the stop command.
  CCommon holder;
  int32_t kind = -1;
  if (!core_.link.PollStatus(&kind, holder) || kind == -1) {
    // The holder may carry no error even though no status came. Its outcome would then read as
    // success, so kNoHardware takes its place.
    const Outcome none = holder.GetOutcome();
    record.SetResult(none ? Outcome(OposResult::kNoHardware) : none);
    return false;
  }
  *stopped = kind == kEm;
  if (*stopped) return true;
  stop.Init();
  if (stop.CheckStatus(kind)) return true;
  const Outcome refused = stop.GetOutcome();
  // These two refusals are reported as an illegal call that keeps its extended code; any other
  // refusal goes into the record unchanged.
  const bool told_as_illegal = refused.GetExtended() == OposExtended::kNeutral ||
                               refused.GetExtended() == OposExtended::kPauseDeposit;
  record.SetResult(told_as_illegal ? Outcome::IllegalKeeping(refused.GetExtended()) : refused);
  return false;
}

// Asks the machine before stopping it: a status sense for kAsyncStd only, then the deposit data
// for the unit states, and the stop command last. The first step that fails leaves its result in
// the record, and the stop is not sent.
bool DepositMethods::CheckedCountStop(CKeisuuteishi& stop, CMethodRecord& record) {
  const auto timing = core_.config.fix_deposit_return_timing;
  if (timing == RegistrySettings::ReturnTiming::kAsyncStd) {
    bool stopped = false;
    if (!SenseBeforeStop(stop, record, &stopped)) return false;
    // Neither the data read nor the stop command goes out in this case, yet the caller carries on
    // as after an accepted stop.
    if (stopped) return true;
  }
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!record.Take(core_.exec.ExecDepositDataRead(read, true))) return false;
  const DepositUnitStates units = UnitStatesOf(read);
  if (const OposExtended refusal = UnitNotReadyCode(timing, units.bill, units.coin);
      refusal != OposExtended::kNone) {
    record.SetResult(refusal);
    return false;
  }
  return record.Take(core_.exec.ExecKeisuuteishi(stop, record.Id()));
}

// Ends the counting in two stages, each a command followed by a wait: first the count stop, then
// the deposit end. True means that both waits succeeded; on false the record tells which result
// ended the sequence.
bool DepositMethods::StopAndEndDeposit(bool checked, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CKeisuuteishi stop;
  stop.SetSSWInfo(core_.machine.settings);
  const bool stopped =
      checked ? CheckedCountStop(stop, record)
              : record.Take(core_.exec.ExecKeisuuteishi(stop, record.Id()));
  if (!stopped) return false;
  core_.deposit.Hold();
  if (!movements_.WaitWithoutLine(call, stop, record, &CompletionWaits::WaitCountStop)) {
    return false;
  }
  // The wait above runs without the line, so it has to be taken again before the next command can
  // be sent.
  call.RetakeLine();
  CEndDeposit end;
  end.SetSSWInfo(core_.machine.settings);
  if (!record.Take(core_.exec.ExecEndDeposit(end, record.Id()))) return false;
  return movements_.WaitWithoutLine(call, end, record, &CompletionWaits::WaitDepositEnd);
}

int32_t DepositMethods::FixDeposit() {
  CMethodRecord record(kMethodFixDeposit, core_.clock);
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return scaffold_.FinishWithoutMachine(record);
  // The wait comes before FixCounting creates its DeviceCall, so this call does not hold the line
  // meanwhile. It is skipped when no deposit has begun or the deposit is already fixed.
  if (core_.deposit.Begun() && !core_.deposit.Fixed() && !WaitFirstDepositState(record)) {
    return scaffold_.EndMethodResult(record);
  }
  FixCounting(record);
  record.SetEndTime();
  return scaffold_.EndMethodResult(record);
}

void DepositMethods::FixCounting(CMethodRecord& record) {
  DeviceCall call(core_, record);
  bool ended = false;
  {
    DepositSession::StopScope stopping(core_.deposit);
    // The timing decides here only whether the unit states are checked first. Unlike PauseDeposit,
    // each timing waits for the end of the deposit.
    const bool checked =
        core_.config.fix_deposit_return_timing != RegistrySettings::ReturnTiming::kSync;
    ended = StopAndEndDeposit(checked, call);
  }
  // After a failure the deposit is not marked as fixed, and the record keeps the result of the
  // step that failed.
  if (!ended) return;
  core_.deposit.Fix(true);
  record.SetResult(Outcome());
}

// --- EndDeposit ---

bool DepositMethods::RunRepayCommand(int32_t amount, const std::string& counts_text,
                                     CSyukkin& command, CMethodRecord& record) {
  command.SetSSWInfo(core_.machine.settings);
  // RepayType sets which form goes first. kCashList tries the counts and falls back to the amount;
  // otherwise the amount goes first, and the counts follow only if compatibility has bit 0x20, as
  // 0x21 does and 0x1F does not.
  if (core_.config.repay_type == RegistrySettings::RepayType::kCashList) {
    if (DispenseByCounts(core_.exec, command, counts_text, record)) return true;
    // Over-dispense is not tried in the other form; it goes back to Repay, which rereads the
    // inventory and starts over.
    if (record.GetOutcome() == OposExtended::kOverDispense) return false;
    return DispenseByAmount(core_.exec, command, amount, record);
  }
  if (DispenseByAmount(core_.exec, command, amount, record)) return true;
  if (record.GetOutcome() == OposExtended::kOverDispense ||
      (core_.config.compatibility & 0x20) == 0) {
    return false;
  }
  return DispenseByCounts(core_.exec, command, counts_text, record);
}

bool DepositMethods::Repay(int32_t amount, const std::string& counts_text, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CSyukkin command;
  bool accepted = RunRepayCommand(amount, counts_text, command, record);
  if (!accepted && record.GetOutcome() == OposExtended::kOverDispense) {
    // The second attempt is the last. A failed reread puts its own result into the record, whereas
    // MoveCash keeps the first failure.
    accepted = RereadInventory(core_, &record) &&
               RunRepayCommand(amount, counts_text, command, record);
  }
  // Acceptance is not enough: true also needs the pay-out to have been waited for with success,
  // since the caller ends the deposit on it.
  return accepted && WaitRepay(call, command);
}

bool DepositMethods::WaitRepay(DeviceCall& call, CSyukkin& command) {
  return movements_.WaitWithoutLine(call, command, call.Record(),
                                    &CompletionWaits::WaitDispenseDone);
}

int32_t DepositMethods::EndDepositCheckCounting(DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CCommon holder;
  int32_t kind = -1;
  core_.link.PollStatus(&kind, holder);
  call.ReleaseLine();
  // With either of these states the deposit is not ended: the call is refused as illegal, with the
  // extended code that belongs to the state, and the session stays as it was.
  if (kind == kSoh || kind == kEm) {
    holder.SetErrorFromKind(kind);
    const Outcome counting = Outcome::IllegalKeeping(holder.GetOutcome().GetExtended());
    record.SetResult(counting);
    return counting.ResultCode();
  }
  core_.deposit.End();
  record.SetResult(Outcome());
  return 0;
}

int32_t DepositMethods::EndDeposit(int32_t success) {
  CMethodRecord record(kMethodEndDeposit, core_.clock);
  record.SetParameterText(platform::Format("%d", success));
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  // Refused before any command is sent, and in no-device mode as well.
  if (success < 1 || success > 3) {
    record.Finish(OposResult::kIllegal);
    return scaffold_.EndMethodResult(record);
  }
  if (core_.config.no_device) return scaffold_.FinishWithoutMachine(record);
  CloseDeposit(success, record);
  record.SetEndTime();
  return scaffold_.EndMethodResult(record);
}

void DepositMethods::CloseDeposit(int32_t success, CMethodRecord& record) {
  DeviceCall call(core_, record);
  // One copy serves the log text, the test and the repayment, so all three work with the same
  // amount even if the properties change meanwhile.
  const COPOSProperty::Deposit deposit = core_.props.GetDeposit();
  // Replaces the text set before the START line: a repay of 500 starts as "3" and becomes "3,500".
  record.SetParameterText(platform::Format("%d,%d", success, deposit.amount));
  // A repay request pays out only when an amount was counted and the session is active; without
  // these it ends like the other two values.
  if (success == kRepay && deposit.amount > 0 && core_.deposit.Active()) {
    // A repay that fails leaves the session open, with the reason in the record.
    if (Repay(deposit.amount, deposit.counts, call)) core_.deposit.End();
  } else {
    EndDepositCheckCounting(call);
  }
}

// --- deposit data from the monitor ---

void DepositMethods::UpdateDepositStatus(const CCommon& reply) {
  // The leading :: selects the free function; without it the name would find this method, which
  // takes only the reply.
  if (::UpdateDepositStatus(core_, reply)) ClearDataEventsForCancel();
}

// Runs as a ClearInput call of its own with a START and an END line. If the service is closed,
// unclaimed or disabled, the events stay and the END line carries the refusal code.
void DepositMethods::ClearDataEventsForCancel() {
  CMethodRecord record(kMethodClearInput, core_.clock);
  scaffold_.BeginMethod(record);
  const int32_t refusal = scaffold_.RefusalAllowingBusy();
  if (refusal == 0) clear_data_events_();
  record.Finish(refusal, 0, 0);
  // Written to the log only: the result properties belong to the application's own calls.
  core_.op_log.WriteMethod(record, true);
}
