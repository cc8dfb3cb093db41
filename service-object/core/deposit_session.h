#pragma once
// The deposit state that the deposit methods, the clean-up at the first enable and the status
// monitor share, under one lock: the session's phase (begun, fixed), a stop of counting that a
// method runs under the monitor (the deposit stop and, while it is ended, the hold), the
// combined state of the deposit units that the monitor last read, and the two marks of the
// deposit-error events.
//
// Any thread; every member takes the lock for its own read or write only.

#include <cstdint>
#include <mutex>

class DepositSession {
 public:
  // --- the phase ---
  // BeginDeposit was accepted.
  void Begin();
  // The counting was stopped for good and the machine's deposit ended: by FixDeposit, which
  // also clears the error mark, or by the clean-up at the first enable, which does not.
  void Fix(bool clear_error_mark);
  // EndDeposit ended the session.
  void End();
  bool Begun() const;
  bool Fixed() const;
  // Begun or fixed.
  bool Active() const;

  // --- a stop of counting ---
  // While a stop runs the monitor reads the deposit data on each poll it serves for the stop's
  // waits; while it is also held the monitor skips its evaluation.
  void BeginStop();
  void Hold();
  // Ends the stop and the hold.
  void EndStop();
  bool Stopping() const;
  bool Held() const;

  // Begins a stop when made and ends it when destroyed.
  class StopScope {
   public:
    explicit StopScope(DepositSession& session) : session_(session) { session_.BeginStop(); }
    ~StopScope() { session_.EndStop(); }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

   private:
    DepositSession& session_;
  };

  // --- the deposit units ---
  // The unit-state byte of the last deposit-data reply (0 after BeginDeposit).
  void SetUnitState(int32_t state);
  int32_t UnitState() const;

  // --- the deposit-error events ---
  struct Marks {
    bool cassette_full_reported = false;
    // An error event was raised since the units were last ready.
    bool error_reported = false;
  };
  Marks GetMarks() const;
  // Takes over the marks that changed between `before` and `after`, leaving alone what another
  // thread changed meanwhile.
  void UpdateMarks(const Marks& before, const Marks& after);

 private:
  mutable std::mutex mu_;
  bool begun_ = false;
  bool fixed_ = false;
  bool stopping_ = false;
  bool held_ = false;
  int32_t unit_state_ = 0;
  Marks marks_;
};
