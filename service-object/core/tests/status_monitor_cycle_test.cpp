// The status monitor's cycles, one at a time on the test thread, against a simulated changer
// on a test clock: first contact per model, loss of contact, and the evaluation of statuses
// into properties and events.

#include "service-object/core/status_monitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "machine-link/link/tests/sim_device.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "tools/machine-simulator/cash_machine.h"

namespace {

// Events as "SU <status>" and "DIO <number>", in the order they were queued.
class RecordingEvents final : public EventQueue {
 public:
  void QueueDataEvent(int32_t status) override { events_.push_back(platform::Format("DE %d", status)); }
  void QueueDirectIOEvent(int32_t number, int32_t data, const std::string& text) override {
    EXPECT_EQ(data, 0);
    EXPECT_EQ(text, "");
    events_.push_back(platform::Format("DIO %d", number));
  }
  void QueueStatusUpdateEvent(int32_t status) override {
    events_.push_back(platform::Format("SU %d", status));
  }
  std::vector<std::string> Take() { return std::exchange(events_, {}); }

 private:
  std::vector<std::string> events_;
};

// One open service over a simulated changer of one model, with plenty of cash.
struct Bench {
  explicit Bench(int model, const std::function<void(sim::MachineSettings&)>& adjust = {})
      : model_scope(model) {
    CRelayData::Instance().SetRelayMode(false);
    CRelayData::Instance().SetRequest(1);
    settings = sim::MachineSettings::ForModel(model);
    if (adjust) adjust(settings);
    cash = std::make_unique<sim::CashMachine>(machine, settings);
    sim::Counts plenty;
    plenty.fill(50);
    cash->SetInventory(plenty);
    core.serial.SetDeviceOpener(
        [this](const std::string&, int*) { return std::make_unique<SimDevice>(machine, clock); });
    core.serial.SetPortName("COM1");
    EXPECT_TRUE(core.serial.Open());
    core.events = &events;
    core.props.InitAtOpen(core.machine.settings.Snapshot());
    core.props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
    core.opened.store(1);
  }
  ~Bench() { CRelayData::Instance().SetRelayMode(false); }

  void Enable() { core.props.SetNumber(PIDX_DeviceEnabled, 1); }
  // Runs `n` monitor cycles on the test's thread.
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) monitor.RunCycle();
  }
  // Opens the monitor as the service's open does: Start readies it for the open (fresh cycle
  // state, the machine-log collector configured from core.config). Its thread is stopped again
  // before its first cycle (the service is not marked open meanwhile), so that the cycles stay
  // on the test's thread; the stop flag is cleared as the next open clears it.
  void OpenMonitor() {
    core.opened.store(0);
    ASSERT_TRUE(monitor.Start());
    monitor.Stop();
    core.monitor_stop.store(0);
    core.opened.store(1);
  }
  bool FirstFlags() const {
    return core.first_status.load() == 1 && core.first_inventory.load() == 1 &&
           core.machine.first_settings.load() == 1;
  }
  // The frames of the cycle just run, as "letter:data".
  std::vector<std::string> Frames() {
    std::vector<std::string> out;
    for (const sim::Request& r : machine.Requests()) out.push_back(std::string(1, r.letter) + ":" + r.data);
    machine.ClearLog();
    return out;
  }
  int EnqsSent() const {
    int n = 0;
    for (uint8_t b : machine.ReceivedBytes()) n += b == sim::kEnq;
    return n;
  }
  int32_t Number(int32_t pidx) const { return core.props.GetPropertyNumber(pidx); }

  ModelScope model_scope;
  platform::ManualClock clock;
  sim::Machine machine{clock};
  sim::MachineSettings settings;
  std::unique_ptr<sim::CashMachine> cash;
  ServiceCore core{clock};
  RecordingEvents events;
  StatusMonitor monitor{core};
};

// A memory read's data: the address as four nibble characters.
std::string Mem(int address) {
  std::string text = "4:";
  for (int shift = 12; shift >= 0; shift -= 4) text += static_cast<char>(0x30 + ((address >> shift) & 0xF));
  return text;
}

TEST(StatusMonitorCycleTest, FirstContactReadsEachModelsSettingsAndSetsTheFirstFlags) {
  const std::vector<std::string> bank1 = {Mem(0x9F70), Mem(0x9F90), Mem(0x9FB0)};
  const std::vector<std::string> bank0 = {Mem(0x4E07), Mem(0x4E27), Mem(0x4E47)};
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> identity = {";:80", Mem(0), "K:00", Mem(0xFF00)};
  struct Case {
    int model;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {0, join({bank1, bank0, identity, {"2:", ";:01"}})},
      {1, join({bank0, {Mem(0), "K:00", Mem(0xFF00), "2:", ";:01"}})},
      // The relay identity switches model 2's inventory read to the relay request.
      {2, join({bank1, bank0, identity, {"R:01"}})},
      {3, join({bank1, bank0, identity, {"2:"}})},
      {4, join({bank1, bank0, identity, {"2:"}})},
      {5, {">:0100", ">:0101", ">:0000", ">:0001", ";:80", "K:00", Mem(0xFF00), "2:"}},
      {6, {">:0000", ">:0001", "K:00", Mem(0xFF00), "2:", ";:01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Bench bench(c.model);
    bench.monitor.RunCycle();
    EXPECT_EQ(bench.Frames(), c.frames);
    EXPECT_TRUE(bench.FirstFlags()) << "a claim waits for these";

    const CSSWInfo got = bench.core.machine.settings.Snapshot();
    for (int number : {13, 23, 24, 35}) EXPECT_EQ(got.Bank1Switch(number), bench.settings.Switch(1, number));
    for (int number : {15, 50, 51}) EXPECT_EQ(got.Bank0Switch(number), bench.settings.Switch(0, number));
    EXPECT_EQ(got.Version(), bench.settings.version);
    EXPECT_EQ(got.Information(), bench.settings.information);
    EXPECT_EQ(MachineProfile::Current().InventoryLayout(), bench.settings.InventoryLayout());
    EXPECT_EQ(CRelayData::Instance().RelayMode(), bench.settings.RelayIdentity());
    EXPECT_EQ(bench.core.machine.inventory.Get(9), 50) << "1-yen coins";
    EXPECT_NE(bench.core.props.GetPropertyString(PIDXChan_ExitCashList), "");

    bench.monitor.RunCycle();
    EXPECT_EQ(bench.EnqsSent(), 1) << "an idle cycle only polls";
    EXPECT_EQ(bench.Frames(), std::vector<std::string>{});
  }
}

TEST(StatusMonitorCycleTest, ASilentMachineClearsTheFirstFlagsAndContactIsMadeAgain) {
  Bench bench(3);
  bench.monitor.RunCycle();
  ASSERT_TRUE(bench.FirstFlags());
  bench.Frames();

  sim::Fault silence = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq);
  silence.times = 4;
  bench.machine.InjectFault(silence);
  bench.monitor.RunCycle();
  EXPECT_EQ(bench.EnqsSent(), 4) << "four polls, 30 ms apart";
  EXPECT_EQ(bench.core.machine.monitor_status.reply_kind, -1);
  EXPECT_EQ(bench.core.machine.monitor_status.result, 107);
  EXPECT_EQ(bench.core.first_status.load(), 0);
  EXPECT_EQ(bench.core.first_inventory.load(), 0);
  EXPECT_EQ(bench.core.machine.first_settings.load(), 0);
  EXPECT_EQ(bench.Frames(), std::vector<std::string>{}) << "nothing is read without contact";

  bench.monitor.RunCycle();
  EXPECT_TRUE(bench.FirstFlags());
  const std::vector<std::string> again = {Mem(0x9F70), Mem(0x9F90), Mem(0x9FB0), Mem(0x4E07),
                                          Mem(0x4E27), Mem(0x4E47), ";:80", "2:"};
  EXPECT_EQ(bench.Frames(), again) << "identity, version and information are read once";
}

// Statuses of an enabled changer and what they turn into.
struct Step {
  const char* name;
  uint8_t status;  // 0: the machine does not answer
  std::function<void(sim::MachineState&)> edit;
  int32_t device_status;
  int32_t full_status;
  int32_t power_state;
  std::vector<std::string> events;
};

void RunSteps(Bench& bench, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.edit) bench.cash->Edit(step.edit);
    if (step.status == 0) {
      sim::Fault silence = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq);
      silence.times = 4;
      bench.machine.InjectFault(silence);
    } else {
      bench.cash->SetSteadyStatus(step.status);
    }
    bench.monitor.RunCycle();
    EXPECT_EQ(bench.Number(PIDXChan_DeviceStatus), step.device_status);
    EXPECT_EQ(bench.Number(PIDXChan_FullStatus), step.full_status);
    EXPECT_EQ(bench.Number(PIDX_PowerState), step.power_state);
    EXPECT_EQ(bench.events.Take(), step.events);
  }
}

TEST(StatusMonitorCycleTest, StatusesBecomeDeviceStatusFullStatusPowerStateAndEvents) {
  Bench bench(3);
  bench.core.config.compatibility = 0x04;
  bench.Enable();
  bench.core.props.SetNumber(PIDX_PowerNotify, 1);
  const auto stores = [](int thousand, int hundred) {
    return [=](sim::MachineState& s) {
      s.store_state[3] = thousand;
      s.store_state[5] = hundred;
    };
  };
  RunSteps(bench, {
      {"idle", sim::kAck, {}, 0, 0, 2001, {"SU 2001"}},
      {"fault", sim::kCan, {}, 31, 0, 2003, {"SU 31", "SU 2003"}},
      {"fault cleared", sim::kAck, {}, 0, 0, 2001, {"SU 32", "SU 2001"}},
      {"cassette wait", sim::kDc2, {}, 0, 0, 2003, {"SU 2003", "DIO 1"}},
      {"pulled out", sim::kAck, {}, 0, 0, 2001, {"SU 2001", "DIO 7"}},
      // The sensors are read again when a fault begins and when it clears; while jammed
      // DeviceStatus shows the jam and the empty evaluation waits.
      {"near empty and near full under a fault", sim::kCan, stores(1, 3), 31, 22, 2003,
       {"SU 31", "SU 22", "SU 2003"}},
      {"fault cleared", sim::kAck, {}, 12, 22, 2001, {"SU 32", "SU 12", "SU 2001"}},
      {"cable pulled", 0, {}, 31, 22, 2002, {"SU 31", "SU 2002"}},
      {"cable back", sim::kAck, {}, 12, 22, 2001, {"SU 32", "SU 2001"}},
      {"empty and full under a fault", sim::kCan, stores(0, 4), 31, 21, 2003,
       {"SU 31", "SU 21", "SU 2003"}},
      {"fault cleared", sim::kAck, {}, 11, 21, 2001, {"SU 32", "SU 11", "SU 2001"}},
      {"replenishing", sim::kDc4, stores(-1, -1), 11, 21, 2003, {"SU 2003"}},
      {"replenished", sim::kAck, {}, 0, 0, 2001, {"SU 13", "SU 23", "SU 2001", "DIO 2"}},
  });

  // Disabled: statuses are still polled, but nothing is evaluated or queued.
  bench.core.props.SetNumber(PIDX_DeviceEnabled, 0);
  const int enqs = bench.EnqsSent();
  RunSteps(bench, {{"fault while disabled", sim::kCan, {}, 0, 0, 2003, {}}});
  EXPECT_GT(bench.EnqsSent(), enqs);
}

TEST(StatusMonitorCycleTest, ModelZeroNeverReportsEmptyOrFull) {
  Bench bench(0);
  bench.Enable();
  const auto empty = [](sim::MachineState& s) {
    s.store_state.fill(0);
  };
  RunSteps(bench, {
      {"idle", sim::kAck, empty, 0, 0, 2000, {}},
      {"fault", sim::kCan, {}, 31, 0, 2000, {"SU 31"}},
      {"fault cleared", sim::kAck, {}, 0, 0, 2000, {"SU 32"}},
  });
}

TEST(StatusMonitorCycleTest, TheCassetteWaitAndChargingEventsNeedAnIdleService) {
  Bench bench(3);
  bench.Enable();
  bench.core.props.SetNumber(PIDX_State, COPOSProperty::kStateBusy);
  RunSteps(bench, {
      {"idle", sim::kAck, {}, 0, 0, 2000, {}},
      {"cassette wait while busy", sim::kDc2, {}, 0, 0, 2000, {}},
      {"charging while busy", sim::kDc4, {}, 0, 0, 2000, {}},
      {"charged while busy", sim::kAck, {}, 0, 0, 2000, {}},
  });
}

TEST(StatusMonitorCycleTest, DepositUnitStatesRaiseTheirEventsOnce) {
  struct Row {
    const char* name;
    int bill;
    int coin;
    std::vector<std::string> events;
  };
  const auto run = [](RegistrySettings::DepositErrorEvent mode, const std::vector<Row>& rows) {
    Bench bench(3);
    bench.core.config.compatibility = 0x08;
    bench.core.config.deposit_error_event = mode;
    bench.Enable();
    bench.cash->SetSteadyStatus(sim::kSoh);
    bench.monitor.RunCycle();  // first contact
    bench.events.Take();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      bench.cash->Edit([&](sim::MachineState& s) {
        s.bill_unit_state = row.bill;
        s.coin_unit_state = row.coin;
      });
      bench.monitor.RunCycle();
      EXPECT_EQ(bench.events.Take(), row.events);
    }
    return bench.core.deposit.UnitState();
  };
  {
    SCOPED_TRACE("DirectIO events");
    run(RegistrySettings::DepositErrorEvent::kDirectIO,
        {{"ready", 1, 1, {}},
         {"cassette full", 5, 1, {"DIO 5"}},
         {"still full", 5, 1, {}},
         {"ready again", 1, 1, {"DIO 8"}},
         {"full again", 5, 1, {"DIO 5"}},
         {"coin error", 1, 3, {"DIO 3"}},
         {"reject", 4, 1, {"DIO 4"}},
         {"set error", 6, 1, {"DIO 6"}},
         {"ready", 1, 1, {"DIO 8"}},
         {"ready stays quiet", 1, 1, {}}});
  }
  {
    SCOPED_TRACE("status-update events");
    const int32_t last = run(RegistrySettings::DepositErrorEvent::kStatusUpdate,
                             {{"ready", 1, 1, {}},
                              {"error", 3, 1, {"SU 31"}},
                              {"cassette full", 5, 1, {"SU 32", "SU 21"}},
                              {"reject", 4, 1, {"SU 23", "DIO 4"}},
                              {"ready", 1, 0, {"DIO 8"}}});
    EXPECT_EQ(last, 1) << "the service's unit state is the bill unit's on a model with bills";
  }
}

TEST(StatusMonitorCycleTest, NoDeviceModeUsesTheBuiltInSwitchesAndTouchesNoLine) {
  Bench bench(2);
  bench.core.config.no_device = true;
  bench.monitor.RunCycle();
  const CSSWInfo got = bench.core.machine.settings.Snapshot();
  EXPECT_EQ(got.Bank1Switch(1), 5);
  EXPECT_EQ(got.Bank1Switch(23), 232);
  EXPECT_EQ(got.Bank0Switch(1), 10);
  EXPECT_EQ(got.Bank0Switch(11), 110);
  EXPECT_NE(bench.core.props.GetPropertyString(PIDXChan_CurrencyCashList), "");
  EXPECT_TRUE(bench.machine.ReceivedBytes().empty());
  EXPECT_EQ(bench.core.first_status.load(), 0) << "no contact in this mode";
}

// A log directory of a test's own, removed however the test ends.
struct LogDir {
  LogDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "monitor-log.XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~LogDir() { std::filesystem::remove_all(path); }
  std::string In(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

constexpr uint64_t kMinute = 60 * 1000;

// The machine's operation log (models 5 and 6): 100 bytes, behind its header.
void FillOperationLog(Bench& bench) {
  bench.cash->SetLog(10, std::vector<uint8_t>(16, 0x40));
  bench.cash->AppendOperationLog(std::vector<uint8_t>(100, 0x5A));
}

// What an earlier session left in `dir`: the first 10 bytes copied into M240131.log, the run
// not complete. When `refused`, the service may not open the file: it is kept under another
// name and a link, which the service never follows, stands at its name.
void PlantInterruptedRun(const LogDir& dir, bool refused) {
  std::string m_file(16, '\x40');
  m_file[13] = 0x01;
  m_file += std::string(12, '\0') + std::string(10, '\x5A');
  ASSERT_TRUE(platform::AppendToFile(dir.In(refused ? "M240131.kept" : "M240131.log"), m_file));
  if (refused) std::filesystem::create_symlink(dir.In("M240131.kept"), dir.In("M240131.log"));
  ASSERT_TRUE(platform::WriteProfileStrings(
      dir.In("logdat.ini"), "LOGINFO", {{"QN", "0000000a"}, {"DATE", "00000000"}, {"SYNC", "0"}}));
}

// The file is back at its name.
void GiveBackFile(const LogDir& dir) {
  std::filesystem::remove(dir.In("M240131.log"));
  ASSERT_TRUE(platform::MoveReplacing(dir.In("M240131.kept"), dir.In("M240131.log")));
}

// The settings of an open that collects the machine's logs into `dir`, and the open.
void OpenCollectingInto(Bench& bench, const LogDir& dir) {
  bench.core.config.real_read = true;
  bench.core.config.write_log = true;
  bench.core.config.log_save_dir = dir.path + "/";
  bench.core.trace.SetDirectory(dir.path + "/");
  bench.core.trace.SetOn(true);
  bench.OpenMonitor();
}

// The operation-log reads ('}') the machine received since the last look.
int LogReads(Bench& bench) {
  int n = 0;
  for (const std::string& frame : bench.Frames()) n += frame[0] == '}';
  return n;
}

// How often the communication trace in `dir` names the M file.
int Traced(const LogDir& dir) {
  const std::string t = platform::ReadWholeFile(dir.In("T240131.log")).value_or("");
  int n = 0;
  for (size_t at = t.find("M240131.log"); at != std::string::npos;
       at = t.find("M240131.log", at + 1)) {
    ++n;
  }
  return n;
}

// The run is complete: all 100 bytes in the file, the position at the machine's.
void ExpectRunComplete(const LogDir& dir) {
  EXPECT_EQ(platform::ReadProfileString(dir.In("logdat.ini"), "LOGINFO", "QN"), "00000064");
  EXPECT_EQ(platform::ReadProfileString(dir.In("logdat.ini"), "LOGINFO", "SYNC"), "1");
  EXPECT_EQ(platform::FileSize(dir.In("M240131.log")), 28 + 100) << "nothing of the run is lost";
}

// An interrupted machine-log run of model 6 whose M file the service may not open. The run ends
// with its position kept; statuses that change every cycle start a run each time, but the file
// is tried only once a minute, and the trace says so once. Once the file is back, a run goes
// on in it.
TEST(StatusMonitorCycleTest, AMachineLogFileThatCannotBeOpenedIsTriedOnceAMinuteAndTracedOnce) {
  LogDir dir;
  Bench bench(6);
  FillOperationLog(bench);
  PlantInterruptedRun(dir, true);
  OpenCollectingInto(bench, dir);
  bench.Enable();
  const auto cycles = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // A status that changes every cycle starts a collection every cycle.
      bench.cash->SetSteadyStatus(i % 2 == 0 ? sim::kDc3 : sim::kAck);
      bench.monitor.RunCycle();
    }
  };

  cycles(3);  // the header ('='), then the information and the data read
  EXPECT_EQ(LogReads(bench), 2);
  EXPECT_EQ(platform::ReadProfileString(dir.In("logdat.ini"), "LOGINFO", "QN"), "0000000a");
  EXPECT_EQ(platform::ReadProfileString(dir.In("logdat.ini"), "LOGINFO", "SYNC"), "0");
  EXPECT_EQ(Traced(dir), 1);
  cycles(20);
  EXPECT_EQ(LogReads(bench), 0) << "not tried again within the minute";

  bench.clock.Advance(kMinute);
  cycles(20);
  EXPECT_EQ(LogReads(bench), 2) << "tried once more: information, data";
  EXPECT_EQ(Traced(dir), 1) << "the same failure is traced once";

  GiveBackFile(dir);
  bench.clock.Advance(kMinute);
  cycles(20);
  ExpectRunComplete(dir);
}

// The same on an idle model 5, whose status never changes after the first poll: the failed run
// is tried again at the first cycle after its minute, and again a minute later while the file
// still cannot be opened; once it can, that try completes the run, and nothing more is due.
TEST(StatusMonitorCycleTest, AnIdleMachinesFailedMachineLogRunIsTriedAgainEachMinute) {
  LogDir dir;
  Bench bench(5);
  FillOperationLog(bench);
  PlantInterruptedRun(dir, true);
  OpenCollectingInto(bench, dir);
  bench.Enable();
  bench.cash->SetSteadyStatus(sim::kAck);

  bench.Cycles(3);  // the first poll's run: header, information, data
  EXPECT_EQ(LogReads(bench), 2);
  EXPECT_EQ(Traced(dir), 1);
  bench.Cycles(20);
  EXPECT_EQ(LogReads(bench), 0) << "not within the minute";

  bench.clock.Advance(kMinute);
  bench.Cycles(1);
  EXPECT_EQ(LogReads(bench), 1) << "the first cycle after the minute starts the run";
  bench.Cycles(20);
  EXPECT_EQ(LogReads(bench), 1) << "its data read fails on the file, and the run waits again";
  EXPECT_EQ(Traced(dir), 1);

  GiveBackFile(dir);
  bench.Cycles(20);
  EXPECT_EQ(LogReads(bench), 0) << "not within the minute of the last try";
  bench.clock.Advance(kMinute);
  bench.Cycles(20);
  ExpectRunComplete(dir);
  EXPECT_EQ(LogReads(bench), 4) << "information and data, twice";
  bench.Cycles(20);
  EXPECT_EQ(LogReads(bench), 0) << "nothing more is due";
}

// The wait after a failed file belongs to one open: the service closed and opened again within
// the minute starts the open's first run at once, in the same folder (where the failure is
// traced again, for the new session) or in another one.
TEST(StatusMonitorCycleTest, AReopenedServiceStartsItsMachineLogRunWithoutTheEarlierWait) {
  LogDir first;
  LogDir second;
  Bench bench(6);
  FillOperationLog(bench);
  PlantInterruptedRun(first, true);
  OpenCollectingInto(bench, first);
  bench.Enable();
  bench.cash->SetSteadyStatus(sim::kAck);
  bench.Cycles(3);
  ASSERT_EQ(LogReads(bench), 2);
  ASSERT_EQ(Traced(first), 1);

  OpenCollectingInto(bench, first);
  bench.Cycles(2);
  EXPECT_EQ(LogReads(bench), 2) << "information and data at once";
  EXPECT_EQ(Traced(first), 2);

  PlantInterruptedRun(second, false);
  OpenCollectingInto(bench, second);
  bench.Cycles(4);
  ExpectRunComplete(second);
}

}  // namespace
