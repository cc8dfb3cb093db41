/*
 * Reads the supply counts with its own retry loop; the record gets the formatted counts in either
 * case, the caller's text only on success.
 */
#include "service-object/direct-io/read/supply_count.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOSupplyCount::DirectIOSupplyCount()
    : DirectIOCommand({.method_id = kMethodDiSupplyCount, .runs_without_device = true}) {}

std::string DirectIOSupplyCount::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d,", request.Data());
}

bool DirectIOSupplyCount::Execute(DirectIOCall& call) {
  const int32_t argument = call.request.Data();
  CSupplyCounts read;
  read.SetSSWInfo(call.core.machine.settings);
  bool ok = false;
  // Stops at the first success, after four attempts at most; the record passed in is the same each
  // time.
  for (int run = 0; run < 4 && !ok; ++run) {
    ok = call.core.exec.ExecSupplyCounts(read, argument, call.Record());
  }
  const std::string text = read.FormatCounts();
  call.Record().SetParameterText(platform::Format("%d,%s", argument, text.c_str()));
  if (ok) call.SetText(text);
  return ok;
}
