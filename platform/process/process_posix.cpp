/*
 * Starts child programs, learns how they ended, finds this program's own executable and takes
 * named lock files. Start builds the descriptor actions and argv, spawns, and wraps the pid in a
 * Process; Poll makes the waitpid call and stores the result in exit_, and Wait repeats Poll until
 * that is set or time runs out. TryAcquire goes from the name check through the private directory
 * to an flock, after which the InstanceLock owns the locked descriptor.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "platform/process/process.h"

extern char** environ;

namespace platform {
namespace {

// Lets callers pass null, as the code after it writes *error without a check. The dummy is per
// thread, so two threads that ignore errors do not write the same int.
int* ErrorOut(int* error) {
  thread_local int ignored = 0;
  return error != nullptr ? error : &ignored;
}

// Owns a posix_spawn file-actions record for one start.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // Every descriptor above the standard three is closed in the child, whatever its flags.
  int Prepare(Process::Streams streams) {
    if (!ok_) return ENOMEM;
    // The child runs the actions in the order added: 0, 1 and 2 are replaced first, then
    // everything from 3 up is closed.
    if (streams == Process::Streams::kNull) {
      if (int e = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return e;
      if (int e = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) return e;
      if (int e = ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0)) return e;
    }
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

ProcessExit ExitFromStatus(int status) {
  if (WIFSIGNALED(status)) return ProcessExit{true, WTERMSIG(status)};
  return ProcessExit{false, WEXITSTATUS(status)};
}

void SleepMs(long ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

std::string FromEnvironment(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr ? value : "";
}

// With no override and XDG_RUNTIME_DIR at /run/user/1000 the result is
// /run/user/1000/ostrel-locks. Trailing slashes go because lstat on a path ending in one would
// follow a symbolic link instead of reporting it to EnsurePrivateDirectory.
std::string LockDirectory() {
  std::string dir = FromEnvironment("OSTREL_LOCK_DIR");
  if (dir.empty()) {
    const std::string runtime = FromEnvironment("XDG_RUNTIME_DIR");
    dir = runtime.empty() ? "/tmp/ostrel-locks-" + std::to_string(::getuid()) : runtime + "/ostrel-locks";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The lock files must lie where nobody else can put or hold a file of the same name.
bool EnsurePrivateDirectory(const std::string& dir, int* error) {
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask cuts mkdir's mode: 0277 would leave 0500, so the mode is set again.
    if (::chmod(dir.c_str(), 0700) != 0) return *error = errno, false;
  } else if (errno != EEXIST) {
    return *error = errno, false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return *error = errno, false;
  if (!S_ISDIR(st.st_mode)) return *error = ENOTDIR, false;
  // Any group or other permission bit refuses the directory: 0750 & 077 is 050.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return *error = EPERM, false;
  return true;
}

bool IsLockName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<Process> Process::Start(const std::string& path, const std::vector<std::string>& arguments,
                                      Streams streams, int* error) {
  error = ErrorOut(error);
  SpawnActions actions;
  if (int e = actions.Prepare(streams)) return *error = e, std::nullopt;
  // argv borrows the strings' buffers, so `arguments` and `path` must stay unchanged until the
  // spawn returns. An empty list still gives the program an argv[0], its path.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int e = ::posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argv.data(), environ)) {
    return *error = e, std::nullopt;
  }
  return Process(pid);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_(std::exchange(other.exit_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  exit_ = std::exchange(other.exit_, std::nullopt);
  return *this;
}

Process::~Process() = default;

std::optional<ProcessExit> Process::Poll() {
  // Once the child is reaped its pid may go to another process, so the stored result is returned
  // and waitpid is not called again.
  if (exit_ || pid_ < 0) return exit_;
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) exit_ = ExitFromStatus(status);
  return exit_;
}

std::optional<ProcessExit> Process::Wait(int64_t timeout_ms) {
  // Polled rather than blocked in waitpid, so that a time-out needs no signal or second thread.
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  // Sleeps 1, 2, 4, 8, 16, 32 and then 20 ms each time, so a short program is noticed quickly and
  // a long one costs little. A timeout_ms of 0 polls once and returns.
  for (long step = 1;; step = step < 20 ? step * 2 : 20) {
    if (Poll()) return exit_;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s is 2000 - 800 = 1200 ms.
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (timeout_ms >= 0 && elapsed >= timeout_ms) return std::nullopt;
    SleepMs(step);
  }
}

std::string ExecutablePath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // "/usr/bin/tool" gives "/usr/bin"; "/tool" gives "/" rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

InstanceLock::Outcome InstanceLock::TryAcquire(std::string_view name, InstanceLock* lock, int* error) {
  error = ErrorOut(error);
  if (!IsLockName(name)) return *error = EINVAL, Outcome::kFailed;
  const std::string dir = LockDirectory();
  if (!EnsurePrivateDirectory(dir, error)) return Outcome::kFailed;
  const std::string path = dir + "/" + std::string(name) + ".lock";
  // O_CLOEXEC matters for the lock itself: an flock belongs to the open file, so a program that
  // inherited the descriptor would keep it locked after Release.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return *error = errno, Outcome::kFailed;
  int result = -1;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int cause = errno;
    ::close(fd);
    // Separate opens conflict even within one process, so a second try for a name already held
    // here also ends in kHeld; *error is not written then.
    if (cause == EWOULDBLOCK) return Outcome::kHeld;
    return *error = cause, Outcome::kFailed;
  }
  // Only now is a lock already held in *lock given up, so a failed try leaves it as it was.
  lock->Release();
  lock->fd_ = fd;
  return Outcome::kAcquired;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor drops the flock
  fd_ = -1;
}

}  // namespace platform
