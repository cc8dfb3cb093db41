#pragma once
// CEventWnd: the hidden window "OPOSEventWnd" (class "BelmiSOWnd") through which events reach
// the control object on the thread that opened the service, with the event queue and the
// control object's dispatch driver.
//
// The event thread picks an event, posts kDeliverMessage with the event's queue id to the
// window and waits for Delivered(). The window procedure, on the opening thread, takes that
// event out of the queue if it may still be delivered now, calls SOData, SODirectIO or
// SOStatusUpdate, and sets Delivered() in every case.
//
// Threads: Create, Init and Close on the opening thread (the window belongs to it); Queue(),
// Delivered(), Handle() and SetDeliveryStopped() from any thread. Destroy the object on the
// opening thread after Close (or let the destructor close it there).

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com/com.h"
#include "platform/messages/messages.h"
#include "platform/sync/sync.h"
#include "service-object/events/co_dispatch_driver.h"
#include "service-object/events/event_host.h"
#include "service-object/events/event_queue.h"

class CEventWnd {
 public:
  static constexpr const char* kClassName = "BelmiSOWnd";
  static constexpr const char* kWindowName = "OPOSEventWnd";
  // wparam: the queue id of the event to deliver; lparam 0.
  static constexpr uint32_t kDeliverMessage = platform::kWmUser + 1;

  explicit CEventWnd(EventHost& host) : host_(host) {}
  ~CEventWnd();
  CEventWnd(const CEventWnd&) = delete;
  CEventWnd& operator=(const CEventWnd&) = delete;

  // Registers the window class (a class already registered is fine) and creates the window on
  // the calling thread. False when the window could not be made.
  bool Create();
  // Attaches the control object and looks up its three event methods. On failure the window is
  // closed (Close) and false returned.
  bool Init(platform::IDispatch* control_object);
  // Releases the control object, deletes every queued event undelivered and destroys the
  // window. Nothing happens to what does not exist.
  void Close();

  bool Exists() const { return Handle() != platform::WindowHandle::kNone; }
  platform::WindowHandle Handle() const { return handle_.load(); }
  CEventQueue& Queue() { return queue_; }
  // Manual reset; set by the window procedure when a delivery message has been handled.
  platform::Event& Delivered() { return delivered_; }
  // While stopped, delivery messages deliver nothing (the service is closing).
  void SetDeliveryStopped(bool stopped) { delivery_stopped_.store(stopped); }

 private:
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // Under the FreezeEvents, control-object freeze and queue locks: the event with this id, out
  // of the queue, when it is still there and may be delivered now; null otherwise.
  std::unique_ptr<COPOSEvent> TakeForDelivery(uint64_t id);
  bool MayDeliverNow(const COPOSEvent& event);
  void CallControlObject(const COPOSEvent& event);

  EventHost& host_;
  std::atomic<platform::WindowHandle> handle_{platform::WindowHandle::kNone};
  CCODispatchDriver driver_;  // the opening thread only
  CEventQueue queue_;
  platform::Event delivered_{platform::Event::Reset::kManual};
  std::atomic<bool> delivery_stopped_{false};
};
