#pragma once
// The service object's one machine-settings record, shared by its threads: the status monitor
// writes it at first contact, after a switch re-read and with the statuses it remembers; the
// callers' threads write a switch they have just set and read it for every command they build;
// completion threads read it too.
//
// One rule: the record is only reached through this class, and every read and every write holds
// its lock. A reader takes a whole copy (Snapshot) and works on that; a writer changes the record
// in one locked step (Update), so no thread ever sees a record that another one is half-way
// through writing. The lock is never held across a machine exchange: a change reads the machine
// first and stores what it read afterwards.
//
// Any thread. The function given to Update runs with the lock held and must not reach this
// record again.

#include <mutex>
#include <utility>

#include "machine-link/settings/ssw_info.h"

class SharedSettings {
 public:
  SharedSettings() = default;
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  CSSWInfo Snapshot() const {
    std::scoped_lock lock(mu_);
    return info_;
  }

  // Runs change(CSSWInfo&) on the record under the lock and returns what it returns.
  template <typename Change>
  decltype(auto) Update(Change&& change) {
    std::scoped_lock lock(mu_);
    return std::forward<Change>(change)(info_);
  }

 private:
  mutable std::mutex mu_;
  CSSWInfo info_;  // guarded by mu_
};
