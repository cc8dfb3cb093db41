#include "platform/messages/messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/posix_fd.h"

namespace platform {
namespace {

// What a sender waits on. The owning thread fills it in, or fails it when the message cannot
// run any more; the sender may withdraw it while it has not started.
class Reply {
 public:
  // Owner: false when the sender has withdrawn the message, which then must not run.
  bool Start() {
    std::scoped_lock lock(mu_);
    if (state_ != State::kQueued) return false;
    state_ = State::kRunning;
    return true;
  }
  void Finish(intptr_t result) { End(State::kDone, result); }
  void Fail() { End(State::kFailed, 0); }

  // Sender: the procedure's result, or empty on failure or time-out.
  std::optional<intptr_t> Await(uint32_t timeout_ms) {
    std::unique_lock lock(mu_);
    const auto ended = [this] { return state_ == State::kDone || state_ == State::kFailed; };
    if (timeout_ms == kInfinite) {
      ended_.wait(lock, ended);
    } else if (!ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended)) {
      if (state_ == State::kQueued) state_ = State::kWithdrawn;
      return std::nullopt;
    }
    if (state_ == State::kFailed) return std::nullopt;
    return result_;
  }

 private:
  enum class State { kQueued, kRunning, kDone, kFailed, kWithdrawn };

  void End(State state, intptr_t result) {
    {
      std::scoped_lock lock(mu_);
      if (state_ != State::kQueued && state_ != State::kRunning) return;
      state_ = state;
      result_ = result;
    }
    ended_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable ended_;
  State state_ = State::kQueued;
  intptr_t result_ = 0;
};

struct QueuedMessage {
  uint64_t sequence = 0;
  WindowHandle window = WindowHandle::kNone;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  std::shared_ptr<Reply> reply;  // null for a posted message
};

void FailSenders(const std::vector<QueuedMessage>& dropped) {
  for (const QueuedMessage& m : dropped) {
    if (m.reply) m.reply->Fail();
  }
}

// A procedure is shared so that a window that destroys itself keeps its running procedure alive;
// null stands for DefaultWindowProc.
using SharedProc = std::shared_ptr<const WindowProc>;

intptr_t Call(const SharedProc& proc, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (!proc || !*proc) return DefaultWindowProc(message, wparam, lparam);
  return (*proc)(message, wparam, lparam);
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A time limit that may be "none".
class WaitBudget {
 public:
  explicit WaitBudget(uint32_t timeout_ms)
      : infinite_(timeout_ms == kInfinite), deadline_(infinite_ ? 0 : timeout_ms) {}
  bool Expired() const { return !infinite_ && deadline_.RemainingMs() == 0; }
  // For poll(): -1 for no limit.
  int64_t RemainingMs() const { return infinite_ ? -1 : deadline_.RemainingMs(); }
  uint32_t RemainingTimeout() const {
    return infinite_ ? kInfinite : static_cast<uint32_t>(deadline_.RemainingMs());
  }

 private:
  const bool infinite_;
  const posix::Deadline deadline_;
};

}  // namespace

// One thread's queue. The descriptor is readable exactly while `armed_`, which pushing a message
// (or an event's kick) turns on and emptying the queue turns off; both happen under `mu_`, so
// the descriptor never claims an empty queue for long nor hides a full one.
class MessageQueue::Impl {
 public:
  Impl() : owner_(std::this_thread::get_id()), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  std::thread::id Owner() const { return owner_; }
  int WakeFd() const { return wake_fd_.Get(); }

  // Any thread.
  void Push(QueuedMessage message) {
    std::scoped_lock lock(mu_);
    message.sequence = ++last_sequence_;
    queue_.push_back(std::move(message));
    Arm();
  }
  bool HasMessages() const {
    std::scoped_lock lock(mu_);
    return !queue_.empty();
  }
  // Wakes the owner's wait without a message; Settle takes the wake back once it is seen.
  void Kick() {
    std::scoped_lock lock(mu_);
    Arm();
  }
  void Settle() {
    std::scoped_lock lock(mu_);
    if (queue_.empty()) Disarm();
  }
  uint64_t LastSequence() const {
    std::scoped_lock lock(mu_);
    return last_sequence_;
  }
  // The oldest message if it was queued no later than `last`.
  std::optional<QueuedMessage> PopUpTo(uint64_t last) {
    std::scoped_lock lock(mu_);
    std::optional<QueuedMessage> popped;
    if (!queue_.empty() && queue_.front().sequence <= last) {
      popped = std::move(queue_.front());
      queue_.pop_front();
    }
    if (queue_.empty()) Disarm();
    return popped;
  }
  // Removes the messages for `window` (all of them for kNone) and hands them back.
  std::vector<QueuedMessage> TakeFor(WindowHandle window) {
    std::scoped_lock lock(mu_);
    std::vector<QueuedMessage> taken;
    std::deque<QueuedMessage> kept;
    for (QueuedMessage& m : queue_) {
      if (window == WindowHandle::kNone || m.window == window) {
        taken.push_back(std::move(m));
      } else {
        kept.push_back(std::move(m));
      }
    }
    queue_.swap(kept);
    if (queue_.empty()) Disarm();
    return taken;
  }

  // The owner thread's windows and their procedures; only the owner touches them.
  std::unordered_map<uint64_t, SharedProc> windows;

 private:
  void Arm() {
    if (armed_) return;
    const uint64_t one = 1;
    if (wake_fd_.IsValid() && ::write(wake_fd_.Get(), &one, sizeof(one)) < 0) return;
    armed_ = true;
  }
  void Disarm() {
    if (!armed_) return;
    uint64_t count = 0;
    if (::read(wake_fd_.Get(), &count, sizeof(count)) < 0) return;
    armed_ = false;
  }

  const std::thread::id owner_;
  const posix::UniqueFd wake_fd_;
  mutable std::mutex mu_;
  std::deque<QueuedMessage> queue_;
  uint64_t last_sequence_ = 0;
  bool armed_ = false;
};

struct MessageQueueAccess {
  using Impl = MessageQueue::Impl;
  static const std::shared_ptr<Impl>& Of(MessageQueue& queue) { return queue.impl_; }
};

namespace {

using QueueImpl = MessageQueueAccess::Impl;

QueueImpl& CurrentQueue() { return *MessageQueueAccess::Of(MessageQueue::Current()); }

struct WindowEntry {
  std::shared_ptr<QueueImpl> queue;
  std::string name;
};

// Classes and windows of the whole process. Posting and sending push under `mu` so that once a
// window is gone from here no message for it can slip into its thread's queue.
// Lock order: registry, then a queue; an event's lock, then a queue.
struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, SharedProc> classes;  // by case-folded name
  std::unordered_map<uint64_t, WindowEntry> windows;
  uint64_t last_window = 0;
  bool fail_creation = false;
};

// Never destroyed: threads may end, and tear their queues down, after static destruction began.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

uint64_t Id(WindowHandle window) { return static_cast<uint64_t>(window); }

// Runs one message on the owner thread; false when it reached no procedure.
bool Deliver(QueueImpl& queue, const QueuedMessage& m) {
  if (m.reply && !m.reply->Start()) return false;
  const auto it = queue.windows.find(Id(m.window));
  if (it == queue.windows.end()) {
    if (m.reply) m.reply->Fail();
    return false;
  }
  const SharedProc proc = it->second;
  if (!m.reply) {
    Call(proc, m.message, m.wparam, m.lparam);
    return true;
  }
  try {
    m.reply->Finish(Call(proc, m.message, m.wparam, m.lparam));
  } catch (...) {
    m.reply->Fail();
    throw;
  }
  return true;
}

// Keeps the queue's descriptor woken by `event` while a wait watches both.
class EventWake final : public Event::Listener {
 public:
  EventWake(QueueImpl& queue, Event& event) : queue_(queue), event_(event) {
    event_.AddListener(this);
  }
  ~EventWake() {
    event_.RemoveListener(this);
    queue_.Settle();
  }
  EventWake(const EventWake&) = delete;
  EventWake& operator=(const EventWake&) = delete;
  void OnEventSet() override { queue_.Kick(); }

 private:
  QueueImpl& queue_;
  Event& event_;
};

void WaitForWake(const QueueImpl& queue, int64_t timeout_ms) {
  int error = 0;
  posix::WaitForEvents(queue.WakeFd(), POLLIN, timeout_ms, &error);
}

}  // namespace

bool RegisterWindowClass(std::string_view class_name, WindowProc proc) {
  if (class_name.empty()) return false;
  SharedProc shared = proc ? std::make_shared<const WindowProc>(std::move(proc)) : nullptr;
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  return registry.classes.emplace(FoldCase(class_name), std::move(shared)).second;
}

WindowHandle CreateWindow(std::string_view class_name, std::string_view window_name,
                          WindowProc proc) {
  const std::shared_ptr<QueueImpl>& queue = MessageQueueAccess::Of(MessageQueue::Current());
  if (queue->WakeFd() < 0) return WindowHandle::kNone;
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  if (registry.fail_creation) return WindowHandle::kNone;
  const auto found = registry.classes.find(FoldCase(class_name));
  if (found == registry.classes.end()) return WindowHandle::kNone;
  const uint64_t id = ++registry.last_window;
  queue->windows.emplace(id, proc ? std::make_shared<const WindowProc>(std::move(proc))
                                  : found->second);
  registry.windows.emplace(id, WindowEntry{queue, std::string(window_name)});
  return WindowHandle{id};
}

bool DestroyWindow(WindowHandle window) {
  QueueImpl& queue = CurrentQueue();
  const auto it = queue.windows.find(Id(window));
  if (it == queue.windows.end()) return false;
  {
    Registry& registry = TheRegistry();
    std::scoped_lock lock(registry.mu);
    registry.windows.erase(Id(window));
  }
  queue.windows.erase(it);
  FailSenders(queue.TakeFor(window));
  return true;
}

bool IsWindow(WindowHandle window) {
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  return registry.windows.count(Id(window)) != 0;
}

std::string WindowName(WindowHandle window) {
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  const auto it = registry.windows.find(Id(window));
  return it == registry.windows.end() ? std::string() : it->second.name;
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  const auto it = registry.windows.find(Id(window));
  if (it == registry.windows.end()) return false;
  it->second.queue->Push(QueuedMessage{0, window, message, wparam, lparam, nullptr});
  return true;
}

std::optional<intptr_t> SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam, uint32_t timeout_ms) {
  std::shared_ptr<Reply> reply;
  {
    Registry& registry = TheRegistry();
    std::scoped_lock lock(registry.mu);
    const auto it = registry.windows.find(Id(window));
    if (it == registry.windows.end()) return std::nullopt;
    // The owner would wait for itself: it runs the procedure at once instead.
    if (it->second.queue->Owner() != std::this_thread::get_id()) {
      reply = std::make_shared<Reply>();
      it->second.queue->Push(QueuedMessage{0, window, message, wparam, lparam, reply});
    }
  }
  if (reply) return reply->Await(timeout_ms);
  const QueueImpl& own = CurrentQueue();
  const auto it = own.windows.find(Id(window));
  if (it == own.windows.end()) return std::nullopt;
  const SharedProc proc = it->second;
  return Call(proc, message, wparam, lparam);
}

void FailWindowCreationForTesting(bool fail) {
  Registry& registry = TheRegistry();
  std::scoped_lock lock(registry.mu);
  registry.fail_creation = fail;
}

MessageQueue& MessageQueue::Current() {
  thread_local MessageQueue queue;
  return queue;
}

MessageQueue::MessageQueue() : impl_(std::make_shared<Impl>()) {}

// The thread ends: its windows go with it, and whoever waits on one of them learns it now.
MessageQueue::~MessageQueue() {
  {
    Registry& registry = TheRegistry();
    std::scoped_lock lock(registry.mu);
    for (const auto& [id, proc] : impl_->windows) registry.windows.erase(id);
  }
  impl_->windows.clear();
  FailSenders(impl_->TakeFor(WindowHandle::kNone));
}

bool MessageQueue::IsOwner() const { return impl_->Owner() == std::this_thread::get_id(); }

int MessageQueue::WakeFd() const { return impl_->WakeFd(); }

bool MessageQueue::HasMessages() const { return impl_->HasMessages(); }

size_t MessageQueue::PumpPending() {
  if (!IsOwner()) return 0;
  const uint64_t last = impl_->LastSequence();
  size_t handled = 0;
  while (const std::optional<QueuedMessage> m = impl_->PopUpTo(last)) {
    if (Deliver(*impl_, *m)) ++handled;
  }
  return handled;
}

bool MessageQueue::PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  if (!IsOwner()) return false;
  const WaitBudget budget(timeout_ms);
  for (;;) {
    if (done && done()) return true;
    if (budget.Expired()) return false;
    WaitForWake(*impl_, budget.RemainingMs());
    PumpPending();
  }
}

MessageQueue::WaitResult MessageQueue::WaitForEventOrMessage(Event& event, uint32_t timeout_ms) {
  if (!IsOwner()) return WaitResult::kTimeout;
  if (WakeFd() < 0) return event.Wait(timeout_ms) ? WaitResult::kEvent : WaitResult::kTimeout;
  const WaitBudget budget(timeout_ms);
  const EventWake wake(*impl_, event);
  for (;;) {
    // Pump before looking at the event: pumping takes back a kick, and a set that kicked in
    // between must still be seen below.
    const size_t handled = PumpPending();
    if (event.Wait(0)) return WaitResult::kEvent;
    if (handled > 0) return WaitResult::kMessages;
    if (budget.Expired()) return WaitResult::kTimeout;
    WaitForWake(*impl_, budget.RemainingMs());
  }
}

bool MessageQueue::PumpUntilEvent(Event& event, uint32_t timeout_ms) {
  if (!IsOwner()) return false;
  const WaitBudget budget(timeout_ms);
  for (;;) {
    const WaitResult result = WaitForEventOrMessage(event, budget.RemainingTimeout());
    if (result == WaitResult::kEvent) return true;
    if (result == WaitResult::kTimeout || budget.Expired()) return false;
  }
}

}  // namespace platform
