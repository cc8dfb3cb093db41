/*
 * Starts a machine reset and hands it over to be followed to its end; unlike the cash movements,
 * it writes no history line.
 */
#include "service-object/direct-io/movement/reset.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/movement/movement_command.h"

DirectIOReset::DirectIOReset() : DirectIOCommand({.method_id = kMethodDiReset}) {}

bool DirectIOReset::Execute(DirectIOCall& call) {
  CReset command;
  command.SetSSWInfo(call.core.machine.settings);
  if (!call.core.exec.ExecReset(command, true, call.Record())) return false;
  HandOverMovement(call, CompletionJob::kReset, command);
  return false;
}
