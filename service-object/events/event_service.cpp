/*
 * Carries events from producer threads to the control object on the opening thread. A Post call
 * appends to the window's queue and sets wake_; the event thread picks one entry under three
 * locks, posts its id to the window and waits for Delivered() before it looks for the next. stop_
 * and wake_ steer that thread, and running_ keeps wakes from being left behind while it is not
 * there. The thread must be stopped before the window closes, since it posts to the window's
 * handle.
 */
#include "service-object/events/event_service.h"

#include <system_error>

#include "platform/messages/messages.h"

namespace {

constexpr uint32_t kClearInputWakes = 0x10;

}  // namespace

EventService::EventService(EventHost& host) : host_(host), window_(host) {}

EventService::~EventService() {
  StopEventThread();
  CloseEventWindow();
}

bool EventService::CreateEventWindow() { return window_.Create(); }

bool EventService::AttachControlObject(platform::IDispatch* control_object) {
  return window_.Init(control_object);
}

bool EventService::StartEventThread() {
  if (thread_.joinable()) return true;
  // A stop leaves stop_ and the delivery-stopped flag true, so a restart clears them, along with a
  // leftover wake or end signal, before the new thread can see them.
  stop_.store(false);
  window_.SetDeliveryStopped(false);
  wake_.ResetEvent();
  host_.EventThreadEnded().ResetEvent();
  // Running before the thread looks at the queue, so that no producer's wake is skipped.
  running_.store(true);
  try {
    thread_ = std::thread([this] { RunEventThread(); });
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  return true;
}

void EventService::StopEventThread() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  // Set before the pumping below, which may dispatch a message already posted: the window then
  // answers it without calling the control object.
  window_.SetDeliveryStopped(true);
  // The thread resets Delivered() before it checks the stop flag, so this set is never lost.
  window_.Delivered().Set();
  wake_.Set();
  platform::MessageQueue::Current().PumpUntilEvent(host_.EventThreadEnded(), platform::kInfinite);
  thread_.join();
  running_.store(false);
}

void EventService::CloseEventWindow() { window_.Close(); }

void EventService::RunEventThread() {
  platform::SetCurrentThreadName("so-events");
  // Started asleep, as a thread created suspended: the first queued event or setter wakes it.
  wake_.Wait();
  while (!stop_.load()) {
    const std::optional<CEventQueue::Pick> pick = PickNext();
    // A finished delivery loops at once, so one wake can drain the whole queue; the thread sleeps
    // only when nothing may go or the post failed.
    if (!pick || !DeliverAndWait(pick->id)) wake_.Wait();
  }
  host_.EventThreadEnded().Set();
}

std::optional<CEventQueue::Pick> EventService::PickNext() {
  // The window takes these locks in the same order in TakeForDelivery; a different order here
  // could deadlock. They are released on return, before DeliverAndWait blocks.
  platform::CriticalSectionLock freeze(host_.FreezeEventsLock());
  platform::CriticalSectionLock co_freeze(host_.ControlObjectFreezeLock());
  platform::CriticalSectionLock queue(Queue().Lock());
  const COPOSProperty& properties = host_.Properties();
  if (properties.GetPropertyNumber(PIDX_FreezeEvents) != 0) return std::nullopt;
  if (properties.ControlObjectFrozen()) return std::nullopt;
  const DeliveryRules rules{properties.GetPropertyNumber(PIDX_DataEventEnabled) == 1,
                            host_.Settings().data_event_holds_only_data};
  return Queue().PickDeliverable(rules);
}

bool EventService::DeliverAndWait(uint64_t id) {
  platform::Event& delivered = window_.Delivered();
  // Reset before posting: the window may handle the message before Wait() begins, and a later
  // reset would erase its signal.
  delivered.ResetEvent();
  if (stop_.load()) return true;
  if (!platform::PostMessage(window_.Handle(), CEventWnd::kDeliverMessage, id, 0)) return false;
  delivered.Wait();
  return true;
}

void EventService::PostDataEvent() {
  if (host_.Properties().GetPropertyNumber(PIDX_DeviceEnabled) != 1) return;
  QueueEvent(std::make_unique<CDataEvent>());
}

void EventService::PostDirectIOEvent(int32_t event_number, int32_t data, std::string text) {
  if (host_.Properties().GetPropertyNumber(PIDX_DeviceEnabled) != 1) return;
  QueueEvent(std::make_unique<CDirectIOEvent>(event_number, data, std::move(text)));
}

void EventService::PostStatusUpdateEvent(int32_t status) {
  if (host_.Properties().GetPropertyNumber(PIDX_DeviceEnabled) != 1) return;
  QueueEvent(std::make_unique<CStatusUpdateEvent>(status));
}

void EventService::QueueEvent(std::unique_ptr<COPOSEvent> event) {
  COPOSProperty& properties = host_.Properties();
  {
    platform::CriticalSectionLock queue(Queue().Lock());
    const bool is_data = event->IsDataEvent();
    if (is_data) properties.AddDataCount(1);
    if (!is_data || host_.Settings().data_event_log) WriteEventLine(*event);
    Queue().Append(std::move(event));
  }
  // The event is already queued here, so if a freeze is seen now, the wake that follows its
  // lifting finds the event. A needless wake only makes PickNext look again.
  if (properties.GetPropertyNumber(PIDX_FreezeEvents) == 0 && !properties.ControlObjectFrozen() &&
      properties.GetPropertyNumber(PIDX_DeviceEnabled) == 1) {
    WakeEventThread();
  }
}

void EventService::WriteEventLine(const COPOSEvent& event) {
  const auto* direct_io = dynamic_cast<const CDirectIOEvent*>(&event);
  host_.OperationLog().WriteEvent(event.Kind(), event.Value(), direct_io ? direct_io->Data() : 0);
}

void EventService::WakeEventThread() {
  if (running_.load()) wake_.Set();
}

int32_t EventService::COFreezeEvents(bool freeze) {
  COPOSProperty& properties = host_.Properties();
  {
    platform::CriticalSectionLock co_freeze(host_.ControlObjectFreezeLock());
    properties.SetControlObjectFrozen(freeze);
  }
  if (!freeze && properties.GetPropertyNumber(PIDX_FreezeEvents) == 0) WakeEventThread();
  return 0;
}

size_t EventService::ClearInputEvents() {
  size_t removed = 0;
  bool held_any = false;
  {
    platform::CriticalSectionLock queue(Queue().Lock());
    // Read before the removal, so a queue of data events alone still counts as having held
    // something.
    held_any = !Queue().Empty();
    removed = Queue().RemoveDataEvents();
    host_.Properties().AddDataCount(-static_cast<int32_t>(removed));
  }
  if (held_any && (host_.Settings().compatibility & kClearInputWakes) != 0) WakeEventThread();
  return removed;
}
