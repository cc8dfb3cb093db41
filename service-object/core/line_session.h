#pragma once
// A method's hold on the serial line. Made, a session begins the transaction (the line-wanted
// flag, then the line lock); destroyed or ended, it ends it (the line-used flag, then the
// release), on every path. It is move-only: handing it on moves the one hold, so the line is
// released exactly once.
//
// The line lock may pass to another thread: the holder calls HandTo with the new thread's id,
// and the session, moved to that thread, ends there. Until then the session belongs to the
// thread that made it; a session is used by one thread at a time.

#include <thread>

#include "machine-link/link/line_link.h"

class LineSession {
 public:
  // Holds nothing.
  LineSession() = default;
  // Begins the transaction; waits as long as the line is taken.
  explicit LineSession(LineLink& link) : link_(&link) { link.BeginTransaction(); }
  ~LineSession() { End(); }
  LineSession(LineSession&& other) noexcept : link_(other.link_) { other.link_ = nullptr; }
  LineSession& operator=(LineSession&& other) noexcept;
  LineSession(const LineSession&) = delete;
  LineSession& operator=(const LineSession&) = delete;

  bool Held() const { return link_ != nullptr; }
  // Ends the transaction now; nothing when the session holds nothing.
  void End();
  // Gives the line lock to `thread`, which must then end this session (moved to it). False, with
  // nothing changed, when the session holds nothing or the calling thread does not own the lock.
  bool HandTo(std::thread::id thread);

 private:
  LineLink* link_ = nullptr;
};
