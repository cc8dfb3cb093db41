#include "service-object/events/opos_event.h"

// Out of line, so that the vtable has one home.
COPOSEvent::~COPOSEvent() = default;
