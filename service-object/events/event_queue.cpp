/*
 * Holds events until the event thread may deliver them. Delivery takes two steps: PickDeliverable
 * names an event by id, and Find or Take then looks that id up again, getting null if the event
 * was removed in between. The caller of Find already holds the lock that Find takes, so the lock
 * has to be re-entrant.
 */
#include "service-object/events/event_queue.h"

#include <algorithm>

std::optional<size_t> FindDeliverable(const std::deque<QueuedEvent>& entries,
                                      const DeliveryRules& rules) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const int32_t kind = entries[i].event->Kind();
    if (kind == kDirectIOEventKind || kind == kStatusUpdateEventKind) return i;
    if (kind != kDataEventKind) continue;
    if (rules.data_event_enabled) return i;
    // With a data event ahead of a status update and data events disabled, this returns nothing;
    // with the option set, the scan goes on and returns index 1.
    if (!rules.held_data_event_holds_only_data) return std::nullopt;
  }
  return std::nullopt;
}

uint64_t CEventQueue::Append(std::unique_ptr<COPOSEvent> event) {
  platform::CriticalSectionLock hold(lock_);
  const uint64_t id = next_id_++;
  entries_.push_back(QueuedEvent{id, std::move(event)});
  return id;
}

std::optional<CEventQueue::Pick> CEventQueue::PickDeliverable(const DeliveryRules& rules) {
  platform::CriticalSectionLock hold(lock_);
  const std::optional<size_t> index = FindDeliverable(entries_, rules);
  if (!index) return std::nullopt;
  const QueuedEvent& entry = entries_[*index];
  return Pick{entry.id, entry.event->Kind()};
}

const COPOSEvent* CEventQueue::Find(uint64_t id) {
  platform::CriticalSectionLock hold(lock_);
  for (const QueuedEvent& entry : entries_) {
    if (entry.id == id) return entry.event.get();
  }
  return nullptr;
}

std::unique_ptr<COPOSEvent> CEventQueue::Take(uint64_t id) {
  platform::CriticalSectionLock hold(lock_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const QueuedEvent& entry) { return entry.id == id; });
  if (it == entries_.end()) return nullptr;
  // Moved out first, because erasing the entry would delete the event; the caller owns it from
  // here on.
  std::unique_ptr<COPOSEvent> event = std::move(it->event);
  entries_.erase(it);
  return event;
}

size_t CEventQueue::RemoveDataEvents() {
  platform::CriticalSectionLock hold(lock_);
  const size_t before = entries_.size();
  // The removed events are destroyed while the lock is held.
  std::erase_if(entries_, [](const QueuedEvent& entry) { return entry.event->IsDataEvent(); });
  return before - entries_.size();
}

void CEventQueue::Clear() {
  platform::CriticalSectionLock hold(lock_);
  entries_.clear();
}

size_t CEventQueue::Size() {
  platform::CriticalSectionLock hold(lock_);
  return entries_.size();
}
