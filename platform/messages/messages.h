#pragma once
// Window messages without a window system. Every thread has a message queue of its own, made on
// first use and torn down when the thread ends. A "window" is a message target that belongs to
// the thread that created it: its procedure runs only on that thread, when that thread pumps.
// Other threads post to a window (and go on) or send to it (and wait until the procedure ran).
// The owning thread pumps either by an explicit call or from its own event loop, watching the
// queue's wake descriptor.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sync/sync.h"

namespace platform {

// The first message number that is free for a program's own messages.
inline constexpr uint32_t kWmUser = 0x0400;

// A window. Handles are never reused, so a stale handle only ever fails.
enum class WindowHandle : uint64_t { kNone = 0 };

// A window procedure: handles one message on the window's thread and returns its result (what a
// sender receives). A procedure may post, send, pump, create and destroy windows, its own too.
using WindowProc = std::function<intptr_t(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// What a window does with a message that its procedure does not take: nothing, result 0.
inline intptr_t DefaultWindowProc(uint32_t, uintptr_t, intptr_t) { return 0; }

// Registers a window class for the whole process. Names compare without regard to ASCII case.
// An empty procedure means DefaultWindowProc. False (and the first registration stays) when the
// name is empty or already registered. Any thread.
bool RegisterWindowClass(std::string_view class_name, WindowProc proc = {});

// Creates a window of a registered class, owned by the calling thread. A non-empty `proc`
// replaces the class's procedure for this window. kNone when the class is not registered or the
// thread's queue could not be made.
WindowHandle CreateWindow(std::string_view class_name, std::string_view window_name,
                          WindowProc proc = {});

// Destroys a window of the calling thread. Messages still queued for it are dropped, and every
// thread that waits in SendMessage on it returns failure. False when the window does not exist
// or belongs to another thread. A window whose thread ends is destroyed with it.
bool DestroyWindow(WindowHandle window);

// Whether the window exists. Any thread.
bool IsWindow(WindowHandle window);

// The name the window was created with; "" when it does not exist. Any thread.
std::string WindowName(WindowHandle window);

// Queues a message for the window and returns at once. False when the window does not exist
// (destroyed, or its thread has ended). Messages that one thread posts to one window are handled
// in the order they were posted. Any thread, the owner too.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Has the window's procedure handle the message and returns its result. From the owning thread
// the procedure is called at once. From another thread the message is queued like a posted one
// and the caller blocks until the owner's pump has run the procedure. The caller handles nothing
// of its own queue meanwhile, so two threads that send to each other without a time-out wait for
// ever; a thread that may be sent to should post, or send with a time-out. Empty when the window does not exist, when it is destroyed or its
// thread ends before the message ran, and after timeout_ms (kInfinite: no limit). A message not
// yet started at the time-out is withdrawn and never runs; one already running finishes, but
// its result is lost.
std::optional<intptr_t> SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam, uint32_t timeout_ms = kInfinite);

// Makes every later CreateWindow fail (or work again), so that tests can reach the paths where
// a window cannot be created. Any thread.
void FailWindowCreationForTesting(bool fail);

// The calling thread's message queue. Pumping members act only for the thread that owns the
// queue: called from any other thread they do nothing (0, false, kTimeout).
class MessageQueue {
 public:
  // The calling thread's queue, made on first use.
  static MessageQueue& Current();

  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue();

  // A descriptor that polls readable while messages wait and is cleared by pumping them, so
  // that the owner's own event loop can watch it and call PumpPending. -1 if the queue could not
  // be made (then no window can be created on this thread). Do not read, write or close it.
  int WakeFd() const;

  // Whether messages wait. Any thread.
  bool HasMessages() const;

  // Handles every message that waits at the time of the call, in order, and returns how many
  // reached a procedure. Messages queued while it runs (a procedure posting to itself) are left
  // for the next pump, so this always returns.
  size_t PumpPending();

  // Handles messages as they arrive until done() is true or timeout_ms have passed. done() is
  // checked first and after each round of messages, so it should turn true through a message.
  // An empty `done` never holds: the call pumps for the whole time. True when done() held,
  // false on time-out.
  bool PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms);

  enum class WaitResult { kEvent, kMessages, kTimeout };
  // Waits until `event` is set or messages arrive for this thread, or timeout_ms have passed.
  // Messages that wait are handled (as PumpPending) in any case. A set event is won as by
  // event.Wait (an auto-reset event is reset) and returns kEvent, which goes first when both came;
  // otherwise kMessages when messages reached a procedure, kTimeout when nothing came in time.
  // Nothing spins meanwhile: the event wakes the queue's descriptor while the call waits.
  WaitResult WaitForEventOrMessage(Event& event, uint32_t timeout_ms);

  // Waits until `event` is set, handling this thread's messages meanwhile; true when it was set,
  // false after timeout_ms. This is how a thread waits for another that may need it to pump.
  bool PumpUntilEvent(Event& event, uint32_t timeout_ms);

 private:
  class Impl;
  friend struct MessageQueueAccess;
  MessageQueue();
  bool IsOwner() const;

  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
