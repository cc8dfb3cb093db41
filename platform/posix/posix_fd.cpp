/*
 * Opens, waits on, reads and writes raw descriptors, absorbing interrupted calls and early
 * wake-ups. ReadOneByte and WriteAll both wait through WaitForEvents, which measures a series of
 * poll calls against one Deadline; the reader passes it the time left on its own deadline at each
 * turn, while the writer waits without limit. These report failures through *error, whereas
 * OpenRegularFile leaves them in errno, which UniqueFd::Reset preserves while closing. The one
 * piece of shared state is the atomic folder name from which OpenRegularFile builds its path.
 */
#include "platform/posix/posix_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace platform::posix {
namespace {

// Any thread reads it; only a test sets it, to a string that lives as long as the process.
std::atomic<const char*> g_descriptor_folder{"/proc/thread-self/fd"};

}  // namespace

int OpenRegularFile(const char* path, int flags, struct stat* st) {
  UniqueFd where(::open(path, O_PATH | O_CLOEXEC));
  if (!where.IsValid() || ::fstat(where.Get(), st) != 0) return -1;
  if (!S_ISREG(st->st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // Descriptor 7 gives "/proc/thread-self/fd/7". `where` must stay open until the open below,
  // since the entry lasts only as long as the descriptor.
  const std::string entry = std::string(g_descriptor_folder.load()) + "/" + std::to_string(where.Get());
  const int fd = ::open(entry.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) errno = ENOSYS;  // the descriptor is open: only /proc can be missing
    return -1;
  }
  // The folder can be redirected, so the opened file is compared with the first look by device and
  // inode; a mismatch is closed and reported as EINVAL.
  struct stat opened;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == st->st_dev &&
      opened.st_ino == st->st_ino) {
    return fd;
  }
  ::close(fd);
  errno = EINVAL;
  return -1;
}

void SetDescriptorFolder(const char* folder) { g_descriptor_folder.store(folder); }

void GiveOwnershipOf(int fd, const struct stat& like) {
  if (::fchown(fd, like.st_uid, like.st_gid) == 0) return;
  // An owner of -1 tells fchown to leave the owner alone, so this asks for the group only.
  if (::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
    // Not a member of that group: the file keeps this account's own group.
  }
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) {
    const int saved_errno = errno;
    ::close(fd_);  // never retried: on Linux the descriptor is gone even after EINTR
    errno = saved_errno;
  }
  fd_ = fd;
}

int WaitForEvents(int fd, short events, int64_t timeout_ms, int* error) {
  const Deadline deadline(static_cast<uint32_t>(std::clamp<int64_t>(timeout_ms, 0, UINT32_MAX)));
  for (;;) {
    // poll takes an int, so a long wait is split: 3,000,000,000 ms polls for 2,147,483,647 first,
    // then the loop goes round for the remainder.
    const int wait_ms = timeout_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(
                                                  deadline.RemainingMs(), INT32_MAX));
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait_ms);
    if (ready > 0) return entry.revents;
    if (ready == 0) {
      if (wait_ms == 0 || deadline.RemainingMs() == 0) return 0;
      continue;  // woke a little early: wait out the rest
    }
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

ByteStream::ReadResult ReadOneByte(int fd, uint8_t* byte, uint32_t timeout_ms, int hangup_error,
                                   int* error) {
  const Deadline deadline(timeout_ms);
  for (;;) {
    const int revents = WaitForEvents(fd, POLLIN, deadline.RemainingMs(), error);
    if (revents < 0) return ByteStream::ReadResult::kError;
    if (revents == 0) return ByteStream::ReadResult::kTimeout;
    if (revents & POLLNVAL) {
      *error = EBADF;
      return ByteStream::ReadResult::kError;
    }
    // Read even when POLLHUP is set: bytes sent before the hang-up are still delivered, and the
    // end then shows as a read of 0.
    const ssize_t got = ::read(fd, byte, 1);
    if (got == 1) return ByteStream::ReadResult::kByte;
    if (got < 0 && errno == EINTR) continue;
    // A readiness report without data: keep waiting unless the other side is gone.
    const bool nothing_yet = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (nothing_yet && !(revents & (POLLHUP | POLLERR))) continue;
    *error = (got == 0 || nothing_yet) ? hangup_error : errno;
    return ByteStream::ReadResult::kError;
  }
}

bool WriteAll(int fd, const uint8_t* data, size_t n, WriteCall call, int* error) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = call == WriteCall::kSendNoSignal
                            ? ::send(fd, data + done, n - done, MSG_NOSIGNAL)
                            : ::write(fd, data + done, n - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int revents = WaitForEvents(fd, POLLOUT, -1, error);
      if (revents < 0) return false;
      // Only POLLOUT earns another try; with POLLERR or POLLHUP alone poll would return at once
      // each time and the loop would spin.
      if (revents & POLLOUT) continue;
      *error = (revents & POLLNVAL) ? EBADF : EIO;
      return false;
    }
    *error = put < 0 ? errno : EIO;
    return false;
  }
  return true;
}

int BytesAvailable(int fd, int* error) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) {
    *error = errno;
    return -1;
  }
  return count;
}

}  // namespace platform::posix
