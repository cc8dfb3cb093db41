/*
 * Passes the bank and the switch text on to the write command unparsed. A null pString becomes an
 * empty text, both for the log and for the command, so neither dereferences a null pointer.
 */
#include "service-object/direct-io/settings/ssw_set.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOSSWSet::DirectIOSSWSet() : DirectIOCommand({.method_id = kMethodDiSswSet}) {}

std::string DirectIOSSWSet::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%x,%s", static_cast<unsigned>(request.Data()),
                          request.text != nullptr ? request.text->c_str() : "");
}

bool DirectIOSSWSet::Execute(DirectIOCall& call) {
  CSSWSet command;
  command.SetSSWInfo(call.core.machine.settings);
  const std::string text = call.request.text != nullptr ? *call.request.text : "";
  return call.core.exec.ExecSSWSet(command, call.request.Data(), text, call.Record());
}
