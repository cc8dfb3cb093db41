// The service's own threads and its events towards the control object.

#include "service-object/core/tassil.h"

bool CTassil::StartServiceThreads() { return monitor_.Start(); }

void CTassil::StopServiceThreads() { monitor_.Stop(); }

void CTassil::WakeEventThread() { events_.WakeEventThread(); }

void CTassil::ClearQueuedDataEvents() { events_.ClearInputEvents(); }

int32_t CTassil::COFreezeEvents(bool freeze) { return events_.COFreezeEvents(freeze); }

void CTassil::QueueDataEvent(int32_t /*status*/) { events_.PostDataEvent(); }

void CTassil::QueueDirectIOEvent(int32_t number, int32_t data, const std::string& text) {
  events_.PostDirectIOEvent(number, data, text);
}

void CTassil::QueueStatusUpdateEvent(int32_t status) { events_.PostStatusUpdateEvent(status); }
