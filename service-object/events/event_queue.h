#pragma once
// The event queue: the events waiting for delivery, in the order they were queued, each under
// an id that is never reused. The event thread names the event it wants delivered by that id,
// so an event that leaves the queue meanwhile (ClearInput) can never be mistaken for another.
//
// Threads: any thread. Every member that reads or changes the entries takes the queue lock;
// Lock() is for callers that must decide over several members at once (the event thread holds
// the FreezeEvents lock and the control-object freeze lock around it, in that order).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "platform/sync/sync.h"
#include "service-object/events/opos_event.h"

struct QueuedEvent {
  uint64_t id = 0;
  std::unique_ptr<COPOSEvent> event;
};

// What decides whether a queued event may be delivered now.
struct DeliveryRules {
  // The DataEventEnabled property.
  bool data_event_enabled = false;
  // The registry's DataEventEnabled option "DataEvent": a held data event holds back only data
  // events, not every event behind it.
  bool held_data_event_holds_only_data = false;
};

// The first deliverable entry, scanning from the head: a DirectIO or status-update event always;
// a data event while DataEventEnabled holds. A held data event ends the scan unless the option
// lets the scan pass it. Entries of other kinds are passed over. Empty when none is deliverable.
std::optional<size_t> FindDeliverable(const std::deque<QueuedEvent>& entries,
                                      const DeliveryRules& rules);

class CEventQueue {
 public:
  CEventQueue() = default;
  CEventQueue(const CEventQueue&) = delete;
  CEventQueue& operator=(const CEventQueue&) = delete;

  platform::CriticalSection& Lock() { return lock_; }

  // Appends at the tail and returns the event's id (never 0).
  uint64_t Append(std::unique_ptr<COPOSEvent> event);

  // The id and kind of the first deliverable entry.
  struct Pick {
    uint64_t id = 0;
    int32_t kind = 0;
  };
  std::optional<Pick> PickDeliverable(const DeliveryRules& rules);

  // The entry with this id, still in the queue; null when it has left.
  // REQUIRES: Lock() is held by the caller, who must not keep the pointer past it.
  const COPOSEvent* Find(uint64_t id);
  // Takes the entry with this id out of the queue; null when it has left.
  std::unique_ptr<COPOSEvent> Take(uint64_t id);

  // Deletes every data event; the other entries keep their order. Returns how many went.
  size_t RemoveDataEvents();
  // Deletes every entry.
  void Clear();

  size_t Size();
  bool Empty() { return Size() == 0; }

 private:
  platform::CriticalSection lock_;
  std::deque<QueuedEvent> entries_;
  uint64_t next_id_ = 1;
};
