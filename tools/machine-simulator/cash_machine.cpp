/*
 * Runs the simulated cash changer between the test that scripts it and the machine that feeds it
 * requests. Dispatch looks up the handler for a command letter and runs it under mu_; a handler
 * that moves cash calls StartMovement, which loads the statuses of the movement into running_ and
 * its end into steady_. NextStatus then hands them out one per ENQ and, while a deposit is being
 * counted, moves one inserted batch into the deposit. Scripting calls from tests take the same
 * mutex, so they see and change the state only between two requests or polls.
 */
#include "tools/machine-simulator/cash_machine.h"

#include <algorithm>

namespace sim {
namespace {

// The script each machine starts with. The constructor copies it, so SetMovement changes one
// machine and not the defaults.
const std::map<MovementKind, Movement>& DefaultMovements() {
  static const std::map<MovementKind, Movement> kDefaults = {
      {MovementKind::kDispense, {{kSub, kSub}, kAck}},
      {MovementKind::kCollect, {{kSub, kSub}, kAck}},
      {MovementKind::kCountStop, {{kSoh}, kEm}},
      {MovementKind::kDepositEnd, {{kEm}, kAck}},
      {MovementKind::kCashReturn, {{kSub}, kAck}},
      {MovementKind::kReplenish, {{kDc4, kDc4}, kAck}},
      {MovementKind::kReset, {{kSoh, kDc2, kEm, kSub}, kEtb}},
  };
  return kDefaults;
}

}  // namespace

CashMachine::CashMachine(Machine& machine, const MachineSettings& settings)
    : machine_(machine), settings_(settings), movements_(DefaultMovements()) {
  // The memory image depends on the switches, so it is laid out before the handlers go in and a
  // request can arrive.
  memory_.LayOut(settings_);
  machine_.SetShortDispense(settings_.ShortDispense());
  machine_.SetFallbackHandler([this](const Request& r) { return Dispatch(r); });
  machine_.SetStatusHandler([this] { return NextStatus(); });
}

CashMachine::~CashMachine() {
  // Both handlers capture this, so they must be removed before the object goes away; the machine
  // outlives it.
  machine_.SetFallbackHandler(nullptr);
  machine_.SetStatusHandler(nullptr);
}

// --- scripting ---

void CashMachine::SetInventory(const Counts& counts) {
  Lock lock(mu_);
  state_.inventory = counts;
}

Counts CashMachine::Inventory() const {
  Lock lock(mu_);
  return state_.inventory;
}

void CashMachine::InsertCash(const Counts& counts, int polls) {
  Lock lock(mu_);
  // Batches queue behind those already waiting, and a batch can be empty: one coin over 3 polls is
  // counted by the first, and the other two polls add nothing.
  for (const Counts& batch : SplitOverPolls(counts, polls)) arriving_.push_back(batch);
}

void CashMachine::SetReplenishment(const Counts& counts, std::array<int, 2> extra) {
  Lock lock(mu_);
  replenishment_ = counts;
  state_.supply_extra = extra;
}

void CashMachine::SetMovement(MovementKind kind, const Movement& movement) {
  Lock lock(mu_);
  // StartMovement copies the script, so a movement already running keeps its old statuses.
  movements_[kind] = movement;
}

void CashMachine::PushMovement(MovementKind kind, const Movement& movement) {
  Lock lock(mu_);
  one_shot_movements_[kind].push_back(movement);
}

uint8_t CashMachine::PeekStatus() const {
  Lock lock(mu_);
  return PeekLocked();
}

void CashMachine::SetSteadyStatus(uint8_t status) {
  Lock lock(mu_);
  // Statuses still queued would be answered first, so they are dropped and the next ENQ gives the
  // new status.
  running_.clear();
  steady_ = status;
}

void CashMachine::SetSwitch(int bank, int number, uint8_t value) {
  bool short_dispense = false;
  {
    Lock lock(mu_);
    settings_.SetSwitch(bank, number, value);
    // The switches shape the memory image as well as the dispense frame, so both have to follow a
    // change. The flag is read under the lock and used after it is released.
    memory_.LayOut(settings_);
    short_dispense = settings_.ShortDispense();
  }
  // Outside our lock: the machine's lock is never taken while holding ours, except by its
  // own handler thread, which holds the machine's first.
  machine_.SetShortDispense(short_dispense);
}

MachineSettings CashMachine::Settings() const {
  Lock lock(mu_);
  return settings_;
}

void CashMachine::WriteMemory(uint16_t address, const std::vector<uint8_t>& bytes) {
  Lock lock(mu_);
  memory_.Write(address, bytes);
}

void CashMachine::SetLog(int number, const std::vector<uint8_t>& bytes) {
  Lock lock(mu_);
  logs_[number] = bytes;
}

void CashMachine::AppendOperationLog(const std::vector<uint8_t>& bytes) {
  Lock lock(mu_);
  for (uint8_t b : bytes) {
    // Without a capacity the log grows and the pointer is its size, the place of the next byte.
    if (operation_capacity_ == 0) {
      operation_log_.push_back(b);
      operation_pointer_ = static_cast<uint32_t>(operation_log_.size());
      continue;
    }
    operation_log_.resize(operation_capacity_);
    // The modulo covers a pointer left beyond a capacity set later: after 10 bytes without one,
    // capacity 4 puts the next byte at 10 % 4 = 2 and moves the pointer to 3. From 3 it wraps to
    // 0.
    operation_log_[operation_pointer_ % operation_capacity_] = b;
    operation_pointer_ = static_cast<uint32_t>((operation_pointer_ + 1) % operation_capacity_);
  }
}

void CashMachine::SetOperationLogCapacity(size_t bytes) {
  Lock lock(mu_);
  operation_capacity_ = bytes;
  // Growing fills with zero bytes and shrinking drops the tail; the pointer is not moved. Capacity
  // 0 keeps the bytes and lets the log grow again.
  if (bytes > 0) operation_log_.resize(bytes);
}

void CashMachine::SetOperationLogChunk(size_t bytes) {
  Lock lock(mu_);
  operation_chunk_ = bytes;
}

void CashMachine::SetOperationLogInfo(const std::array<uint8_t, 4>& info) {
  Lock lock(mu_);
  operation_info_ = info;
}

uint32_t CashMachine::OperationLogPointer() const {
  Lock lock(mu_);
  return operation_pointer_;
}

void CashMachine::EditMemory(const std::function<void(MemoryImage&)>& change) {
  Lock lock(mu_);
  // The callback runs with mu_ held, and the mutex is not recursive, so it must not call any
  // member that locks; it should work on its argument only. The same holds for Edit.
  change(memory_);
}

MemoryImage CashMachine::Memory() const {
  Lock lock(mu_);
  // Returns a copy, so the caller can look at it after the lock is gone without seeing later
  // changes.
  return memory_;
}

void CashMachine::TruncateNextRelayReply(int chars) {
  Lock lock(mu_);
  relay_truncation_ = chars;
}

void CashMachine::Edit(const std::function<void(MachineState&)>& change) {
  Lock lock(mu_);
  change(state_);
}

MachineState CashMachine::State() const {
  Lock lock(mu_);
  return state_;
}

SettingRecord CashMachine::Record() const {
  Lock lock(mu_);
  return record_;
}

bool CashMachine::DepositOpen() const {
  Lock lock(mu_);
  return deposit_open_;
}

// --- the engine's side ---

const std::map<char, CashMachine::CommandHandler>& CashMachine::Handlers() {
  // Built once, on first use. Several letters share a handler, which can tell them apart by the
  // request's letter.
  static const std::map<char, CommandHandler> kHandlers = {
      {'1', &CashMachine::OnDispenseAmount}, {'U', &CashMachine::OnDispenseAmount},
      {'5', &CashMachine::OnDispenseCounts}, {'V', &CashMachine::OnDispenseCounts},
      {'8', &CashMachine::OnCollect},        {'E', &CashMachine::OnBeginDeposit},
      {'T', &CashMachine::OnBeginDeposit},   {'G', &CashMachine::OnCountStop},
      {'F', &CashMachine::OnDepositEnd},     {'H', &CashMachine::OnRestartDeposit},
      {'W', &CashMachine::OnCashReturn},     {'S', &CashMachine::OnReplenish},
      {'<', &CashMachine::OnSupplyCounts},   {';', &CashMachine::OnStatusRead},
      {'2', &CashMachine::OnInventory},      {'A', &CashMachine::OnDepositData},
      {'4', &CashMachine::OnMemoryRead},     {'K', &CashMachine::OnVersion},
      {'}', &CashMachine::OnLogInfo},        {'=', &CashMachine::OnLogBlock},
      {'R', &CashMachine::OnCloseOrRelay},   {'Y', &CashMachine::OnCloseData},
      {'>', &CashMachine::OnSwitchRead},     {':', &CashMachine::OnSwitchWrite},
      {'?', &CashMachine::OnSwitchWrite},    {'7', &CashMachine::OnSetClock},
      {'6', &CashMachine::OnModeOrCounterClear}, {'I', &CashMachine::OnDepositMode},
      {'3', &CashMachine::OnMemoryClear},    {'0', &CashMachine::OnReset},
      {'Q', &CashMachine::OnBuzzer},         {'L', &CashMachine::OnLocalLock},
      {'P', &CashMachine::OnDrawer},
  };
  return kHandlers;
}

Reply CashMachine::Dispatch(const Request& request) {
  // The lock is held for the whole handler, so handlers must use PeekLocked and Accepts;
  // PeekStatus or another public member would lock mu_ a second time.
  Lock lock(mu_);
  const auto it = Handlers().find(request.letter);
  if (it == Handlers().end()) return Reply::Byte(kNak);
  return (this->*(it->second))(request);
}

uint8_t CashMachine::PeekLocked() const { return running_.empty() ? steady_ : running_.front(); }

bool CashMachine::Accepts(std::initializer_list<uint8_t> statuses) const {
  // Looks at the status the next ENQ would get without using it up. After a default dispense that
  // is SUB until two polls have passed, so a further dispense is refused until then.
  return std::find(statuses.begin(), statuses.end(), PeekLocked()) != statuses.end();
}

uint8_t CashMachine::NextStatus() {
  Lock lock(mu_);
  const uint8_t status = PeekLocked();
  if (!running_.empty()) running_.pop_front();
  // The batch is added after the status is chosen, so the poll that counts it still answers SOH.
  // Without an open session, SOH leaves the inserted cash waiting.
  if (status == kSoh && deposit_open_) CountOnePoll();
  return status;
}

void CashMachine::CountOnePoll() {
  if (arriving_.empty()) return;
  state_.deposit = Sum(state_.deposit, arriving_.front());
  arriving_.pop_front();
}

void CashMachine::StartMovement(MovementKind kind) {
  Movement movement = movements_[kind];
  // A one-shot script wins over the lasting one and is used up, oldest first.
  auto& queued = one_shot_movements_[kind];
  if (!queued.empty()) {
    movement = queued.front();
    queued.pop_front();
  }
  // Replaces whatever was still queued. With {SUB, SUB} and ACK the next polls answer SUB, SUB and
  // then ACK until something changes it; an empty list goes straight to the end status.
  running_.assign(movement.running.begin(), movement.running.end());
  steady_ = movement.end;
}

// The handlers' counterpart of SetSwitch, for use with mu_ already held: it touches settings_ and
// memory_ without locking.
void CashMachine::ApplySwitchChange() {
  memory_.LayOut(settings_);
  // The handler thread already holds the machine's lock, so this takes no new lock order.
  machine_.SetShortDispense(settings_.ShortDispense());
}

}  // namespace sim
