/*
 * Passes the command's success straight on; unlike the starting commands it does not use
 * StartCounting, so the deposit figures stay.
 */
#include "service-object/direct-io/deposit/restart_deposit.h"

#include "machine-link/records/method_names.h"

DirectIORestartDeposit::DirectIORestartDeposit()
    : DirectIOCommand({.method_id = kMethodDiRestartDeposit}) {}

bool DirectIORestartDeposit::Execute(DirectIOCall& call) {
  CRestartDeposit restart;
  restart.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecRestartDeposit(restart, call.Record());
}
