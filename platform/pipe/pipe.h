#pragma once
// Named pipes of the original platform as Unix-domain sockets. The pipe "\\.\pipe\NAME" is the
// socket NAME in a private directory (mode 0700) that only the user can enter:
// $OSTREL_PIPE_DIR when set, else $XDG_RUNTIME_DIR/ostrel-pipes, else /tmp/ostrel-pipes-<uid>.
// Peers must run as the same user; sends never raise SIGPIPE.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial/serial.h"

namespace platform {

// The socket path for a pipe name ("\\.\pipe\NAME" or plain "NAME"); "" for a name that would
// leave the directory (holds "/" or is "." or "..") or is empty.
std::string PipeSocketPath(std::string_view pipe_name);

// Connects to an existing byte-stream pipe. A client never creates the socket: a missing server
// fails (ENOENT). A server owned by another user fails (EPERM). Null with errno in *error.
std::unique_ptr<ByteStream> ConnectPipe(std::string_view pipe_name, int* error);

// The serving side of a byte-stream pipe.
class PipeListener {
 public:
  virtual ~PipeListener() = default;
  // Waits up to timeout_ms for a client of the same user (others are refused and closed).
  // Null on time-out (*error is ETIMEDOUT) or failure. One thread at a time.
  virtual std::unique_ptr<ByteStream> Accept(uint32_t timeout_ms, int* error) = 0;
  virtual std::string SocketPath() const = 0;
};

// Creates the private directory if needed and listens on the pipe's socket, replacing a stale
// socket of a server that is gone. Null with errno in *error.
std::unique_ptr<PipeListener> ListenPipe(std::string_view pipe_name, int* error);

}  // namespace platform
