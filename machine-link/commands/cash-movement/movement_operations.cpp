/*
 * Each path prepares its command, runs it through the host's executor and hands the outcome to
 * record.Take, whose return value decides whether the path succeeds. KaisyuuByCode alone needs
 * neither the inventory nor the cash lists. The two dispense paths also update the host after an
 * accepted run.
 */
#include "machine-link/commands/cash-movement/movement_operations.h"

#include "machine-link/settings/machine_profile.h"

namespace {

// A refused preparation: the record gets the command's result, as an executor would write it.
bool Refuse(const CCommon& command, CMethodRecord& record) {
  // The outcome can be a success: CKaisyuu also returns false, with result 0, when a dispense
  // moves nothing, and that 0 reaches the record while the caller still gets false.
  record.SetResult(command.GetOutcome());
  return false;
}

}  // namespace

bool DispenseByAmount(CashMovementHost& host, CSyukkin& command, int32_t amount,
                      CMethodRecord& record) {
  if (!command.PrepareAmount(amount, record.ExitCashList(), host.Inventory(), record.Id())) {
    return Refuse(command, record);
  }
  // Take comes before the setter, so a run that it turns down does not report its amount to the
  // host as dispensed.
  if (!record.Take(host.ExecSyukkin(command, record.Id()))) return false;
  host.SetLastDispensedAmount(amount);
  return true;
}

bool DispenseByCounts(CashMovementHost& host, CSyukkin& command, std::string_view text,
                      CMethodRecord& record) {
  if (!command.PrepareCounts(text, record.ExitCashList(), record.CurrencyCashList(),
                             host.Inventory(), record.Id())) {
    return Refuse(command, record);
  }
  if (!record.Take(host.ExecSyukkin(command, record.Id()))) return false;
  const int part = MachineProfile::Current().CoinOnly() ? CCashCounts::kCoinsOnly : 0;
  host.SetLastCountsAllZero(command.Counts().IsZero(part));
  return true;
}

bool KaisyuuByAmount(CashMovementHost& host, CKaisyuu& command, int32_t amount,
                     CMethodRecord& record) {
  if (!command.PrepareDispenseChange(amount, host.Inventory(), record.ExitCashList(),
                                     record.Id())) {
    return Refuse(command, record);
  }
  // Unlike the two dispense paths, this one stores nothing with the host after the run.
  return record.Take(host.ExecKaisyuu(command, record.Id()));
}

bool KaisyuuByCounts(CashMovementHost& host, CKaisyuu& command, std::string_view text,
                     CMethodRecord& record) {
  if (!command.PrepareDispenseCash(text, record.ExitCashList(), record.CurrencyCashList(),
                                   host.Inventory(), record.Id())) {
    return Refuse(command, record);
  }
  return record.Take(host.ExecKaisyuu(command, record.Id()));
}

bool KaisyuuByCode(CashMovementHost& host, CKaisyuu& command, int32_t mode_word,
                   CMethodRecord& record) {
  if (!command.PrepareCollect(mode_word)) return Refuse(command, record);
  return record.Take(host.ExecKaisyuu(command, record.Id()));
}
