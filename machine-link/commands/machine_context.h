#pragma once
// The service object's state that the command executors, the completion waits and the status
// monitor share. The service object owns one; the executors run with the line lock held, the
// completion waits without it, synchronised with the monitor through the three handshake events
// and the wait-in-progress flag.
//
// Each member has one rule, said beside it: the settings record keeps its own lock; the flags
// are atomic; the members marked "line lock" are read and written only by a thread that holds
// the line lock; the open's values are written before the service's threads start and only read
// afterwards.

#include <atomic>
#include <cstdint>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/common.h"
#include "machine-link/settings/shared_settings.h"
#include "platform/sync/sync.h"

struct MachineContext {
  // The service object's own settings record, under its own lock (shared_settings.h); command
  // objects carry copies.
  SharedSettings settings;
  // 0 none, 1 dispense command, 2 collect command.
  std::atomic<int32_t> last_dispense_kind{0};
  // What the monitor reads back after a switch write or a deposit-mode change. Line lock: written
  // by the executors, read and cleared by the monitor.
  struct SwitchReread {
    int32_t bank = -1;
    int32_t number = 0;
    int32_t deposit_mode = 0;
    bool OneSwitch() const { return bank == 0 || bank == 1; }
    // Something is still to be read back; the request stays until its reads succeeded.
    bool Pending() const { return OneSwitch() || deposit_mode != 0; }
  } switch_reread;
  // Cleared by a mode change so that the monitor repeats its first-contact reads.
  std::atomic<int32_t> first_settings{0};
  // Line lock: the machine's cash as last read (by the monitor or a method's own read) and what
  // the last dispense asked for.
  CCashCounts inventory;
  int64_t last_dispensed_amount = 0;
  bool last_counts_all_zero = false;
  // The open's values.
  int32_t seisa_command_precheck = 0;
  int32_t statusread_command_precheck = 0;
  // Seconds; 0 switches the dispense time-out off.
  int32_t dispense_time_out = 0;

  // The status command the monitor keeps: its reply kind (and result when the kind is -1) is
  // what a completion wait judges. Written by the monitor before it sets poll_done, not changed
  // before status_taken is set.
  CCommon monitor_status;
  std::atomic<int32_t> wait_in_progress{0};
  platform::Event monitor_may_poll;
  platform::Event poll_done;
  platform::Event status_taken;
  // Set when the service shuts down: every completion wait ends at once with a failure.
  std::atomic<int32_t> cancel_waits{0};
};
