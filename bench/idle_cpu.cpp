// CPU share of one core while the device sits claimed, enabled and idle: the service library
// runs in this process against the machine simulator in another process; this process's CPU
// time (every thread: the status monitor, the event thread, the caller) is taken over the idle
// span while the calling thread sleeps, as a host waiting for the customer would.
//
// Usage: idle-cpu [SECONDS]   (default 30, at most 600)

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/service_session.h"

namespace {

constexpr int kDefaultSeconds = 30;
constexpr int kMaxSeconds = 600;
constexpr double kGoalPercent = 0.5;
constexpr int32_t kClaimTimeoutMs = 10000;
constexpr char kMeasure[] = "CPU of one core, device enabled and idle";
constexpr char kGoal[] = "< 0.5 %";

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each thread's name and CPU time so far, from /proc, so that the figure can be attributed.
void PrintThreadTimes() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (dirent* entry; (entry = ::readdir(tasks)) != nullptr;) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11 && rest >> field; ++i) {
    }
    long user = 0;
    long system = 0;
    rest >> user >> system;
    std::fprintf(stderr, "  thread %-16s %.2f s\n", line.substr(open + 1, close - open - 1).c_str(),
                 (user + system) / tick);
  }
  ::closedir(tasks);
}

int ParseSeconds(int argc, char** argv) {
  if (argc < 2) return kDefaultSeconds;
  const int seconds = std::atoi(argv[1]);
  return seconds > 0 && seconds <= kMaxSeconds ? seconds : kDefaultSeconds;
}

int NotMeasured(const std::string& why) {
  std::fprintf(stderr, "idle-cpu: %s\n", why.c_str());
  bench::PrintRow(kMeasure, "not measured: " + why, kGoal, "-");
  return 1;
}

int Run(int seconds) {
  bench::ScratchDir scratch("idle");
  bench::Child simulator;
  const std::string traffic = scratch.Path() + "/traffic.log";
  const std::string port = bench::StartSimulator(simulator, {}, traffic);
  if (port.empty()) return NotMeasured("the machine simulator did not start");
  if (!scratch.WriteDeviceKey(port)) return NotMeasured("cannot write the registry file");
  bench::ServiceSession session;
  std::string why;
  if (!session.OpenClaimEnable(kClaimTimeoutMs, &why)) return NotMeasured(why);

  const long polls_start = bench::CountPolls(traffic);
  const double cpu_start = ProcessCpuSeconds();
  const double wall_start = bench::MonotonicSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double wall = bench::MonotonicSeconds() - wall_start;
  const long polls = bench::CountPolls(traffic) - polls_start;
  std::fprintf(stderr, "idle-cpu: %.3f s CPU over %.1f s idle; CPU so far by thread:\n", cpu,
               wall);
  PrintThreadTimes();
  session.Close();
  const double share = 100.0 * cpu / wall;
  const std::string per_poll =
      polls > 0 ? "; " + bench::Fixed(polls / wall, 1) + " polls/s, " +
                      bench::Fixed(cpu / static_cast<double>(polls) * 1e6, 0) + " us each"
                : "";
  bench::PrintRow(kMeasure,
                  bench::Fixed(share, 3) + " % (" + bench::Fixed(cpu * 1000, 0) + " ms in " +
                      bench::Fixed(wall, 0) + " s" + per_poll + ")",
                  kGoal, bench::Met(share < kGoalPercent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(ParseSeconds(argc, argv)); }
