#pragma once
// The status-monitor thread of one open service. Between method calls it owns the serial line:
// it starts the link (finding the machine's rate when AutoNego is on), makes first contact
// (switch banks, mode, identity, version, information block), polls the machine with ENQ once
// a cycle, reads deposit data, inventory and replenishment counts when the statuses call for
// them, turns the statuses into DeviceStatus, FullStatus, PowerState and the status-update and
// DirectIO events, and serves the completion waits of running movements one poll at a time.
//
// It gives the line up through the line lock: it holds the lock for one cycle and ends the
// cycle early when a method has set the line-wanted flag. While the wait-in-progress flag is set
// it polls only when the waiter asks (monitor-may-poll), and lets the waiter read the status it
// kept (poll-done, status-taken).
//
// Threads: Start and Stop from the thread that opens and closes the service. The handshake
// waits (monitor-may-poll, status-taken) are taken in short slices that also end on the stop
// flag, on the service's cancel flag, or when the waiter has cleared the wait-in-progress flag;
// the line's own waits are bounded by their time-outs. So Stop never waits on a waiter or a
// machine that is gone: it returns after the exchange that is on the line (it does wait for a
// method that holds the line lock to release it).
// StartLink and RunCycle are for tests that drive the monitor step by step on their own thread
// instead of starting it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "machine-link/commands/cash-movement/supply_counts.h"
#include "machine-link/commands/read/aridaka_read.h"
#include "machine-link/commands/read/deposit_data_read.h"
#include "machine-link/commands/read/status_read.h"
#include "machine-link/machine-log/kq_machine_log.h"
#include "machine-link/records/method_record.h"
#include "service-object/core/first_contact.h"
#include "service-object/core/service_core.h"
#include "service-object/core/status_evaluator.h"

class StatusMonitor {
 public:
  static constexpr uint32_t kCycleStartSleepMs = 10;
  static constexpr uint32_t kNoDeviceSleepMs = 500;
  static constexpr uint32_t kUnaskedByteMs = 500;
  // How often a blocked wait looks at the stop and cancel flags.
  static constexpr uint32_t kWaitSliceMs = 20;

  // What the monitor does with each deposit-data reply it reads: the deposit status, the deposit
  // counts and their data events. Runs on the monitor thread with the line lock held.
  using DepositReplyHandler = std::function<void(const CDepositDataRead& reply)>;

  explicit StatusMonitor(ServiceCore& core);
  ~StatusMonitor();  // stops
  StatusMonitor(const StatusMonitor&) = delete;
  StatusMonitor& operator=(const StatusMonitor&) = delete;

  // Set before Start. Without one, deposit-data replies only feed the unit states.
  void SetDepositReplyHandler(DepositReplyHandler handler) { deposit_reply_ = std::move(handler); }

  // Readies the monitor for an open (fresh cycle state; the machine-log collector configured
  // from the open's settings and model, which the open has set by then) and starts the thread
  // (named "so-monitor"). The loop begins once the open has marked the service open. False
  // when the thread cannot be created.
  bool Start();
  // Sets the stop flag under the stop lock, waits for the monitor-ended event and joins the
  // thread. Nothing when it is not running.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Link start-up, and one cycle of the loop.
  void StartLink();
  void RunCycle();

 private:
  // What the thread carries from one cycle to the next.
  struct CycleState {
    int32_t kind = -1;              // this cycle's poll
    int32_t collection_kind = 0;    // the last kind given to the log-collection trigger
    int32_t held_byte = 0;          // a status byte that came unasked after a served poll
    bool held_valid = false;
    bool first_contact_pending = true;
    bool mode_just_read = false;
    bool deposit_data_pending = false;
    bool inventory_pending = false;
    bool supply_pending = false;
    int32_t unit_state = 0;
    int32_t prev_unit_state = 0;
    bool counting_now = false;
    bool counting_before = false;
    bool abnormal = false, operating = false, dc4 = false, can = false, dc2 = false;
    bool prev_abnormal = false, prev_operating = false, prev_dc4 = false, prev_can = false,
         prev_dc2 = false;
    int32_t sticky_kind = 0;
    int32_t prev_sticky_kind = 0;
  };

  void ThreadMain();
  bool Stopping() const;
  // Waits for the event in slices; false when the stop or cancel flag ended the wait, or (with
  // `while_waiting`) the wait-in-progress flag was cleared by a waiter that has gone.
  bool WaitEvent(platform::Event& event, bool while_waiting);
  bool WaitUntilOpen();

  // The steps of a cycle.
  void RunNoDeviceCycle();
  // The cycle's status (after the waiter's leave when a wait is served) and what follows from
  // it; false when the served wait ended without a poll.
  bool PollForCycle();
  void PollStatus(bool serving);
  void GroupTests();
  void UpdatePendingFlags();
  // True when it served a deposit stop.
  bool ServeCompletionWait();
  void ServeDepositStop();
  void ServePoll();
  void ReadUnaskedByte();
  void RunIdleCycle();
  void Yield();
  void EndCycle();

  // First contact and the switch re-read.
  void FirstContact();
  void SwitchReread();
  void RefreshProperties();

  // The reads that pending flags ask for.
  bool ReadDepositData();
  void TakeDepositReply();
  void DepositDataStep();
  bool ReadInventory();
  bool ReadStatusAfterInventory();
  void InventoryStep();
  void SupplyStep();

  // Evaluation: the facts of the cycle go to the evaluator; its verdict comes back here.
  void Evaluate();
  StatusFacts GatherFacts() const;
  void GatherServiceFacts(StatusFacts& facts) const;
  void Post(const StatusEvent& event);

  // The machine-log collector: a run starts on the kind changes of the group tests (while the
  // collector is on), or when the collector says that a run which ended on a failed file is due
  // again, and takes one machine read a cycle while the device is enabled. A file it cannot
  // open or write is written to the communication trace, once per open.
  bool CollectionRunning() const { return collector_.Step() != 0; }
  void ConfigureCollection();
  void StartCollection();
  void RunCollectionStep();

  ServiceCore& core_;
  DepositReplyHandler deposit_reply_;
  CycleState s_;
  // The monitor's own commands.
  CAridakaRead inventory_;
  CDepositDataRead deposit_;
  CSupplyCounts supply_;
  CStatusRead status_;
  FirstContactReader first_contact_;
  // The last deposit-data reply that came whole, for the history entry when a deposit ends.
  CDepositDataRead last_deposit_;
  // Lives as long as the monitor, so the operation log's header is read once per service.
  CKQMACHINELOG collector_;

  std::mutex stop_lock_;
  std::thread thread_;
};
