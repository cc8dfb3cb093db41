/*
 * Runs one thread that sleeps until the schedule's next item is due, sends it and looks again. Add
 * and Clear change the schedule under the mutex and wake the thread, since the time it waits for
 * may have changed.
 */
#include "tools/machine-simulator/output_pump.h"

#include <chrono>

#include "platform/sync/sync.h"

namespace sim {

// The thread starts in the last initializer; thread_ must stay the last member, because Run uses
// the others at once.
OutputPump::OutputPump(Machine& machine, std::string thread_name, Sink sink, DropRequest drop)
    : machine_(machine),
      thread_name_(std::move(thread_name)),
      sink_(std::move(sink)),
      drop_(std::move(drop)),
      thread_([this] { Run(); }) {}

OutputPump::~OutputPump() { Stop(); }

void OutputPump::Add(const Output& output) {
  if (output.empty()) return;
  {
    std::scoped_lock lock(mu_);
    schedule_.Add(machine_.clock().MonotonicMs(), output);
  }
  wake_.notify_all();
}

void OutputPump::Clear() {
  {
    std::scoped_lock lock(mu_);
    schedule_.Clear();
  }
  wake_.notify_all();
}

void OutputPump::Stop() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OutputPump::Run() {
  platform::SetCurrentThreadName(thread_name_.c_str());
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const std::optional<uint64_t> next = schedule_.NextDue(machine_.BabbleEpoch());
    const uint64_t now = machine_.clock().MonotonicMs();
    if (!next) {
      wake_.wait(lock);
      continue;
    }
    if (*next > now) {
      wake_.wait_for(lock, std::chrono::milliseconds(*next - now));
      continue;
    }
    std::optional<Schedule::Item> item = schedule_.TakeDue(now, machine_.BabbleEpoch());
    if (!item) continue;
    // The sink may block for long, so it runs without the mutex; Add and Clear stay usable
    // meanwhile. An item already taken is beyond Clear's reach.
    lock.unlock();
    Send(*item);
    lock.lock();
  }
}

void OutputPump::Send(const Schedule::Item& item) {
  if (!item.bytes.empty() && sink_(item.bytes)) machine_.RecordSent(item.bytes);
  if (item.drop) drop_();
}

}  // namespace sim
