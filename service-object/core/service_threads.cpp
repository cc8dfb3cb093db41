// The service's own threads and its events towards the control object.

#include "service-object/core/tassil.h"

bool CTassil::StartServiceThreads() { return monitor_.Start(); }

void CTassil::StopServiceThreads() { monitor_.Stop(); }

void CTassil::WakeEventThread() {}

void CTassil::ClearQueuedDataEvents() {}

int32_t CTassil::COFreezeEvents(bool freeze) {
  core_.props.SetControlObjectFrozen(freeze);
  if (!freeze && core_.props.GetPropertyNumber(PIDX_FreezeEvents) == 0 &&
      core_.opened.load() != 0) {
    WakeEventThread();
  }
  return 0;
}
