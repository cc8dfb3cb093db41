/*
 * Runs benchmark helper programs as child processes, prepares a temporary folder and registry file
 * for the service under test, and reduces timings to printed figures. Child output flows through
 * one pipe into a pending buffer: waiting for a line consumes complete lines from it, while
 * waiting for the exit keeps draining it. Process id and pipe descriptor use -1 for "none", which
 * makes stopping twice harmless. Create the scratch folder before the child that logs into it, so
 * that reverse destruction ends the child before the folder is removed.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

constexpr int kStopGraceMs = 2000;
constexpr int kWaitSliceMs = 10;
constexpr size_t kMaxPending = 1 << 20;

}  // namespace

void PrintRow(const std::string& measure, const std::string& figure, const std::string& goal,
              const char* met) {
  std::printf("ROW\t%s\t%s\t%s\t%s\n", measure.c_str(), figure.c_str(), goal.c_str(), met);
  // Standard output is fully buffered when it goes to a pipe or file; flushing hands the row over
  // at once.
  std::fflush(stdout);
}

Child::~Child() { Stop(); }

bool Child::Start(const std::vector<std::string>& argv, const std::string& error_file) {
  int fds[2];
  // Close-on-exec keeps both original descriptors out of spawned programs; the duplicate on
  // standard output lacks the flag and survives. With the parent's write end closed after the
  // spawn too, the reader sees end of file once the child's copies are gone.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (!error_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn returns the error number instead of setting errno, and takes args[0] as a path
  // without searching PATH.
  const int error = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(error));
    ::close(fds[0]);
    // A failed spawn leaves the pid unspecified; -1 keeps Stop from signalling an unrelated
    // process.
    pid_ = -1;
    return false;
  }
  out_fd_ = fds[0];
  return true;
}

std::string Child::WaitForLine(const std::string& prefix, int timeout_ms) {
  const double until = MonotonicSeconds() + timeout_ms / 1000.0;
  while (true) {
    // Lines that don't match are discarded, and bytes after the match stay for the next call. With
    // prefix "READY ", the line "READY /dev/pts/3" returns "/dev/pts/3".
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    const int left_ms = static_cast<int>((until - MonotonicSeconds()) * 1000.0);
    if (left_ms <= 0 || !ReadSome(left_ms)) return {};
  }
}

bool Child::ReadSome(int timeout_ms) {
  if (out_fd_ < 0) return false;
  pollfd p{out_fd_, POLLIN, 0};
  // A time-out or an interrupted poll still counts as open output; the caller's own deadline ends
  // its loop.
  if (::poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[512];
  const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

int Child::Wait(int timeout_ms, long* max_rss_kb) {
  if (pid_ < 0) return -1;
  // Time is counted in slices, not by the clock: a timeout of 0 checks once, 25 checks at 0, 10
  // and 20.
  for (int waited = 0; waited <= timeout_ms; waited += kWaitSliceMs) {
    // Draining the output keeps a talkative child from blocking on a full pipe.
    ReadSome(0);
    // Past 1 MiB the whole buffer is dropped, including lines a later WaitForLine could have
    // matched.
    if (pending_.size() > kMaxPending) pending_.clear();
    int status = 0;
    rusage usage{};
    const pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
    if (got == pid_) {
      // Once reaped, the pid may be reused by the system, so it must be forgotten here.
      pid_ = -1;
      if (max_rss_kb != nullptr) *max_rss_kb = usage.ru_maxrss;
      // Death by signal follows the shell convention: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::usleep(kWaitSliceMs * 1000);
  }
  return -1;
}

void Child::Stop() {
  if (pid_ >= 0) {
    ::kill(pid_, SIGTERM);
    if (Wait(kStopGraceMs) < 0 && pid_ >= 0) {
      ::kill(pid_, SIGKILL);
      Wait(kStopGraceMs);
    }
  }
  // The pipe closes only after the waits, which still read from it while the child shuts down.
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}

std::string StartSimulator(Child& child, const std::vector<std::string>& extra_options,
                           const std::string& traffic_file) {
  std::vector<std::string> argv = {MACHINE_SIMULATOR_PATH, "--pty", "--model", "0"};
  // The traffic log is the child's standard error; without a file that stream is shared with the
  // benchmark.
  if (traffic_file.empty()) argv.push_back("--quiet");
  argv.insert(argv.end(), extra_options.begin(), extra_options.end());
  if (!child.Start(argv, traffic_file)) return {};
  const std::string port = child.WaitForLine("READY ", 5000);
  if (port.empty()) std::fprintf(stderr, "the machine simulator did not get ready\n");
  return port;
}

long CountPolls(const std::string& traffic_file) {
  // A received line ends in 05 when ENQ is the last byte of a read: alone, or after the two
  // EOTs of a rate search.
  std::ifstream in(traffic_file);
  long polls = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" RX ") != std::string::npos && line.ends_with(" 05")) ++polls;
  }
  return polls;
}

ScratchDir::ScratchDir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("ostrel-bench-" + name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  fs::create_directories(path_ + "/logs");
  ::setenv("OSTREL_REGISTRY", RegistryFile().c_str(), 1);
  ::setenv("OSTREL_PIPE_DIR", (path_ + "/pipes").c_str(), 1);
}

// The variables are unset, not restored to earlier values, so lifetimes of two instances must not
// overlap.
ScratchDir::~ScratchDir() {
  ::unsetenv("OSTREL_REGISTRY");
  ::unsetenv("OSTREL_PIPE_DIR");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

bool ScratchDir::WriteDeviceKey(const std::string& port) const {
  std::ofstream out(RegistryFile(), std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\r\n\r\n"
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\" << kDeviceName
      << "]\r\n";
  const std::pair<const char*, std::string> values[] = {
      {"WriteLog", "TRUE"},          {"LogSaveDir", path_ + "/logs"},
      {"LogSaveDate", "7"},          {"Port", port},
      {"DeviceName", kDeviceName},   {"Description", "benchmark cash changer"},
      {"BaudRate", "9600"},          {"RealRead", "FALSE"},
      {"ReadCashCounts", "FALSE"},   {"ReadCashCountsStyle", "1"},
      {"DataEventTiming", "Once"}};
  for (const auto& [name, value] : values) out << '"' << name << "\"=\"" << value << "\"\r\n";
  out << "\r\n";
  return static_cast<bool>(out);
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // For 30 samples, p = 99 gives ceil(29.7) = 30, hence index 29, the largest; p = 0 gives rank 0,
  // which the clamp raises to 1, the smallest.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
  const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, double(samples.size()))) - 1;
  return samples[index];
}

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

double CpuSeconds(int clock_id) {
  timespec t{};
  ::clock_gettime(clock_id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Only differences between two readings mean anything; changes to the system's date don't disturb
// them.
double MonotonicSeconds() { return CpuSeconds(CLOCK_MONOTONIC); }

}  // namespace bench
