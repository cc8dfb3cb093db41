#pragma once
// EventService: the service object's side of its events. It owns the event window with the
// queue (CEventWnd) and the event thread, and offers what the service object's methods, the
// status-monitor thread and the completion threads do with events.
//
// The event thread delivers one event at a time: under the FreezeEvents lock, the
// control-object freeze lock and the queue lock it picks the first deliverable event (none while
// FreezeEvents or the control object's freeze is on; a data event only while DataEventEnabled
// is 1, and while it is 0 a data event holds back every event behind it unless the registry's
// DataEventEnabled option lets the others pass), then, holding no lock, posts its id to the
// window and waits until the window has handled it. With nothing to deliver it sleeps until
// woken; a wake given while it decides to sleep is kept, never lost. The window delivers the
// event only if it is still queued and still deliverable when the message is handled (ClearInput,
// a freeze or DataEventEnabled may have changed meanwhile); that is also when a data event
// lowers DataCount and, with Compatibility bit 0x02, turns DataEventEnabled off, under the
// queue lock.
//
// Order of use, as OpenService and CloseService run it (all on the opening thread):
//   CreateEventWindow()                      false: OpenResult 451
//   AttachControlObject(control object)      false: OpenResult 452 (the window is closed)
//   StartEventThread()                       false: OpenResult 454
//   ... Post*Event, QueueEvent, COFreezeEvents, ClearInputEvents, WakeEventThread ...
//   StopEventThread()                        pumps the window's messages until the thread ended
//   CloseEventWindow()                       queued events are deleted, not delivered
// The destructor does the last two if they were left out.
//
// Threads: the members below marked "opening thread" must run there; the others may be called
// from any thread. The control object is called only on the opening thread, while it pumps.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "service-object/events/event_host.h"
#include "service-object/events/event_queue.h"
#include "service-object/events/event_wnd.h"
#include "service-object/events/opos_event.h"

class EventService {
 public:
  explicit EventService(EventHost& host);
  ~EventService();
  EventService(const EventService&) = delete;
  EventService& operator=(const EventService&) = delete;

  // Opening thread. The window "OPOSEventWnd" of class "BelmiSOWnd" on the calling thread.
  bool CreateEventWindow();
  // Opening thread. Attaches the control object (one reference, kept until CloseEventWindow)
  // and looks up SOData, SODirectIO and SOStatusUpdate; on failure closes the window.
  bool AttachControlObject(platform::IDispatch* control_object);
  // Opening thread, after the window exists. Starts the event thread (named "so-events"), which
  // sleeps until the first wake. False when the thread cannot be created.
  bool StartEventThread();
  // Opening thread (from another thread it still ends, without pumping the window), holding
  // none of the three event locks; also from inside an event handler. Tells the event thread to stop,
  // wakes it, also out of a wait for a delivery, handles the window's messages until it has
  // ended (nothing more is delivered, not even an event already posted), and joins it. Nothing
  // when it does not run.
  void StopEventThread();
  // Opening thread, after StopEventThread. Releases the control object, deletes the queued
  // events and destroys the window.
  void CloseEventWindow();

  // Only while DeviceEnabled is 1: queue a data event (DataCount goes up by one), a DirectIO
  // event, a status-update event. Any thread.
  void PostDataEvent();
  void PostDirectIOEvent(int32_t event_number, int32_t data, std::string text);
  void PostStatusUpdateEvent(int32_t status);
  // Appends at the tail under the queue lock (a data event adds one to DataCount there), writes
  // the event's line to the operation log (a data event only while DataEventlog is on), and
  // wakes the event thread when FreezeEvents is 0, the control object's freeze is off and
  // DeviceEnabled is 1. Any thread.
  void QueueEvent(std::unique_ptr<COPOSEvent> event);

  // After a change that may let a held event through: DataEventEnabled set to 1, FreezeEvents
  // set to 0, PowerNotify set to 1. Any thread; nothing happens while the thread does not run.
  void WakeEventThread();
  // COFreezeEvents(Freeze): sets or clears the control object's freeze under its lock; clearing
  // it wakes the event thread when FreezeEvents is 0. Returns 0. Opening thread.
  int32_t COFreezeEvents(bool freeze);
  // The queue's part of ClearInput: every queued data event deleted (DataCount lowered by one
  // for each, under the queue lock), the other events kept in order; when the queue held any
  // event and Compatibility bit 0x10 is set, the event thread is woken. Returns how many data
  // events went. Any thread.
  size_t ClearInputEvents();

  bool IsEventThreadRunning() const { return running_.load(); }
  CEventWnd& Window() { return window_; }
  CEventQueue& Queue() { return window_.Queue(); }

 private:
  void RunEventThread();
  std::optional<CEventQueue::Pick> PickNext();
  // Posts the event's id to the window and waits until the window handled it or a stop came.
  // False when the window is gone, so that the thread sleeps instead of trying again at once.
  bool DeliverAndWait(uint64_t id);
  void WriteEventLine(const COPOSEvent& event);

  EventHost& host_;
  CEventWnd window_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  // Auto reset, so that a wake keeps until the thread takes it.
  platform::Event wake_{platform::Event::Reset::kAuto};
};
