/*
 * Keeps the deposit phase, the stop flags, the unit state and the event marks under one mutex.
 * Each call locks for itself, so two calls in a row are not atomic together, and a caller that
 * needs both phase flags at one moment uses Active.
 */
#include "service-object/core/deposit_session.h"

void DepositSession::Begin() {
  std::scoped_lock lock(mu_);
  begun_ = true;
}

void DepositSession::Fix(bool clear_error_mark) {
  std::scoped_lock lock(mu_);
  fixed_ = true;
  if (clear_error_mark) marks_.error_reported = false;
}

void DepositSession::End() {
  std::scoped_lock lock(mu_);
  begun_ = false;
  fixed_ = false;
}

bool DepositSession::Begun() const {
  std::scoped_lock lock(mu_);
  return begun_;
}

bool DepositSession::Fixed() const {
  std::scoped_lock lock(mu_);
  return fixed_;
}

// Either flag can stand alone: Fix leaves begun_ as it was, so after the first enable's clean-up
// fixed_ may be set without it.
bool DepositSession::Active() const {
  std::scoped_lock lock(mu_);
  return begun_ || fixed_;
}

void DepositSession::BeginStop() {
  std::scoped_lock lock(mu_);
  stopping_ = true;
}

void DepositSession::Hold() {
  std::scoped_lock lock(mu_);
  held_ = true;
}

// Both are plain flags, not counts, so the first EndStop ends everything.
void DepositSession::EndStop() {
  std::scoped_lock lock(mu_);
  held_ = false;
  stopping_ = false;
}

bool DepositSession::Stopping() const {
  std::scoped_lock lock(mu_);
  return stopping_;
}

bool DepositSession::Held() const {
  std::scoped_lock lock(mu_);
  return held_;
}

void DepositSession::SetUnitState(int32_t state) {
  std::scoped_lock lock(mu_);
  unit_state_ = state;
}

int32_t DepositSession::UnitState() const {
  std::scoped_lock lock(mu_);
  return unit_state_;
}

DepositSession::Marks DepositSession::GetMarks() const {
  std::scoped_lock lock(mu_);
  return marks_;
}

// If `before` and `after` both have error_reported true while Fix cleared it meanwhile, it stays
// false.
void DepositSession::UpdateMarks(const Marks& before, const Marks& after) {
  std::scoped_lock lock(mu_);
  if (after.cassette_full_reported != before.cassette_full_reported) {
    marks_.cassette_full_reported = after.cassette_full_reported;
  }
  if (after.error_reported != before.error_reported) marks_.error_reported = after.error_reported;
}
