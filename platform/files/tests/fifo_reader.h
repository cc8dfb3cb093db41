#pragma once
// Runs something that reads a FIFO's name and must not wait for the FIFO's writer. Should it
// wait all the same, a writer comes by (opens the FIFO and closes it again) until it returns,
// so that the test ends and sees what the read made of an empty FIFO instead of hanging. The
// test asserts on that result, never on how long the call took. One thread besides the call.
// *reader_seen (when given) tells whether a writer got in, that is whether the call was seen
// holding the FIFO open, which a call that never opens it never is.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace platform::testing {

template <typename Call>
auto WithoutWaitingOnFifo(const std::string& fifo, Call call, bool* reader_seen = nullptr) -> decltype(call()) {
  if (reader_seen != nullptr) *reader_seen = false;
  auto result = std::async(std::launch::async, call);
  while (result.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
    // Fails (ENXIO) while no reader has it open; then the call has not reached it yet.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) continue;
    ::close(writer);
    if (reader_seen != nullptr) *reader_seen = true;
  }
  return result.get();
}

}  // namespace platform::testing
