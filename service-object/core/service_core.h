#pragma once
// Everything one open cash-changer service shares between its threads: the logs, the
// configuration, the OPOS properties, the serial link with its line lock, the machine's
// settings and inventory, and the flags and events with which the caller's thread, the status
// monitor, the event thread and the completion threads hand work to each other.
//
// The service object owns one; the parts of the service (lifecycle, monitor, cash and deposit
// methods) work on it. Flags that more than one thread touches are atomic; what the line lock,
// the busy lock or the property store's locks guard is said beside each member.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/commands/machine_context.h"
#include "machine-link/executors/executors.h"
#include "machine-link/link/comm_trace_log.h"
#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "service-object/config/registry_settings.h"
#include "service-object/core/completion_threads.h"
#include "service-object/core/deposit_session.h"
#include "service-object/logs/cash_hist_log.h"
#include "service-object/logs/operation_log.h"
#include "service-object/properties/opos_property.h"

// The events the service raises towards the control object. The event window implements it;
// any thread may queue.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  virtual void QueueDataEvent(int32_t status) = 0;
  virtual void QueueDirectIOEvent(int32_t number, int32_t data, const std::string& text) = 0;
  virtual void QueueStatusUpdateEvent(int32_t status) = 0;
};

struct ServiceCore {
  explicit ServiceCore(platform::Clock& clock = platform::SystemClock())
      : clock(clock),
        op_log(clock),
        hist_log(clock),
        serial(clock),
        link(serial, trace, clock),
        exec(link, machine, clock) {}
  ServiceCore(const ServiceCore&) = delete;
  ServiceCore& operator=(const ServiceCore&) = delete;

  platform::Clock& clock;

  // Logs: operation log J with its statistics, communication trace T, history H.
  COperationLog op_log;
  CCOMMTRACELOG trace;
  CCASHHISTLOG hist_log;

  // The registry configuration read at open, and the logical device name given to it. Written
  // by the open before it starts the service's threads; only read while they run.
  RegistrySettings config;
  std::string device_name;

  COPOSProperty props;
  // Where events go; set by the open, cleared by the close (only the caller's thread changes
  // it, while no other thread of the service runs).
  EventQueue* events = nullptr;

  Serial serial;
  LineLink link;
  // The machine's settings record, inventory, last status and the completion-wait handshake
  // (each member's rule is said in machine_context.h).
  MachineContext machine;
  CommandExecutors exec;

  std::atomic<int32_t> opened{0};
  std::atomic<int32_t> claimed{0};  // this object holds the claim
  std::atomic<int32_t> first_status{0};
  std::atomic<int32_t> first_inventory{0};
  // The service is closing: a running machine-log read stops after its current block and an
  // error-guidance session ends at its next step. Set by the close, cleared by the open.
  std::atomic<int32_t> closing{0};
  // The stop request of the machine-log read (DirectIO 23 with pData 0), for the log read
  // alone. Set by the caller's thread, read by the read's completion thread between blocks;
  // cleared only when a read really starts, so that a call refused while one runs cannot
  // swallow it.
  std::atomic<int32_t> log_read_stop{0};
  std::atomic<int32_t> monitor_stop{0};
  std::atomic<int32_t> event_thread_stop{0};
  // The deposit session: its phase, a stop of counting under the monitor, the units' state and
  // the marks of the deposit-error events.
  DepositSession deposit;

  // The ends of the two service threads, and the caller's release by a completion thread.
  platform::Event event_thread_ended;
  platform::Event monitor_ended;
  platform::Event caller_may_return;

  // The busy flag: a method call is running a machine command.
  platform::CriticalSection busy_lock;
  int32_t busy = 0;  // guarded by busy_lock

  // Completion threads started by movements; joined before the close ends.
  CompletionThreads completion;

  void SetBusy() {
    platform::CriticalSectionLock lock(busy_lock);
    busy = 1;
  }
  void ClearBusy() {
    platform::CriticalSectionLock lock(busy_lock);
    busy = 0;
  }
  bool IsBusy() {
    platform::CriticalSectionLock lock(busy_lock);
    return busy != 0;
  }
};
