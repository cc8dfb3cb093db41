/*
 * Sends the count stop and then waits for it; only a failed command makes the call fail.
 */
#include "service-object/direct-io/deposit/pause_deposit.h"

#include "machine-link/records/method_names.h"

DirectIOPauseDeposit::DirectIOPauseDeposit()
    : DirectIOCommand({.method_id = kMethodDiPauseDeposit}) {}

bool DirectIOPauseDeposit::Execute(DirectIOCall& call) {
  DepositSession::StopScope stopping(call.core.deposit);
  CKeisuuteishi stop;
  stop.SetSSWInfo(call.core.machine.settings);
  if (!call.core.exec.ExecKeisuuteishi(stop, call.Record())) return false;
  // The wait gets its own copy of the record, so its result cannot overwrite the command's.
  CMethodRecord wait_record;
  wait_record.Copy(call.Record());
  call.service.Movements().WaitWithoutLine(call.device, stop, wait_record,
                                           &CompletionWaits::WaitCountStop);
  return true;
}
