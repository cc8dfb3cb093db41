#pragma once
// A pseudo-terminal that tells whether anyone has opened its slave, for tests that a device
// named as a file is refused untouched (opening a real serial port runs its driver). The test
// never opens the slave unless it asks to: until someone does, the master has nothing to read
// (EAGAIN); once a slave that someone opened is closed again, the master reads EIO. One thread.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform::testing {

class WatchedPty {
 public:
  WatchedPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      return;
    }
    slave_path_ = name;
  }
  ~WatchedPty() {
    if (master_ >= 0) ::close(master_);
  }
  WatchedPty(const WatchedPty&) = delete;
  WatchedPty& operator=(const WatchedPty&) = delete;

  bool Ok() const { return !slave_path_.empty(); }
  const std::string& SlavePath() const { return slave_path_; }

  // False once the slave has been opened and closed again.
  bool SlaveNeverOpened() const {
    uint8_t byte = 0;
    return ::read(master_, &byte, 1) < 0 && errno == EAGAIN;
  }
  // Opens and closes the slave, as a read of it would: shows that the watch sees an open.
  void OpenAndCloseSlave() const {
    const int slave = ::open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) ::close(slave);
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace platform::testing
