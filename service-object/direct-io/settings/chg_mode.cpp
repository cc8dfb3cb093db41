/*
 * Sends the mode in pData to the machine as one command, on the listed models only; the result of
 * ExecMode is the result of the call, with no retry here.
 */
#include "service-object/direct-io/settings/chg_mode.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOChgMode::DirectIOChgMode()
    : DirectIOCommand({.method_id = kMethodDiChgMode, .models = ModelsOf({0, 2, 3, 4, 5})}) {}

std::string DirectIOChgMode::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%x", static_cast<unsigned>(request.Data()));
}

bool DirectIOChgMode::Execute(DirectIOCall& call) {
  CMode command;
  command.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecMode(command, call.request.Data(), call.Record());
}
