#pragma once
// Named pipes of the original platform as Unix-domain sockets. The pipe "\\.\pipe\NAME" is the
// socket NAME in a private directory (mode 0700) that only the user can enter:
// $OSTREL_PIPE_DIR when set, else $XDG_RUNTIME_DIR/ostrel-pipes, else /tmp/ostrel-pipes-<uid>.
// Peers must run as the same user; sends never raise SIGPIPE.
//
// Two kinds: byte-stream pipes (the simulator pipe; SOCK_STREAM) and message-mode pipes
// (SOCK_SEQPACKET), whose every send arrives whole as one message and whose receiver names the
// one message size it takes.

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

// --- Message mode ---

enum class MessageResult {
  kMessage,  // one message of the asked size was taken
  kNone,     // nothing came in time
  kRefused,  // a message of another size was taken off whole and dropped
  kClosed,   // the other end has gone and nothing is left to read
  kError,    // *error holds errno
};

// One end of a message-mode connection. One thread at a time.
class MessagePipe {
 public:
  virtual ~MessagePipe() = default;
  // Sends the n bytes as one message. False with errno in *error (EPIPE when the other end has
  // gone).
  virtual bool Send(const void* data, size_t n, int* error) = 0;
  // Waits up to timeout_ms for the next message. Only a message of exactly n bytes is copied
  // into data; any other is taken off whole and refused, never taken in part.
  virtual MessageResult Receive(void* data, size_t n, uint32_t timeout_ms, int* error) = 0;
};

// Connects to a served message pipe. As ConnectPipe: never creates the socket, refuses a
// server of another user. Null with errno in *error.
std::unique_ptr<MessagePipe> ConnectMessagePipe(std::string_view pipe_name, int* error);

// The serving side of a message pipe with one instance: it takes the first client of the same
// user (clients of another user are closed at once) and then stops listening, so that any later
// client is refused (ECONNREFUSED) for as long as the server lives. When its client has gone,
// Receive answers kClosed; a new server takes the next one. One thread at a time.
class MessagePipeServer : public MessagePipe {
 public:
  // Takes a waiting client first if there is none yet; waits up to timeout_ms in all for a
  // client and its next message.
  MessageResult Receive(void* data, size_t n, uint32_t timeout_ms, int* error) override = 0;
  // False with ENOTCONN while no client has come (and EPIPE once it has gone).
  bool Send(const void* data, size_t n, int* error) override = 0;
  virtual bool HasClient() const = 0;
  virtual std::string SocketPath() const = 0;
};

// Creates the private directory if needed and serves the pipe's socket, replacing a stale one.
// Null with errno in *error (EADDRINUSE while another server lives).
std::unique_ptr<MessagePipeServer> ServeMessagePipe(std::string_view pipe_name, int* error);

}  // namespace platform
