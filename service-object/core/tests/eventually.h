#pragma once
// A real-time wait for the service-object tests whose threads run on the real clock.

#include <chrono>
#include <thread>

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

}  // namespace service_test
