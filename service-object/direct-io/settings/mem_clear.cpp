/*
 * Passes pData unchanged to the memory clear command and returns its result; the area is not
 * range-checked here, and the log shows it in hexadecimal without leading zeros.
 */
#include "service-object/direct-io/settings/mem_clear.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOMemClear::DirectIOMemClear() : DirectIOCommand({.method_id = kMethodDiMemClr}) {}

std::string DirectIOMemClear::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%x", static_cast<unsigned>(request.Data()));
}

bool DirectIOMemClear::Execute(DirectIOCall& call) {
  CMemClear command;
  command.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecMemClear(command, call.request.Data(), call.Record());
}
