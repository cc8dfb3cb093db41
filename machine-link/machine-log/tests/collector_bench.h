#pragma once
// Tests: a machine-log collector stepped against a simulated changer on a test clock, one
// collection step at a time as the status monitor would, with its files in a directory of its
// own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine-link/executors/executors.h"
#include "machine-link/link/tests/sim_device.h"
#include "machine-link/machine-log/kq_machine_log.h"
#include "machine-link/machine-log/log_collection_step.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "tools/machine-simulator/cash_machine.h"

class CollectorBench {
 public:
  explicit CollectorBench(int model, bool maintenance = false)
      : model_(model), scope_(model), maintenance_(maintenance) {
    CRelayData::Instance().SetRelayMode(false);
    std::string pattern = (std::filesystem::temp_directory_path() / "collector.XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    cash = std::make_unique<sim::CashMachine>(machine, sim::MachineSettings::ForModel(model));
    serial.SetDeviceOpener(
        [this](const std::string&, int*) { return std::make_unique<SimDevice>(machine, clock); });
    serial.SetPortName("COM1");
    EXPECT_TRUE(serial.Open());
    link.BeginTransaction();
    Restart();
  }
  ~CollectorBench() {
    link.EndTransaction();
    std::filesystem::remove_all(dir);
  }

  // A new collector on the same directory, as after a restart of the service.
  void Restart() {
    log = std::make_unique<CKQMACHINELOG>(clock);
    log->Configure(dir + "/", 1, maintenance_ ? 1 : 0, MachineProfile::Of(model_));
  }
  void Step() { RunLogCollectionStep(*log, exec, context.settings.Snapshot()); }
  // Starts a run and steps it to its end; the number of steps taken (-1: it did not end).
  int Run(int limit = 2000) {
    log->StartLogCollect();
    for (int i = 1; i <= limit; ++i) {
      Step();
      if (log->Step() == 0) return i;
    }
    return -1;
  }
  // The machine reads the steps sent, as "letter:data".
  std::vector<std::string> Reads() {
    std::vector<std::string> out;
    for (const sim::Request& r : machine.Requests()) out.push_back(std::string(1, r.letter) + ":" + r.data);
    machine.ClearLog();
    return out;
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string File(const std::string& name) const {
    return platform::ReadWholeFile(Path(name)).value_or("<missing>");
  }
  std::optional<std::string> Ini(const char* section, const char* key) const {
    return platform::ReadProfileString(Path("logdat.ini"), section, key);
  }
  void SetIni(const char* section, const char* key, const std::string& value) {
    EXPECT_TRUE(platform::WriteProfileString(Path("logdat.ini"), section, key, value));
  }
  void Memory(const std::function<void(sim::MemoryImage&)>& change) { cash->EditMemory(change); }

  // Upper-case hexadecimal of bytes.
  static std::string Hex(const std::vector<uint8_t>& bytes) {
    return platform::HexUpper(bytes.data(), bytes.size());
  }
  // A record: its type and `n` data bytes counting up from `first`.
  static std::vector<uint8_t> Record(uint8_t type, int n, uint8_t first = 1) {
    std::vector<uint8_t> r{type};
    for (int i = 0; i < n; ++i) r.push_back(static_cast<uint8_t>(first + i));
    return r;
  }

  int model_;
  ModelScope scope_;
  bool maintenance_;
  std::string dir;
  platform::ManualClock clock{platform::LocalTime{2024, 1, 31, 12, 5, 9, 7, 3}};
  sim::Machine machine{clock};
  std::unique_ptr<sim::CashMachine> cash;
  Serial serial{clock};
  CCOMMTRACELOG trace;
  LineLink link{serial, trace, clock};
  MachineContext context;
  CommandExecutors exec{link, context, clock};
  std::unique_ptr<CKQMACHINELOG> log;
};
