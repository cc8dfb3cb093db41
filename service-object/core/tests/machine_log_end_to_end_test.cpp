// The machine-log collector inside a running service object: over a pseudo-terminal to the
// simulated changer, in real time, the status monitor collects the event rings into the M file
// while the point-of-sale session goes on, one log read per monitor cycle.

#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/test_control_object.h"
#include "tools/machine-simulator/pty_transport.h"

namespace cash_test {
namespace {

// The number of memory reads the host sent between two status polls, at most.
int MostReadsBetweenPolls(const sim::Bytes& received) {
  int most = 0;
  int reads = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    if (received[i] == sim::kEnq) {
      reads = 0;
    } else if (received[i] == sim::kStx) {
      size_t etx = i + 1;
      while (etx < received.size() && received[etx] != sim::kEtx) ++etx;
      if (i + 2 < received.size() && received[i + 2] == '4') most = std::max(most, ++reads);
      i = etx + 1;  // past the check byte
    }
  }
  return most;
}

TEST(MachineLogEndToEndTest, TheMonitorCollectsTheRingsWhileTheSessionGoesOn) {
  ModelScope model;
  const fs::path dir = fs::temp_directory_path() / ("ostrel-mlog-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  ::setenv("OSTREL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  CRelayData::Instance().SetRelayMode(false);

  sim::Machine machine;
  sim::MachineSettings settings = sim::MachineSettings::ForModel(2);
  settings.SetSwitch(1, 23, 0x80);
  sim::CashMachine cash(machine, settings);
  cash.SetInventory(CashServiceTest::DefaultCash());
  // Records behind the positions kept from an earlier session.
  std::vector<uint8_t> bill = {0xE5, 1, 2, 3, 4, 5, 0xC6};
  for (int i = 0; i < 27; ++i) bill.push_back(static_cast<uint8_t>(0x40 + i));
  const std::vector<uint8_t> coin = {0xB4, 0x0A, 0x0B, 0x0C, 0x0D, 0xE8, 0xEE};
  cash.EditMemory([&](sim::MemoryImage& m) {
    m.AppendToRing(sim::MemoryImage::kBillEventRing, bill);
    m.AppendToRing(sim::MemoryImage::kCoinEventRing, coin);
  });
  const std::string ini = (dir / "logs" / "logdat.ini").string();
  ASSERT_TRUE(platform::WriteProfileStrings(ini, "LOGPTR", {{"VEK", "0"}, {"QN", "0"}}));
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;
  WriteSessionDeviceKey(dir, pty.SlavePath(), {{"RealRead", "TRUE"}});

  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  ASSERT_EQ(tassil->OpenService("CashChanger", std::string(kDeviceNames[2]), sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(15000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  // First contact reads memory blocks of its own; count from here on.
  machine.ClearLog();
  const int64_t start_value = sim::ValueOf(cash.Inventory());
  EXPECT_EQ(tassil->DispenseChange(1234), 0);
  EXPECT_EQ(sim::ValueOf(cash.Inventory()), start_value - 1234);

  const platform::LocalTime today = platform::SystemClock().Now();
  const std::string m_file = (dir / "logs" / platform::Format("M%02d%02d%02d.log", today.year % 100,
                                                              today.month, today.day)).string();
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return platform::ReadProfileString(ini, "LOGPTR", "QN") == "7"; }));
  EXPECT_EQ(tassil->DispenseChange(100), 0) << "the session goes on beside the collection";
  EXPECT_EQ(tassil->CloseService(), 0);

  const std::string text = platform::ReadWholeFile(m_file).value_or("");
  // The second record runs over the first block's end and goes with the next block.
  EXPECT_NE(text.find(",VEK,E50102030405\r\n"), std::string::npos) << text;
  const std::string c6_hex = platform::HexUpper(bill.data() + 6, bill.size() - 6);
  EXPECT_NE(text.find(",VEK," + c6_hex + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",QN,B40A0B0C0DE8EE\r\n"), std::string::npos) << text;
  EXPECT_EQ(platform::ReadProfileString(ini, "LOGPTR", "VEK"), std::to_string(bill.size()));
  EXPECT_EQ(MostReadsBetweenPolls(machine.ReceivedBytes()), 1)
      << "one log read per monitor cycle";

  tassil.Reset();
  ::unsetenv("OSTREL_REGISTRY");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
