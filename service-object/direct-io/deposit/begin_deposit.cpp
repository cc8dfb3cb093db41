/*
 * Hands ExecNyukin to StartCounting as a callback; when it returns false, the previous deposit
 * figures stay and the record holds the result.
 */
#include "service-object/direct-io/deposit/begin_deposit.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/deposit/deposit_start.h"

DirectIOBeginDeposit::DirectIOBeginDeposit()
    : DirectIOCommand({.method_id = kMethodDiBeginDeposit}) {}

bool DirectIOBeginDeposit::Execute(DirectIOCall& call) {
  CNyukin command;
  command.SetSSWInfo(call.core.machine.settings);
  return StartCounting(call, [&] { return call.core.exec.ExecNyukin(command, call.Record()); });
}
