#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/posix_fd.h"
#include "platform/process/process.h"

extern char** environ;

namespace platform {
namespace {

using posix::UniqueFd;

int* ErrorOut(int* error) {
  thread_local int ignored = 0;
  return error != nullptr ? error : &ignored;
}

// A descriptor that becomes readable when the process ends; invalid where the kernel has none.
UniqueFd OpenProcessFd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Reaps the child if it has ended: its exit status, else nullopt. A child reaped elsewhere
// (ECHILD) counts as ended with status 255.
std::optional<int> ReapIfEnded(pid_t pid) {
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return std::nullopt;
  if (got < 0) return 255;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Reaps the detached children as they end. Its thread starts with the first child and waits on
// the children's process descriptors and a wake-up descriptor; where the kernel gives no process
// descriptors, ended children are reaped whenever another is handed over.
class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper reaper;
    return reaper;
  }

  ~Reaper() {
    {
      std::scoped_lock lock(mu_);
      stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
  }

  void Adopt(pid_t pid) {
    UniqueFd process_fd = OpenProcessFd(pid);
    std::scoped_lock lock(mu_);
    ReapPolledLocked();
    if (!process_fd.IsValid() || !StartLocked()) {
      polled_.push_back(pid);
      return;
    }
    watched_.push_back({pid, std::move(process_fd)});
    Wake();
  }

 private:
  struct Child {
    pid_t pid;
    UniqueFd process_fd;
  };

  Reaper() = default;

  bool StartLocked() {
    if (thread_.joinable()) return true;
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.IsValid()) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      wake_.Reset();
      return false;
    }
    return true;
  }

  void Wake() {
    const uint64_t one = 1;
    if (wake_.IsValid()) (void)!::write(wake_.Get(), &one, sizeof one);
  }

  void ReapPolledLocked() {
    polled_.erase(std::remove_if(polled_.begin(), polled_.end(),
                                 [](pid_t pid) { return ReapIfEnded(pid).has_value(); }),
                  polled_.end());
  }

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::scoped_lock lock(mu_);
        if (stopping_) return;
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [](const Child& c) { return ReapIfEnded(c.pid).has_value(); }),
                       watched_.end());
        fds.assign(1, pollfd{wake_.Get(), POLLIN, 0});
        for (const Child& child : watched_) fds.push_back({child.process_fd.Get(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) > 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t count = 0;
        (void)!::read(wake_.Get(), &count, sizeof count);
      }
    }
  }

  std::mutex mu_;
  bool stopping_ = false;
  UniqueFd wake_;
  std::vector<Child> watched_;
  std::vector<pid_t> polled_;
  std::thread thread_;
};

class ProcessPosix final : public Process {
 public:
  explicit ProcessPosix(pid_t pid) : pid_(pid), process_fd_(OpenProcessFd(pid)) {}
  ~ProcessPosix() override {
    if (!status_) Reaper::Instance().Adopt(pid_);
  }

  int Id() const override { return pid_; }

  std::optional<int> WaitForExit(uint32_t timeout_ms) override {
    const posix::Deadline deadline(timeout_ms);
    while (!status_) {
      status_ = ReapIfEnded(pid_);
      if (status_ || deadline.RemainingMs() == 0) break;
      if (process_fd_.IsValid()) {
        int ignored = 0;
        posix::WaitForEvents(process_fd_.Get(), POLLIN, deadline.RemainingMs(), &ignored);
      } else {
        ::usleep(static_cast<useconds_t>(std::min<int64_t>(deadline.RemainingMs(), 10) * 1000));
      }
    }
    return status_;
  }

 private:
  pid_t pid_;
  UniqueFd process_fd_;
  std::optional<int> status_;
};

// Spawns without a shell. The child keeps only standard input, output and error, and starts
// with the default signal dispositions and no blocked signals whatever the caller's thread had.
bool Spawn(const std::string& path, const std::vector<std::string>& args, pid_t* pid,
           int* error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int result = ::posix_spawn(pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    *error = result;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Process> StartProcess(const std::string& path,
                                      const std::vector<std::string>& args, int* error) {
  pid_t pid = -1;
  if (!Spawn(path, args, &pid, ErrorOut(error))) return nullptr;
  return std::make_unique<ProcessPosix>(pid);
}

bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                          int* pid, int* error) {
  pid_t child = -1;
  if (!Spawn(path, args, &child, ErrorOut(error))) return false;
  if (pid != nullptr) *pid = child;
  Reaper::Instance().Adopt(child);
  return true;
}

}  // namespace platform
