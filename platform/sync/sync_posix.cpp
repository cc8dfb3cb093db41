/*
 * Builds the re-entrant lock and the event from a mutex and a condition variable each, and adds
 * two thread helpers. In CriticalSection the mutex guards only the owner and the count for the
 * length of a call, so ownership is plain data that HandTo can pass to another thread.
 */
#include "platform/sync/sync.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace platform {

void CriticalSection::Enter() {
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(mu_);
  if (count_ > 0 && owner_ == self) {
    ++count_;
    return;
  }
  free_.wait(lock, [this] { return count_ == 0; });
  owner_ = self;
  count_ = 1;
}

bool CriticalSection::TryEnter() {
  const auto self = std::this_thread::get_id();
  std::scoped_lock lock(mu_);
  if (count_ > 0 && owner_ != self) return false;
  owner_ = self;
  ++count_;
  return true;
}

bool CriticalSection::Leave() {
  std::unique_lock lock(mu_);
  if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--count_ > 0) return true;
  owner_ = std::thread::id{};
  lock.unlock();
  // One wake-up is enough, since only one waiter can take the lock.
  free_.notify_one();
  return true;
}

bool CriticalSection::HandTo(std::thread::id thread) {
  std::scoped_lock lock(mu_);
  if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
  // count_ stays as it is: after two Enters the new owner must Leave twice, and the old owner's
  // Leave returns false.
  owner_ = thread;
  return true;
}

bool CriticalSection::IsHeldByCurrentThread() const {
  std::scoped_lock lock(mu_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

int CriticalSection::RecursionCount() const {
  std::scoped_lock lock(mu_);
  return count_;
}

// Sets are not counted: two in a row on an auto-reset event, with no Wait returning in between,
// release one waiter.
void Event::Set() {
  {
    std::scoped_lock lock(mu_);
    set_ = true;
    for (Listener* listener : listeners_) listener->OnEventSet();
  }
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::ResetEvent() {
  std::scoped_lock lock(mu_);
  set_ = false;
}

bool Event::IsSet() const {
  std::scoped_lock lock(mu_);
  return set_;
}

bool Event::Wait(uint32_t timeout_ms) {
  std::unique_lock lock(mu_);
  const auto is_set = [this] { return set_; };
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, is_set);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_set)) {
    return false;
  }
  // Cleared under the same lock that saw it set, so no second waiter can return for this Set.
  if (!manual_) set_ = false;
  return true;
}

void Event::AddListener(Listener* listener) {
  std::scoped_lock lock(mu_);
  listeners_.push_back(listener);
}

void Event::RemoveListener(Listener* listener) {
  std::scoped_lock lock(mu_);
  std::erase(listeners_, listener);
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void SetCurrentThreadName(const char* name) {
  // Linux refuses names over 16 bytes including the terminator, so the copy stops at 15 and the
  // last byte stays zero.
  char shortened[16] = {};
  for (size_t i = 0; i < sizeof(shortened) - 1 && name[i] != '\0'; ++i) shortened[i] = name[i];
  ::pthread_setname_np(::pthread_self(), shortened);
}

}  // namespace platform
