/*
 * Runs the thread that polls the machine, reads what its status calls for and turns the findings
 * into properties and events. A cycle holds the line lock and either serves a thread that waits
 * for a command's completion or does the idle work: first contact, switches, deposit data,
 * inventory, supply counts, evaluation and log collection. The cycle state keeps this cycle's
 * findings beside the last one's, and EndCycle moves them on, so changes show up as differences
 * between the two. Pending flags carry unfinished reads from cycle to cycle until they succeed.
 * Start and Stop frame the thread's life.
 */
#include "service-object/core/status_monitor.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "machine-link/link/link_startup.h"
#include "machine-link/machine-log/log_collection_step.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"
#include "service-object/config/registry_config.h"
#include "service-object/logs/machine_info_log.h"

namespace {

constexpr int32_t kNone = -1;
constexpr int kReadAttempts = 4;
constexpr int kPollAttempts = 4;
constexpr uint32_t kPollRetryMs = 30;
constexpr uint32_t kDepositReadPauseMs = 5;
constexpr uint32_t kDepositStopPauseMs = 50;
constexpr uint32_t kCollectionPauseMs = 50;
constexpr int kYieldChecks = 5;
constexpr uint32_t kYieldCheckMs = 10;

// The switch image of no-device mode: bank 1 is read from byte 0, bank 0 from byte 40.
constexpr size_t kDefaultImageSize = 100;
constexpr size_t kDefaultBank0Offset = 40;
constexpr uint8_t kDefaultImage[kDefaultImageSize] = {
    5,   10,  90,  25,  140, 0,   0,   0,   1,   4,    // 0
    17,  5,   50,  0,   0,   6,   1,   0,   0,   0,    // 10
    0,   0,   232, 0,   0,   0,   0,   117, 0,   0,    // 20
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 30
    10,  20,  20,  20,  20,  20,  95,  150, 110, 150,  // 40
    110, 150, 0,   0,   0,   1,   4,   1,   4,   1,    // 50
    4,   0,   34,  50,  50,  50,  50,  50,  3,   50,   // 60
    50,  50,  50,  50,  50,  0,   0,   6,   2,   4,    // 70
    1,   5,   3,   0,   0,   0,   0,   0,   0,   0,    // 80
    0,   0,   126, 0,   0,   0,   49,  48,  32,  32,   // 90
};

}  // namespace

StatusMonitor::StatusMonitor(ServiceCore& core)
    : core_(core),
      first_contact_(core.exec, core.machine.settings),
      collector_(core.clock) {
  // The collector is stepped with the line lock held, which is the trace's rule for writers.
  collector_.SetFailureReport([this](const std::string& text) {
    if (core_.trace.IsOn()) core_.trace.WriteLine(core_.clock.Now(), text);
  });
}

// A std::thread destroyed while still joinable ends the process, so the thread is stopped and
// joined first.
StatusMonitor::~StatusMonitor() { Stop(); }

// Returns true when the thread already runs and false when it could not be created. In the second
// case thread_ stays unjoinable, so a later Stop returns at once instead of waiting for an end
// that nobody signals.
bool StatusMonitor::Start() {
  if (thread_.joinable()) return true;
  s_ = CycleState{};
  first_contact_.Reset();
  ConfigureCollection();
  // Both must be reset before the thread exists: a stop flag left from the last run would end the
  // new thread at once, and an old end signal would let the next Stop pass its wait too early.
  core_.monitor_stop.store(0);
  core_.monitor_ended.ResetEvent();
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Must not be called on the monitor's own thread, which would wait for its own end. After the join
// thread_ is no longer joinable, so a second Stop does nothing and Start may run again.
void StatusMonitor::Stop() {
  if (!thread_.joinable()) return;
  {
    std::scoped_lock lock(stop_lock_);
    core_.monitor_stop.store(1);
  }
  // Every wait of the thread also looks at the stop flag, so this ends after the exchange
  // that is on the line.
  core_.monitor_ended.Wait();
  thread_.join();
}

// The link start-up comes before the wait for the open, so it can run while the service is not yet
// marked open. The end event is set on both paths, with or without a cycle, because Stop waits for
// it.
void StatusMonitor::ThreadMain() {
  platform::SetCurrentThreadName("so-monitor");
  if (!core_.config.no_device) StartLink();
  if (WaitUntilOpen()) {
    while (!Stopping()) RunCycle();
  }
  core_.monitor_ended.Set();
}

bool StatusMonitor::Stopping() const { return core_.monitor_stop.load() != 0; }

// Looks at both flags in short slices, so an open that never finishes can still be stopped. False
// means the stop came first and no cycle may run.
bool StatusMonitor::WaitUntilOpen() {
  while (core_.opened.load() == 0) {
    if (Stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
  }
  return true;
}

// True means the event was set or, with while_waiting, that the waiter has gone; the caller cannot
// tell which. False means a stop or a cancelled wait. The event is tested first in each round, so
// a signal that has already arrived wins over a stop.
bool StatusMonitor::WaitEvent(platform::Event& event, bool while_waiting) {
  for (;;) {
    if (event.Wait(kWaitSliceMs)) return true;
    if (Stopping() || core_.machine.cancel_waits.load() != 0) return false;
    // A waiter that has ended, or was cancelled, clears the flag; nobody will set the event.
    if (while_waiting && core_.machine.wait_in_progress.load() == 0) return true;
  }
}

// --- link start-up ---

void StatusMonitor::StartLink() {
  // Read before the search, which may leave the port at another rate. It serves both as the value
  // to compare with and as the one to go back to.
  const uint32_t configured = core_.serial.BaudRate();
  LinkStartUp startup(core_.link, core_.clock);
  const LinkStartUp::Outcome found =
      startup.Run(core_.config.auto_nego, [this] { return Stopping(); });
  // A failed write is kept as the last status with no reply, so that readers of the monitor's
  // status see the failure and not an older answer.
  if (found.write_failure != 0) {
    CCommon& last = core_.machine.monitor_status;
    last.reply_kind = kNone;
    last.result = found.write_failure;
  }
  if (!found.rate || *found.rate == configured) return;
  // A rate that cannot be written back would be lost at the next open: keep the configured one.
  if (!WriteBackBaudRate(core_.device_name, *found.rate)) startup.Reopen(configured);
}

// --- one cycle ---

void StatusMonitor::RunCycle() {
  if (core_.config.no_device) {
    RunNoDeviceCycle();
    return;
  }
  // Sleeps before taking the line lock, so other threads get a gap in which to take the line
  // between two cycles.
  core_.clock.Sleep(kCycleStartSleepMs);
  bool deposit_stop_served = false;
  {
    // The line is held for the whole cycle; every way out of this block gives it back.
    platform::CriticalSectionLock line(core_.link.LineLock());
    // Leaving here skips EndCycle. The previous values stay those of the last finished cycle, so a
    // change is not lost to a cycle that was broken off.
    if (!PollForCycle()) return;
    // Read afresh: a waiter that ended on its command's own reply has cleared the flag since.
    if (core_.machine.wait_in_progress.load() != 0) {
      deposit_stop_served = ServeCompletionWait();
    } else {
      RunIdleCycle();
    }
  }
  // The waiter of a deposit stop gets a while without the monitor between two polls.
  if (deposit_stop_served) core_.clock.Sleep(kDepositStopPauseMs);
  EndCycle();
}

bool StatusMonitor::PollForCycle() {
  LineLink& link = core_.link;
  MachineContext& machine = core_.machine;
  // A byte held from an earlier cycle is no longer current once the line has been used, so it is
  // dropped and this cycle polls afresh.
  if (link.LineUsed().load() != 0) {
    s_.held_valid = false;
    link.LineUsed().store(0);
  }
  const bool serving = machine.wait_in_progress.load() != 0;
  if (serving) {
    // While a command waits for completion, its waiter decides when the monitor may poll. The
    // event is reset after it is taken, so that one permission does not serve two cycles.
    if (!WaitEvent(machine.monitor_may_poll, true)) return false;
    machine.monitor_may_poll.ResetEvent();
  }
  PollStatus(serving);
  GroupTests();
  // Written once, in the cycle in which the machine stops operating, from the copy of the last
  // deposit reply that was read successfully. The test needs the groups that GroupTests has just
  // set.
  if (!s_.operating && s_.prev_operating) core_.hist_log.WriteDepositCount(last_deposit_);
  UpdatePendingFlags();
  return true;
}

void StatusMonitor::RunNoDeviceCycle() {
  {
    platform::CriticalSectionLock lock(core_.link.LineLock());
    // The changed record is returned from inside the update, so the cash lists are built from
    // exactly the values written there.
    const CSSWInfo settings = core_.machine.settings.Update([](CSSWInfo& info) {
      info.SetBank1Bytes(kDefaultImage, kDefaultImageSize);
      info.SetBank0Bytes(kDefaultImage + kDefaultBank0Offset,
                         kDefaultImageSize - kDefaultBank0Offset);
      info.UpdateFlags();
      return info;
    });
    core_.props.MakeCashLists(settings);
  }
  // Sleeps in slices so that a stop is noticed within about one slice and not after the whole
  // pause.
  for (uint32_t slept = 0; slept < kNoDeviceSleepMs && !Stopping(); slept += kWaitSliceMs) {
    core_.clock.Sleep(kWaitSliceMs);
  }
}

void StatusMonitor::PollStatus(bool serving) {
  CCommon& last = core_.machine.monitor_status;
  if (s_.held_valid) {
    // A held byte is used once; the kind of this cycle stays that of the last poll.
    last.reply_kind = s_.held_byte;
    s_.held_valid = false;
    return;
  }
  // A served poll gets one attempt, since the waiter is held up by it and asks for the next poll
  // itself. Otherwise up to four are made, with at most 3 x 30 = 90 ms of pauses.
  const int attempts = serving ? 1 : kPollAttempts;
  int32_t kind = kNone;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) {
      if (Stopping()) break;
      core_.clock.Sleep(kPollRetryMs);
    }
    core_.link.PollStatus(&kind, last);
    // No reply and NAK are worth another try. Any other kind, an abnormal one such as DC3
    // included, is an answer and ends the loop.
    if (kind != kNone && kind != kNak) break;
  }
  s_.kind = kind;
  last.reply_kind = kind;
}

void StatusMonitor::GroupTests() {
  const int32_t kind = s_.kind;
  s_.abnormal = !IsNormalKind(kind);
  s_.dc4 = kind == kDc4;
  s_.operating = IsOperatingKind(kind);
  s_.can = kind == kCan;
  s_.dc2 = kind == kDc2;
  // DC2 sticks until ACK or ETB follows: the kinds DC2, SOH, ACK give DC2, DC2, ACK. This lets the
  // evaluation see the end of a DC2 phase even with other statuses in between.
  s_.sticky_kind = (s_.prev_sticky_kind == kDc2 && kind != kAck && kind != kEtb) ? kDc2 : kind;
  // A change triggers when it leads to one of the first group or leaves one of the second. EM to
  // ACK triggers; SOH to ACK does not.
  const bool trigger_kind =
      KindIsOneOf(kind, {kDc2, kDc3, kCan}) ||
      KindIsOneOf(s_.collection_kind, {0, kDc2, kDc3, kDc4, kCan, kEm, kSub, kNone});
  const bool triggered = kind != s_.collection_kind && trigger_kind;
  // A run that ended on a failed file is tried again once its minute is over, whatever the
  // status does: a machine that stays idle would otherwise keep its records until it changes.
  if (kind != kNone && core_.config.real_read && (triggered || collector_.RetryDue())) {
    StartCollection();
  }
  // Stored even when no run was started. After a cycle without a reply it holds -1, so the first
  // reply that follows counts as a trigger.
  s_.collection_kind = kind;
}

// At the open, before the thread starts: the open has set the directory, the switches and the
// model by then.
void StatusMonitor::ConfigureCollection() {
  const RegistrySettings& config = core_.config;
  collector_.Configure(config.log_save_dir, config.write_log ? 1 : 0,
                       config.maintenance_log_read ? 1 : 0, MachineProfile::Current());
}

void StatusMonitor::StartCollection() {
  if (collector_.On()) collector_.StartLogCollect();
}

// Takes no step unless the device is enabled, even if a run has been started.
void StatusMonitor::RunCollectionStep() {
  if (core_.props.GetPropertyNumber(PIDX_DeviceEnabled) != 1 || !collector_.On()) return;
  RunLogCollectionStep(collector_, core_.exec, core_.machine.settings.Snapshot());
}

void StatusMonitor::UpdatePendingFlags() {
  // The flags are set here and cleared by the step whose read succeeded, so a failed read is tried
  // again in the next cycle even if the status has moved on.
  if (s_.operating) s_.deposit_data_pending = true;
  if (s_.prev_dc4 && !s_.dc4) s_.supply_pending = true;
  // The inventory is read again when the machine returns from an abnormal status to a normal one,
  // and on entering CAN. Both are edges, so a lasting status does not ask twice.
  if ((s_.prev_abnormal && !s_.abnormal) || (s_.can && !s_.prev_can)) s_.inventory_pending = true;
  // One cleared flag is enough to ask for first contact again. That includes first_inventory, so
  // contact is repeated while no inventory read has succeeded.
  if (core_.first_status.load() == 0 || core_.first_inventory.load() == 0 ||
      core_.machine.first_settings.load() == 0) {
    s_.first_contact_pending = true;
  }
}

// The result tells RunCycle whether a deposit stop was served, and with it whether to pause after
// giving the line back.
bool StatusMonitor::ServeCompletionWait() {
  if (core_.deposit.Stopping()) {
    ServeDepositStop();
    return true;
  }
  ServePoll();
  ReadUnaskedByte();
  return false;
}

void StatusMonitor::ServeDepositStop() {
  if (IsOperatingKind(s_.kind) && ReadDepositData()) {
    TakeDepositReply();
  } else {
    s_.unit_state = 0;
    s_.counting_now = false;
  }
  // Called after a failed read too, so the receiver must not take the call as proof of a new
  // reply.
  if (deposit_reply_) deposit_reply_(deposit_);
  // When counting has just ended, the inventory is read before ServePoll releases the waiter, so
  // the waiter can go on with the new counts.
  if (s_.counting_before && !s_.counting_now && ReadInventory()) {
    s_.inventory_pending = false;
    if (!CRelayData::Instance().RelayMode()) {
      status_.SetSSWInfo(core_.machine.settings);
      core_.exec.ExecStatusRead(status_, MachineProfile::Current().InventoryStatusSubCode());
    }
  }
  ServePoll();
  if (CollectionRunning() && s_.kind != kNone && s_.kind != kDc2) RunCollectionStep();
}

// The waiter reads the kept status between poll-done and status-taken.
void StatusMonitor::ServePoll() {
  MachineContext& machine = core_.machine;
  // The reset must come before poll_done is set. The other way round, a quick waiter could set
  // status_taken first and have its signal wiped out, leaving the monitor waiting.
  machine.status_taken.ResetEvent();
  machine.poll_done.Set();
  WaitEvent(machine.status_taken, true);
}

// A status the machine sends on its own after a served poll stands for the next poll. Line
// noise is not a status, so it is not kept.
void StatusMonitor::ReadUnaskedByte() {
  Serial& serial = core_.serial;
  serial.SetTimeOut(kUnaskedByteMs);
  const platform::LocalTime time = core_.clock.Now();
  const int byte = serial.ReadByte();
  // Cleared before the checks, so a timeout or a noise byte leaves nothing held. Noise still
  // reaches the trace, which is written before the status test.
  s_.held_valid = false;
  if (byte == -1) return;
  core_.trace.WriteTrace(time, kEnq, false, nullptr, 0, byte);
  if (!IsStatusByte(byte)) return;
  s_.held_byte = byte;
  s_.held_valid = true;
}

void StatusMonitor::RunIdleCycle() {
  s_.held_valid = false;
  // While the deposit is held, neither the reads nor the evaluation run. Otherwise the order
  // matters: the deposit step can ask for an inventory that the next step reads in the same cycle,
  // and the evaluation then sees the results of all the reads.
  if (!core_.deposit.Held()) {
    if (s_.kind != kNone && s_.first_contact_pending) FirstContact();
    // The reads are bounded one by one; a stop skips what is left of the cycle.
    if (!Stopping()) SwitchReread();
    if (!Stopping()) DepositDataStep();
    if (!Stopping()) InventoryStep();
    if (!Stopping()) SupplyStep();
    Evaluate();
    if (CollectionRunning() && s_.kind != kNone && s_.kind != kDc2) RunCollectionStep();
  }
  Yield();
}

// Without a collection the wait lasts up to 5 x 10 = 50 ms and can end early. The request is
// cleared at the end so that it does not cut the next yield short as well.
void StatusMonitor::Yield() {
  LineLink& link = core_.link;
  if (CollectionRunning()) {
    core_.clock.Sleep(kCollectionPauseMs);
  } else {
    // One wake-up: a method that wants the line ends the yield at once.
    if (!Stopping()) link.AwaitLineWanted(kYieldChecks * kYieldCheckMs);
  }
  link.LineWanted().store(0);
}

void StatusMonitor::EndCycle() {
  s_.prev_abnormal = s_.abnormal;
  s_.prev_operating = s_.operating;
  s_.prev_dc4 = s_.dc4;
  s_.prev_can = s_.can;
  s_.prev_dc2 = s_.dc2;
  s_.prev_unit_state = s_.unit_state;
  s_.counting_before = s_.counting_now;
  s_.prev_sticky_kind = s_.sticky_kind;
  // After a cycle without a reply the machine may have been switched off or changed, so all three
  // marks are cleared and first contact starts over once it answers.
  if (s_.kind == kNone) {
    core_.first_status.store(0);
    core_.first_inventory.store(0);
    core_.machine.first_settings.store(0);
  }
}

// --- first contact and the switch re-read ---

void StatusMonitor::FirstContact() {
  const FirstContactReader::Result read = first_contact_.Read();
  // Remembered even when the contact is incomplete, because the mode read itself has been done. An
  // incomplete contact leaves the pending flag set and goes on in a later cycle.
  if (read.mode_read) s_.mode_just_read = true;
  if (!read.complete) return;
  RefreshProperties();
  // Set after the properties are refreshed, so a thread that sees these marks finds the cash lists
  // already built.
  core_.first_status.store(1);
  core_.machine.first_settings.store(1);
  s_.first_contact_pending = false;
}

void StatusMonitor::SwitchReread() {
  MachineContext::SwitchReread& request = core_.machine.switch_reread;
  if (!request.Pending()) return;
  // The request is emptied only after a successful read; a failed one stays pending for the next
  // idle cycle.
  if (request.OneSwitch() && first_contact_.ReadSwitch(request.bank, request.number)) {
    request.bank = -1;
    request.number = 0;
  }
  if (request.deposit_mode != 0) {
    bool ok = first_contact_.ReadSwitch(1, 29);
    // The read stands before "&& ok" on purpose: the remaining switches are read even after one
    // has failed. One failure still keeps the request, and all four are then read again.
    for (int32_t number : {54, 55, 149}) ok = first_contact_.ReadSwitch(0, number) && ok;
    if (ok) request.deposit_mode = 0;
  }
  RefreshProperties();
}

// Must follow any change of the switch bytes, since the derived settings, the cash lists and the
// inventory layout all come from them. With write_log on, every call also writes the machine
// information file.
void StatusMonitor::RefreshProperties() {
  const CSSWInfo settings = core_.machine.settings.Update([](CSSWInfo& info) {
    info.DeriveBank1();
    info.DeriveBank0();
    info.UpdateFlags();
    return info;
  });
  core_.props.MakeCashLists(settings);
  if (core_.config.write_log) {
    MachineInfoHeader header;
    header.file_version = LibraryFileVersion();
    header.service_object_version = core_.props.GetPropertyNumber(PIDX_ServiceObjectVersion);
    header.time = core_.clock.Now();
    WriteMachineInfoLogFile(core_.config.log_save_dir, header, settings);
  }
  SetInventoryLayout(MachineProfile::Current().CoinOnly() ? settings.CoinUnitLayout()
                                                         : settings.BillUnitLayout());
}

// --- the reads that pending flags ask for ---

bool StatusMonitor::ReadDepositData() {
  // Up to four attempts follow each other without a pause. A stop request ends the loop between
  // two attempts and counts as a failure.
  for (int i = 0; i < kReadAttempts && !Stopping(); ++i) {
    deposit_.SetSSWInfo(core_.machine.settings);
    if (core_.exec.ExecDepositDataRead(deposit_, true)) return true;
  }
  return false;
}

void StatusMonitor::TakeDepositReply() {
  // The unit state is the low half of the byte: 0x35 & 0x0F gives 5.
  const int32_t bill = deposit_.reply[6] & 0x0F;
  const int32_t coin = deposit_.reply[8] & 0x0F;
  // The session gets the state of one unit as it came, while the cycle keeps the combined state,
  // from which the events are judged.
  core_.deposit.SetUnitState(MachineProfile::Current().CoinOnly() ? coin : bill);
  const bool delayed = core_.config.direct_io_event_timing ==
                       RegistrySettings::DirectIOEventTiming::kDelayed;
  s_.unit_state = CombineUnitStates(bill, coin, delayed);
  s_.counting_now = deposit_.HasUnitState2();
  s_.deposit_data_pending = false;
  last_deposit_.CopyFrom(deposit_);
}

void StatusMonitor::DepositDataStep() {
  // With nothing pending the unit state falls back to 0, so an error state in the next deposit
  // counts as a change again and raises its event.
  if (s_.kind != kNone && s_.deposit_data_pending) {
    if (ReadDepositData()) {
      TakeDepositReply();
    } else {
      s_.counting_now = false;  // the unit state keeps its last value
    }
    if (deposit_reply_) deposit_reply_(deposit_);
    core_.clock.Sleep(kDepositReadPauseMs);
  } else {
    s_.unit_state = 0;
    s_.counting_now = false;
  }
  if (!s_.counting_now && s_.counting_before) s_.inventory_pending = true;
}

bool StatusMonitor::ReadInventory() {
  // One snapshot serves both the command and the reading of its counts, so a settings change in
  // between cannot mix two layouts.
  const CSSWInfo settings = core_.machine.settings.Snapshot();
  inventory_.SetSSWInfo(settings);
  if (!core_.exec.ExecAridakaRead(inventory_)) return false;
  inventory_.GetCounts(core_.machine.inventory, settings.ExtraCoinFlag() != 0);
  return true;
}

bool StatusMonitor::ReadStatusAfterInventory() {
  const int32_t sub_code = MachineProfile::Current().InventoryStatusSubCode();
  // Right after first contact the mode read has just fetched the extended status.
  const bool just_read = s_.mode_just_read;
  // Cleared whether or not it is used, so the mode read can stand in for one status read at most,
  // and only for sub code 0x80.
  s_.mode_just_read = false;
  if (sub_code == 0x80 && just_read) return true;
  status_.SetSSWInfo(core_.machine.settings);
  return core_.exec.ExecStatusRead(status_, sub_code).Ok();
}

void StatusMonitor::InventoryStep() {
  if (s_.kind == kNone) return;
  if (!s_.inventory_pending && core_.first_inventory.load() != 0) return;
  if (!ReadInventory()) return;
  core_.first_inventory.store(1);
  s_.inventory_pending = false;
  // A failed status read asks for the inventory again as well, so both are repeated together in
  // the next cycle. The first-inventory mark stays set.
  if (!ReadStatusAfterInventory()) s_.inventory_pending = true;
}

void StatusMonitor::SupplyStep() {
  if (s_.kind == kNone || !s_.supply_pending) return;
  supply_.SetSSWInfo(core_.machine.settings);
  // On failure the flag stays set and nothing goes to the history, so one supply gives one entry
  // however many tries the read takes.
  if (!core_.exec.ExecSupplyCounts(supply_, core_.config.supply_count_mode)) return;
  core_.hist_log.WriteSupplyCount(supply_);
  s_.supply_pending = false;
}

// --- evaluation ---

void StatusMonitor::Evaluate() {
  const StatusFacts facts = GatherFacts();
  const StatusVerdict verdict = EvaluateStatus(facts);
  COPOSProperty& props = core_.props;
  if (verdict.evaluated) {
    props.SetNumber(PIDXChan_DeviceStatus, verdict.device_status);
    props.SetNumber(PIDXChan_FullStatus, verdict.full_status);
    // The findings go back into the settings record, where GatherFacts picks them up as the last
    // cycle's. The empty finding is stored and not device_status, which may hold 31 for a jam and
    // would spoil the next comparison.
    core_.machine.settings.Update([&](CSSWInfo& info) {
      info.SetLastJamState(verdict.jam);
      info.SetLastDeviceStatus(verdict.empty);
      info.SetLastFullStatus(verdict.full);
    });
  }
  props.SetNumber(PIDX_PowerState, verdict.power_state);
  core_.deposit.UpdateMarks({facts.cassette_full_reported, facts.deposit_error_reported},
                            {verdict.cassette_full_reported, verdict.deposit_error_reported});
  // Posted last, so an application that reads the properties on an event finds the values that
  // belong to it.
  for (const StatusEvent& event : verdict.events) Post(event);
}

StatusFacts StatusMonitor::GatherFacts() const {
  const CSSWInfo settings = core_.machine.settings.Snapshot();
  // The coin unit state and the sensor fields come from one snapshot, so they belong together even
  // if new relay data arrives meanwhile.
  const RelaySnapshot snapshot = CRelayData::Instance().Snapshot();
  const MachineProfile profile = MachineProfile::Current();
  StatusFacts f;
  // Taken from the kept status and not from s_.kind: the two differ in a cycle that used a held
  // byte.
  f.last_status = core_.machine.monitor_status.reply_kind;
  f.sensors = profile.ReportsSensorStates();
  f.bills_counted = f.sensors && profile.HasBillUnit() && settings.BillSideOutOfUse() == 0;
  f.coins_counted = f.sensors && settings.CoinSideOutOfUse() == 0;
  f.coin_unit_state = snapshot.GetCoinUnitState();
  f.fields = snapshot.Fields();
  f.unit_state = s_.unit_state;
  f.prev_unit_state = s_.prev_unit_state;
  f.dc2 = s_.dc2;
  f.prev_dc2 = s_.prev_dc2;
  f.dc4 = s_.dc4;
  f.prev_dc4 = s_.prev_dc4;
  f.sticky_kind = s_.sticky_kind;
  f.prev_sticky_kind = s_.prev_sticky_kind;
  f.jam = settings.LastJamState();
  f.empty = settings.LastDeviceStatus();
  f.full = settings.LastFullStatus();
  GatherServiceFacts(f);
  return f;
}

void StatusMonitor::GatherServiceFacts(StatusFacts& f) const {
  const COPOSProperty& props = core_.props;
  const RegistrySettings& config = core_.config;
  f.enabled = props.GetPropertyNumber(PIDX_DeviceEnabled) == 1;
  f.idle = props.GetPropertyNumber(PIDX_State) == COPOSProperty::kStateIdle;
  f.power_notify = props.GetPropertyNumber(PIDX_PowerNotify) != 0;
  // This is the value the last evaluation wrote, and so the base against which a power change is
  // found.
  f.power_state = props.GetPropertyNumber(PIDX_PowerState);
  f.compatibility = config.compatibility;
  f.deposit_error_event = config.deposit_error_event;
  f.bill_full = config.bill_full_status_event;
  const DepositSession::Marks marks = core_.deposit.GetMarks();
  f.cassette_full_reported = marks.cassette_full_reported;
  f.deposit_error_reported = marks.error_reported;
}

void StatusMonitor::Post(const StatusEvent& event) {
  // Without a receiver the event is dropped for good: the findings are already stored, so the same
  // change is not found again later.
  if (core_.events == nullptr) return;
  if (event.kind == StatusEvent::Kind::kStatusUpdate) {
    core_.events->QueueStatusUpdateEvent(event.number);
  } else {
    core_.events->QueueDirectIOEvent(event.number, 0, "");
  }
}
