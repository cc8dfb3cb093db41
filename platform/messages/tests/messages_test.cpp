/*
 * Checks posting, sending, pumping and waiting with real threads. A typical test creates a window
 * on its own thread with a procedure that notes what reaches it, lets a second thread post or send
 * to that window, pumps, and compares the notes. The queue belongs to the thread, so tests that
 * run on one thread share it; destroying a window drops its messages and leaves the next test an
 * empty queue and an unreadable descriptor. State touched by procedures needs no lock, because
 * they run on the owner; what two running threads share is atomic or ordered by an event or a
 * join.
 */
#include "platform/messages/messages.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/sync.h"

// Every test is in the suite `messages`, so that `ctest -R messages` picks them all.
namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kClass[] = "MessagesTestWnd";
constexpr uint32_t kDeliver = kWmUser + 1;
// Kept apart from kDeliver so that WindowThread can hold it back from the procedure it wraps.
constexpr uint32_t kQuit = kWmUser + 99;
// Only bounds a wait that should end much sooner; a slow machine never reaches it.
constexpr uint32_t kGenerousMs = 60000;

// The result is ignored on purpose: a second registration of the name returns false and leaves the
// first in place. The class has no procedure, so a window made without its own falls back to
// DefaultWindowProc.
void EnsureClass() { RegisterWindowClass(kClass); }

// Polls without reading, so the descriptor's state is left as it was. The default time-out of 0
// only takes a look; a time-out or a failed poll gives false.
bool Readable(int fd, int timeout_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

struct Seen {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  uint32_t thread;
  // Lets a test compare a whole vector of records, order included, in one expectation.
  bool operator==(const Seen&) const = default;
};

// A procedure that notes every message and the thread it ran on; read it on the owner thread.
struct Recorder {
  std::vector<Seen> seen;
  // The returned procedure holds a pointer to this recorder, which must therefore stay in place
  // for as long as the window can receive messages. Each call answers with the same `result`.
  WindowProc Proc(intptr_t result = 0) {
    return [this, result](uint32_t m, uintptr_t w, intptr_t l) {
      seen.push_back({m, w, l, CurrentThreadId()});
      return result;
    };
  }
};

// A thread that owns one window and pumps until the window receives kQuit.
class WindowThread {
 public:
  // Returns only after Run has stored the handle, so Window() can read it without a lock.
  explicit WindowThread(WindowProc proc = {}) : thread_([this, proc] { Run(proc); }) {
    ready_.Wait();
  }
  ~WindowThread() { Stop(); }
  WindowHandle Window() const { return window_; }
  // May be called more than once: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing after an explicit Stop.
  void Stop() {
    if (!thread_.joinable()) return;
    PostMessage(window_, kQuit, 0, 0);
    thread_.join();
  }

 private:
  void Run(const WindowProc& proc) {
    bool quit = false;
    // The procedure refers to `quit` and `proc` by reference; both outlive the pump below, which
    // is what runs it.
    window_ = CreateWindow(kClass, "worker", [&](uint32_t m, uintptr_t w, intptr_t l) {
      if (m == kQuit) quit = true;
      return proc && m != kQuit ? proc(m, w, l) : 0;
    });
    ready_.Set();
    // A plain bool is enough, since it is set by a procedure that this very pump runs. The window
    // is not destroyed here: the end of the thread tears down its queue and removes the window
    // with it.
    MessageQueue::Current().PumpUntil([&] { return quit; }, kInfinite);
  }

  Event ready_;
  WindowHandle window_ = WindowHandle::kNone;
  // Declared last so that the event and the handle are already initialised when the thread starts
  // to use them.
  std::thread thread_;
};

TEST(messages, PostedMessagesRunOnTheOwnerInOrderOnlyWhenItPumps) {
  EnsureClass();
  Recorder recorder;
  const WindowHandle window = CreateWindow(kClass, "OPOSEventWnd", recorder.Proc());
  ASSERT_NE(window, WindowHandle::kNone);
  EXPECT_EQ(WindowName(window), "OPOSEventWnd");
  std::thread poster([&] {
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessage(window, kDeliver, i, -i));
  });
  // After the join all three messages are queued, so an empty record shows that they wait for the
  // pump and are not merely late.
  poster.join();
  EXPECT_TRUE(recorder.seen.empty()) << "posting must not run the procedure";
  EXPECT_EQ(MessageQueue::Current().PumpPending(), 3u);
  const uint32_t me = CurrentThreadId();
  EXPECT_EQ(recorder.seen, (std::vector<Seen>{{kDeliver, 1, -1, me},
                                              {kDeliver, 2, -2, me},
                                              {kDeliver, 3, -3, me}}));
  EXPECT_EQ(MessageQueue::Current().PumpPending(), 0u);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(messages, SendFromAnotherThreadWaitsForThePumpAndReturnsTheResult) {
  EnsureClass();
  Recorder recorder;
  const WindowHandle window = CreateWindow(kClass, "w", recorder.Proc(70));
  // Atomic because it is read while the sender still runs; `result` and `sender_thread` are read
  // only after the join.
  std::atomic<bool> returned{false};
  std::optional<intptr_t> result;
  uint32_t sender_thread = 0;
  std::thread sender([&] {
    sender_thread = CurrentThreadId();
    result = SendMessage(window, kDeliver, 7, 0);
    returned = true;
  });
  MessageQueue& queue = MessageQueue::Current();
  // The descriptor becomes readable when the message is pushed, so from here on the sender is
  // known to have queued it. Nothing has pumped yet, so it cannot have been answered.
  ASSERT_TRUE(Readable(queue.WakeFd(), kGenerousMs));
  EXPECT_FALSE(returned) << "the sender must wait until the owner ran the procedure";
  // The first check finds no record, the wait ends at once because the descriptor is readable, and
  // the pump then runs the procedure and finishes the reply. The join below therefore cannot block
  // on an unanswered send.
  EXPECT_TRUE(queue.PumpUntil([&] { return !recorder.seen.empty(); }, kGenerousMs));
  sender.join();
  EXPECT_EQ(result, std::optional<intptr_t>(70));
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].thread, CurrentThreadId());
  EXPECT_NE(recorder.seen[0].thread, sender_thread);
  DestroyWindow(window);
}

TEST(messages, SendFromTheOwnerRunsTheProcedureAtOnce) {
  EnsureClass();
  Recorder recorder;
  const WindowHandle window = CreateWindow(kClass, "w", recorder.Proc(5));
  EXPECT_EQ(SendMessage(window, kDeliver, 1, 2), std::optional<intptr_t>(5));
  EXPECT_EQ(recorder.seen, (std::vector<Seen>{{kDeliver, 1, 2, CurrentThreadId()}}));
  // The direct call bypasses the queue, so nothing is left behind to run a second time.
  EXPECT_FALSE(MessageQueue::Current().HasMessages());
  DestroyWindow(window);
}

// The owner thread waits until the main thread's SendMessage is queued, then either destroys the
// window or ends; the sender must come back with a failure and the procedure must not have run.
TEST(messages, SendFailsInsteadOfHangingWhenTheWindowGoesAway) {
  struct Case {
    const char* name;
    bool destroy;  // else the owner thread just ends
  };
  for (const Case& c : {Case{"window destroyed", true}, Case{"owner thread ended", false}}) {
    SCOPED_TRACE(c.name);
    EnsureClass();
    std::atomic<bool> ran{false};
    Event created;
    WindowHandle window = WindowHandle::kNone;
    std::thread owner([&] {
      window = CreateWindow(kClass, "w", [&](uint32_t, uintptr_t, intptr_t) {
        ran = true;
        return intptr_t{1};
      });
      created.Set();
      // Only watches the queue. Pumping here would run the procedure and answer the sender, which
      // is the outcome this test must avoid.
      ASSERT_TRUE(Readable(MessageQueue::Current().WakeFd(), kGenerousMs));
      if (c.destroy) {
        EXPECT_TRUE(DestroyWindow(window));
      }
    });
    created.Wait();
    const auto start = steady_clock::now();
    EXPECT_EQ(SendMessage(window, kDeliver, 0, 0, kGenerousMs), std::nullopt);
    // A time-out would also give an empty result, so the elapsed time tells the two apart: a
    // failed reply returns well under 30000 ms, a time-out not before 60000 ms.
    EXPECT_LT(steady_clock::now() - start, milliseconds(kGenerousMs / 2)) << "woke by time-out";
    owner.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST(messages, PostAndSendFailForAWindowThatIsGone) {
  EnsureClass();
  const WindowHandle destroyed = CreateWindow(kClass, "w");
  ASSERT_TRUE(DestroyWindow(destroyed));
  WindowThread finished;
  // Copied before Stop, so that the handle can still be tried once its thread has ended.
  const WindowHandle of_finished_thread = finished.Window();
  ASSERT_TRUE(IsWindow(of_finished_thread));
  finished.Stop();
  struct Case {
    const char* name;
    WindowHandle window;
  };
  for (const Case& c : {Case{"destroyed", destroyed},
                        Case{"its thread has ended", of_finished_thread},
                        Case{"never made", WindowHandle::kNone}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsWindow(c.window));
    EXPECT_EQ(WindowName(c.window), "");
    EXPECT_FALSE(PostMessage(c.window, kDeliver, 0, 0));
    EXPECT_EQ(SendMessage(c.window, kDeliver, 0, 0), std::nullopt);
    EXPECT_FALSE(DestroyWindow(c.window));
  }
  EXPECT_FALSE(MessageQueue::Current().HasMessages());
}

TEST(messages, OnlyTheOwnerDestroysOrPumps) {
  EnsureClass();
  WindowThread other;
  // DestroyWindow looks only among the calling thread's windows, so another thread's handle is
  // refused even though the window exists.
  EXPECT_FALSE(DestroyWindow(other.Window()));
  EXPECT_TRUE(IsWindow(other.Window()));
  Recorder recorder;
  const WindowHandle mine = CreateWindow(kClass, "w", recorder.Proc());
  PostMessage(mine, kDeliver, 0, 0);
  MessageQueue& my_queue = MessageQueue::Current();
  // The queue is passed by reference because Current() on the new thread would give that thread's
  // own queue. The refused pump must also leave the message in place, as the count of 1 below
  // shows.
  std::thread([&] { EXPECT_EQ(my_queue.PumpPending(), 0u); }).join();
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(my_queue.PumpPending(), 1u);
  DestroyWindow(mine);
}

TEST(messages, SendTimeOutWithdrawsAMessageThatHasNotRun) {
  EnsureClass();
  Recorder recorder;
  const WindowHandle window = CreateWindow(kClass, "w", recorder.Proc(1));
  // The owner is blocked in join and cannot pump, so the 20 ms always run out. The message stays
  // in the queue but is marked withdrawn; the pump below removes it without running it, and so
  // counts 0.
  std::thread([&] { EXPECT_EQ(SendMessage(window, kDeliver, 0, 0, 20), std::nullopt); }).join();
  EXPECT_EQ(MessageQueue::Current().PumpPending(), 0u);
  EXPECT_TRUE(recorder.seen.empty());
  DestroyWindow(window);
}

TEST(messages, WakeFdIsReadableExactlyWhileMessagesWait) {
  EnsureClass();
  MessageQueue& queue = MessageQueue::Current();
  int handled = 0;
  // Declared ahead of the call because the procedure posts to the handle, which is known only once
  // CreateWindow has returned.
  WindowHandle window = WindowHandle::kNone;
  // The first message posts one more to the same window while the pump runs.
  window = CreateWindow(kClass, "w", [&](uint32_t, uintptr_t w, intptr_t) {
    ++handled;
    // Only the first message posts again; without the condition each pump would leave another
    // message behind.
    if (w == 1) PostMessage(window, kDeliver, 2, 0);
    return intptr_t{0};
  });
  const int fd = queue.WakeFd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));
  std::thread([&] { PostMessage(window, kDeliver, 1, 0); }).join();
  EXPECT_TRUE(Readable(fd));
  EXPECT_TRUE(Readable(fd)) << "watching the descriptor must not clear it";
  // The pump stops at the last sequence number it saw on entry. If the first message has number n,
  // the one posted from inside gets n + 1 and stays queued, which also keeps the descriptor
  // readable.
  EXPECT_EQ(queue.PumpPending(), 1u) << "a message posted while pumping waits for the next pump";
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(queue.PumpPending(), 1u);
  EXPECT_EQ(handled, 2);
  EXPECT_FALSE(Readable(fd));
  PostMessage(window, kDeliver, 3, 0);
  DestroyWindow(window);
  // Destroying the window empties the queue, and emptying it clears the descriptor without a pump.
  EXPECT_FALSE(Readable(fd)) << "messages of a destroyed window are dropped";
}

TEST(messages, WaitForEventOrMessageReturnsOnEitherAndTimesOut) {
  EnsureClass();
  MessageQueue& queue = MessageQueue::Current();
  Recorder recorder;
  const WindowHandle window = CreateWindow(kClass, "w", recorder.Proc());
  // Auto-reset, so that a successful wait uses up the signal; the IsSet check further down relies
  // on it.
  Event event(Event::Reset::kAuto);

  const auto start = steady_clock::now();
  EXPECT_EQ(queue.WaitForEventOrMessage(event, 30), MessageQueue::WaitResult::kTimeout);
  EXPECT_GE(steady_clock::now() - start, milliseconds(30));

  std::thread poster([&] { PostMessage(window, kDeliver, 4, 0); });
  // Holds whether the post comes before or during the wait, since the wait pumps before it first
  // sleeps.
  EXPECT_EQ(queue.WaitForEventOrMessage(event, kGenerousMs), MessageQueue::WaitResult::kMessages);
  poster.join();
  ASSERT_EQ(recorder.seen.size(), 1u) << "the message is handled by the wait";
  EXPECT_FALSE(Readable(queue.WakeFd()));

  std::thread setter([&] { event.Set(); });
  // A Set that comes before the wait begins is not lost either: the event itself is checked before
  // the thread sleeps.
  EXPECT_EQ(queue.WaitForEventOrMessage(event, kGenerousMs), MessageQueue::WaitResult::kEvent);
  setter.join();
  EXPECT_FALSE(event.IsSet()) << "the wait wins an auto-reset event";
  EXPECT_FALSE(Readable(queue.WakeFd())) << "the event's wake is taken back";
  EXPECT_EQ(recorder.seen.size(), 1u);
  DestroyWindow(window);
}

// The shape of a shut-down: a worker delivers through the owner's window, waiting each time
// until the procedure signals delivery, and ends; the owner pumps until the worker has ended.
TEST(messages, PumpUntilEventKeepsDeliveringUntilTheEventIsSet) {
  EnsureClass();
  constexpr int kDeliveries = 50;
  Event delivered;
  Event ended;
  Recorder recorder;
  const WindowProc record = recorder.Proc();
  const WindowHandle window = CreateWindow(kClass, "w", [&](uint32_t m, uintptr_t w, intptr_t l) {
    record(m, w, l);
    // Signalled after the record is stored, so each message is noted before the worker goes on to
    // the next.
    delivered.Set();
    return intptr_t{0};
  });
  std::thread worker([&] {
    for (int i = 0; i < kDeliveries; ++i) {
      // Must come before the post. The owner may run the procedure as soon as the message is
      // queued, and a later reset could wipe out its signal and leave the worker waiting forever.
      delivered.ResetEvent();
      ASSERT_TRUE(PostMessage(window, kDeliver, i, 0));
      delivered.Wait();
    }
    // Reached only after the last delivery was signalled, so the owner has recorded all 50
    // messages by the time its pump sees this event.
    ended.Set();
  });
  EXPECT_TRUE(MessageQueue::Current().PumpUntilEvent(ended, kGenerousMs));
  worker.join();
  ASSERT_EQ(recorder.seen.size(), static_cast<size_t>(kDeliveries));
  for (int i = 0; i < kDeliveries; ++i) {
    EXPECT_EQ(recorder.seen[i].wparam, static_cast<uintptr_t>(i));
    EXPECT_EQ(recorder.seen[i].thread, CurrentThreadId());
  }
  Event never;
  EXPECT_FALSE(MessageQueue::Current().PumpUntilEvent(never, 20));
  DestroyWindow(window);
}

TEST(messages, ManySendersLoseNothingAndKeepEachSendersOrder) {
  EnsureClass();
  constexpr int kPosters = 6;
  constexpr int kSenders = 2;
  constexpr intptr_t kPosts = 4000;
  constexpr intptr_t kSends = 200;
  // 6 * 4000 posts and 2 * 200 sends make 24400 messages.
  constexpr size_t kTotal = kPosters * kPosts + kSenders * kSends;
  // One slot for each thread, holding the number expected next from it. The thread's index travels
  // as wparam and its running number as lparam.
  std::vector<intptr_t> next(kPosters + kSenders, 0);
  size_t received = 0;
  size_t out_of_order = 0;
  const WindowHandle window = CreateWindow(kClass, "w", [&](uint32_t, uintptr_t w, intptr_t l) {
    // If slot 3 expects 5 and 6 arrives, that counts once and the slot moves on to 7, so a single
    // gap is not counted again for the messages after it.
    if (next[w] != l) ++out_of_order;
    next[w] = l + 1;
    ++received;
    // Echoing the number lets each sender check that it got the answer to its own message and not
    // to another's.
    return l;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kPosters; ++t) {
    // Captured by value, because `t` changes while the threads run.
    threads.emplace_back([=] {
      for (intptr_t i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessage(window, kDeliver, t, i));
    });
  }
  for (int t = kPosters; t < kPosters + kSenders; ++t) {
    threads.emplace_back([=] {
      for (intptr_t i = 0; i < kSends; ++i) {
        ASSERT_EQ(SendMessage(window, kDeliver, t, i), std::optional<intptr_t>(i));
      }
    });
  }
  // Pumping comes before the joins: a sender stays blocked until its message has been answered.
  EXPECT_TRUE(MessageQueue::Current().PumpUntil([&] { return received == kTotal; }, kGenerousMs));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(out_of_order, 0u);
  DestroyWindow(window);
}

TEST(messages, WindowThatDestroysItselfDropsWhatIsLeft) {
  EnsureClass();
  int handled = 0;
  WindowHandle window = WindowHandle::kNone;
  window = CreateWindow(kClass, "w", [&](uint32_t, uintptr_t, intptr_t) {
    ++handled;
    // The window's entry goes away while its procedure is still running; the pump holds its own
    // share of the procedure, so the captures stay valid until it returns.
    EXPECT_TRUE(DestroyWindow(window));
    return intptr_t{0};
  });
  PostMessage(window, kDeliver, 0, 0);
  PostMessage(window, kDeliver, 1, 0);
  // The second message was already queued when the pump began, but the destroy inside the first
  // one removes it, so the loop finds nothing more and returns 1.
  EXPECT_EQ(MessageQueue::Current().PumpPending(), 1u);
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST(messages, ClassesAreFoundByNameAndGiveTheirProcedure) {
  // Classes live as long as the process: fresh names keep a repeated run meaningful.
  static int run = 0;
  // The first run registers names ending in 1, a repeat in the same process names ending in 2, so
  // the registrations below succeed each time.
  const std::string suffix = std::to_string(++run);
  const std::string five = "MessagesTestFive" + suffix;
  const std::string plain = "MessagesTestDefault" + suffix;
  ASSERT_TRUE(RegisterWindowClass(five, [](uint32_t, uintptr_t, intptr_t) {
    return intptr_t{5};
  }));
  EXPECT_FALSE(RegisterWindowClass("messagestestfive" + suffix)) << "names compare without case";
  EXPECT_FALSE(RegisterWindowClass(""));
  ASSERT_TRUE(RegisterWindowClass(plain));

  struct Case {
    const char* name;
    std::string class_name;
    WindowProc proc;
    // Empty means that the window cannot be created.
    std::optional<intptr_t> want;
  };
  const WindowProc six = [](uint32_t, uintptr_t, intptr_t) { return intptr_t{6}; };
  for (const Case& c : {Case{"class procedure", "MESSAGESTESTFIVE" + suffix, {}, 5},
                        Case{"own procedure replaces the class's", five, six, 6},
                        Case{"default procedure", plain, {}, 0},
                        Case{"class not registered", "MessagesTestNone", {}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const WindowHandle window = CreateWindow(c.class_name, "w", c.proc);
    EXPECT_EQ(window != WindowHandle::kNone, c.want.has_value());
    // Needs no branch for the failed creation: sending to kNone gives an empty result, just what
    // that case wants.
    EXPECT_EQ(SendMessage(window, kDeliver, 0, 0), c.want);
    DestroyWindow(window);
  }

  // The switch holds for the whole process, so it must be turned off again before other tests
  // create windows. The class is registered, which leaves the switch as the only reason for the
  // failure.
  FailWindowCreationForTesting(true);
  EXPECT_EQ(CreateWindow(plain, "w"), WindowHandle::kNone);
  FailWindowCreationForTesting(false);
  const WindowHandle window = CreateWindow(plain, "w");
  EXPECT_NE(window, WindowHandle::kNone);
  DestroyWindow(window);
}

}  // namespace
}  // namespace platform
