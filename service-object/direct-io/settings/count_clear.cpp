/*
 * Sends the counter clear as a single command without arguments, on models 1 and 6 only;
 * ExecCounterClear's result is returned unchanged.
 */
#include "service-object/direct-io/settings/count_clear.h"

#include "machine-link/records/method_names.h"

DirectIOCountClear::DirectIOCountClear()
    : DirectIOCommand({.method_id = kMethodDiCountClear, .models = ModelsOf({1, 6})}) {}

bool DirectIOCountClear::Execute(DirectIOCall& call) {
  CCounterClear command;
  command.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecCounterClear(command, call.Record());
}
