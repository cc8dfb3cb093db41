/*
 * Opens one drawer by number, after a local test of the number and of the drawer flag in the
 * settings given to the command.
 */
#include "service-object/direct-io/settings/open_drawer.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOOpenDrawer::DirectIOOpenDrawer() : DirectIOCommand({.method_id = kMethodDiOpenDrawer}) {}

std::string DirectIOOpenDrawer::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d", request.Data());
}

bool DirectIOOpenDrawer::Execute(DirectIOCall& call) {
  const int32_t number = call.request.Data();
  COpenDrawer command;
  command.SetSSWInfo(call.core.machine.settings);
  // The refusal must fill in the record itself, because no command runs that would set a result.
  if (number < 0 || number > 255 || command.settings.DrawerFlag() == 0) {
    call.Record().SetResult(106, 0, 0);
    return false;
  }
  return call.core.exec.ExecOpenDrawer(command, number, call.Record());
}
