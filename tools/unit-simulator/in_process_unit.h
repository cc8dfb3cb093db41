#pragma once
// The units on a test clock inside the test process: a serial device that hands what the tool
// writes to a UnitMachine and gives back its answers when they fall due. A read that waits moves
// the clock on, so the tool's long time-outs cost no real time.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock/clock.h"
#include "platform/serial/serial.h"
#include "tools/unit-simulator/unit_machine.h"

namespace unitsim {

class InProcessUnit {
 public:
  InProcessUnit(UnitMachine& machine, platform::ManualClock& clock);

  // A device for the tool to open (each open gets a new device on the same units). The device
  // refuses a second open while one is open, as a serial port does.
  std::unique_ptr<platform::SerialDevice> Open(const std::string& path, int* error);
  int Opens() const { return opens_; }
  // The port refuses to be set to this rate (0: refuses none), as a port without it would.
  void RefuseRate(uint32_t rate) { refused_rate_ = rate; }
  // Every byte the tool wrote, in order; taken (and cleared) by the call.
  Bytes TakeReceived();
  bool IsOpen() const { return open_; }

 private:
  class Device;
  UnitMachine& machine_;
  platform::ManualClock& clock_;
  std::mutex mu_;
  std::deque<std::pair<uint64_t, uint8_t>> line_;  // due time, byte
  Bytes received_;
  uint32_t refused_rate_ = 0;
  bool open_ = false;
  int opens_ = 0;
};

}  // namespace unitsim
