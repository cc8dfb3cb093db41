#pragma once
// What the benchmark programs share: a result row in the form bench/run.sh gathers, the
// machine simulator run as a child process on a pseudo-terminal, a private scratch folder with
// a registry file that names the simulated device, and small statistics.
//
// Single-threaded helpers: call them from the program's main thread.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The device name the registry key and OpenService use.
inline constexpr char kDeviceName[] = "BelmiVEK-90-E/QN-90";

// Prints "ROW<TAB>measure<TAB>figure<TAB>goal<TAB>met" on standard output; met is "yes", "no"
// or "-" when nothing was measured.
void PrintRow(const std::string& measure, const std::string& figure, const std::string& goal,
              const char* met);
inline const char* Met(bool met) { return met ? "yes" : "no"; }

// A child process with its standard output on a pipe. The destructor stops a child that is
// still running: SIGTERM, then SIGKILL after two seconds.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] with these arguments, its standard error into `error_file` when one is
  // named; false with a message on standard error.
  bool Start(const std::vector<std::string>& argv, const std::string& error_file = {});
  // Reads standard output until a line starting with `prefix` comes (returned without the
  // prefix), the child closes its output, or timeout_ms passes (then empty).
  std::string WaitForLine(const std::string& prefix, int timeout_ms);
  // Waits up to timeout_ms for the child to end; its exit status, or -1 when it did not end.
  // *max_rss_kb gets the child's peak resident memory when given.
  int Wait(int timeout_ms, long* max_rss_kb = nullptr);
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  // Reads what the child wrote within timeout_ms; false once its output is closed.
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
};

// The machine simulator program as a model-0 cash changer on a pty, with extra options; its
// traffic log goes to `traffic_file` when one is named. Returns the pty's slave path, or empty
// on failure.
std::string StartSimulator(Child& child, const std::vector<std::string>& extra_options,
                           const std::string& traffic_file = {});
// The number of status polls (ENQ) the simulator's traffic log holds so far.
long CountPolls(const std::string& traffic_file);

// A fresh folder under the temporary directory, removed by the destructor; $OSTREL_REGISTRY
// and $OSTREL_PIPE_DIR point into it while it lives.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string RegistryFile() const { return path_ + "/registry.reg"; }
  // Writes the registry file with the device key for a machine on `port` (logs in the folder).
  bool WriteDeviceKey(const std::string& port) const;

 private:
  std::string path_;
};

// The p-th percentile (0..100) by nearest rank; 0 for no samples.
double Percentile(std::vector<double> samples, double p);
// A figure with `digits` decimals.
std::string Fixed(double value, int digits);
// Seconds of CPU time of a clock such as CLOCK_THREAD_CPUTIME_ID.
double CpuSeconds(int clock_id);
double MonotonicSeconds();

}  // namespace bench
