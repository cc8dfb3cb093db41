#pragma once
// Other programs and this one, in place of the original platform's process creation, exit-code
// polling, module path and named single-instance mutex. Programs are started from an argument
// vector, never through a shell, and never looked up in PATH. Children are reaped by the
// Process object that started them, without a SIGCHLD handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a program ended.
struct ProcessExit {
  bool signalled = false;  // killed by a signal: `code` is the signal number
  int code = 0;            // the exit status (8 bits), or the signal
  bool operator==(const ProcessExit&) const = default;
};

// One started program. Any thread, one at a time.
class Process {
 public:
  enum class Streams {
    kInherit,  // the program shares this one's standard input, output and error
    kNull,     // the program gets /dev/null for all three (a windowed program: no console)
  };

  // Starts the program at `path` (used as it is: a name without "/" is not searched for) with
  // `arguments` as its argv (argv[0] first), this process's environment and current directory.
  // No descriptor of this process is inherited besides the standard ones. nullopt with errno in
  // *error when it cannot be started (for example ENOENT when there is no such program).
  static std::optional<Process> Start(const std::string& path, const std::vector<std::string>& arguments,
                                      Streams streams, int* error);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A program still running is left running (and reaped when this process ends).
  ~Process();

  int Pid() const { return pid_; }
  // How the program ended, or nullopt while it runs. Never waits.
  std::optional<ProcessExit> Poll();
  // Waits up to timeout_ms (for ever when negative) for the end; nullopt when it still runs.
  std::optional<ProcessExit> Wait(int64_t timeout_ms);

 private:
  explicit Process(int pid) : pid_(pid) {}
  int pid_ = -1;
  std::optional<ProcessExit> exit_;
};

// Starts the program as Process::Start does and lets it run on its own: it is reaped as soon as
// it ends (by a reaper thread of the platform that watches the children's process descriptors,
// never by a SIGCHLD handler), so that a program that is not waited for leaves no zombie behind.
// False with errno in *error; *pid (when given) gets its process id.
bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& arguments,
                          Process::Streams streams, int* pid, int* error);

// The running program's executable (symbolic links resolved) and its folder; "" when the
// kernel cannot tell.
std::string ExecutablePath();
std::string ExecutableDirectory();

// A named lock that one process of the user holds at a time, in place of a named mutex that a
// second copy of a program finds. It is a kernel lock on a file, so it goes with its holder,
// also when the holder dies. The files live in a private directory (mode 0700) that only the
// user can enter: $OSTREL_LOCK_DIR when set (tests move it), else
// $XDG_RUNTIME_DIR/ostrel-locks, else /tmp/ostrel-locks-<uid>.
class InstanceLock {
 public:
  enum class Outcome {
    kAcquired,   // this process holds the lock now
    kHeld,       // another process holds it
    kFailed,     // the lock file could not be made (errno in *error)
  };
  // Tries to take the lock named `name` (letters, digits, "-", "_" and "."; anything else
  // fails with EINVAL) without waiting.
  static Outcome TryAcquire(std::string_view name, InstanceLock* lock, int* error);

  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace platform
