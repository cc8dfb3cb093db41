/*
 * Checks the log reader's port on a pseudo-terminal pair: the port opens the slave end while the
 * test watches and feeds the master. The fixture writes a registry file that maps COM7 to the
 * slave, so COM names resolve without serial hardware. The tests go through names, stored
 * settings, reads that do not wait, and failed connects.
 */
#include "download-tool/port/com_serial.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "download-tool/port/comm_port.h"
#include "download-tool/testing/tool_fixture.h"
#include "tools/unit-simulator/pty_pair.h"

namespace vosik {
namespace {

// The log reader names its port "COMn"; the registry's serial-port map leads it to the pty.
class ComSerialTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(pty_.Ok());
    // In the serial-port map the device path is the value's name and the COM name its data. The
    // file must be in place before Connect, which is where the name is resolved.
    std::ofstream(Path("registry.reg"))
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n\""
        << pty_.SlavePath() << "\"=\"COM7\"\r\n";
    ::setenv("OSTREL_REGISTRY", Path("registry.reg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_REGISTRY");
    ToolTest::TearDown();
  }
  unitsim::PtyPair pty_;
};

TEST_F(ComSerialTest, TakesComNamesOfUpToThreeDigits) {
  CComSerial port;
  // COM1000 fails on its length, COMA on the digit and LPT1 on the letters. Each case has a fresh
  // port, so a refused name shows as an empty path.
  const struct { const char* name; bool ok; const char* path; } cases[] = {
      {"com5", true, "com5"},   {"COM10", true, "\\\\.\\COM10"}, {"COM255", true, "\\\\.\\COM255"},
      {"COM1000", false, ""},   {"COMA", false, ""},             {"LPT1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CComSerial fresh;
    EXPECT_EQ(fresh.SetComName(c.name), c.ok);
    EXPECT_EQ(fresh.DevicePath(), c.path);
  }
}

TEST_F(ComSerialTest, NamesItsPortAsTheTransferPortDoes) {
  // The main dialog lists device paths beside COM names; every function takes both.
  const struct { std::string name; bool opens; } cases[] = {
      {"COM7", true}, {"com7", true}, {pty_.SlavePath(), true},
      {"COM1000", false}, {"LPT1", false}, {Path("no-such-tty"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CComSerial serial;
    // The missing path passes SetConfig, since any name with a '/' is accepted, and fails only in
    // Connect.
    EXPECT_EQ(serial.SetConfig(c.name, 9600) && serial.Connect(), c.opens);
    // Must come before the transfer port opens the same pty, because an open port is exclusive.
    serial.DisConnect();
    CCommPort transfer;
    EXPECT_EQ(transfer.Open(c.name, 9600, kParityEven, 7, kOneStopBit, kLineOff, kLineOff), c.opens);
  }
}

TEST_F(ComSerialTest, ConnectsWithTheStoredSettingsAndMapsUnknownRates) {
  CComSerial port;
  ASSERT_TRUE(port.SetConfig("COM7", 57600));  // not connected: stored as given
  ASSERT_TRUE(port.Connect());
  EXPECT_EQ(port.Requested(), (platform::LineSettings{9600, 7, platform::Parity::kEven, 1}));
  EXPECT_EQ(pty_.View().baud_rate, 9600u);
  ASSERT_TRUE(port.SetBaudRate(115200));
  ASSERT_TRUE(port.SetByteSize(8));
  // Refused before it is stored, so the settings below still show 8 bits.
  EXPECT_FALSE(port.SetByteSize(6));
  EXPECT_EQ(port.Requested(), (platform::LineSettings{115200, 8, platform::Parity::kEven, 1}));
  ASSERT_TRUE(port.SetBaudRate(57600));
  EXPECT_EQ(pty_.View().baud_rate, 9600u);
}

TEST_F(ComSerialTest, ReceiveNeverWaits) {
  CComSerial port;
  uint8_t buf[100];
  EXPECT_EQ(port.Receive(buf, 100), -1);  // not connected
  EXPECT_EQ(port.Send(buf, 1), -1);
  ASSERT_TRUE(port.SetConfig("COM7", 9600));
  ASSERT_TRUE(port.Connect());
  EXPECT_EQ(port.Receive(buf, 100), 0);
  ASSERT_EQ(::write(pty_.Master(), "abc", 3), 3);
  int got = 0;
  // Bytes written to the master may reach the slave a little later and Receive does not wait for
  // them, so the test polls, sleeping 1 ms after each empty try, for 1000 tries at most.
  for (int i = 0; i < 1000 && got == 0; ++i) {
    got = port.Receive(buf, 100);
    if (got == 0) usleep(1000);
  }
  EXPECT_EQ(got, 3);
  EXPECT_EQ(port.Send(reinterpret_cast<const uint8_t*>("|"), 1), 1);
  EXPECT_FALSE(port.IsBusy());
  port.DisConnect();
  EXPECT_FALSE(port.IsConnected());
}

TEST_F(ComSerialTest, FailedConnectLeavesThePortToBeTriedAgain) {
  CComSerial port;
  ASSERT_TRUE(port.SetConfig("COM8", 9600));  // mapped to /dev/ttyS7, which a pty test lacks
  // Accepted while not connected. The code is rejected only when Connect writes the settings,
  // after the device has been opened, so this checks that the opened device is released again.
  port.SetStopBits(kOneAndHalfStopBits);
  ASSERT_TRUE(port.SetComName("COM7"));
  EXPECT_FALSE(port.Connect());
  EXPECT_FALSE(port.IsConnected());
  port.SetStopBits(kOneStopBit);
  EXPECT_TRUE(port.Connect());
  CComSerial second;
  ASSERT_TRUE(second.SetConfig("COM7", 9600));
  EXPECT_FALSE(second.Connect());  // the port is taken
}

}  // namespace
}  // namespace vosik
