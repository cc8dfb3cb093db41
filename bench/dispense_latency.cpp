// DispenseChange latency (synchronous mode) against the sum of the waits the service must make
// for it, with the service library in this process and the machine simulator (model 0) in
// another, on a pseudo-terminal, where bytes take no line time.
//
// The simulated machine does not answer the dispense command (bank-1 switch 23 bit 2 clear), as
// a machine so set up does not, and then reports SUB, SUB and ACK to the next three status
// polls. The waits the call must make, and so the prescribed figure:
//   - the dispense command's reply time-out, taken in full since no reply comes: 500 ms;
//   - for each of the two still-moving statuses the status monitor, after serving the poll,
//     reads 500 ms for a status byte that might come unasked and then sleeps its 10 ms cycle
//     start before it serves the next poll: 2 x 510 ms;
//   - every status poll is answered at once, so no 300 ms poll time-out is taken; the monitor's
//     yield of up to 5 x 10 ms ends at once when the method asks for the line.
//   Prescribed: 500 + 2 x 510 = 1520 ms.
// With "answered" the machine answers the dispense with ACK, which ends the wait at once: no
// wait is prescribed, and the figure shows the overhead of the call alone.
//
// Usage: dispense-latency [silent|answered] [CALLS]   (default silent, 30 calls, at most 99)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/service_session.h"

namespace {

using control_object::Argument;

constexpr int kDefaultCalls = 30;
constexpr int kMaxCalls = 99;  // the 110-yen change comes from 99 coins of each kind
constexpr int32_t kAmount = 110;
constexpr int32_t kClaimTimeoutMs = 10000;
// After each call the monitor finishes its 500 ms read; the next call starts from an idle cycle.
constexpr int kPauseMs = 700;
constexpr double kMaxWallSeconds = 300;

constexpr double kReplyTimeOutMs = 500;   // the dispense command on models 0 to 4
constexpr double kUnaskedByteReadMs = 500;
constexpr double kCycleStartSleepMs = 10;
constexpr int kStillMovingPolls = 2;      // SUB, SUB, then ACK
constexpr double kGoalPercent = 10;

struct Variant {
  bool silent = true;
  const char* measure;
  std::vector<std::string> simulator_options;
  double prescribed_ms;
};

Variant ChooseVariant(const char* name) {
  const std::vector<std::string> inventory = {"--inventory", "100:99,10:99"};
  if (name != nullptr && std::strcmp(name, "answered") == 0) {
    return {false, "DispenseChange latency, machine answers the command", inventory, 0};
  }
  std::vector<std::string> options = inventory;
  options.insert(options.end(), {"--switch", "1,23=00"});
  return {true, "DispenseChange latency vs prescribed waits", options,
          kReplyTimeOutMs + kStillMovingPolls * (kUnaskedByteReadMs + kCycleStartSleepMs)};
}

int NotMeasured(const Variant& variant, const std::string& why) {
  std::fprintf(stderr, "dispense-latency: %s\n", why.c_str());
  bench::PrintRow(variant.measure, "not measured: " + why,
                  variant.silent ? "within 10 % of 1520 ms" : "-", "-");
  return 1;
}

// Times `calls` synchronous dispenses; false with the reason at the first failure.
bool TimeDispenses(bench::ServiceSession& session, int calls, std::vector<double>* samples,
                   std::string* why) {
  const double wall_start = bench::MonotonicSeconds();
  for (int i = 0; i < calls && bench::MonotonicSeconds() - wall_start < kMaxWallSeconds; ++i) {
    int32_t result = -1;
    const double start = bench::MonotonicSeconds();
    if (!session.CallLong("DispenseChange", {Argument::Long(kAmount)}, &result, why)) return false;
    const double elapsed_ms = (bench::MonotonicSeconds() - start) * 1000;
    if (result != 0) {
      *why = "DispenseChange answered " + std::to_string(result) + "/" +
             std::to_string(session.ResultCodeExtended());
      return false;
    }
    samples->push_back(elapsed_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
  return !samples->empty();
}

void Report(const Variant& variant, const std::vector<double>& samples) {
  const double median = bench::Percentile(samples, 50);
  const double p99 = bench::Percentile(samples, 99);
  std::fprintf(stderr, "dispense-latency: %zu calls, min %.1f ms, median %.1f ms, p99 %.1f ms, "
               "max %.1f ms\n", samples.size(), bench::Percentile(samples, 0), median, p99,
               bench::Percentile(samples, 100));
  const std::string figure = "median " + bench::Fixed(median, 0) + " ms, p99 " +
                             bench::Fixed(p99, 0) + " ms (" + std::to_string(samples.size()) +
                             " calls)";
  if (!variant.silent) {
    bench::PrintRow(variant.measure, figure, "- (no wait prescribed)", "-");
    return;
  }
  const double worst = std::max(std::abs(median - variant.prescribed_ms),
                                std::abs(p99 - variant.prescribed_ms));
  const double off_percent = 100.0 * worst / variant.prescribed_ms;
  bench::PrintRow(variant.measure,
                  figure + ", prescribed " + bench::Fixed(variant.prescribed_ms, 0) +
                      " ms, off by at most " + bench::Fixed(off_percent, 1) + " %",
                  "within 10 % of 1520 ms", bench::Met(off_percent <= kGoalPercent));
}

int Run(const Variant& variant, int calls) {
  bench::ScratchDir scratch("dispense");
  bench::Child simulator;
  const std::string port = bench::StartSimulator(simulator, variant.simulator_options);
  if (port.empty()) return NotMeasured(variant, "the machine simulator did not start");
  if (!scratch.WriteDeviceKey(port)) return NotMeasured(variant, "cannot write the registry file");
  bench::ServiceSession session;
  std::string why;
  if (!session.OpenClaimEnable(kClaimTimeoutMs, &why)) return NotMeasured(variant, why);
  std::vector<double> samples;
  if (!TimeDispenses(session, calls, &samples, &why)) return NotMeasured(variant, why);
  session.Close();
  Report(variant, samples);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 2 ? std::atoi(argv[2]) : kDefaultCalls;
  if (calls <= 0 || calls > kMaxCalls) calls = kDefaultCalls;
  return Run(ChooseVariant(argc > 1 ? argv[1] : nullptr), calls);
}
