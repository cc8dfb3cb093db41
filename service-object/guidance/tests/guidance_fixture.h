#pragma once
// The error guidance end to end: the service object in this process on a simulated changer
// over a pseudo-terminal, with its own status monitor (the shared end-to-end set-up), and the
// stand-in helper ERR/Sarnox started by the service beside this test program, over real
// sockets. The helper's script and what it recorded are files of the test's own directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
// run it at real speed until the part it means to hurry, or slow it down for a part whose
// limits must not run out. Its time runs on without a jump, never back, when the pace changes.
class ScaledClock final : public platform::Clock {
 public:
  // Clock milliseconds to one real millisecond.
  void SetFactor(uint32_t factor) { SetPace(factor, 1); }
  // Real milliseconds to one clock millisecond.
  void SetSlowdown(uint32_t slowdown) { SetPace(1, slowdown); }

  platform::LocalTime Now() override { return platform::SystemClock().Now(); }
  uint64_t MonotonicMs() override {
    std::scoped_lock lock(mu_);
    return ClockMsLocked(RealMs());
  }
  void Sleep(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(RealUs(ms)));
  }
  bool WaitFor(platform::Event& event, uint32_t ms) override {
    if (ms == platform::kInfinite) return event.Wait(ms);
    return event.Wait(static_cast<uint32_t>((RealUs(ms) + 999) / 1000));
  }

 private:
  static uint64_t RealMs() { return platform::SystemClock().MonotonicMs(); }
  uint64_t ClockMsLocked(uint64_t real_ms) const {
    return clock_ms_at_change_ + (real_ms - real_ms_at_change_) * faster_ / slower_;
  }
  uint64_t RealUs(uint32_t ms) {
    std::scoped_lock lock(mu_);
    return uint64_t{ms} * 1000 * slower_ / faster_;
  }
  void SetPace(uint32_t faster, uint32_t slower) {
    std::scoped_lock lock(mu_);
    const uint64_t real_ms = RealMs();
    clock_ms_at_change_ = ClockMsLocked(real_ms);
    real_ms_at_change_ = real_ms;
    faster_ = faster;
    slower_ = slower;
  }

  // Any thread: the pace and where it last changed, under mu_.
  std::mutex mu_;
  uint64_t real_ms_at_change_ = RealMs();
  uint64_t clock_ms_at_change_ = real_ms_at_change_ * 10;
  uint64_t faster_ = 10;
  uint64_t slower_ = 1;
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
  bool HelperConnected() {
    const std::vector<std::string> lines = Record();
    return std::find(lines.begin(), lines.end(), "connected") != lines.end();
  }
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

  // CloseService on this thread (the one that opened), with a hang detector: a close that has
  // not come back within a minute fails the test, named with `during`, and ends the program.
  int32_t CloseWithinBound(const std::string& during) {
    return service_test::ReturnsWithin(
        std::chrono::seconds(60), "CloseService (" + during + ")",
        [this] { return tassil_->CloseService(); },
        [this] {
          std::error_code ignored;
          fs::remove_all(dir_, ignored);
        });
  }

  // For the tests that wait out the helper's limits; outlives the service that uses it.
  ScaledClock scaled_clock_;
};

}  // namespace guidance_test
