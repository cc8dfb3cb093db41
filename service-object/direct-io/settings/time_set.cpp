/*
 * Fits the caller's digits to the clock length of the current model and sends them. The START
 * parameter shows the text as the caller gave it, before this fitting.
 */
#include "service-object/direct-io/settings/time_set.h"

#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"

// "2401311530" becomes "240131153000" on model 2, and model 4 turns that back into the ten digits.
// Other lengths pass through unchanged.
std::string ClockTextForModel(int32_t model, const std::string& text) {
  const bool without_seconds = model == 0 || model == 4;
  if (!without_seconds && text.size() == 10) return text + "00";
  if (without_seconds && text.size() == 12) return text.substr(0, 10);
  return text;
}

DirectIOTimeSet::DirectIOTimeSet() : DirectIOCommand({.method_id = kMethodDiTimeSet}) {}

std::string DirectIOTimeSet::ParameterText(const DirectIORequest& request) const {
  return request.text != nullptr ? *request.text : "";
}

bool DirectIOTimeSet::Execute(DirectIOCall& call) {
  const std::string text = ClockTextForModel(MachineProfile::Current().Model(),
                                             call.request.text != nullptr ? *call.request.text : "");
  CSetTime command;
  command.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecSetTime(command, text, call.Record());
}
