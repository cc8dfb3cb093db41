#pragma once
// Starting other programs: by path, with an argument vector, never through a shell, so that no
// text handed to a program can change which program runs or what else runs. The child gets the
// caller's environment and standard input, output and error, and no other descriptor of ours.
//
// A started program is either owned (Process: the owner asks for its end and its exit status)
// or detached (StartDetachedProcess: the platform reaps it when it ends, without a SIGCHLD
// handler, so that no zombie is left behind and a host's own signal handling is not touched).
// Any thread. (The path of a running library, to find programs beside it, is ModulePathOf in
// platform/com/com_server.h.)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Process {
 public:
  virtual ~Process() = default;  // does not wait; an unreaped child is handed to the reaper
  virtual int Id() const = 0;
  // The exit status once the program has ended (a signal's end counts as 128 + the signal);
  // nullopt while it runs. Waits up to timeout_ms (0: only looks).
  virtual std::optional<int> WaitForExit(uint32_t timeout_ms) = 0;
};

// Starts the program at `path` (a path, not searched on PATH) with `args` as its arguments
// after argv[0], which is the path. Null with errno in *error when it could not be started
// (ENOENT, EACCES, ENOEXEC ...).
std::unique_ptr<Process> StartProcess(const std::string& path,
                                      const std::vector<std::string>& args, int* error);

// Starts the program as StartProcess does and lets it run on its own; it is reaped when it
// ends. False with errno in *error. *pid (when given) gets its process id.
bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                          int* pid, int* error);

}  // namespace platform
