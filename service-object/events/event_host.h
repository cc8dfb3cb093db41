#pragma once
// EventHost: what the event queue, the event thread and the event window need of the service
// object that owns them. The service object implements it and hands itself to EventService.
//
// Threads: every member is called from any thread (producers, the event thread, the opening
// thread) while the service object lives, so each must be safe to call at any time: the
// property store is atomic and locks itself; the settings are written only by the registry
// reader while no event thread runs; the operation log locks itself.

#include "platform/sync/sync.h"
#include "service-object/config/registry_settings.h"
#include "service-object/logs/operation_log.h"
#include "service-object/properties/opos_property.h"

class EventHost {
 public:
  virtual ~EventHost() = default;

  // DeviceEnabled, FreezeEvents, DataEventEnabled and DataCount, and the control object's
  // freeze flag (COFreezeEvents).
  virtual COPOSProperty& Properties() = 0;
  // The registry settings: `compatibility` (bit 0x02: delivering a data event turns
  // DataEventEnabled off; bit 0x10: ClearInput wakes the event thread),
  // `data_event_holds_only_data` (the registry's DataEventEnabled option) and `data_event_log`.
  virtual const RegistrySettings& Settings() const = 0;
  // Where every queued event writes its line.
  virtual COperationLog& OperationLog() = 0;

  // Lock order where they nest: FreezeEventsLock, ControlObjectFreezeLock, the event queue's
  // lock. Whoever changes FreezeEvents or the control object's freeze should do it under its
  // lock (the flags are atomic, so a reader without the lock is still safe).
  virtual platform::CriticalSection& FreezeEventsLock() = 0;
  virtual platform::CriticalSection& ControlObjectFreezeLock() = 0;

  // Set by the event thread as it ends. EventService resets it when it starts the thread.
  virtual platform::Event& EventThreadEnded() = 0;
};
