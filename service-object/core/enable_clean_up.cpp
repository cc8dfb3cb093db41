// The clean-up that EnabledMode asks of the first enable: a deposit the machine still holds open
// from before (the application never ended it) is stopped and ended, and with "Repay" paid back.

#include "machine-link/cash/cash_text.h"
#include "machine-link/records/method_names.h"
#include "service-object/core/deposit_methods.h"

namespace {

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

void DepositMethods::CleanUpOpenDeposit(RegistrySettings::EnabledMode mode) {
  if (!DepositLeftOpen() || !EndDepositLeftOpen()) return;
  core_.deposit.Fix(false);
  if (mode == RegistrySettings::EnabledMode::kRepay) RepayAfterCleanUp();
}

bool DepositMethods::DepositLeftOpen() {
  CMethodRecord record(kMethodDiDepositDataRead, core_.clock);
  DeviceCall call(core_, record);
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  return record.Take(core_.exec.ExecDepositDataRead(read, true)) &&
         (read.reply[2] & 0x0F) != 0;
}

bool DepositMethods::EndDepositLeftOpen() {
  CMethodRecord record(kMethodFixDeposit, core_.clock);
  DeviceCall call(core_, record);
  DepositSession::StopScope stopping(core_.deposit);
  return StopAndEndDeposit(false, call);
}

void DepositMethods::RepayAfterCleanUp() {
  CMethodRecord repay(kMethodEndDeposit, core_.clock);
  DeviceCall call(core_, repay);
  CDepositDataRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecDepositDataRead(read, true)) return;
  CSyukkin command;
  const std::string counts = core_.props.GetDeposit().counts;
  if (RunEnableRepayCommand(DepositAmountOf(read), counts, command, repay)) {
    WaitRepay(call, command);
  }
}

// Unlike EndDeposit's repay, any failure of the first form falls back to the other (cash counts
// to the amount always, the amount to the cash counts with Compatibility 0x20), and the inventory
// is not read again.
bool DepositMethods::RunEnableRepayCommand(int32_t amount, const std::string& counts_text,
                                           CSyukkin& command, CMethodRecord& record) {
  command.SetSSWInfo(core_.machine.settings);
  if (core_.config.repay_type == RegistrySettings::RepayType::kCashList) {
    return DispenseByCounts(core_.exec, command, counts_text, record) ||
           DispenseByAmount(core_.exec, command, amount, record);
  }
  if (DispenseByAmount(core_.exec, command, amount, record)) return true;
  return (core_.config.compatibility & 0x20) != 0 &&
         DispenseByCounts(core_.exec, command, counts_text, record);
}
