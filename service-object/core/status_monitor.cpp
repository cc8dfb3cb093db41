#include "service-object/core/status_monitor.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/read/ssw_read.h"
#include "machine-link/commands/read/version_read.h"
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
constexpr uint32_t kCandidateRates[] = {9600, 4800, 2400};

constexpr int32_t kStatusJam = 31;
constexpr int32_t kStatusJamOk = 32;
constexpr int32_t kStatusEmpty = 11;
constexpr int32_t kStatusNearEmpty = 12;
constexpr int32_t kStatusEmptyOk = 13;
constexpr int32_t kStatusFull = 21;
constexpr int32_t kStatusNearFull = 22;
constexpr int32_t kStatusFullOk = 23;
constexpr int32_t kPowerUnknown = 2000;
constexpr int32_t kPowerOnline = 2001;
constexpr int32_t kPowerOff = 2002;
constexpr int32_t kPowerOffline = 2003;

constexpr int32_t kEventCassetteWait = 1;
constexpr int32_t kEventCharging = 2;
constexpr int32_t kEventDepositError = 3;
constexpr int32_t kEventDepositReject = 4;
constexpr int32_t kEventCassetteFull = 5;
constexpr int32_t kEventDepositSetError = 6;
constexpr int32_t kEventPullOut = 7;
constexpr int32_t kEventDepositReady = 8;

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

bool IsOneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

bool IsNormal(int32_t kind) { return IsOneOf(kind, {kSoh, kAck, kEtb, kEm}); }
bool IsOperating(int32_t kind) { return IsOneOf(kind, {kSoh, kEm}); }

// What the status evaluation looks at.
struct StatusFacts {
  int32_t last_status = kNone;
  bool sensors = true;  // the model reports empty and full at all
  int32_t unit_state = 0;
  RegistrySettings::DepositErrorEvent deposit_error_event =
      RegistrySettings::DepositErrorEvent::kDirectIO;
  RegistrySettings::BillFullStatusEvent bill_full = RegistrySettings::BillFullStatusEvent::kAsFull;
  bool bills_counted = false;
  bool coins_counted = false;
  uint8_t coin_unit_state = 0;
  RelayFields fields;
};

bool StatusUpdateErrors(const StatusFacts& f) {
  return f.deposit_error_event != RegistrySettings::DepositErrorEvent::kDirectIO &&
         IsOperating(f.last_status);
}

bool AnyBill(const StatusFacts& f, int state) {
  for (int i = 0; i < RelayFields::kBills; ++i) {
    if (f.fields.bill_states[i] == state) return true;
  }
  return false;
}

bool AnyCoin(const StatusFacts& f, int state) {
  for (uint8_t s : f.fields.coin_states) {
    if (s == state) return true;
  }
  return false;
}

int32_t JamOf(const StatusFacts& f) {
  if (IsOneOf(f.last_status, {kDc3, kNak, kCan, kNone})) return kStatusJam;
  if (StatusUpdateErrors(f) && (f.unit_state == 3 || f.unit_state == 6)) return kStatusJam;
  return 0;
}

int32_t EmptyOf(const StatusFacts& f) {
  if (!f.sensors) return 0;
  const auto any = [&f](int state) {
    return (f.bills_counted && AnyBill(f, state)) || (f.coins_counted && AnyCoin(f, state));
  };
  if (any(0)) return kStatusEmpty;
  if (any(1)) return kStatusNearEmpty;
  return 0;
}

int32_t FullOf(const StatusFacts& f) {
  const bool as_full = f.bill_full == RegistrySettings::BillFullStatusEvent::kAsFull;
  const bool bill_full =
      f.bills_counted && ((f.coin_unit_state & 0x01) != 0 || (AnyBill(f, 4) && as_full) ||
                          (StatusUpdateErrors(f) && f.unit_state == 5));
  if (bill_full || (f.coins_counted && AnyCoin(f, 4))) return kStatusFull;
  const bool bill_near = f.bills_counted && ((AnyBill(f, 4) && !as_full) || AnyBill(f, 3));
  if (bill_near || (f.coins_counted && AnyCoin(f, 3))) return kStatusNearFull;
  return 0;
}

// The status-update event of a changed EMPTY or FULL evaluation; 0 when it did not change.
int32_t ChangeEvent(int32_t before, int32_t now, int32_t ok_event) {
  if (before == now) return 0;
  return now == 0 ? ok_event : now;
}

}  // namespace

int32_t CombineUnitStates(int32_t bill, int32_t coin, bool delayed) {
  const auto either = [bill, coin](int32_t state) { return bill == state || coin == state; };
  if (!(delayed && either(2))) {
    if (either(6)) return 6;
    if (either(3)) return 3;
    if (bill == 5) return 5;
    if (either(4)) return 4;
  }
  if (either(7)) return 7;
  if (either(2)) return 2;
  if (either(1)) return 1;
  return 0;
}

StatusMonitor::StatusMonitor(ServiceCore& core) : core_(core), record_(kMethodOpen, core.clock) {}

StatusMonitor::~StatusMonitor() { Stop(); }

bool StatusMonitor::Start() {
  if (thread_.joinable()) return true;
  s_ = CycleState{};
  core_.monitor_stop.store(0);
  core_.monitor_ended.ResetEvent();
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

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

void StatusMonitor::ThreadMain() {
  platform::SetCurrentThreadName("so-monitor");
  if (!core_.config.no_device) StartLink();
  if (WaitUntilOpen()) {
    while (!Stopping()) RunCycle();
  }
  core_.monitor_ended.Set();
}

bool StatusMonitor::Stopping() const { return core_.monitor_stop.load() != 0; }

bool StatusMonitor::WaitUntilOpen() {
  while (core_.opened.load() == 0) {
    if (Stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
  }
  return true;
}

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
  const uint32_t configured = core_.serial.BaudRate();
  std::vector<uint32_t> rates{configured};
  for (uint32_t rate : kCandidateRates) {
    if (rate != configured) rates.push_back(rate);
  }
  const bool auto_nego = core_.config.auto_nego;
  for (size_t i = 0; !Stopping();) {
    const uint32_t rate = rates[i];
    bool write_failed = false;
    const bool answered = TryRate(rate, rate != core_.serial.BaudRate(), &write_failed);
    if (answered) {
      AcceptRate(rate, configured);
      return;
    }
    if (write_failed) break;
    // Without AutoNego the configured rate is tried again until the machine answers.
    if (auto_nego && ++i == rates.size()) break;
  }
  if (core_.serial.BaudRate() != configured) {
    platform::CriticalSectionLock lock(core_.link.LineLock());
    ReopenAt(configured);
  }
}

// Each attempt holds the line lock: a method must not meet a port that is being reopened.
bool StatusMonitor::TryRate(uint32_t rate, bool reopen, bool* write_failed) {
  platform::CriticalSectionLock lock(core_.link.LineLock());
  if (reopen) ReopenAt(rate);
  Serial& serial = core_.serial;
  const uint8_t enq = kEnq;
  core_.trace.WriteTrace(core_.clock.Now(), kEnq, true, &enq, 1, 0);
  const uint8_t bytes[3] = {kEot, kEot, kEnq};
  if (!serial.WriteRaw(bytes, sizeof bytes)) {
    CCommon& last = core_.machine.monitor_status;
    last.reply_kind = kNone;
    last.result = serial.ErrorWord() == kSerialErrorTimeout ? 107 : 205;
    *write_failed = true;
    return false;
  }
  serial.SetTimeOut(kStartupReplyMs);
  const platform::LocalTime time = core_.clock.Now();
  const int reply = serial.ReadByte();
  core_.trace.WriteTrace(time, kEnq, false, nullptr, 0, reply);
  return IsStatusByte(reply);
}

void StatusMonitor::ReopenAt(uint32_t rate) {
  Serial& serial = core_.serial;
  serial.Close();
  serial.SetBaudRate(rate);
  serial.Open();
  serial.Purge();
}

void StatusMonitor::AcceptRate(uint32_t rate, uint32_t configured) {
  if (rate == configured) return;
  if (WriteBackBaudRate(core_.device_name, rate)) return;
  platform::CriticalSectionLock lock(core_.link.LineLock());
  ReopenAt(configured);
}

// --- one cycle ---

void StatusMonitor::RunCycle() {
  if (core_.config.no_device) {
    RunNoDeviceCycle();
    return;
  }
  core_.clock.Sleep(kCycleStartSleepMs);
  bool deposit_stop_served = false;
  {
    // The line is held for the whole cycle; every way out of this block gives it back.
    platform::CriticalSectionLock line(core_.link.LineLock());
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
  if (link.LineUsed().load() != 0) {
    s_.held_valid = false;
    link.LineUsed().store(0);
  }
  const bool serving = machine.wait_in_progress.load() != 0;
  if (serving) {
    if (!WaitEvent(machine.monitor_may_poll, true)) return false;
    machine.monitor_may_poll.ResetEvent();
  }
  PollStatus(serving);
  GroupTests();
  if (!s_.operating && s_.prev_operating) core_.hist_log.WriteDepositCount(last_deposit_);
  UpdatePendingFlags();
  return true;
}

void StatusMonitor::RunNoDeviceCycle() {
  {
    platform::CriticalSectionLock lock(core_.link.LineLock());
    CSSWInfo& settings = core_.machine.settings;
    settings.SetBank1Bytes(kDefaultImage, kDefaultImageSize);
    settings.SetBank0Bytes(kDefaultImage + kDefaultBank0Offset,
                           kDefaultImageSize - kDefaultBank0Offset);
    settings.UpdateFlags();
    core_.props.MakeCashLists(settings);
  }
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
  const int attempts = serving ? 1 : kPollAttempts;
  int32_t kind = kNone;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) {
      if (Stopping()) break;
      core_.clock.Sleep(kPollRetryMs);
    }
    core_.link.PollStatus(&kind, last);
    if (kind != kNone && kind != kNak) break;
  }
  s_.kind = kind;
  last.reply_kind = kind;
}

void StatusMonitor::GroupTests() {
  const int32_t kind = s_.kind;
  s_.abnormal = !IsNormal(kind);
  s_.dc4 = kind == kDc4;
  s_.operating = IsOperating(kind);
  s_.can = kind == kCan;
  s_.dc2 = kind == kDc2;
  s_.sticky_kind = (s_.prev_sticky_kind == kDc2 && kind != kAck && kind != kEtb) ? kDc2 : kind;
  const bool trigger_kind = IsOneOf(kind, {kDc2, kDc3, kCan}) ||
                            IsOneOf(s_.collection_kind, {0, kDc2, kDc3, kDc4, kCan, kEm, kSub, kNone});
  if (kind != s_.collection_kind && kind != kNone && trigger_kind && core_.config.real_read) {
    StartCollection();
  }
  s_.collection_kind = kind;
}

void StatusMonitor::UpdatePendingFlags() {
  if (s_.operating) s_.deposit_data_pending = true;
  if (s_.prev_dc4 && !s_.dc4) s_.supply_pending = true;
  if ((s_.prev_abnormal && !s_.abnormal) || (s_.can && !s_.prev_can)) s_.inventory_pending = true;
  if (core_.first_status.load() == 0 || core_.first_inventory.load() == 0 ||
      core_.machine.first_settings.load() == 0) {
    s_.first_contact_pending = true;
  }
}

bool StatusMonitor::ServeCompletionWait() {
  if (core_.deposit_stop.load() != 0) {
    ServeDepositStop();
    return true;
  }
  ServePoll();
  ReadUnaskedByte();
  return false;
}

void StatusMonitor::ServeDepositStop() {
  if (IsOperating(s_.kind) && ReadDepositData()) {
    TakeDepositReply();
  } else {
    s_.unit_state = 0;
    s_.counting_now = false;
  }
  if (deposit_reply_) deposit_reply_(deposit_);
  if (s_.counting_before && !s_.counting_now && ReadInventory()) {
    s_.inventory_pending = false;
    if (!CRelayData::Instance().RelayMode()) {
      status_.SetSSWInfo(core_.machine.settings);
      core_.exec.ExecStatusRead(status_, MachineProfile::Current().InventoryStatusSubCode(),
                                record_);
    }
  }
  ServePoll();
  if (CollectionRunning() && s_.kind != kNone && s_.kind != kDc2) RunCollectionStep();
}

// The waiter reads the kept status between poll-done and status-taken.
void StatusMonitor::ServePoll() {
  MachineContext& machine = core_.machine;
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
  s_.held_valid = false;
  if (byte == -1) return;
  core_.trace.WriteTrace(time, kEnq, false, nullptr, 0, byte);
  if (!IsStatusByte(byte)) return;
  s_.held_byte = byte;
  s_.held_valid = true;
}

void StatusMonitor::RunIdleCycle() {
  s_.held_valid = false;
  if (core_.hold.load() == 0) {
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
  if (s_.kind == kNone) {
    core_.first_status.store(0);
    core_.first_inventory.store(0);
    core_.machine.first_settings.store(0);
  }
}

// --- first contact and the switch re-read ---

void StatusMonitor::FirstContact() {
  if (!ReadBank1() || !ReadBank0() || !ReadMode()) return;
  s_.mode_just_read = true;
  if (!s_.identity_read) {
    if (!ReadIdentityAndVersion()) return;
    s_.identity_read = true;
  }
  if (!s_.information_read) {
    if (!ReadInformation()) return;
    s_.information_read = true;
  }
  RefreshProperties();
  core_.first_status.store(1);
  core_.machine.first_settings.store(1);
  s_.first_contact_pending = false;
}

bool StatusMonitor::ReadBank1() {
  const MachineProfile profile = MachineProfile::Current();
  if (profile.CoinOnly()) return true;
  std::string text;
  static constexpr int32_t kAddresses[3] = {0x9F70, 0x9F90, 0x9FB0};
  const bool ok =
      profile.Bank1ByPages() ? ReadSwitchPages(1, &text) : ReadMemoryBlocks(kAddresses, &text);
  if (ok) core_.machine.settings.SetBank1(text);
  return ok;
}

bool StatusMonitor::ReadBank0() {
  std::string text;
  static constexpr int32_t kAddresses[3] = {0x4E07, 0x4E27, 0x4E47};
  const bool ok = MachineProfile::Current().Bank0ByPages() ? ReadSwitchPages(0, &text)
                                                : ReadMemoryBlocks(kAddresses, &text);
  if (ok) core_.machine.settings.SetBank0(text);
  return ok;
}

bool StatusMonitor::ReadMemoryBlocks(const int32_t (&addresses)[3], std::string* text) {
  for (int32_t address : addresses) {
    CMemRead read;
    read.SetSSWInfo(core_.machine.settings);
    if (!core_.exec.ExecMemRead(read, address, record_)) return false;
    text->append(reinterpret_cast<const char*>(read.reply) + 2, 2 * CMemRead::kBlockBytes);
  }
  return true;
}

bool StatusMonitor::ReadSwitchPages(int32_t bank, std::string* text) {
  for (const char* page : {"0", "1"}) {
    CSSWRead read;
    read.SetSSWInfo(core_.machine.settings);
    read.SetIndex(bank);
    read.SetData(page);
    if (!core_.exec.ExecSSWRead(read, record_)) return false;
    text->append(read.PageChars());
  }
  return true;
}

bool StatusMonitor::ReadMode() {
  CSSWInfo& settings = core_.machine.settings;
  if (!MachineProfile::Current().ReadsModeByte()) {
    settings.SetMode(2);
    return true;
  }
  status_.SetSSWInfo(settings);
  if (!core_.exec.ExecStatusRead(status_, 0x80, record_)) return false;
  settings.SetMode(status_.GetModeBits());
  return true;
}

bool StatusMonitor::ReadIdentityAndVersion() {
  CSSWInfo& settings = core_.machine.settings;
  const MachineProfile profile = MachineProfile::Current();
  CRelayData& relay = CRelayData::Instance();
  if (!profile.ReadsIdentityBlock()) {
    // Not read on these models: no relayed data, and a buzzer in every machine.
    relay.SetRelayMode(false);
    settings.SetIdentity({});
  } else {
    CMemRead read;
    read.SetSSWInfo(settings);
    if (!core_.exec.ExecMemRead(read, 0x0000, record_)) return false;
    settings.SetIdentity(std::string_view(reinterpret_cast<const char*>(read.reply) + 2,
                                          2 * CSSWInfo::kIdentitySize));
    const bool relayed =
        profile.RelayCapable() && settings.IdentityHasRelay() && settings.IdentityIsVek();
    relay.SetRelayMode(relayed);
    if (relayed) relay.SetRequest(1);
  }
  CVersionRead version;
  version.SetSSWInfo(settings);
  if (!core_.exec.ExecVersionRead(version, record_)) return false;
  settings.SetVersion(version.VersionChars());
  return true;
}

bool StatusMonitor::ReadInformation() {
  CMemRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecMemRead(read, 0xFF00, record_)) return false;
  core_.machine.settings.SetInformation(std::string_view(
      reinterpret_cast<const char*>(read.reply) + 2, 2 * CSSWInfo::kInformationSize));
  return true;
}

bool StatusMonitor::ReadSwitch(int32_t bank, int32_t number) {
  // The coin-only models have no bank 1 to read back; there is nothing to wait for.
  if (bank == 1 && MachineProfile::Current().CoinOnly()) return true;
  CSSWRead read;
  read.SetSSWInfo(core_.machine.settings);
  read.SetIndex(2 + bank);
  read.SetNumber(number);
  if (!core_.exec.ExecSSWRead(read, record_)) return false;
  return read.StoreSwitch(core_.machine.settings);
}

void StatusMonitor::SwitchReread() {
  MachineContext::SwitchReread& request = core_.machine.switch_reread;
  const bool one = request.bank == 0 || request.bank == 1;
  if (!one && request.deposit_mode == 0) return;
  if (one && ReadSwitch(request.bank, request.number)) {
    request.bank = -1;
    request.number = 0;
  }
  if (request.deposit_mode != 0) {
    bool ok = ReadSwitch(1, 29);
    for (int32_t number : {54, 55, 149}) ok = ReadSwitch(0, number) && ok;
    if (ok) request.deposit_mode = 0;
  }
  RefreshProperties();
}

void StatusMonitor::RefreshProperties() {
  CSSWInfo& settings = core_.machine.settings;
  settings.DeriveBank1();
  settings.DeriveBank0();
  settings.UpdateFlags();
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
  for (int i = 0; i < kReadAttempts && !Stopping(); ++i) {
    deposit_.SetSSWInfo(core_.machine.settings);
    if (core_.exec.ExecDepositDataRead(deposit_, true, record_)) return true;
  }
  return false;
}

void StatusMonitor::TakeDepositReply() {
  const int32_t bill = deposit_.reply[6] & 0x0F;
  const int32_t coin = deposit_.reply[8] & 0x0F;
  core_.unit_state.store(MachineProfile::Current().CoinOnly() ? coin : bill);
  const bool delayed = core_.config.direct_io_event_timing ==
                       RegistrySettings::DirectIOEventTiming::kDelayed;
  s_.unit_state = CombineUnitStates(bill, coin, delayed);
  s_.counting_now = deposit_.HasUnitState2();
  s_.deposit_data_pending = false;
  last_deposit_.CopyFrom(deposit_);
}

void StatusMonitor::DepositDataStep() {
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
  CSSWInfo& settings = core_.machine.settings;
  inventory_.SetSSWInfo(settings);
  if (!core_.exec.ExecAridakaRead(inventory_, record_)) return false;
  inventory_.GetCounts(core_.machine.inventory, settings.ExtraCoinFlag() != 0);
  return true;
}

bool StatusMonitor::ReadStatusAfterInventory() {
  const int32_t sub_code = MachineProfile::Current().InventoryStatusSubCode();
  // Right after first contact the mode read has just fetched the extended status.
  const bool just_read = s_.mode_just_read;
  s_.mode_just_read = false;
  if (sub_code == 0x80 && just_read) return true;
  status_.SetSSWInfo(core_.machine.settings);
  return core_.exec.ExecStatusRead(status_, sub_code, record_);
}

void StatusMonitor::InventoryStep() {
  if (s_.kind == kNone) return;
  if (!s_.inventory_pending && core_.first_inventory.load() != 0) return;
  if (!ReadInventory()) return;
  core_.first_inventory.store(1);
  s_.inventory_pending = false;
  if (!ReadStatusAfterInventory()) s_.inventory_pending = true;
}

void StatusMonitor::SupplyStep() {
  if (s_.kind == kNone || !s_.supply_pending) return;
  supply_.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecSupplyCounts(supply_, core_.config.supply_count_mode, record_)) return;
  core_.hist_log.WriteSupplyCount(supply_);
  s_.supply_pending = false;
}

// --- evaluation ---

bool StatusMonitor::DeviceEnabled() const {
  return core_.props.GetPropertyNumber(PIDX_DeviceEnabled) == 1;
}

void StatusMonitor::Evaluate() {
  if (DeviceEnabled()) EvaluateDeviceStatus();
  EvaluatePowerState();
  if (DeviceEnabled()) EvaluateDirectIOEvents();
}

void StatusMonitor::EvaluateDeviceStatus() {
  CSSWInfo& settings = core_.machine.settings;
  const RelaySnapshot snapshot = CRelayData::Instance().Snapshot();
  StatusFacts f;
  f.last_status = core_.machine.monitor_status.reply_kind;
  const MachineProfile profile = MachineProfile::Current();
  f.unit_state = s_.unit_state;
  f.deposit_error_event = core_.config.deposit_error_event;
  f.bill_full = core_.config.bill_full_status_event;
  const bool sensors = profile.ReportsSensorStates();
  f.sensors = sensors;
  f.bills_counted = sensors && profile.HasBillUnit() && settings.BillSideOutOfUse() == 0;
  f.coins_counted = sensors && settings.CoinSideOutOfUse() == 0;
  f.coin_unit_state = snapshot.GetCoinUnitState();
  f.fields = snapshot.Fields();

  const int32_t old_jam = settings.LastJamState();
  const int32_t old_empty = settings.LastDeviceStatus();
  const int32_t old_full = settings.LastFullStatus();
  const int32_t jam = JamOf(f);
  // While jammed the EMPTY evaluation keeps its last value.
  const int32_t empty = jam != 0 ? old_empty : EmptyOf(f);
  const int32_t full = FullOf(f);
  core_.props.SetNumber(PIDXChan_DeviceStatus, jam != 0 ? jam : empty);
  core_.props.SetNumber(PIDXChan_FullStatus, full);
  settings.SetLastJamState(jam);
  settings.SetLastDeviceStatus(empty);
  settings.SetLastFullStatus(full);

  if (old_jam == 0 && jam != 0) PostStatusUpdate(kStatusJam);
  if (old_jam != 0 && jam == 0) PostStatusUpdate(kStatusJamOk);
  if (const int32_t e = ChangeEvent(old_empty, empty, kStatusEmptyOk)) PostStatusUpdate(e);
  if (const int32_t e = ChangeEvent(old_full, full, kStatusFullOk)) PostStatusUpdate(e);
}

void StatusMonitor::EvaluatePowerState() {
  COPOSProperty& props = core_.props;
  if (props.GetPropertyNumber(PIDX_PowerNotify) == 0) {
    props.SetNumber(PIDX_PowerState, kPowerUnknown);
    return;
  }
  const int32_t last = core_.machine.monitor_status.reply_kind;
  const int32_t state = IsNormal(last) ? kPowerOnline : last == kNone ? kPowerOff : kPowerOffline;
  if (state == props.GetPropertyNumber(PIDX_PowerState)) return;
  props.SetNumber(PIDX_PowerState, state);
  PostStatusUpdate(state);
}

void StatusMonitor::EvaluateDirectIOEvents() {
  const uint32_t compatibility = core_.config.compatibility;
  if (core_.props.GetPropertyNumber(PIDX_State) == COPOSProperty::kStateIdle) {
    if (s_.dc2 && !s_.prev_dc2) PostDirectIO(kEventCassetteWait);
    if (s_.prev_dc4 && !s_.dc4) PostDirectIO(kEventCharging);
    if ((compatibility & 0x04) != 0 && s_.prev_sticky_kind == kDc2 &&
        (s_.sticky_kind == kAck || s_.sticky_kind == kEtb)) {
      PostDirectIO(kEventPullOut);
    }
  }
  const bool direct_io = core_.config.deposit_error_event !=
                         RegistrySettings::DepositErrorEvent::kStatusUpdate;
  const int32_t unit = s_.unit_state;
  const bool turned = unit != s_.prev_unit_state;
  int32_t raised = 0;
  if (turned && unit == 3 && direct_io) raised = kEventDepositError;
  if (turned && unit == 4) raised = kEventDepositReject;
  if (turned && unit == 5 && direct_io && core_.cassette_full_reported.load() == 0) {
    core_.cassette_full_reported.store(1);
    raised = kEventCassetteFull;
  }
  if (turned && unit == 6 && direct_io) raised = kEventDepositSetError;
  if (raised != 0) {
    PostDirectIO(raised);
    core_.deposit_error_reported.store(1);
  }
  if (unit == 1) {
    if (core_.deposit_error_reported.load() != 0 && (compatibility & 0x08) != 0) {
      PostDirectIO(kEventDepositReady);
      core_.deposit_error_reported.store(0);
    }
    core_.cassette_full_reported.store(0);
  }
}

void StatusMonitor::PostStatusUpdate(int32_t status) {
  if (core_.events != nullptr && DeviceEnabled()) core_.events->QueueStatusUpdateEvent(status);
}

void StatusMonitor::PostDirectIO(int32_t number) {
  if (core_.events != nullptr && DeviceEnabled()) core_.events->QueueDirectIOEvent(number, 0, "");
}
