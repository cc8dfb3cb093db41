#pragma once
// The engine against the simulated units in process, on the test clock: g_CommPort opens the
// units whatever port it is given, and every wait of the tool moves the clock instead of taking
// time.

#include "download-tool/testing/tool_fixture.h"
#include "tools/unit-simulator/in_process_unit.h"
#include "tools/unit-simulator/pty_unit_server.h"
#include "tools/unit-simulator/unit_machine.h"

namespace vosik::testing {

using Fault = unitsim::Fault;
using FaultKind = unitsim::Fault::Kind;

class UnitTest : public ToolTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens g_CommPort at the unit-command settings.
  void OpenUnitPort();
  // What the tool sent since the last call.
  std::vector<uint8_t> Sent() { return unit_.TakeReceived(); }
  uint64_t Elapsed() { return clock_.Elapsed() - start_ms_; }
  void StartTimer() { start_ms_ = clock_.Elapsed(); }

  unitsim::UnitMachine machine_;
  unitsim::InProcessUnit unit_{machine_, clock_};
  uint64_t start_ms_ = 0;
};

// The same units over a real pseudo-terminal on the real clock: g_PortName is the pty's slave.
// A pty cannot show the framing; the units take the one g_CommPort last asked for.
class UnitPtyTest : public ToolTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static bool Framing(int* data_bits, char* parity);

  unitsim::UnitMachine machine_;
  unitsim::PtyUnitServer server_{machine_, Framing};
};

}  // namespace vosik::testing
