/*
 * Starts the replenishment with ExecSupply under StartCounting, which clears the deposit figures
 * only on success. Models 5 and 6 are tested ahead of the common refusals.
 */
#include "service-object/direct-io/deposit/supply.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/deposit/deposit_start.h"

DirectIOSupply::DirectIOSupply()
    : DirectIOCommand({.method_id = kMethodDiSupply,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

bool DirectIOSupply::Execute(DirectIOCall& call) {
  CSupply command;
  command.SetSSWInfo(call.core.machine.settings);
  return StartCounting(call, [&] { return call.core.exec.ExecSupply(command, call.Record()); });
}
