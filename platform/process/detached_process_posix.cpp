// Programs started and not waited for: a reaper thread, started with the first of them, waits
// on their process descriptors and reaps each as it ends.

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/posix_fd.h"
#include "platform/process/process.h"

namespace platform {
namespace {

using posix::UniqueFd;

// A descriptor that becomes readable when the process ends; invalid where the kernel has none.
UniqueFd OpenProcessFd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// True once the child has ended and is reaped (or was reaped elsewhere).
bool Reaped(pid_t pid) {
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got != 0;
}

// Where the kernel gives no process descriptors, ended children are reaped whenever another is
// handed over.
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
    polled_.erase(std::remove_if(polled_.begin(), polled_.end(), Reaped), polled_.end());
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

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::scoped_lock lock(mu_);
        if (stopping_) return;
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [](const Child& c) { return Reaped(c.pid); }),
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
  bool stopping_ = false;  // guarded by mu_
  UniqueFd wake_;
  std::vector<Child> watched_;  // guarded by mu_
  std::vector<pid_t> polled_;   // guarded by mu_
  std::thread thread_;
};

}  // namespace

bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& arguments,
                          Process::Streams streams, int* pid, int* error) {
  std::optional<Process> process = Process::Start(path, arguments, streams, error);
  if (!process) return false;
  if (pid != nullptr) *pid = process->Pid();
  Reaper::Instance().Adopt(process->Pid());
  return true;
}

}  // namespace platform
