#pragma once
// Internal to the platform layer: the file-descriptor plumbing that the serial port, the pipe
// sockets, the message queues, the files and the registry share (an owning handle, a one-byte
// read with a time-out, a write that sends it all, an open of nothing but a regular file, a new
// file given an old one's owner and group).
// Not for use outside platform/. Each function may be called from any thread; the caller keeps
// to one reader and one writer per descriptor.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/serial/serial.h"

namespace platform::posix {

// Owns one file descriptor and closes it on every path. Closing keeps errno as it was, so that
// a failure can be reported after the descriptor is dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A point on the monotonic clock that a wait is measured against, so that signals and early
// wake-ups do not stretch or shorten it.
class Deadline {
 public:
  explicit Deadline(uint32_t timeout_ms)
      : until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) {}
  // Milliseconds left, rounded up so that a wait is never shorter than asked; 0 once passed.
  int64_t RemainingMs() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until_ - std::chrono::steady_clock::now());
    return std::max<int64_t>(0, left.count());
  }

 private:
  std::chrono::steady_clock::time_point until_;
};

// Waits up to timeout_ms for one byte and reads it. The wait is measured against a monotonic
// deadline, so a signal that interrupts it does not stretch it. End of stream or a hang-up with
// nothing left to read is kError with hangup_error in *error.
ByteStream::ReadResult ReadOneByte(int fd, uint8_t* byte, uint32_t timeout_ms, int hangup_error,
                                   int* error);

// How WriteAll hands bytes to the kernel. Sockets go through send(MSG_NOSIGNAL) so that a peer
// that went away gives EPIPE instead of killing the process with SIGPIPE.
enum class WriteCall { kWrite, kSendNoSignal };

// Writes all n bytes, continuing after partial writes, signals and a full queue (waiting for
// room without a time-out). False with errno in *error.
bool WriteAll(int fd, const uint8_t* data, size_t n, WriteCall call, int* error);

// Bytes readable without waiting (FIONREAD); -1 with errno in *error.
int BytesAvailable(int fd, int* error);

// Waits up to timeout_ms (or for ever when negative) for events on fd, retrying after signals
// until the deadline. Returns the poll result events, 0 on time-out, -1 with errno in *error.
int WaitForEvents(int fd, short events, int64_t timeout_ms, int* error);

// Opens the regular file that a name leads to (links followed), with `flags` (O_RDONLY or
// O_RDWR), and nothing else; *st describes it. Opening a device runs its driver (a serial port
// raises its modem lines) and a FIFO's open may wait for a writer, so the name is first resolved
// to a descriptor that only points at what it names (O_PATH opens nothing), and only a regular
// file found there is opened, through that descriptor's entry in the calling thread's own
// /proc folder, so that it is the very file looked at. That folder is the thread's, not the
// process's: /proc/self/fd is gone once a process's main thread has ended, while its other
// threads go on. Without /proc nothing is opened (errno ENOSYS): opening the name again would
// open whatever it leads to by then, device or not, before any check could refuse it.
// -1 with errno set when it is no regular file (EINVAL) or cannot be opened.
int OpenRegularFile(const char* path, int flags, struct stat* st);
// For tests only: where OpenRegularFile finds a descriptor's file ("/proc/thread-self/fd"). A
// test points it at a folder that is not there to see a read on a machine without /proc, and
// puts "/proc/thread-self/fd" back afterwards. `folder` must live as long as the process.
void SetDescriptorFolder(const char* folder);

// Gives the open file the owner and group of `like`, as far as this process may: all of it as
// root, else the group alone when this account is in it, else nothing (the file keeps this
// account's own group). A file that several accounts share through its group, and a file that
// root saves for an account, so stay theirs. Change the mode after this: a change of owner
// clears the set-ID bits.
void GiveOwnershipOf(int fd, const struct stat& like);

}  // namespace platform::posix
