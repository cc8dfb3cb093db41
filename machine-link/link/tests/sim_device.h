#pragma once
// The simulated machine behind a serial device, in the test process and on a test clock, so
// that the link's handshake runs without real waits.

#include <memory>

#include "platform/clock/clock.h"
#include "platform/serial/serial.h"
#include "tools/machine-simulator/in_process_stream.h"
#include "tools/machine-simulator/machine.h"

class SimDevice final : public platform::SerialDevice {
 public:
  SimDevice(sim::Machine& machine, platform::ManualClock& clock) : stream_(machine, clock) {}

  bool Write(const uint8_t* data, size_t n, int* error) override {
    return stream_.Write(data, n, error);
  }
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override {
    return stream_.ReadByte(byte, timeout_ms, error);
  }
  int Available(int* error) override { return stream_.Available(error); }
  bool Configure(const platform::LineSettings& settings, int*) override {
    requested_ = settings;
    return true;
  }
  // Discards what has arrived by now, as the kernel's queue would.
  bool Purge(int* error) override {
    uint8_t byte;
    while (stream_.Available(error) > 0) stream_.ReadByte(&byte, 0, error);
    return true;
  }
  bool TakeLineErrors(uint32_t* mask, int*) override {
    *mask = 0;
    return true;
  }
  platform::LineSettings Requested() const override { return requested_; }
  bool IsPseudoTerminal() const override { return false; }

 private:
  sim::InProcessStream stream_;
  platform::LineSettings requested_;
};
