/*
 * Pays out the cash counts given as text: the exit is checked, the command is started, and only an
 * accepted one is logged and handed over to be followed to its end.
 */
#include "service-object/direct-io/movement/dispense_cash_outside.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/movement/movement_command.h"

DirectIODispenseCashOutside::DirectIODispenseCashOutside()
    : DirectIOCommand({.method_id = kMethodDiDispenseCashOutside,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIODispenseCashOutside::ParameterText(const DirectIORequest& request) const {
  return request.text != nullptr ? *request.text : "";
}

bool DirectIODispenseCashOutside::Execute(DirectIOCall& call) {
  // Checked before the command is built, so another exit gets 106 and no cash moves.
  if (call.Record().Exit() != 1) {
    call.Record().SetResult(106, 0, 0);
    return false;
  }
  // A null text is handled as an empty one.
  const std::string text = call.request.text != nullptr ? *call.request.text : "";
  CSyukkin command;
  command.SetSSWInfo(call.core.machine.settings);
  if (!DispenseByCounts(call.core.exec, command, text, call.Record())) return false;
  call.core.hist_log.WriteDispense(command);
  HandOverMovement(call, CompletionJob::kDispenseCashOutside, command);
  return false;
}
