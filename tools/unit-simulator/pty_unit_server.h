#pragma once
// Serves a UnitMachine on a pseudo-terminal: the tool opens the slave as its port. One thread
// reads the master, feeds the units with the line the tool has set, and writes their answers
// after their delays. Optionally it paces what it takes in at the line's character time, so that
// a run takes as long as on a real wire.
//
// The owner may touch the machine (faults, observations) only while Locked() is held or the
// server is stopped.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/unit-simulator/pty_pair.h"
#include "tools/unit-simulator/unit_machine.h"

namespace unitsim {

class PtyUnitServer {
 public:
  // The data bits and parity the tool asked for, when the test can see them (a pty cannot show
  // them); none: only the rate and the stop bits are checked.
  using FramingProbe = std::function<bool(int* data_bits, char* parity)>;

  explicit PtyUnitServer(UnitMachine& machine, FramingProbe probe = nullptr);
  ~PtyUnitServer();  // stops

  bool Start();  // false when the pty could not be made
  void Stop();
  const std::string& SlavePath() const { return pty_.SlavePath(); }
  // Paces the input at the character time of the line (start, data, parity, stop bits).
  void SetPacing(bool on) { pacing_ = on; }
  std::unique_lock<std::mutex> Locked() { return std::unique_lock<std::mutex>(mu_); }
  // The time the bytes of both directions took (or would take) on the wire at the line's
  // character time, in microseconds.
  uint64_t WireMicroseconds() const { return wire_us_; }

 private:
  void Run();
  Line CurrentLine();

  UnitMachine& machine_;
  FramingProbe probe_;
  PtyPair pty_;
  std::mutex mu_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> pacing_{false};
  std::atomic<uint64_t> wire_us_{0};
  std::thread thread_;
};

}  // namespace unitsim
