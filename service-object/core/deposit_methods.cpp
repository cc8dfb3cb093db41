// Deposit sessions (BeginDeposit, PauseDeposit, FixDeposit, EndDeposit with its repay), the
// clean-up of a deposit left open at the first enable, and ReadCashCounts. Their waits run in
// the calling thread through the status exchange with the monitor, with the line released.

#include <cstring>

#include "machine-link/cash/cash_text.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/core/deposit_status.h"
#include "service-object/core/device_call.h"
#include "service-object/core/relay_mode_off.h"
#include "service-object/core/tassil.h"

namespace {

constexpr int32_t kOverDispense = 201;
constexpr int32_t kFullExtended = 212;
constexpr int32_t kPause = 11;
constexpr int32_t kRestart = 12;
constexpr int32_t kRepay = 3;
constexpr uint32_t kFirstStateCheckMs = 10;
// How long FixDeposit waits for the machine's first deposit state when DispenseTimeOut sets no
// limit of its own.
constexpr int64_t kFirstStateDefaultLimitMs = 30000;
constexpr int32_t kCoinBits = 0x3F;

bool CoinStateIs3Or4() {
  return CheckStatusValueOfBits(kCoinBits, 3) || CheckStatusValueOfBits(kCoinBits, 4);
}

// The refusal of the checked counting stop for the two unit states, 0 when none applies.
int32_t UnitNotReadyCode(RegistrySettings::ReturnTiming timing, int32_t bill, int32_t coin) {
  struct Row {
    bool bill_side;
    int32_t state;
    int32_t extended;
  };
  static constexpr Row kAsync[] = {{true, 5, 236},  {true, 3, 232},  {false, 3, 233},
                                   {true, 4, 234},  {false, 4, 235}, {true, 6, 238},
                                   {false, 6, 239}, {true, 7, 240},  {false, 7, 241},
                                   {true, 2, 230},  {false, 2, 231}};
  static constexpr Row kAsyncStd[] = {
      {true, 5, 236}, {true, 4, 234}, {false, 4, 235}, {true, 2, 230}, {false, 2, 231}};
  if (bill == 1 && coin == 1) return 0;
  const bool std_rows = timing == RegistrySettings::ReturnTiming::kAsyncStd;
  const Row* rows = std_rows ? kAsyncStd : kAsync;
  const size_t count = std_rows ? std::size(kAsyncStd) : std::size(kAsync);
  for (size_t i = 0; i < count; ++i) {
    if ((rows[i].bill_side ? bill : coin) == rows[i].state) return rows[i].extended;
  }
  return 0;
}

// The ten counts of a deposit-data reply (reply characters 9 to 38, 10000 yen first) in yen.
int32_t DepositAmountOf(const CCommon& reply) {
  int64_t amount = 0;
  for (int i = 0; i < CCashCounts::kDenominations; ++i) {
    const char* digits = reinterpret_cast<const char*>(reply.reply) + 9 + 3 * i;
    amount += static_cast<int64_t>(DigitsToInt(std::string_view(digits, 3), 3)) *
              CCashCounts::kFaceValues[static_cast<size_t>(i)];
  }
  return static_cast<int32_t>(amount);
}

}  // namespace

// --- waits ---

bool CTassil::WaitWithoutLine(DeviceCall& call, CCommon& command, CMethodRecord& record,
                              bool (CompletionWaits::*wait)(CCommon&, CMethodRecord&)) {
  core_.machine.wait_in_progress.store(1);
  core_.machine.monitor_may_poll.ResetEvent();
  call.ReleaseLine();
  return (core_.exec.*wait)(command, record);
}

bool CTassil::WaitFirstDepositState(CMethodRecord& record) {
  const int64_t limit_ms = core_.config.dispense_time_out > 0
                               ? static_cast<int64_t>(core_.config.dispense_time_out) * 1000
                               : kFirstStateDefaultLimitMs;
  const int32_t unreported = MachineProfile::Current().UnreportedUnitState();
  for (int64_t waited = 0;; waited += kFirstStateCheckMs) {
    if (core_.unit_state.load() != unreported) return true;
    // A machine out of reach, a shut-down or a machine that never reports must not keep the
    // caller here for ever.
    if (core_.first_status.load() == 0 || core_.machine.cancel_waits.load() != 0 ||
        waited >= limit_ms) {
      record.Finish(112, 0, 0);
      return false;
    }
    core_.clock.Sleep(kFirstStateCheckMs);
  }
}

// --- BeginDeposit ---

bool CTassil::BeginDepositPreCheck(CMethodRecord& record) {
  const DepositPreCheck check = MachineProfile::Current().BeginDepositPreCheck();
  CStatusRead status;
  status.SetSSWInfo(core_.machine.settings);
  bool full = false;
  if (check == DepositPreCheck::kExtendedStatus) {
    if (!core_.exec.ExecStatusRead(status, 0x80, record)) return false;
    const int fifth_bill = GetStatusValueOfBit(0x1000);
    full = CoinStateIs3Or4() || fifth_bill == 3 || fifth_bill == 4 ||
           GetStatusValueOfBit(0x2000) == 4;
  } else if (check == DepositPreCheck::kInventory) {
    CAridakaRead inventory;
    inventory.SetSSWInfo(core_.machine.settings);
    if (!core_.exec.ExecAridakaRead(inventory, record)) return false;
    CCashCounts counts;
    inventory.GetCounts(counts, false);
    const CSSWInfo& settings = core_.machine.settings;
    const int32_t bills = counts.Get(0) + counts.Get(1) + counts.Get(2) + counts.Get(3);
    full = bills >= settings.CountThreshold() || inventory.GetBillUnitState() == 1;
    if (!full && (settings.Bank1Switch(13) & 0x09) == 0x09) {
      if (!core_.exec.ExecStatusRead(status, 0x80, record)) return false;
      full = CoinStateIs3Or4();
    } else {
      for (int i = 0; i < CSSWInfo::kDepositThresholdCount && !full; ++i) {
        full = counts.Get(CCashCounts::kFirstCoin + i) >= settings.DepositThreshold(i);
      }
    }
  } else if (check == DepositPreCheck::kCoinStatus) {
    if (!core_.exec.ExecStatusRead(status, 1, record)) return false;
    full = CoinStateIs3Or4();
  }
  if (full) record.SetResult(114, kFullExtended, 0);
  return !full;
}

int32_t CTassil::BeginDeposit() {
  CMethodRecord record(kMethodBeginDeposit, core_.clock);
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return FinishWithoutMachine(record);
  if (StartDeposit(record)) record.SetResult(0, 0, 0);
  record.SetEndTime();
  return EndMethodResult(record);
}

bool CTassil::StartDeposit(CMethodRecord& record) {
  DeviceCall call(core_, record);
  bool ok = !core_.config.begin_deposit_pre_check || BeginDepositPreCheck(record);
  if (ok) {
    CNyukin start;
    start.SetSSWInfo(core_.machine.settings);
    ok = core_.exec.ExecNyukin(start, record);
  }
  if (ok) {
    core_.props.ClearDepositCounts();
    core_.unit_state.store(0);
  }
  call.ReleaseLine();
  if (ok) core_.deposit_begun.store(1);
  return ok;
}

// --- PauseDeposit ---

int32_t CTassil::PauseDeposit(int32_t control) {
  CMethodRecord record(kMethodPauseDeposit, core_.clock);
  record.SetParameterText(platform::Format("%d", control));
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  if (control != kPause && control != kRestart) {
    record.Finish(106, 0, 0);
    return EndMethodResult(record);
  }
  if (core_.config.no_device) return FinishWithoutMachine(record);
  {
    DeviceCall call(core_, record);
    if (control == kRestart) {
      CRestartDeposit restart;
      restart.SetSSWInfo(core_.machine.settings);
      core_.exec.ExecRestartDeposit(restart, record);
    } else {
      PauseCounting(call);
    }
  }
  record.SetEndTime();
  return EndMethodResult(record);
}

void CTassil::PauseCounting(DeviceCall& call) {
  core_.deposit_stop.store(1);
  CKeisuuteishi stop;
  stop.SetSSWInfo(core_.machine.settings);
  const bool wait = core_.exec.ExecKeisuuteishi(stop, call.Record()) &&
                    core_.config.pause_deposit_return_timing ==
                        RegistrySettings::ReturnTiming::kSync;
  if (wait) {
    // The count stop itself never fails; only a shut-down ends it early (111).
    WaitWithoutLine(call, stop, call.Record(), &CompletionWaits::WaitCountStop);
  } else {
    call.ReleaseLine();
  }
  core_.deposit_stop.store(0);
}

// --- FixDeposit ---

bool CTassil::CheckedCountStop(CKeisuuteishi& stop, CMethodRecord& record) {
  const auto timing = core_.config.fix_deposit_return_timing;
  if (timing == RegistrySettings::ReturnTiming::kAsyncStd) {
    CCommon holder;
    int32_t kind = -1;
    if (!core_.link.PollStatus(&kind, holder) || kind == -1) {
      int32_t code = 0;
      int32_t extended = 0;
      holder.GetResult(&code, &extended);
      record.SetResult(code == 0 ? 107 : code, extended, 0);
      return false;
    }
    if (kind == kEm) return true;
    stop.Init();
    if (!stop.CheckStatus(kind)) {
      int32_t code = 0;
      int32_t extended = 0;
      stop.GetResult(&code, &extended);
      if (extended == 224 || extended == 226) code = 106;
      record.SetResult(code, extended, 0);
      return false;
    }
  }
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecDepositDataRead(read, true, record)) return false;
  const DepositUnitStates units = UnitStatesOf(read);
  if (const int32_t refusal = UnitNotReadyCode(timing, units.bill, units.coin)) {
    record.SetResult(114, refusal, 0);
    return false;
  }
  return core_.exec.ExecKeisuuteishi(stop, record);
}

bool CTassil::StopAndEndDeposit(bool checked, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CKeisuuteishi stop;
  stop.SetSSWInfo(core_.machine.settings);
  const bool stopped =
      checked ? CheckedCountStop(stop, record) : core_.exec.ExecKeisuuteishi(stop, record);
  if (!stopped) {
    call.ReleaseLine();
    return false;
  }
  core_.hold.store(1);
  if (!WaitWithoutLine(call, stop, record, &CompletionWaits::WaitCountStop)) return false;
  call.RetakeLine();
  CEndDeposit end;
  end.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecEndDeposit(end, record)) {
    call.ReleaseLine();
    return false;
  }
  return WaitWithoutLine(call, end, record, &CompletionWaits::WaitDepositEnd);
}

int32_t CTassil::FixDeposit() {
  CMethodRecord record(kMethodFixDeposit, core_.clock);
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return FinishWithoutMachine(record);
  if (core_.deposit_begun.load() != 0 && core_.deposit_fixed.load() == 0 &&
      !WaitFirstDepositState(record)) {
    return EndMethodResult(record);
  }
  FixCounting(record);
  record.SetEndTime();
  return EndMethodResult(record);
}

void CTassil::FixCounting(CMethodRecord& record) {
  DeviceCall call(core_, record);
  core_.deposit_stop.store(1);
  const bool checked =
      core_.config.fix_deposit_return_timing != RegistrySettings::ReturnTiming::kSync;
  const bool ended = StopAndEndDeposit(checked, call);
  core_.hold.store(0);
  core_.deposit_stop.store(0);
  if (ended) {
    core_.deposit_fixed.store(1);
    core_.deposit_error_reported.store(0);
    record.SetResult(0, 0, 0);
  }
}

// --- EndDeposit ---

bool CTassil::RunRepayCommand(int32_t amount, const std::string& counts_text, CSyukkin& command,
                              CMethodRecord& record) {
  command.SetSSWInfo(core_.machine.settings);
  if (core_.config.repay_type == RegistrySettings::RepayType::kCashList) {
    if (DispenseByCounts(core_.exec, command, counts_text, record)) return true;
    if (record.ResultCodeExtended() == kOverDispense) return false;
    return DispenseByAmount(core_.exec, command, amount, record);
  }
  if (DispenseByAmount(core_.exec, command, amount, record)) return true;
  if (record.ResultCodeExtended() == kOverDispense || (core_.config.compatibility & 0x20) == 0) {
    return false;
  }
  return DispenseByCounts(core_.exec, command, counts_text, record);
}

bool CTassil::Repay(int32_t amount, const std::string& counts_text, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CSyukkin command;
  bool accepted = RunRepayCommand(amount, counts_text, command, record);
  if (!accepted && record.ResultCodeExtended() == kOverDispense) {
    accepted = RereadInventory(&record) && RunRepayCommand(amount, counts_text, command, record);
  }
  if (!accepted) {
    call.ReleaseLine();
    return false;
  }
  return WaitWithoutLine(call, command, record, &CompletionWaits::WaitDispenseDone);
}

int32_t CTassil::EndDepositCheckCounting(DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CCommon holder;
  int32_t kind = -1;
  core_.link.PollStatus(&kind, holder);
  call.ReleaseLine();
  if (kind == kSoh || kind == kEm) {
    holder.SetErrorFromKind(kind);
    record.SetResult(106, holder.result, 0);
    return 106;
  }
  core_.deposit_begun.store(0);
  core_.deposit_fixed.store(0);
  record.SetResult(0, 0, 0);
  return 0;
}

int32_t CTassil::EndDeposit(int32_t success) {
  CMethodRecord record(kMethodEndDeposit, core_.clock);
  record.SetParameterText(platform::Format("%d", success));
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  if (success < 1 || success > 3) {
    record.Finish(106, 0, 0);
    return EndMethodResult(record);
  }
  if (core_.config.no_device) return FinishWithoutMachine(record);
  CloseDeposit(success, record);
  record.SetEndTime();
  return EndMethodResult(record);
}

void CTassil::CloseDeposit(int32_t success, CMethodRecord& record) {
  DeviceCall call(core_, record);
  const COPOSProperty::Deposit deposit = core_.props.GetDeposit();
  record.SetParameterText(platform::Format("%d,%d", success, deposit.amount));
  const bool active = core_.deposit_begun.load() != 0 || core_.deposit_fixed.load() != 0;
  if (success == kRepay && deposit.amount > 0 && active) {
    if (Repay(deposit.amount, deposit.counts, call)) {
      core_.deposit_begun.store(0);
      core_.deposit_fixed.store(0);
    }
  } else {
    EndDepositCheckCounting(call);
  }
}

// --- the clean-up at the first enable ---

bool CTassil::DepositLeftOpen() {
  CMethodRecord record(kMethodDiDepositDataRead, core_.clock);
  DeviceCall call(core_, record);
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  return core_.exec.ExecDepositDataRead(read, true, record) && (read.reply[2] & 0x0F) != 0;
}

void CTassil::CleanUpOpenDeposit() {
  if (!DepositLeftOpen()) return;
  CMethodRecord record(kMethodFixDeposit, core_.clock);
  core_.deposit_stop.store(1);
  bool ended = false;
  {
    DeviceCall call(core_, record);
    ended = StopAndEndDeposit(false, call);
    core_.hold.store(0);
    core_.deposit_stop.store(0);
  }
  if (!ended) return;
  core_.deposit_fixed.store(1);
  if (core_.config.enabled_mode == RegistrySettings::EnabledMode::kRepay) RepayAfterCleanUp();
}

void CTassil::RepayAfterCleanUp() {
  CMethodRecord repay(kMethodEndDeposit, core_.clock);
  DeviceCall call(core_, repay);
  CMethodRecord read_record(kMethodDiDepositDataRead, core_.clock);
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecDepositDataRead(read, true, read_record)) return;
  Repay(DepositAmountOf(read), core_.props.GetDeposit().counts, call);
}

// --- ReadCashCounts ---

namespace {

// What ReadCashCounts takes from the inventory read and the status read.
struct CashCountsReading {
  CCashCounts main;
  CCashCounts second_bills;
  CCashCounts second_coins;
  int32_t extra = 0;
  bool abnormal = false;   // stored flags or pending work: the counts are not to be trusted
  bool stored_value2 = false;
  bool bill_unit_bit2 = false;
};

CashCountsReading TakeReading(const CAridakaRead& inventory, const CStatusRead& status,
                              const CSSWInfo& settings, const MachineProfile& profile) {
  const bool layout2 = settings.CoinUnitLayout() == 2;
  CashCountsReading r;
  inventory.GetCounts(r.main, false);
  if (profile.HasBillUnit()) inventory.GetCountsB(r.second_bills);
  if (settings.CoinUnitLayout() == 4) {
    status.GetCoinCounts(r.second_coins);
  } else {
    inventory.GetCountsC(r.second_coins);
  }
  r.extra = layout2 ? inventory.GetStoredValue() : status.GetStatusByte();
  r.abnormal = inventory.GetStoredFlags() != 0 || inventory.GetStoredFlag5() != 0 ||
               (!layout2 && status.HasPending());
  r.stored_value2 = inventory.GetStoredValue2() != 0;
  r.bill_unit_bit2 = (inventory.GetBillUnitState() & 0x04) != 0;
  return r;
}

bool HasDiscrepancy(const CashCountsReading& r, bool with_collected,
                    const MachineProfile& profile) {
  bool found = r.extra != 0;
  if (!with_collected) found = found || !r.second_bills.IsZero(0) || !r.second_coins.IsZero(0);
  if (profile.HasBillUnit() && profile.InventoryLayout() != 1) found = found || r.stored_value2;
  if (profile.Series710()) found = found || r.bill_unit_bit2;
  return found;
}

}  // namespace

bool CTassil::ReadCashCountsFromMachine(std::string* text, bool* discrepancy,
                                        CMethodRecord& record) {
  const CSSWInfo& settings = core_.machine.settings;
  CAridakaRead inventory;
  inventory.SetSSWInfo(settings);
  if (!core_.exec.ExecAridakaRead(inventory, record)) return false;
  CStatusRead status;
  status.SetSSWInfo(settings);
  if (settings.CoinUnitLayout() != 2 && !core_.exec.ExecStatusRead(status, 1, record)) {
    return false;
  }
  const MachineProfile profile = MachineProfile::Current();
  const CashCountsReading r = TakeReading(inventory, status, settings, profile);
  const bool with_collected = core_.config.read_cash_counts_with_collected;
  const CCashCounts reported =
      with_collected ? CCashCounts::Add(CCashCounts::Add(r.main, r.second_bills), r.second_coins)
                     : r.main;
  const bool zero_style =
      core_.config.read_cash_counts_style == RegistrySettings::ReadCashCountsStyle::kZeroCounts;
  *text = MakeCashCountsText(reported, record.CurrencyCashList(), zero_style && r.abnormal, '0');
  *discrepancy = HasDiscrepancy(r, with_collected, profile);
  return true;
}

int32_t CTassil::ReadCashCounts(std::string* cash_counts, bool* discrepancy) {
  CMethodRecord record(kMethodReadCashCounts, core_.clock);
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  std::string text;
  bool found = false;
  if (core_.config.no_device) {
    text = MakeCashCountsText(CCashCounts(),
                              core_.props.GetPropertyString(PIDXChan_CurrencyCashList), false, 0);
  } else {
    bool ok = false;
    {
      DeviceCall call(core_, record);
      RelayModeOff relay_off;
      ok = ReadCashCountsFromMachine(&text, &found, record);
    }
    if (!ok) {
      record.SetEndTime();
      return EndMethodResult(record);
    }
  }
  if (cash_counts != nullptr) *cash_counts = text;
  if (discrepancy != nullptr) *discrepancy = found;
  record.SetParameterText(platform::Format("%s,%d", text.c_str(), found ? 1 : 0));
  record.Finish(0, 0, 0);
  return EndMethodResult(record);
}

// --- deposit data from the monitor ---

bool CTassil::HookDepositReplies() {
  monitor_.SetDepositReplyHandler(
      [this](const CDepositDataRead& reply) { UpdateDepositStatus(reply); });
  return true;
}

void CTassil::UpdateDepositStatus(const CCommon& reply) {
  if (::UpdateDepositStatus(core_, reply)) ClearDataEventsForCancel();
}

void CTassil::ClearDataEventsForCancel() {
  CMethodRecord record(kMethodClearInput, core_.clock);
  BeginMethod(record);
  ClearQueuedDataEvents();
  record.Finish(0, 0, 0);
  // Written to the log only: the result properties belong to the application's own calls.
  core_.op_log.WriteMethod(record, true);
}
