/*
 * Opens a pseudo-terminal pair, sets its slave side raw and reads back the rate and stop bits set
 * on it. A failed step in the constructor returns early and leaves a descriptor negative, which
 * Ok() reports and the destructor skips.
 */
#include "tools/unit-simulator/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace unitsim {
namespace {

uint32_t RateOf(speed_t speed) {
  switch (speed) {
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

}  // namespace

PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  slave_path_ = ::ptsname(master_);
  slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  termios t{};
  // Without raw mode the terminal layer would echo the units' answers and alter control bytes
  // within the binary frames.
  if (::tcgetattr(slave_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

MasterView PtyPair::View() const {
  MasterView view;
  termios t{};
  // The master's attributes are the slave's: what the tool set last.
  if (::tcgetattr(master_, &t) != 0) return view;
  view.baud_rate = RateOf(::cfgetospeed(&t));
  view.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return view;
}

}  // namespace unitsim
