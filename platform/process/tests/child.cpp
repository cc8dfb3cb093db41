// A small program for the process tests: what it does is chosen by its arguments.
//   exit N        ends with status N
//   sleep MS N    sleeps MS milliseconds, then ends with status N
//   signal        kills itself with SIGKILL
//   fds           ends with the number of open descriptors above the standard three
//   lock NAME     ends with 0 when it got the instance lock NAME, 1 when it is held, 2 on failure
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/process/process.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "sleep") == 0) {
    ::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return std::atoi(argv[3]);
  }
  if (argc >= 2 && std::strcmp(argv[1], "signal") == 0) ::raise(SIGKILL);
  if (argc >= 2 && std::strcmp(argv[1], "fds") == 0) {
    int open_count = 0;
    for (int fd = 3; fd < 256; ++fd) open_count += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open_count;
  }
  if (argc >= 3 && std::strcmp(argv[1], "lock") == 0) {
    platform::InstanceLock lock;
    switch (platform::InstanceLock::TryAcquire(argv[2], &lock, nullptr)) {
      case platform::InstanceLock::Outcome::kAcquired: return 0;
      case platform::InstanceLock::Outcome::kHeld: return 1;
      case platform::InstanceLock::Outcome::kFailed: return 2;
    }
  }
  return 99;
}
