#pragma once
// Locks, events and thread helpers with the semantics the service object was designed around:
// re-entrant critical sections whose ownership can be handed to another thread, and manual- or
// auto-reset events that behave like the original platform's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A re-entrant lock. The thread that holds it may enter again; it is free once every Enter has
// been matched by a Leave. Unlike std::recursive_mutex, the holder may hand its ownership (with
// the whole recursion count) to another thread, which then leaves it; the line lock relies on
// that when a completion thread finishes a session that the caller's thread began.
// Any thread may call any member; Leave and HandTo must come from the owner.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  // Returns false (and changes nothing) when the calling thread does not own the lock.
  bool Leave();
  // Gives the calling thread's ownership to `thread`; false when the caller is not the owner.
  bool HandTo(std::thread::id thread);
  bool IsHeldByCurrentThread() const;
  int RecursionCount() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable free_;
  std::thread::id owner_{};
  int count_ = 0;
};

// Enter on construction, Leave on destruction.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionLock() { cs_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

// An event with the original platform's semantics. A manual-reset event, once set, wakes every
// waiter and stays set until Reset. An auto-reset event releases exactly one waiter per Set and
// resets itself as that waiter returns. Any thread may call any member.
class Event {
 public:
  enum class Reset { kManual, kAuto };
  explicit Event(Reset mode = Reset::kManual, bool initially_set = false)
      : manual_(mode == Reset::kManual), set_(initially_set) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  bool IsSet() const;
  // Waits until the event is set or timeout_ms have passed (kInfinite: no limit).
  // Returns true when the event was (or became) set, false on time-out.
  bool Wait(uint32_t timeout_ms = kInfinite);

  // Something besides the waiters in Wait that wants to know when the event becomes set: a
  // thread that waits for the event and for its own messages at once is woken through it.
  class Listener {
   public:
    virtual void OnEventSet() = 0;

   protected:
    ~Listener() = default;
  };
  // From AddListener until RemoveListener returns, every Set calls listener->OnEventSet(). The
  // call comes from the setting thread while it holds the event's own lock, so it must be short
  // and must not use this event. A listener learns of the set without consuming it: a waiter of
  // an auto-reset event still has to win it through Wait. Any thread.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

 private:
  const bool manual_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool set_;
  std::vector<Listener*> listeners_;
};

// A small identifier of the calling thread that tells threads of one process apart (the kernel's
// thread id), for log lines.
uint32_t CurrentThreadId();

// Names the calling thread for debuggers and `ps` (at most 15 characters are kept).
void SetCurrentThreadName(const char* name);

}  // namespace platform
