#pragma once
// The error guidance end to end: the service object in this process on a simulated changer
// over a pseudo-terminal, with its own status monitor, and the stand-in helper ERR/Sarnox
// started by the service beside this test program, over real sockets. The helper's script and
// what it recorded are files of the test's own directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "platform/clock/clock.h"
#include "platform/com/com_server.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "service-object/config/device_names.h"
#include "service-object/config/registry_config.h"
#include "service-object/core/tassil.h"
#include "service-object/core/tests/test_control_object.h"
#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/pty_transport.h"

namespace guidance_test {

namespace fs = std::filesystem;

// Real time run faster: every wait and sleep lasts a tenth of what it asks, and the clock reads
// ten times the real time passed, so that the helper's ten-second limits pass in one. A test may
// run it at real speed until the part it means to hurry.
class ScaledClock final : public platform::Clock {
 public:
  void SetFactor(uint32_t factor) { factor_.store(factor); }
  platform::LocalTime Now() override { return platform::SystemClock().Now(); }
  uint64_t MonotonicMs() override { return platform::SystemClock().MonotonicMs() * factor_.load(); }
  void Sleep(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{ms} * 1000 / factor_.load()));
  }
  bool WaitFor(platform::Event& event, uint32_t ms) override {
    const uint32_t factor = factor_.load();
    return event.Wait(ms == platform::kInfinite ? ms : (ms + factor - 1) / factor);
  }

 private:
  std::atomic<uint32_t> factor_{10};
};

// One message as the helper recorded it.
struct Seen {
  int kind, code, unit, state, flags, amount, unit_code, unit_flag, zero;
  bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& m) {
  return out << "{" << m.kind << " " << m.code << " " << m.unit << " " << m.state << " "
             << m.flags << " " << m.amount << " " << m.unit_code << " " << m.unit_flag << " "
             << m.zero << "}";
}

class GuidanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ostrel-guidance-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    ::setenv("OSTREL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ::setenv("OSTREL_PIPE_DIR", (dir_ / "pipes").c_str(), 1);
    ::setenv("OSTREL_RESTORE_HELPER_RECORD", (dir_ / "helper.txt").c_str(), 1);
    ::setenv("OSTREL_RESTORE_HELPER_SCRIPT", (dir_ / "script.txt").c_str(), 1);
    CRelayData::Instance().SetRelayMode(false);
  }

  void TearDown() override {
    if (tassil_) {
      tassil_->CloseService();
      tassil_.Reset();
    }
    pty_.Stop();
    cash_.reset();
    // A helper still waiting for its end message sees the pipes go and leaves.
    WaitForHelperEnd();
    for (const char* name : {"OSTREL_REGISTRY", "OSTREL_PIPE_DIR", "OSTREL_RESTORE_HELPER_RECORD",
                             "OSTREL_RESTORE_HELPER_SCRIPT"}) {
      ::unsetenv(name);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Opens, claims and enables the service on a simulated changer of `model`; `before` may set
  // the machine up before the service first reads it.
  void Start(int model, platform::Clock& clock = platform::SystemClock(),
             const std::function<void(sim::CashMachine&)>& before = nullptr) {
    model_scope_.Set(model);
    cash_ = std::make_unique<sim::CashMachine>(machine_, sim::MachineSettings::ForModel(model));
    cash_->SetInventory(sim::Counts{0, 0, 0, 0, 20, 50, 50, 50, 50, 50});
    if (before) before(*cash_);
    int error = 0;
    ASSERT_TRUE(pty_.Start("", &error)) << error;
    WriteDeviceKey(model, pty_.SlavePath());
    tassil_ = platform::ComPtr<CTassil>::Adopt(new CTassil(module_, clock));
    ASSERT_EQ(tassil_->OpenService("CashChanger", std::string(kDeviceNames[model]), sink_.Get()),
              0);
    ASSERT_EQ(tassil_->ClaimDevice(20000), 0);
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    ASSERT_EQ(tassil_->GetPropertyNumber(PIDX_DeviceEnabled), 1);
  }

  void WriteDeviceKey(int model, const std::string& port) {
    platform::Registry registry((dir_ / "registry.reg").string());
    auto key = registry.CreateKey(platform::RegistryRoot::kLocalMachine,
                                  DeviceKeyPath(kDeviceNames[model]));
    ASSERT_TRUE(key);
    std::map<std::string, std::string> values = {
        {"WriteLog", "TRUE"},        {"LogSaveDir", (dir_ / "logs").string()},
        {"LogSaveDate", "7"},        {"Port", port},
        {"DeviceName", std::string(kDeviceNames[model])}, {"Description", "cash changer"},
        {"BaudRate", "9600"},        {"RealRead", "FALSE"},
        {"ReadCashCounts", "FALSE"}, {"ReadCashCountsStyle", "1"},
        {"Compatibility", "0"}};
    if (model == 5 || model == 6) values["HardLogSaveDir"] = (dir_ / "hard").string();
    if (model == 6) values["DeviceExitValue"] = "2";
    for (const auto& [name, value] : values) key->SetString(name, value);
  }

  // The machine stands in an error of one unit.
  void SetError(bool coin, sim::UnitSide side, uint8_t s1 = 0, uint8_t mode = 0) {
    cash_->Edit([&](sim::MachineState& s) {
      (coin ? s.coin_side : s.bill_side) = side;
      s.s1 = s1;
      s.mode = mode;
    });
  }

  void Script(const std::vector<std::string>& lines) {
    std::ofstream out(dir_ / "script.txt");
    for (const std::string& line : lines) out << line << "\n";
  }

  int32_t Guide(int32_t data, std::string text) {
    return tassil_->DirectIO(101, &data, &text);
  }

  std::vector<std::string> Record() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "helper.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool HelperStarted() { return fs::exists(dir_ / "helper.txt"); }
  bool HelperEnded() {
    const std::vector<std::string> lines = Record();
    return !lines.empty() && lines.back() == "end";
  }
  bool WaitForHelperEnd() {
    return !HelperStarted() || Eventually([&] { return HelperEnded(); });
  }
  std::vector<Seen> Messages() {
    std::vector<Seen> seen;
    for (const std::string& line : Record()) {
      std::istringstream in(line);
      std::string word;
      Seen m{};
      if (in >> word && word == "message" &&
          in >> m.kind >> m.code >> m.unit >> m.state >> m.flags >> m.amount >> m.unit_code >>
              m.unit_flag >> m.zero) {
        seen.push_back(m);
      }
    }
    return seen;
  }

  std::string Letters() {
    std::string letters;
    for (const sim::Request& r : machine_.Requests()) letters += r.letter;
    return letters;
  }

  std::string OperationLog() {
    std::string text;
    for (const auto& entry : fs::directory_iterator(dir_ / "logs")) {
      if (entry.path().filename().string()[0] != 'J') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      text += buffer.str();
    }
    return text;
  }

  int32_t Number(int32_t pidx) { return tassil_->GetPropertyNumber(pidx); }

  // Real time, checked one way: true as soon as `done` holds, false after 30 s.
  template <typename Pred>
  static bool Eventually(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  fs::path dir_;
  // For the tests that wait out the helper's limits; outlives the service that uses it.
  ScaledClock scaled_clock_;
  ModelScope model_scope_;
  sim::Machine machine_;
  std::unique_ptr<sim::CashMachine> cash_;
  sim::PtyTransport pty_{machine_};
  platform::ServerModule module_;
  platform::ComPtr<TestControlObject> sink_ =
      platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  platform::ComPtr<CTassil> tassil_;
};

}  // namespace guidance_test
