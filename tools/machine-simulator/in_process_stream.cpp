/*
 * Carries bytes between a test and a simulated machine on a hand-moved clock. Write feeds the
 * machine and puts its timed answer in the schedule; MoveDue takes what has fallen due from there
 * to the line, where ReadByte and Available find it. All three call MoveDue before they test for a
 * drop, so a drop that is already due counts first.
 */
#include "tools/machine-simulator/in_process_stream.h"

#include <cerrno>

namespace sim {
namespace {

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

}  // namespace

InProcessStream::InProcessStream(Machine& machine, platform::ManualClock& clock)
    : machine_(machine), clock_(clock) {}

bool InProcessStream::Write(const uint8_t* data, size_t n, int* error) {
  std::scoped_lock lock(mu_);
  const uint64_t now = clock_.MonotonicMs();
  MoveDue(now);
  if (dropped_) {
    SetError(error, EPIPE);
    return false;
  }
  // A handler run by Receive works under mu_, which is not recursive, so it must not call this
  // stream.
  schedule_.Add(now, machine_.Receive(data, n));
  return true;
}

platform::ByteStream::ReadResult InProcessStream::ReadByte(uint8_t* byte, uint32_t timeout_ms,
                                                           int* error) {
  std::scoped_lock lock(mu_);
  uint64_t now = clock_.MonotonicMs();
  const uint64_t deadline = now + timeout_ms;
  MoveDue(now);
  while (line_.empty() && !dropped_) {
    const std::optional<uint64_t> next = schedule_.NextDue(machine_.BabbleEpoch());
    if (!next || *next > deadline) {
      // An earlier pass may have moved now on, so only the rest is added and the whole wait comes
      // to timeout_ms.
      clock_.Advance(deadline - now);
      return ReadResult::kTimeout;
    }
    if (*next > now) {
      clock_.Advance(*next - now);
      now = *next;
    }
    MoveDue(now);
  }
  if (line_.empty()) {
    SetError(error, ECONNRESET);
    return ReadResult::kError;
  }
  *byte = line_.front();
  line_.pop_front();
  return ReadResult::kByte;
}

int InProcessStream::Available(int* error) {
  std::scoped_lock lock(mu_);
  MoveDue(clock_.MonotonicMs());
  if (line_.empty() && dropped_) {
    SetError(error, ECONNRESET);
    return -1;
  }
  return static_cast<int>(line_.size());
}

bool InProcessStream::Dropped() const {
  std::scoped_lock lock(mu_);
  return dropped_;
}

void InProcessStream::MoveDue(uint64_t now_ms) {
  while (!dropped_) {
    std::optional<Schedule::Item> item = schedule_.TakeDue(now_ms, machine_.BabbleEpoch());
    if (!item) return;
    machine_.RecordSentAt(item->bytes, item->due_ms);
    line_.insert(line_.end(), item->bytes.begin(), item->bytes.end());
    if (item->drop) {
      dropped_ = true;
      // Output queued behind the drop must not reach the line; the bytes moved above stay
      // readable.
      schedule_.Clear();
      machine_.Note("connection dropped");
    }
  }
}

}  // namespace sim
