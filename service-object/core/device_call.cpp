/*
 * Takes the line before setting the busy flag, and ends it before clearing the flag when the call
 * is destroyed.
 */
#include "service-object/core/device_call.h"

DeviceCall::DeviceCall(ServiceCore& core, CMethodRecord& record)
    : core_(core), record_(record), line_(core.link) {
  core_.SetBusy();
  record_.SetProperties(core_.props.GetCallProperties());
}

DeviceCall::~DeviceCall() {
  line_.End();
  core_.ClearBusy();
}

void DeviceCall::RetakeLine() {
  if (!line_.Held()) line_ = LineSession(core_.link);
}
