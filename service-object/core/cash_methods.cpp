/*
 * Runs both pay-out methods along one path: each packs its argument into a DispenseRequest, and
 * RunDispense takes it through the scaffold's checks to MoveCash. MoveCash sends the command and,
 * once the machine has accepted it, writes the history line and hands the movement to the
 * MovementRunner. A refused command ends there, with its reason in the record. The inventory in
 * ServiceCore is shared state, which RereadInventory renews for the one retry.
 */
#include "service-object/core/cash_methods.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/core/relay_mode_off.h"

namespace {

constexpr int32_t kCollectExit = 2;

}  // namespace

bool RereadInventory(ServiceCore& core, CMethodRecord* failure) {
  RelayModeOff relay_off;
  CAridakaRead read;
  read.SetSSWInfo(core.machine.settings);
  if (const Outcome reread = core.exec.ExecAridakaRead(read); !reread) {
    if (failure != nullptr) failure->SetResult(reread);
    return false;
  }
  // Reached only after a successful read, so a failed one does not overwrite the inventory held.
  read.GetCounts(core.machine.inventory, false);
  return true;
}

int32_t CashMethods::DispenseChange(int32_t amount) {
  CMethodRecord record(kMethodDispenseChange, core_.clock);
  // The exit comes before the amount: exit 1 and amount 500 give "1,500".
  record.SetParameterText(
      platform::Format("%d,%d", core_.props.GetPropertyNumber(PIDXChan_CurrentExit), amount));
  DispenseRequest request;
  request.amount = amount;
  return RunDispense(record, request);
}

int32_t CashMethods::DispenseCash(std::string cash_counts) {
  CMethodRecord record(kMethodDispenseCash, core_.clock);
  record.SetParameterText(platform::Format(
      "%d,%s", core_.props.GetPropertyNumber(PIDXChan_CurrentExit), cash_counts.c_str()));
  DispenseRequest request;
  request.by_counts = true;
  // The text is moved away only here, after the parameter text above has been formatted from it.
  request.counts_text = std::move(cash_counts);
  return RunDispense(record, request);
}

int32_t CashMethods::RunDispense(CMethodRecord& record, const DispenseRequest& request) {
  int32_t result = 0;
  if (!scaffold_.BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return scaffold_.FinishWithoutMachine(record);
  {
    DeviceCall call(core_, record);
    MoveCash(request, call);
  }
  return scaffold_.EndMethodResult(record);
}

bool CashMethods::RunMovementCommand(const DispenseRequest& request, bool collect,
                                     CSyukkin& dispense, CKaisyuu& collector,
                                     CMethodRecord& record) {
  // Both commands get the settings although only one is sent; the retry in MoveCash comes through
  // here again with the same two objects.
  dispense.SetSSWInfo(core_.machine.settings);
  collector.SetSSWInfo(core_.machine.settings);
  if (collect) {
    return request.by_counts ? KaisyuuByCounts(core_.exec, collector, request.counts_text, record)
                             : KaisyuuByAmount(core_.exec, collector, request.amount, record);
  }
  return request.by_counts ? DispenseByCounts(core_.exec, dispense, request.counts_text, record)
                           : DispenseByAmount(core_.exec, dispense, request.amount, record);
}

void CashMethods::MoveCash(const DispenseRequest& request, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  // The exit in the record alone decides between collecting and dispensing; amount or counts is a
  // separate choice, which makes four commands.
  const bool collect = record.Exit() == kCollectExit;
  CSyukkin dispense;
  CKaisyuu collector;
  bool accepted = RunMovementCommand(request, collect, dispense, collector, record);
  // The inventory we hold may be stale: read it once and try again. A failed read keeps the
  // first failure.
  if (!accepted && record.GetOutcome() == OposExtended::kOverDispense &&
      RereadInventory(core_, nullptr)) {
    accepted = RunMovementCommand(request, collect, dispense, collector, record);
  }
  if (!accepted) {
    record.SetEndTime();
    return;
  }
  // This refers to a local object that is gone when MoveCash returns, so the completion thread
  // must have made its copy by then.
  const CCommon& command = collect ? static_cast<const CCommon&>(collector) : dispense;
  // Written now that the machine took the command, so that a line lost during the movement
  // loses nothing from the history.
  core_.hist_log.WriteDispense(command);
  // A collection has one character for both kinds of request; only a dispense tells counts ('5')
  // from an amount ('1').
  const char character = collect ? CompletionJob::kCollect
                                 : (request.by_counts ? CompletionJob::kDispenseCounts
                                                      : CompletionJob::kDispenseAmount);
  movements_.HandOver(character, command, call);
}
