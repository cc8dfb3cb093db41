#pragma once
// A line that never stops sending, as a unit gone wild or a wrong device behind the port does:
// every read gets a byte at once, one for each millisecond of the test clock, for as long as
// the babble lasts; what the tool writes is dropped. For the tool's waits on the test clock.

#include <cstdint>
#include <memory>

#include "platform/clock/clock.h"
#include "platform/serial/serial.h"

namespace vosik::testing {

class BabblingLine final : public platform::SerialDevice {
 public:
  // Babbles `byte` from now on for `babble_ms` of the clock (an hour unless said otherwise),
  // then stays silent.
  explicit BabblingLine(platform::ManualClock& clock, uint8_t byte = 0x55, uint64_t babble_ms = 3600000);

  bool Write(const uint8_t* data, size_t n, int* error) override;
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override;
  int Available(int* error) override;
  bool Configure(const platform::LineSettings& settings, int* error) override;
  bool Purge(int* error) override;
  bool TakeLineErrors(uint32_t* mask, int* error) override;
  platform::LineSettings Requested() const override { return settings_; }
  bool IsPseudoTerminal() const override { return false; }

 private:
  bool Babbling() { return clock_.MonotonicMs() < until_; }

  platform::ManualClock& clock_;
  uint8_t byte_;
  uint64_t until_;
  platform::LineSettings settings_;
};

}  // namespace vosik::testing
