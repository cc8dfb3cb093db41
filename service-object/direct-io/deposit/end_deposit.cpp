/*
 * Ends a deposit in two steps, the command and then the wait; a failure of either returns false
 * with the deposit marks untouched.
 */
#include "service-object/direct-io/deposit/end_deposit.h"

#include "machine-link/records/method_names.h"

DirectIOEndDeposit::DirectIOEndDeposit() : DirectIOCommand({.method_id = kMethodDiEndDeposit}) {}

bool DirectIOEndDeposit::Execute(DirectIOCall& call) {
  // Lives until the method returns, so it spans both the command and the wait.
  DepositSession::StopScope stopping(call.core.deposit);
  CEndDeposit end;
  end.SetSSWInfo(call.core.machine.settings);
  if (!call.core.exec.ExecEndDeposit(end, call.Record())) return false;
  if (!call.service.Movements().WaitWithoutLine(call.device, end, call.Record(),
                                                &CompletionWaits::WaitDepositEnd)) {
    return false;
  }
  const DepositSession::Marks before = call.core.deposit.GetMarks();
  // Copied so that only error_reported differs from `before`.
  DepositSession::Marks after = before;
  after.error_reported = false;
  call.core.deposit.UpdateMarks(before, after);
  return true;
}
