#include "download-tool/testing/unit_fixture.h"

#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"

namespace vosik::testing {

void UnitTest::SetUp() {
  ToolTest::SetUp();
  UseManualClock();
  g_PortName = "/dev/simulated-units";
  g_BaudRate = 9600;
  g_CommPort.SetDeviceOpener(
      [this](const std::string& path, int* error) { return unit_.Open(path, error); });
}

void UnitTest::TearDown() {
  g_CommPort.Close();
  g_CommPort.SetDeviceOpener(nullptr);
  ToolTest::TearDown();
}

void UnitTest::OpenUnitPort() {
  ASSERT_TRUE(g_CommPort.Open(g_PortName, g_BaudRate, kParityEven, 7, kOneStopBit, kLineOff,
                              kLineOff));
}

void UnitPtyTest::SetUp() {
  ToolTest::SetUp();
  ASSERT_TRUE(server_.Start());
  g_PortName = server_.SlavePath();
}

void UnitPtyTest::TearDown() {
  server_.Stop();
  g_CommPort.Close();
  ToolTest::TearDown();
}

bool UnitPtyTest::Framing(int* data_bits, char* parity) {
  const platform::LineSettings s = g_CommPort.Requested();
  *data_bits = s.data_bits;
  *parity = "NOEMS"[static_cast<int>(s.parity)];
  return true;
}

}  // namespace vosik::testing
