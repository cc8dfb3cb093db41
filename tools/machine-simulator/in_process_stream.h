#pragma once
// A byte stream to a simulated machine inside the test process, on a test clock: no thread and
// no real waiting. Output falls due at clock times; a read that waits moves the clock on.
//
// The machine must run on the same ManualClock. One reader and one writer at a time, as for any
// ByteStream; calls from several threads are safe but each moves the shared clock.

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/serial/serial.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/schedule.h"

namespace sim {

class InProcessStream final : public platform::ByteStream {
 public:
  InProcessStream(Machine& machine, platform::ManualClock& clock);

  // Feeds the machine at the clock's time and queues its answer. Fails with EPIPE once the
  // machine dropped the connection.
  bool Write(const uint8_t* data, size_t n, int* error) override;
  // The next byte if it falls due within timeout_ms: the clock moves on to its due time (not
  // at all when it is already due). Otherwise the clock moves on by timeout_ms and the result
  // is kTimeout. After a drop, bytes sent before it are still read, then kError (ECONNRESET).
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override;
  // Bytes due by the clock's time now; -1 (ECONNRESET) after a drop once they are read.
  int Available(int* error) override;

  bool Dropped() const;

 private:
  // Moves what fell due by now_ms onto the line, logging it as sent at its due time.
  void MoveDue(uint64_t now_ms);

  Machine& machine_;
  platform::ManualClock& clock_;
  mutable std::mutex mu_;
  Schedule schedule_;
  std::deque<uint8_t> line_;  // sent by the machine, not yet read
  bool dropped_ = false;
};

}  // namespace sim
