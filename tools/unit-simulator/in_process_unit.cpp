/*
 * Joins a UnitMachine to code that expects a serial device, with no real port and no real waiting.
 * Write passes bytes to the machine at once and queues its answer, each byte with a due time;
 * ReadByte hands them out and moves the manual clock forward instead of sleeping. The queue, the
 * received bytes and the open flag belong to InProcessUnit and are guarded by its mutex. One
 * device can be open at a time, and the unit must outlive it, because the device's destructor
 * locks that mutex to clear the flag.
 */
#include "tools/unit-simulator/in_process_unit.h"

#include <errno.h>

namespace unitsim {

class InProcessUnit::Device final : public platform::SerialDevice {
 public:
  explicit Device(InProcessUnit& owner) : owner_(owner) {}
  ~Device() override {
    std::lock_guard<std::mutex> lock(owner_.mu_);
    owner_.open_ = false;
  }

  bool Write(const uint8_t* data, size_t n, int* /*error*/) override {
    std::lock_guard<std::mutex> lock(owner_.mu_);
    const uint64_t now = owner_.clock_.MonotonicMs();
    // A new answer queues behind bytes still waiting: at time 100 with the last byte due at 130, a
    // chunk delayed by 5 is due at 135.
    uint64_t due = owner_.line_.empty() ? now : std::max(now, owner_.line_.back().first);
    owner_.received_.insert(owner_.received_.end(), data, data + n);
    Line line{settings_.baud_rate, settings_.data_bits, ParityChar(), settings_.stop_bits, true};
    for (const Chunk& chunk : owner_.machine_.Receive(data, n, line)) {
      due += chunk.delay_ms;
      for (uint8_t b : chunk.bytes) owner_.line_.emplace_back(due, b);
    }
    return true;
  }

  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* /*error*/) override {
    std::lock_guard<std::mutex> lock(owner_.mu_);
    const uint64_t now = owner_.clock_.MonotonicMs();
    // A byte due exactly at the end of the timeout still counts as in time. Otherwise the whole
    // timeout passes on the clock, so callers that measure time see it elapse.
    if (owner_.line_.empty() || owner_.line_.front().first > now + timeout_ms) {
      owner_.clock_.Advance(timeout_ms);
      return ReadResult::kTimeout;
    }
    if (owner_.line_.front().first > now) owner_.clock_.Advance(owner_.line_.front().first - now);
    *byte = owner_.line_.front().second;
    owner_.line_.pop_front();
    return ReadResult::kByte;
  }

  int Available(int* /*error*/) override {
    std::lock_guard<std::mutex> lock(owner_.mu_);
    const uint64_t now = owner_.clock_.MonotonicMs();
    int n = 0;
    for (const auto& [due, b] : owner_.line_) {
      // Later bytes are queued behind this one, so counting stops at the first that is not due
      // yet.
      if (due > now) break;
      ++n;
    }
    return n;
  }

  bool Configure(const platform::LineSettings& settings, int* error) override {
    // A refused rate leaves the previous settings in force.
    if (settings.baud_rate == owner_.refused_rate_) {
      *error = EINVAL;
      return false;
    }
    settings_ = settings;
    return true;
  }
  bool Purge(int* /*error*/) override {
    std::lock_guard<std::mutex> lock(owner_.mu_);
    // This also discards answer bytes that are not due yet.
    owner_.line_.clear();
    return true;
  }
  bool TakeLineErrors(uint32_t* mask, int* /*error*/) override {
    *mask = 0;
    return true;
  }
  platform::LineSettings Requested() const override { return settings_; }
  bool IsPseudoTerminal() const override { return false; }

 private:
  char ParityChar() const {
    switch (settings_.parity) {
      case platform::Parity::kNone: return 'N';
      case platform::Parity::kOdd: return 'O';
      case platform::Parity::kEven: return 'E';
      case platform::Parity::kMark: return 'M';
      case platform::Parity::kSpace: return 'S';
    }
    return '?';
  }

  InProcessUnit& owner_;
  platform::LineSettings settings_;
};

InProcessUnit::InProcessUnit(UnitMachine& machine, platform::ManualClock& clock)
    : machine_(machine), clock_(clock) {}

Bytes InProcessUnit::TakeReceived() {
  std::lock_guard<std::mutex> lock(mu_);
  Bytes taken;
  taken.swap(received_);
  return taken;
}

std::unique_ptr<platform::SerialDevice> InProcessUnit::Open(const std::string& /*path*/,
                                                            int* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_) {
    *error = EBUSY;
    return nullptr;
  }
  open_ = true;
  ++opens_;
  return std::make_unique<Device>(*this);
}

}  // namespace unitsim
