#include "tools/machine-simulator/schedule.h"

#include <algorithm>

namespace sim {
namespace {

// Babble a reader left unread beyond this many bytes is lost, as in a receive-buffer overrun;
// a test clock moved on by hours must not make a reader wade through millions of bytes.
constexpr uint64_t kMaxBabbleBacklog = 4096;

}  // namespace

void Schedule::Add(uint64_t now_ms, const Output& output) {
  uint64_t t = std::max(now_ms, last_due_ms_);
  for (const Chunk& chunk : output) {
    t += chunk.delay_ms;
    if (chunk.endless) {
      // Each byte falls due a little later than the last, so a reader on a test clock must let
      // time pass to see more of it.
      babble_ = Babble{true, t, std::max<uint32_t>(chunk.delay_ms, 1), chunk.bytes, chunk.babble_epoch};
      continue;
    }
    items_.push_back(Item{t, chunk.bytes, chunk.drop});
  }
  last_due_ms_ = t;
}

std::optional<uint64_t> Schedule::NextDue(uint64_t babble_epoch) {
  if (babble_.active && babble_.epoch != babble_epoch) babble_.active = false;
  std::optional<uint64_t> next;
  if (!items_.empty()) next = items_.front().due_ms;
  if (babble_.active && (!next || babble_.next_due_ms < *next)) next = babble_.next_due_ms;
  return next;
}

std::optional<Schedule::Item> Schedule::TakeDue(uint64_t now_ms, uint64_t babble_epoch) {
  const std::optional<uint64_t> next = NextDue(babble_epoch);
  if (!next || *next > now_ms) return std::nullopt;
  if (!items_.empty() && items_.front().due_ms == *next) {
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  const uint64_t backlog_ms = kMaxBabbleBacklog * babble_.interval_ms;
  if (now_ms - babble_.next_due_ms > backlog_ms) babble_.next_due_ms = now_ms - backlog_ms;
  Item item{babble_.next_due_ms, babble_.bytes, false};
  babble_.next_due_ms += babble_.interval_ms;
  return item;
}

void Schedule::Clear() {
  items_.clear();
  babble_.active = false;
  last_due_ms_ = 0;
}

}  // namespace sim
