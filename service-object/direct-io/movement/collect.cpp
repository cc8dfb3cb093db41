/*
 * Starts a collection from the request's mode word, logs it once accepted and hands the movement
 * over to be followed to its end.
 */
#include "service-object/direct-io/movement/collect.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/direct-io/movement/movement_command.h"

DirectIOCollect::DirectIOCollect() : DirectIOCommand({.method_id = kMethodDiCollect}) {}

std::string DirectIOCollect::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%08X", static_cast<unsigned>(request.Data()));
}

bool DirectIOCollect::Execute(DirectIOCall& call) {
  CKaisyuu command;
  command.SetSSWInfo(call.core.machine.settings);
  if (!KaisyuuByCode(call.core.exec, command, call.request.Data(), call.Record())) return false;
  call.core.hist_log.WriteDispense(command);
  HandOverMovement(call, CompletionJob::kCollect, command);
  // False after a successful hand-over too, because the record already holds the call's end.
  return false;
}
