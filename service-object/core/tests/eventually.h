#pragma once
// Real-time bounds for the service-object tests whose threads run on the real clock: a wait
// for a condition, and a call that must come back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace service_test {

// True as soon as `done` holds, checked every 5 ms; false once `bound` has passed. The bound only
// ends a wait that would otherwise hang: a slow machine makes a test slower, never failed.
template <typename Pred>
bool Eventually(Pred&& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs `call` on this thread (a close must run on the thread that opened) and returns what it
// returns, while a watchdog thread waits up to `bound` for it to come back. A call still inside
// the service by then holds threads that use the test's machine, pipes and files: neither this
// test nor the next could go on, nor the program end in order. So the watchdog reports `what`
// as this test's failure, runs `on_hang` (to remove the test's own files) and ends the program
// at once with a failing status; the kernel then closes its terminals and pipes, so peer
// processes see it go. The bound is a hang detector, generous enough for a slow machine.
template <typename Call, typename OnHang>
auto ReturnsWithin(std::chrono::seconds bound, std::string what, Call&& call, OnHang on_hang) {
  std::promise<void> came_back;
  std::thread watchdog([bound, what = std::move(what), on_hang,
                        returned = came_back.get_future()] {
    if (returned.wait_for(bound) == std::future_status::ready) return;
    ADD_FAILURE() << what << " did not come back within " << bound.count()
                  << " s; the test program ends here";
    on_hang();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  });
  struct Release {
    std::promise<void>& came_back;
    std::thread& watchdog;
    ~Release() {
      came_back.set_value();
      watchdog.join();
    }
  } release{came_back, watchdog};
  return call();
}

template <typename Call>
auto ReturnsWithin(std::chrono::seconds bound, std::string what, Call&& call) {
  return ReturnsWithin(bound, std::move(what), std::forward<Call>(call), [] {});
}

}  // namespace service_test
