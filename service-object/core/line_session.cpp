/*
 * Moves and ends a hold on the line; clearing link_ on each path keeps the transaction from being
 * ended twice.
 */
#include "service-object/core/line_session.h"

LineSession& LineSession::operator=(LineSession&& other) noexcept {
  if (this != &other) {
    End();
    link_ = other.link_;
    other.link_ = nullptr;
  }
  return *this;
}

void LineSession::End() {
  if (link_ == nullptr) return;
  LineLink* link = link_;
  link_ = nullptr;
  link->EndTransaction();
}

bool LineSession::HandTo(std::thread::id thread) {
  return link_ != nullptr && link_->LineLock().HandTo(thread);
}
