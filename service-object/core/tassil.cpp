/*
 * Turns the method names a control object sends into calls on CTassil, and passes the property,
 * cash and deposit calls on to the parts that do the work, which share the state in core_.
 * Properties go to core_.props or the free setter functions, dispenses to cash_, deposit calls to
 * deposits_. Deposit data comes the other way: the monitor thread reads a reply and the handler
 * hooked here hands it to deposits_. The destructor ends what a still open service has running.
 */
#include "service-object/core/tassil.h"

#include "machine-link/records/method_names.h"

CTassil::CTassil(platform::ServerModule& module, platform::Clock& clock)
    : module_lock_(module), core_(clock) {
  // The link gets the flag's address, not its value, so it can see a stop that is requested later.
  // Both are members of core_ and live equally long.
  core_.link.SetMonitorStopFlag(&core_.monitor_stop);
}

// The shutdown runs in the destructor's body, while all members still exist; they are destroyed
// only after it.
CTassil::~CTassil() {
  // The control object should have closed the service; if it did not, nothing the service
  // started may outlive the object.
  if (core_.opened.load() != 0) Shutdown();
}

const platform::DispatchTable<CTassil>& CTassil::DispatchMap() {
  // Built on the first call and shared by all objects of the class. Callers find a method by the
  // string, so a member can be renamed freely but its string cannot.
  static const auto table = platform::DispatchTable<CTassil>()
                                .Method("OpenService", &CTassil::OpenService)
                                .Method("CheckHealth", &CTassil::CheckHealth)
                                .Method("ClearInput", &CTassil::ClearInput)
                                .Method("COFreezeEvents", &CTassil::COFreezeEvents)
                                .Method("DirectIO", &CTassil::DirectIO)
                                .Method("GetPropertyNumber", &CTassil::GetPropertyNumber)
                                .Method("GetPropertyString", &CTassil::GetPropertyString)
                                .Method("SetPropertyNumber", &CTassil::SetPropertyNumberMethod)
                                .Method("SetPropertyString", &CTassil::SetPropertyStringMethod)
                                .Method("ReadCashCounts", &CTassil::ReadCashCounts)
                                .Method("BeginDeposit", &CTassil::BeginDeposit)
                                .Method("PauseDeposit", &CTassil::PauseDeposit)
                                .Method("FixDeposit", &CTassil::FixDeposit)
                                .Method("EndDeposit", &CTassil::EndDeposit)
                                .Method("ReleaseDevice", &CTassil::ReleaseDevice)
                                .Method("DispenseChange", &CTassil::DispenseChange)
                                .Method("DispenseCash", &CTassil::DispenseCash)
                                .Method("ClaimDevice", &CTassil::ClaimDevice)
                                .Method("CloseService", &CTassil::CloseService)
                                .Method("GetOpenResult", &CTassil::GetOpenResult)
                                .Method("CompareFirmwareVersion", &CTassil::CompareFirmwareVersion)
                                .Method("ResetStatistics", &CTassil::ResetStatistics)
                                .Method("RetrieveStatistics", &CTassil::RetrieveStatistics)
                                .Method("UpdateFirmware", &CTassil::UpdateFirmware)
                                .Method("UpdateStatistics", &CTassil::UpdateStatistics)
                                .Method("AdjustCashCounts", &CTassil::AdjustCashCounts);
  return table;
}

int32_t CTassil::GetPropertyNumber(int32_t pidx) { return core_.props.GetPropertyNumber(pidx); }

std::string CTassil::GetPropertyString(int32_t pidx) { return core_.props.GetPropertyString(pidx); }

void CTassil::SetPropertyNumberMethod(int32_t pidx, int32_t value) {
  // Only this property takes the lock. It comes first in the lock order, so this must not be
  // called with the control-object freeze lock or the event queue's lock held.
  if (pidx == PIDX_FreezeEvents) {
    // The event window judges a delivery under this lock; a freeze must not slip between.
    platform::CriticalSectionLock lock(freeze_events_lock_);
    ::SetPropertyNumber(core_.props, *this, pidx, value);
    return;
  }
  ::SetPropertyNumber(core_.props, *this, pidx, value);
}

void CTassil::SetPropertyStringMethod(int32_t pidx, std::string text) {
  ::SetPropertyString(core_.props, *this, pidx, text);
}

// Opens no method record, unlike calls that go through the scaffold; it only reads the stored
// value.
int32_t CTassil::GetOpenResult() { return core_.props.OpenResult(); }

// Cash and deposits.

int32_t CTassil::DispenseChange(int32_t amount) { return cash_.DispenseChange(amount); }

int32_t CTassil::DispenseCash(std::string cash_counts) {
  return cash_.DispenseCash(std::move(cash_counts));
}

int32_t CTassil::ReadCashCounts(std::string* cash_counts, bool* discrepancy) {
  return deposits_.ReadCashCounts(cash_counts, discrepancy);
}

int32_t CTassil::BeginDeposit() { return deposits_.BeginDeposit(); }

int32_t CTassil::PauseDeposit(int32_t control) { return deposits_.PauseDeposit(control); }

int32_t CTassil::FixDeposit() { return deposits_.FixDeposit(); }

int32_t CTassil::EndDeposit(int32_t success) { return deposits_.EndDeposit(success); }

// Called from a member initialiser, which is why it returns a value. It needs deposits_ and
// monitor_ already built, so both must stay declared before deposit_replies_hooked_.
bool CTassil::HookDepositReplies() {
  // The handler runs on the monitor thread. The monitor is declared after deposits_ and so is
  // destroyed, and stopped, before it; swapping the two would let a reply reach a dead object.
  monitor_.SetDepositReplyHandler(
      [this](const CDepositDataRead& reply) { deposits_.UpdateDepositStatus(reply); });
  return true;
}
