#pragma once
// The error guidance end to end: the service object in this process on a simulated changer
// over a pseudo-terminal, with its own status monitor (the shared end-to-end set-up), and the
// stand-in helper ERR/Sarnox started by the service beside this test program, over real
// sockets. The helper's script and what it recorded are files of the test's own directory.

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

#include "platform/clock/clock.h"
#include "service-object/core/tests/pty_service_fixture.h"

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

class GuidanceTest : public pty_test::PtyServiceTest {
 protected:
  void SetUp() override {
    PtyServiceTest::SetUp();
    ::setenv("OSTREL_PIPE_DIR", (dir_ / "pipes").c_str(), 1);
    ::setenv("OSTREL_RESTORE_HELPER_RECORD", (dir_ / "helper.txt").c_str(), 1);
    ::setenv("OSTREL_RESTORE_HELPER_SCRIPT", (dir_ / "script.txt").c_str(), 1);
  }

  void TearDown() override {
    StopService();
    // A helper still waiting for its end message sees the pipes go and leaves.
    WaitForHelperEnd();
    for (const char* name :
         {"OSTREL_PIPE_DIR", "OSTREL_RESTORE_HELPER_RECORD", "OSTREL_RESTORE_HELPER_SCRIPT"}) {
      ::unsetenv(name);
    }
    PtyServiceTest::TearDown();
  }

  // Opens, claims and enables the service on a simulated changer of `model`; `before` may set
  // the machine up before the service first reads it.
  void Start(int model, platform::Clock& clock = platform::SystemClock(),
             const MachineSetUp& before = nullptr) {
    PtyServiceTest::Start(model, {}, [&before](sim::CashMachine& cash) {
      cash.SetInventory(sim::Counts{0, 0, 0, 0, 20, 50, 50, 50, 50, 50});
      if (before) before(cash);
    }, clock);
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

  std::string OperationLog() { return LogText('J'); }

  // For the tests that wait out the helper's limits; outlives the service that uses it.
  ScaledClock scaled_clock_;
};

}  // namespace guidance_test
