#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/pipe/pipe.h"
#include "platform/posix/posix_fd.h"

namespace platform {
namespace {

using posix::UniqueFd;

// Callers may pass a null error pointer; errors then go here.
int* ErrorOut(int* error) {
  thread_local int ignored = 0;
  return error != nullptr ? error : &ignored;
}

struct SocketLocation {
  std::string directory;
  std::string path;
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string FromEnvironment(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr ? value : "";
}

std::string PipeDirectory() {
  std::string dir = FromEnvironment("OSTREL_PIPE_DIR");
  if (dir.empty()) {
    const std::string runtime = FromEnvironment("XDG_RUNTIME_DIR");
    dir = runtime.empty() ? "/tmp/ostrel-pipes-" + std::to_string(::getuid())
                          : runtime + "/ostrel-pipes";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The name comes from configuration and other programs: it must name an entry of the pipe
// directory and nothing else.
std::optional<SocketLocation> Locate(std::string_view pipe_name) {
  constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";
  if (StartsWithIgnoringCase(pipe_name, kPipePrefix)) pipe_name.remove_prefix(kPipePrefix.size());
  if (pipe_name.empty() || pipe_name == "." || pipe_name == ".." ||
      pipe_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  SocketLocation where{PipeDirectory(), ""};
  where.path = where.directory + "/" + std::string(pipe_name);
  if (where.path.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  return where;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // Locate checked the length
  return address;
}

bool ConnectTo(int fd, const std::string& path, int* error) {
  const sockaddr_un address = AddressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  *error = errno;
  return false;
}

// Only the user's own processes may be at the other end.
bool PeerIsUs(int fd, int* error) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    *error = errno;
    return false;
  }
  if (peer.uid != ::geteuid()) {
    *error = EPERM;
    return false;
  }
  return true;
}

// The directory must be a real directory of ours that nobody else can enter, else someone else
// could put a socket of theirs where our peer looks for ours.
bool CheckPrivateDirectory(const std::string& dir, int* error) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ENOTDIR;
    return false;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = EPERM;
    return false;
  }
  return true;
}

// Creates the missing directories of the path, each with exactly mode 0700: the umask may have
// taken the owner's bits, and a parent left without them would stop the next mkdir (root
// passes, an ordinary account does not). Until the chmod a new directory has fewer bits than
// 0700, never more.
bool MakeDirectories(const std::string& dir, int* error) {
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    if (::mkdir(part.c_str(), 0700) == 0) {
      if (::chmod(part.c_str(), 0700) != 0) {
        *error = errno;
        return false;
      }
    } else if (errno != EEXIST) {
      *error = errno;
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

bool EnsurePrivateDirectory(const std::string& dir, int* error) {
  if (!MakeDirectories(dir, error)) return false;
  return CheckPrivateDirectory(dir, error);
}

// A socket left by a server that is gone refuses connections and may be replaced; a live one
// or anything that is not a socket stays.
bool ClearStaleSocket(const std::string& path, int type, int* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = errno;
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = EEXIST;
    return false;
  }
  UniqueFd probe(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!probe.IsValid()) {
    *error = errno;
    return false;
  }
  if (ConnectTo(probe.Get(), path, error) || *error == EPROTOTYPE) {
    // Someone serves there, with this kind of socket or the other.
    *error = EADDRINUSE;
    return false;
  }
  if (*error != ECONNREFUSED) return false;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = errno;
    return false;
  }
  return true;
}

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(UniqueFd fd) : fd_(std::move(fd)) {}

  bool Write(const uint8_t* data, size_t n, int* error) override {
    return posix::WriteAll(fd_.Get(), data, n, posix::WriteCall::kSendNoSignal, ErrorOut(error));
  }

  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override {
    return posix::ReadOneByte(fd_.Get(), byte, timeout_ms, EPIPE, ErrorOut(error));
  }

  int Available(int* error) override { return posix::BytesAvailable(fd_.Get(), ErrorOut(error)); }

 private:
  UniqueFd fd_;
};

class PipeListenerPosix final : public PipeListener {
 public:
  PipeListenerPosix(UniqueFd fd, std::string path, const struct stat& bound)
      : fd_(std::move(fd)), path_(std::move(path)), device_(bound.st_dev), inode_(bound.st_ino) {}

  ~PipeListenerPosix() override {
    // A later server may have replaced our socket; its socket is not ours to remove.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

  std::unique_ptr<ByteStream> Accept(uint32_t timeout_ms, int* error) override;
  std::string SocketPath() const override { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

std::unique_ptr<ByteStream> PipeListenerPosix::Accept(uint32_t timeout_ms, int* error) {
  error = ErrorOut(error);
  const posix::Deadline deadline(timeout_ms);
  for (;;) {
    const int revents = posix::WaitForEvents(fd_.Get(), POLLIN, deadline.RemainingMs(), error);
    if (revents < 0) return nullptr;
    if (revents == 0) {
      *error = ETIMEDOUT;
      return nullptr;
    }
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsValid()) {
      // The client may have gone again before we took it; wait for the next.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
        continue;
      }
      *error = errno;
      return nullptr;
    }
    int refused = 0;
    if (PeerIsUs(client.Get(), &refused)) return std::make_unique<SocketStream>(std::move(client));
  }
}

// A socket bound at a path of the pipe directory, and which file that made.
struct BoundSocket {
  UniqueFd fd;
  struct stat file {};
};

// Binds and listens on a fresh socket at the path; the socket is unlinked again on failure.
bool BindAndListen(const std::string& path, int type, int backlog, BoundSocket* bound,
                   int* error) {
  UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.IsValid()) {
    *error = errno;
    return false;
  }
  const sockaddr_un address = AddressOf(path);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = errno;
    return false;
  }
  if (::listen(fd.Get(), backlog) != 0 || ::lstat(path.c_str(), &bound->file) != 0) {
    *error = errno;
    ::unlink(path.c_str());
    return false;
  }
  bound->fd = std::move(fd);
  return true;
}

// Removes the socket file if it is still the one this server bound (a later server may have
// replaced it; that one is not ours to remove).
void UnlinkIfOurs(const std::string& path, const struct stat& bound) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == bound.st_dev && st.st_ino == bound.st_ino) {
    ::unlink(path.c_str());
  }
}

// Creates the directory, clears a stale socket and binds a listening socket of the type.
bool Serve(std::string_view pipe_name, int type, int backlog, std::string* path,
           BoundSocket* bound, int* error) {
  const std::optional<SocketLocation> where = Locate(pipe_name);
  if (!where) {
    *error = EINVAL;
    return false;
  }
  if (!EnsurePrivateDirectory(where->directory, error) ||
      !ClearStaleSocket(where->path, type, error)) {
    return false;
  }
  *path = where->path;
  return BindAndListen(where->path, type, backlog, bound, error);
}

// Connects a socket of the type to a served pipe of the same user.
UniqueFd ConnectSocket(std::string_view pipe_name, int type, int* error) {
  const std::optional<SocketLocation> where = Locate(pipe_name);
  if (!where) {
    *error = EINVAL;
    return UniqueFd();
  }
  if (!CheckPrivateDirectory(where->directory, error)) return UniqueFd();
  // A message pipe's server takes one client; a client that finds its queue full (someone else
  // got there first) fails with EAGAIN instead of waiting for ever.
  const int nonblocking = type == SOCK_SEQPACKET ? SOCK_NONBLOCK : 0;
  UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC | nonblocking, 0));
  if (!fd.IsValid()) {
    *error = errno;
    return UniqueFd();
  }
  if (!ConnectTo(fd.Get(), where->path, error) || !PeerIsUs(fd.Get(), error)) return UniqueFd();
  if (nonblocking != 0 && ::fcntl(fd.Get(), F_SETFL, 0) != 0) {
    *error = errno;
    return UniqueFd();
  }
  return fd;
}

// --- Message mode ---

bool SendMessage(int fd, const void* data, size_t n, int* error) {
  for (;;) {
    const ssize_t put = ::send(fd, data, n, MSG_NOSIGNAL);
    if (put == static_cast<ssize_t>(n)) return true;
    if (put < 0 && errno == EINTR) continue;
    *error = put < 0 ? errno : EIO;  // a message-mode socket never sends a part
    return false;
  }
}

// Takes the next message off fd without waiting. One byte more than asked shows a longer
// message, MSG_TRUNC one longer still; either way the kernel drops the whole message.
MessageResult TakeMessage(int fd, short revents, void* data, size_t n, int* error) {
  std::vector<uint8_t> buffer(n + 1);
  iovec part{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  ssize_t got = -1;
  do {
    got = ::recvmsg(fd, &header, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return MessageResult::kNone;
    if (errno == ECONNRESET) return MessageResult::kClosed;
    *error = errno;
    return MessageResult::kError;
  }
  if (got == 0 && (revents & (POLLHUP | POLLRDHUP)) != 0) return MessageResult::kClosed;
  if (static_cast<size_t>(got) != n || (header.msg_flags & MSG_TRUNC) != 0) {
    return MessageResult::kRefused;
  }
  std::memcpy(data, buffer.data(), n);
  return MessageResult::kMessage;
}

// Waits on fd until `deadline` for a message and takes it.
MessageResult ReceiveMessage(int fd, const posix::Deadline& deadline, void* data, size_t n,
                             int* error) {
  for (;;) {
    const int revents = posix::WaitForEvents(fd, POLLIN | POLLRDHUP, deadline.RemainingMs(), error);
    if (revents < 0) return MessageResult::kError;
    if (revents == 0) return MessageResult::kNone;
    const MessageResult result = TakeMessage(fd, static_cast<short>(revents), data, n, error);
    // A readiness report without a message: wait on.
    if (result != MessageResult::kNone || deadline.RemainingMs() == 0) return result;
  }
}

class MessageSocket final : public MessagePipe {
 public:
  explicit MessageSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  bool Send(const void* data, size_t n, int* error) override {
    return SendMessage(fd_.Get(), data, n, ErrorOut(error));
  }
  MessageResult Receive(void* data, size_t n, uint32_t timeout_ms, int* error) override {
    return ReceiveMessage(fd_.Get(), posix::Deadline(timeout_ms), data, n, ErrorOut(error));
  }

 private:
  UniqueFd fd_;
};

class MessagePipeServerPosix final : public MessagePipeServer {
 public:
  MessagePipeServerPosix(std::string path, BoundSocket bound)
      : path_(std::move(path)), listener_(std::move(bound.fd)), file_(bound.file) {}
  ~MessagePipeServerPosix() override { UnlinkIfOurs(path_, file_); }

  bool Send(const void* data, size_t n, int* error) override {
    error = ErrorOut(error);
    if (!client_.IsValid()) {
      *error = listener_.IsValid() ? ENOTCONN : EPIPE;
      return false;
    }
    return SendMessage(client_.Get(), data, n, error);
  }

  MessageResult Receive(void* data, size_t n, uint32_t timeout_ms, int* error) override;
  bool HasClient() const override { return client_.IsValid(); }
  std::string SocketPath() const override { return path_; }

 private:
  bool TakeClient(const posix::Deadline& deadline, int* error);

  std::string path_;
  UniqueFd listener_;  // open until the one client has come
  UniqueFd client_;
  struct stat file_;
};

MessageResult MessagePipeServerPosix::Receive(void* data, size_t n, uint32_t timeout_ms,
                                              int* error) {
  error = ErrorOut(error);
  const posix::Deadline deadline(timeout_ms);
  if (!client_.IsValid()) {
    if (!listener_.IsValid()) return MessageResult::kClosed;
    if (!TakeClient(deadline, error)) {
      return *error == ETIMEDOUT ? MessageResult::kNone : MessageResult::kError;
    }
  }
  const MessageResult result = ReceiveMessage(client_.Get(), deadline, data, n, error);
  if (result == MessageResult::kClosed) client_.Reset();
  return result;
}

// Waits for the first client of the same user; then no other may come.
bool MessagePipeServerPosix::TakeClient(const posix::Deadline& deadline, int* error) {
  for (;;) {
    const int revents = posix::WaitForEvents(listener_.Get(), POLLIN, deadline.RemainingMs(),
                                             error);
    if (revents < 0) return false;
    if (revents == 0) {
      *error = ETIMEDOUT;
      return false;
    }
    UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsValid()) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
        continue;
      }
      *error = errno;
      return false;
    }
    int refused = 0;
    if (!PeerIsUs(client.Get(), &refused)) continue;
    client_ = std::move(client);
    // One instance: closing the listener refuses whoever else is waiting or comes later.
    listener_.Reset();
    return true;
  }
}

}  // namespace

std::string PipeSocketPath(std::string_view pipe_name) {
  const std::optional<SocketLocation> where = Locate(pipe_name);
  return where ? where->path : "";
}

std::unique_ptr<ByteStream> ConnectPipe(std::string_view pipe_name, int* error) {
  UniqueFd fd = ConnectSocket(pipe_name, SOCK_STREAM, ErrorOut(error));
  if (!fd.IsValid()) return nullptr;
  return std::make_unique<SocketStream>(std::move(fd));
}

std::unique_ptr<PipeListener> ListenPipe(std::string_view pipe_name, int* error) {
  std::string path;
  BoundSocket bound;
  if (!Serve(pipe_name, SOCK_STREAM, 8, &path, &bound, ErrorOut(error))) return nullptr;
  return std::make_unique<PipeListenerPosix>(std::move(bound.fd), path, bound.file);
}

std::unique_ptr<MessagePipe> ConnectMessagePipe(std::string_view pipe_name, int* error) {
  UniqueFd fd = ConnectSocket(pipe_name, SOCK_SEQPACKET, ErrorOut(error));
  if (!fd.IsValid()) return nullptr;
  return std::make_unique<MessageSocket>(std::move(fd));
}

std::unique_ptr<MessagePipeServer> ServeMessagePipe(std::string_view pipe_name, int* error) {
  std::string path;
  BoundSocket bound;
  if (!Serve(pipe_name, SOCK_SEQPACKET, 1, &path, &bound, ErrorOut(error))) return nullptr;
  return std::make_unique<MessagePipeServerPosix>(std::move(path), std::move(bound));
}

}  // namespace platform
