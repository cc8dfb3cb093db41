/*
 * Pays out an amount given as a number: the exit is checked, the command is started, and only an
 * accepted one is logged and handed over to be followed to its end.
 */
#include "service-object/direct-io/movement/dispense_change_outside.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/direct-io/movement/movement_command.h"

DirectIODispenseChangeOutside::DirectIODispenseChangeOutside()
    : DirectIOCommand({.method_id = kMethodDiDispenseChangeOutside,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIODispenseChangeOutside::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d", request.Data());
}

bool DirectIODispenseChangeOutside::Execute(DirectIOCall& call) {
  // A record with another exit ends in 106 before the dispense is tried.
  if (call.Record().Exit() != 1) {
    call.Record().SetResult(106, 0, 0);
    return false;
  }
  CSyukkin command;
  command.SetSSWInfo(call.core.machine.settings);
  // On failure the call ends here, with no history line and no hand-over.
  if (!DispenseByAmount(call.core.exec, command, call.request.Data(), call.Record())) return false;
  call.core.hist_log.WriteDispense(command);
  HandOverMovement(call, CompletionJob::kDispenseChangeOutside, command);
  return false;
}
