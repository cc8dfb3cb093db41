/*
 * Sends the cash return through ExecReturn inside StartCounting, so a command that fails leaves
 * the earlier deposit figures as they were. Any model but 5 and 6 gets 106 before the common
 * refusals.
 */
#include "service-object/direct-io/deposit/begin_cash_return.h"

#include "machine-link/records/method_names.h"
#include "service-object/direct-io/deposit/deposit_start.h"

DirectIOBeginCashReturn::DirectIOBeginCashReturn()
    : DirectIOCommand({.method_id = kMethodDiBeginCashReturn,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

bool DirectIOBeginCashReturn::Execute(DirectIOCall& call) {
  CReturn command;
  command.SetSSWInfo(call.core.machine.settings);
  return StartCounting(call, [&] { return call.core.exec.ExecReturn(command, call.Record()); });
}
