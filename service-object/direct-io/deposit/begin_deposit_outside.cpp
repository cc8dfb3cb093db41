/*
 * Runs the same CNyukin through ExecNyukin as DirectIOBeginDeposit; what differs here is the
 * method id in the record and the test for models 5 and 6 ahead of the common refusals.
 */
#include "service-object/direct-io/deposit/begin_deposit_outside.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/deposit/deposit_start.h"

DirectIOBeginDepositOutside::DirectIOBeginDepositOutside()
    : DirectIOCommand({.method_id = kMethodDiBeginDepositOutside,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

bool DirectIOBeginDepositOutside::Execute(DirectIOCall& call) {
  CNyukin command;
  command.SetSSWInfo(call.core.machine.settings);
  return StartCounting(call, [&] { return call.core.exec.ExecNyukin(command, call.Record()); });
}
