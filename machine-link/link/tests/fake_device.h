/*
 * Stands in for the serial port by serving reads from one queue, filled through Arrive, in which a
 * marker stands for a silence. Time passes only when a read times out, by the full time-out, so
 * tests can measure waits without sleeping. The public fields let a test choose failures
 * beforehand and inspect the traffic afterwards.
 */
#pragma once
// A serial device double for the link's own tests: it plays a scripted line (bytes that arrive,
// silences that time out) on a manual clock and records everything written.

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/serial/serial.h"

class FakeDevice final : public platform::SerialDevice {
 public:
  struct Incoming {
    int byte;  // 0..255, or kSilence for a read that times out
  };
  // Lies outside the byte range, so it can share the queue with real bytes.
  static constexpr int kSilence = -1;

  explicit FakeDevice(platform::ManualClock& clock) : clock_(clock) {}

  void Arrive(std::initializer_list<int> bytes) {
    for (int b : bytes) incoming_.push_back(b);
  }
  void Arrive(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) incoming_.push_back(b);
  }

  bool Write(const uint8_t* data, size_t n, int* error) override {
    if (fail_writes_) {
      *error = EIO;
      return false;
    }
    written_.insert(written_.end(), data, data + n);
    return true;
  }
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override {
    // An empty queue acts like a silence, so a script need not end with one; a queued silence is
    // used up by a single read.
    if (incoming_.empty() || incoming_.front() == kSilence) {
      if (!incoming_.empty()) incoming_.pop_front();
      // With the hang-up set, the read that takes the last queued silence already reports the
      // error, and the clock stays where it is.
      if (hang_up_when_empty_ && incoming_.empty()) {
        *error = EIO;
        return ReadResult::kError;
      }
      clock_.Advance(timeout_ms);
      last_read_timeout_ = timeout_ms;
      return ReadResult::kTimeout;
    }
    *byte = static_cast<uint8_t>(incoming_.front());
    incoming_.pop_front();
    return ReadResult::kByte;
  }
  int Available(int*) override { return static_cast<int>(incoming_.size()); }
  bool Configure(const platform::LineSettings& settings, int* error) override {
    // The settings are recorded even when the call is made to fail, so a test can see what was
    // asked for.
    requested_ = settings;
    if (fail_configure_) *error = EINVAL;
    return !fail_configure_;
  }
  bool Purge(int*) override {
    ++purges_;
    return true;
  }
  bool TakeLineErrors(uint32_t* mask, int*) override {
    *mask = line_errors_;
    // Taking the errors clears them, so each set is reported once.
    line_errors_ = 0;
    return true;
  }
  platform::LineSettings Requested() const override { return requested_; }
  bool IsPseudoTerminal() const override { return false; }

  std::vector<uint8_t> written_;
  std::deque<int> incoming_;
  platform::LineSettings requested_;
  bool fail_writes_ = false;
  bool fail_configure_ = false;
  bool hang_up_when_empty_ = false;
  uint32_t line_errors_ = 0;
  uint32_t last_read_timeout_ = 0;
  int purges_ = 0;

 private:
  // Held by reference, so the clock must outlive the device.
  platform::ManualClock& clock_;
};
