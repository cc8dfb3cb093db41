// ReadCashCounts: the machine's inventory as a cash-count text, with its discrepancy flag.

#include "machine-link/cash/cash_text.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/core/deposit_methods.h"
#include "service-object/core/relay_mode_off.h"

namespace {

// What ReadCashCounts takes from the inventory read and the status read.
struct CashCountsReading {
  CCashCounts main;
  CCashCounts second_bills;
  CCashCounts second_coins;
  // Holds the stored value for coin unit layout 2 and the status byte for the others; anything but
  // 0 counts as a discrepancy.
  int32_t extra = 0;
  bool abnormal = false;   // stored flags or pending work: the counts are not to be trusted
  bool stored_value2 = false;
  bool bill_unit_bit2 = false;
};

// Gathers what the text and the flag need from both commands. For coin unit layout 2 the caller
// has not read the status, so nothing may be taken from it in that case.
CashCountsReading TakeReading(const CAridakaRead& inventory, const CStatusRead& status,
                              const CSSWInfo& settings, const MachineProfile& profile) {
  const bool layout2 = settings.CoinUnitLayout() == 2;
  CashCountsReading r;
  inventory.GetCounts(r.main, false);
  if (profile.HasBillUnit()) inventory.GetCountsB(r.second_bills);
  // Layout 4 takes the second coin counts from the status read, the other layouts from the
  // inventory.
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
  // Second counts left out of the reported text are signalled as a discrepancy instead. When they
  // are included, they raise no flag by themselves.
  if (!with_collected) found = found || !r.second_bills.IsZero(0) || !r.second_coins.IsZero(0);
  if (profile.HasBillUnit() && profile.InventoryLayout() != 1) found = found || r.stored_value2;
  if (profile.Series710()) found = found || r.bill_unit_bit2;
  return found;
}

}  // namespace

bool DepositMethods::ReadCashCountsFromMachine(std::string* text, bool* discrepancy,
                                        CMethodRecord& record) {
  // One snapshot serves both commands and the evaluation, so a settings change in between cannot
  // mix two layouts.
  const CSSWInfo settings = core_.machine.settings.Snapshot();
  CAridakaRead inventory;
  inventory.SetSSWInfo(settings);
  if (!record.Take(core_.exec.ExecAridakaRead(inventory))) return false;
  CStatusRead status;
  status.SetSSWInfo(settings);
  // The && skips the status command for layout 2. On a failure the record has already taken the
  // command's outcome.
  if (settings.CoinUnitLayout() != 2 && !record.Take(core_.exec.ExecStatusRead(status, 1))) {
    return false;
  }
  const MachineProfile profile = MachineProfile::Current();
  const CashCountsReading r = TakeReading(inventory, status, settings, profile);
  const bool with_collected = core_.config.read_cash_counts_with_collected;
  // With main counts of 10, second bills of 2 and second coins of 3 for separate denominations,
  // all three appear in the text; without the setting only the 10 does.
  const CCashCounts reported =
      with_collected ? CCashCounts::Add(CCashCounts::Add(r.main, r.second_bills), r.second_coins)
                     : r.main;
  // The style alone changes nothing: it takes effect only when the reading is abnormal as well.
  const bool zero_style =
      core_.config.read_cash_counts_style == RegistrySettings::ReadCashCountsStyle::kZeroCounts;
  *text = MakeCashCountsText(reported, record.CurrencyCashList(), zero_style && r.abnormal, '0');
  *discrepancy = HasDiscrepancy(r, with_collected, profile);
  return true;
}

int32_t DepositMethods::ReadCashCounts(std::string* cash_counts, bool* discrepancy) {
  CMethodRecord record(kMethodReadCashCounts, core_.clock);
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  std::string text;
  bool found = false;
  if (core_.config.no_device) {
    text = MakeCashCountsText(CCashCounts(),
                              core_.props.GetPropertyString(PIDXChan_CurrencyCashList), false, 0);
  } else if (!ReadCashCountsUnderLine(&text, &found, record)) {
    // The failed command's outcome is already in the record, so only the end time is added. The
    // caller's outputs stay untouched.
    record.SetEndTime();
    return scaffold_.EndMethodResult(record);
  }
  // Either output may be null; the logged text carries both values regardless.
  if (cash_counts != nullptr) *cash_counts = text;
  if (discrepancy != nullptr) *discrepancy = found;
  record.SetParameterText(platform::Format("%s,%d", text.c_str(), found ? 1 : 0));
  record.Finish(Outcome());
  return scaffold_.EndMethodResult(record);
}

// The machine's own inventory and status commands, with the relay mode off for the whole call.
bool DepositMethods::ReadCashCountsUnderLine(std::string* text, bool* discrepancy,
                                             CMethodRecord& record) {
  // The call is declared first so that relay_off, destroyed in reverse order, ends while the call
  // still exists.
  DeviceCall call(core_, record);
  RelayModeOff relay_off;
  return ReadCashCountsFromMachine(text, discrepancy, record);
}
