#pragma once
// The machine's output waiting for its time: answers go out one after another, each chunk its
// delay after the one before; an endless babble runs beside them, one more byte every interval,
// until the machine's babble epoch moves on. Times are the clock's monotonic milliseconds.
// Not thread-safe: the owner locks.

#include <cstdint>
#include <deque>
#include <optional>

#include "tools/machine-simulator/machine.h"

namespace sim {

class Schedule {
 public:
  struct Item {
    uint64_t due_ms = 0;
    Bytes bytes;
    bool drop = false;
  };

  // Queues an answer to input that came at now_ms. It starts no earlier than the end of what
  // is already queued.
  void Add(uint64_t now_ms, const Output& output);
  // When the next item falls due; none when nothing waits. A babble of a past epoch is dropped.
  std::optional<uint64_t> NextDue(uint64_t babble_epoch);
  // The next item if it is due by now_ms.
  std::optional<Item> TakeDue(uint64_t now_ms, uint64_t babble_epoch);
  void Clear();

 private:
  struct Babble {
    bool active = false;
    uint64_t next_due_ms = 0;
    uint32_t interval_ms = 1;
    Bytes bytes;
    uint64_t epoch = 0;
  };

  std::deque<Item> items_;
  uint64_t last_due_ms_ = 0;
  Babble babble_;
};

}  // namespace sim
