// Peak resident memory of the control-object program with one device open: it registers the
// service library, opens the simulated device, claims and enables it, waits two seconds and
// closes; its peak comes from wait4 when it ends.
//
// Usage: control-object-rss

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"

namespace {

constexpr long kGoalKb = 20 * 1024;
constexpr int kRunTimeoutMs = 60000;
constexpr char kMeasure[] = "peak RSS of control-object, one device open";
constexpr char kGoal[] = "< 20 MB";

int NotMeasured(const std::string& why) {
  std::fprintf(stderr, "control-object-rss: %s\n", why.c_str());
  bench::PrintRow(kMeasure, "not measured: " + why, kGoal, "-");
  return 1;
}

bool WriteScript(const std::string& path) {
  std::ofstream out(path);
  out << "OpenService \"CashChanger\" \"" << bench::kDeviceName << "\"\n"
      << "expect 0\n"
      << "ClaimDevice 10000\n"
      << "expect 0\n"
      << "SetPropertyNumber 3 1\n"
      << "wait 2000\n"
      << "CloseService\n"
      << "expect 0\n";
  return static_cast<bool>(out);
}

int Run() {
  bench::ScratchDir scratch("rss");
  bench::Child simulator;
  const std::string port = bench::StartSimulator(simulator, {});
  if (port.empty()) return NotMeasured("the machine simulator did not start");
  const std::string script = scratch.Path() + "/session.txt";
  if (!scratch.WriteDeviceKey(port) || !WriteScript(script)) {
    return NotMeasured("cannot write the registry file or the script");
  }
  bench::Child control;
  if (!control.Start({CONTROL_OBJECT_PATH, "--register", OSTREL_LIBRARY_PATH, script})) {
    return NotMeasured("cannot start control-object");
  }
  long peak_kb = 0;
  const int status = control.Wait(kRunTimeoutMs, &peak_kb);
  if (status != 0) {
    return NotMeasured(status < 0 ? "control-object did not end in time"
                                  : "control-object exited with " + std::to_string(status));
  }
  std::fprintf(stderr, "control-object-rss: peak resident %ld KiB\n", peak_kb);
  bench::PrintRow(kMeasure, bench::Fixed(peak_kb / 1024.0, 1) + " MiB", kGoal,
                  bench::Met(peak_kb < kGoalKb));
  return 0;
}

}  // namespace

int main() { return Run(); }
