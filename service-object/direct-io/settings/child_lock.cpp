#include "service-object/direct-io/settings/child_lock.h"

#include <array>

#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/direct-io/settings/ssw_bits.h"

namespace {

struct ChildLockSwitches {
  int32_t model;
  uint8_t bank0;  // bank-0 switch 71 bit 0x08
  uint8_t bank1;  // bank-1 switch 29 bit 0x10
};

constexpr std::array<ChildLockSwitches, 7> ChildLockSSWTable = {{
    {0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0},
}};

// Claimed by this object but disabled: the refusals will end the call with 105. The switch
// write accepts a disabled device, so it is left out for a lock that will not be sent.
bool ClaimedButDisabled(const ServiceCore& core) {
  return core.opened.load() != 0 && core.claimed.load() == 1 &&
         core.props.GetPropertyNumber(PIDX_DeviceEnabled) == 0;
}

}  // namespace

DirectIOChildLock::DirectIOChildLock()
    : DirectIOCommand({.method_id = kMethodDiChildLock,
                       .models = ModelsOf({1, 2, 5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIOChildLock::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d", request.Data());
}

bool DirectIOChildLock::PrepareBeforeChecks(DirectIOService& service, const DirectIORequest&) {
  // A refused call changes nothing on the machine. On a closed or unclaimed object the switch
  // write itself is refused, which ends the call with 106.
  if (ClaimedButDisabled(service.Core())) return true;
  const int32_t model = MachineProfile::Current().Model();
  for (const ChildLockSwitches& row : ChildLockSSWTable) {
    if (row.model != model) continue;
    if (row.bank0 != 0 && SetSSWBits(service, 0, 71, 0x08, 0x08) != 0) return false;
    if (row.bank1 != 0 && SetSSWBits(service, 1, 29, 0x10, 0x10) != 0) return false;
  }
  return true;
}

bool DirectIOChildLock::Execute(DirectIOCall& call) {
  CChildLock command;
  command.SetSSWInfo(call.core.machine.settings);
  return call.core.exec.ExecChildLock(command, call.request.Data(), call.Record());
}
