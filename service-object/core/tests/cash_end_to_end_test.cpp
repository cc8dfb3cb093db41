// The cash and deposit methods with the service's own status monitor, over a pseudo-terminal
// to the simulated changer, in real time: a dispense in both modes and a deposit session with
// its data events and the repay. Waits are bounded generously and checked one way.

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/messages/messages.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "tools/machine-simulator/pty_transport.h"

namespace cash_test {
namespace {

// The control object's side, recording what the event window delivers on this thread.
class RecordingSink final : public platform::DispatchObject<RecordingSink> {
 public:
  static const platform::DispatchTable<RecordingSink>& DispatchMap() {
    static const auto table = platform::DispatchTable<RecordingSink>()
                                  .Method("SOData", &RecordingSink::SOData)
                                  .Method("SODirectIO", &RecordingSink::SODirectIO)
                                  .Method("SOStatusUpdate", &RecordingSink::SOStatusUpdate);
    return table;
  }
  void SOData(int32_t status) { events_.push_back({'D', status}); }
  void SODirectIO(int32_t number, int32_t*, std::string*) { events_.push_back({'I', number}); }
  void SOStatusUpdate(int32_t status) { events_.push_back({'S', status}); }

  int Count(char kind) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const auto& e) { return e.first == kind; }));
  }
  // Pumps this thread's messages (real time, generously) until such an event came.
  bool WaitFor(char kind, int32_t number) {
    return platform::MessageQueue::Current().PumpUntil(
        [&] {
          return std::any_of(events_.begin(), events_.end(), [&](const auto& e) {
            return e.first == kind && e.second == number;
          });
        },
        20000);
  }
  bool WaitForAny(char kind) {
    return platform::MessageQueue::Current().PumpUntil([&] { return Count(kind) > 0; }, 20000);
  }

 private:
  std::vector<std::pair<char, int32_t>> events_;
};

TEST(CashEndToEndTest, DispenseAndDepositThroughTheRunningMonitor) {
  const fs::path dir = fs::temp_directory_path() / ("ostrel-cash-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  ::setenv("OSTREL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  CRelayData::Instance().SetRelayMode(false);

  sim::Machine machine;
  sim::MachineSettings settings = sim::MachineSettings::ForModel(2);
  settings.SetSwitch(1, 23, 0x80);  // movements are followed through the monitor's polls
  sim::CashMachine cash(machine, settings);
  cash.SetInventory(CashServiceTest::DefaultCash());
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;
  {
    platform::Registry registry((dir / "registry.reg").string());
    platform::RegistryStatus status;
    auto key = registry.CreateKey(
        platform::RegistryRoot::kLocalMachine,
        std::string("SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\") + kDeviceNames[2],
        &status);
    ASSERT_TRUE(key);
    const std::pair<const char*, std::string> values[] = {
        {"WriteLog", "TRUE"},        {"LogSaveDir", (dir / "logs").string()},
        {"LogSaveDate", "7"},        {"Port", pty.SlavePath()},
        {"DeviceName", kDeviceNames[2]}, {"Description", "cash changer"},
        {"BaudRate", "9600"},        {"RealRead", "FALSE"},
        {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"},
        {"DataEventTiming", "Realtime"}};
    for (const auto& [name, value] : values) key->SetString(name, value);
  }

  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<RecordingSink>::Adopt(new RecordingSink());
  RecordingSink& events = *sink.Get();
  ASSERT_EQ(tassil->OpenService("CashChanger", kDeviceNames[2], sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(15000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  ASSERT_EQ(tassil->GetPropertyNumber(PIDX_DeviceEnabled), 1);

  const int64_t start_value = sim::ValueOf(cash.Inventory());
  EXPECT_EQ(tassil->DispenseChange(1234), 0);
  EXPECT_EQ(sim::ValueOf(cash.Inventory()), start_value - 1234);

  tassil->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  EXPECT_EQ(tassil->DispenseChange(100), 0);
  EXPECT_TRUE(events.WaitFor('S', 91));
  EXPECT_EQ(tassil->GetPropertyNumber(PIDXChan_AsyncResultCode), 0);
  tassil->SetPropertyNumberMethod(PIDXChan_AsyncMode, 0);
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return tassil->GetPropertyNumber(PIDX_State) == COPOSProperty::kStateIdle; }));

  tassil->SetPropertyNumberMethod(PIDXChan_RealTimeDataEnabled, 1);
  tassil->SetPropertyNumberMethod(PIDX_DataEventEnabled, 1);
  ASSERT_EQ(tassil->BeginDeposit(), 0);
  cash.InsertCash(SimCounts({0, 0, 0, 0, 0, 3, 0, 0, 0, 0}), 3);
  EXPECT_TRUE(CashServiceTest::Eventually(
      [&] { return tassil->GetPropertyNumber(PIDXChan_DepositAmount) == 300; }));
  EXPECT_TRUE(events.WaitForAny('D')) << "a data event reached the control object";
  EXPECT_EQ(tassil->FixDeposit(), 0);
  EXPECT_EQ(tassil->EndDeposit(3), 0);
  EXPECT_EQ(sim::ValueOf(cash.Inventory()), start_value - 1334) << "the deposit went back";
  EXPECT_EQ(tassil->CloseService(), 0);

  tassil.Reset();
  EXPECT_EQ(module.ObjectCount(), 0);
  ::unsetenv("OSTREL_REGISTRY");
  ModelType.store(0);
  InventoryLayout.store(0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
