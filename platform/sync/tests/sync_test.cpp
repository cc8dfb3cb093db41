/*
 * Tests a recursive lock, manual and auto-reset events and thread ids against real threads. The
 * lock tests cover nesting, transfer of ownership and contention; the event tests cover what a
 * wait consumes and what a listener hears. Threads capture the test's locals by reference, so they
 * are joined before those locals go away.
 */
#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(CriticalSectionTest, ReentersAndFreesAfterLastLeave) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  EXPECT_EQ(cs.RecursionCount(), 2);
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
    other_got_it = cs.TryEnter();
    // Given back at once, so that a wrongly granted lock is not left held by a thread that has
    // ended.
    if (other_got_it) cs.Leave();
  });
  other.join();
  EXPECT_FALSE(other_got_it);
  EXPECT_TRUE(cs.Leave());
  EXPECT_TRUE(cs.IsHeldByCurrentThread());
  EXPECT_TRUE(cs.Leave());
  EXPECT_FALSE(cs.IsHeldByCurrentThread());
  EXPECT_FALSE(cs.Leave()) << "leaving a lock one does not hold changes nothing";
}

TEST(CriticalSectionTest, OwnershipCanBeHandedToAnotherThreadWhichLeavesIt) {
  CriticalSection cs;
  Event handed;
  Event released;
  // The worker starts first because HandTo needs its id; it then waits on handed, so it does not
  // touch the lock before the transfer.
  std::thread worker([&] {
    handed.Wait();
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    EXPECT_TRUE(cs.Leave());
    // The count of 2 moves with the ownership, so the worker must leave twice before TryEnter
    // below can succeed.
    EXPECT_TRUE(cs.Leave());
    released.Set();
  });
  cs.Enter();
  cs.Enter();
  EXPECT_TRUE(cs.HandTo(worker.get_id()));
  EXPECT_FALSE(cs.IsHeldByCurrentThread());
  EXPECT_FALSE(cs.Leave()) << "the old owner no longer holds it";
  handed.Set();
  released.Wait();
  worker.join();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

TEST(CriticalSectionTest, SerialisesManyThreads) {
  CriticalSection cs;
  int counter = 0;  // guarded by cs
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CriticalSectionLock lock(cs);
        // Re-enters on the same thread, so nesting is tested under contention.
        CriticalSectionLock again(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(EventTest, ManualResetWakesEveryWaiterAndStaysSet) {
  Event event(Event::Reset::kManual);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait()) ++woken;
    });
  }
  // Set may run before a waiter reaches Wait; the event stays set, so late waiters pass too.
  event.Set();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken, 3);
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(0));
  event.ResetEvent();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
  Event event(Event::Reset::kAuto, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0)) << "the first wait reset it";
  event.Set();
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(kInfinite));
  EXPECT_FALSE(event.IsSet());
}

TEST(EventTest, TimedWaitReturnsFalseWhenNothingSetsIt) {
  Event event;
  EXPECT_FALSE(event.Wait(20));
}

TEST(EventTest, ListenerHearsEverySetUntilRemovedAndLeavesAnAutoSetToTheWaiter) {
  struct Counter final : Event::Listener {
    void OnEventSet() override { ++sets; }
    int sets = 0;
  } counter;
  Event event(Event::Reset::kAuto);
  event.AddListener(&counter);
  event.Set();
  event.Set();
  EXPECT_EQ(counter.sets, 2);
  EXPECT_TRUE(event.Wait(0)) << "hearing the set must not consume it";
  event.RemoveListener(&counter);
  event.Set();
  EXPECT_EQ(counter.sets, 2);
}

TEST(ThreadIdTest, TellsThreadsApart) {
  // This thread outlives t, so the two ids must differ even where ids are reused.
  const uint32_t mine = CurrentThreadId();
  uint32_t other = mine;
  std::thread t([&] {
    SetCurrentThreadName("a-rather-long-thread-name");
    other = CurrentThreadId();
  });
  t.join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace platform
