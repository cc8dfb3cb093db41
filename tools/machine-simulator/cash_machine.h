#pragma once
// A cash changer of one of the seven models, answering every machine command from a cash
// model: it installs itself into a Machine (the fallback handler and the status handler) and
// keeps the machine's cash, its deposit session, its movements with their status sequences,
// its switch banks and its memory.
//
// Status: the next ENQ answers the next status of a running movement, else the steady status
// (ACK when idle, SOH while counting, EM when counting has stopped, a fault byte after a
// movement that ended in one, until a reset). A command given in a status that its table
// does not accept is answered with BEL, a frame of the wrong data length or with characters
// out of range with NAK, an unknown letter with NAK.
//
// Every member may be called from any thread; the handlers run on the thread that feeds the
// Machine. Letters that a test sets with Machine::SetHandler or replies it pushes go first.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/machine-simulator/cash_model.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/machine_settings.h"
#include "tools/machine-simulator/machine_state.h"
#include "tools/machine-simulator/memory_image.h"
#include "tools/machine-simulator/relay_reply.h"

namespace sim {

// The status sequence of a movement: one status per ENQ while it runs, then the status it
// ends in. An end in ACK or ETB leaves the machine idle, SOH counting, EM with counting
// stopped; any other end byte (CAN, DC3, BEL, NAK ...) stays until a reset.
struct Movement {
  std::vector<uint8_t> running;
  uint8_t end = kAck;
};

enum class MovementKind {
  kDispense,     // '1', 'U', '5', 'V': SUB, SUB, then ACK
  kCollect,      // '8': SUB, SUB, then ACK
  kCountStop,    // 'G': SOH, then EM
  kDepositEnd,   // 'F': EM, then ACK
  kCashReturn,   // 'W': SUB, then ACK
  kReplenish,    // 'S': DC4, DC4, then ACK
  kReset,        // '0': SOH, DC2, EM, SUB, then ETB
};

// What the setting and maintenance commands left behind, for tests to check.
struct SettingRecord {
  std::string clock;              // the last '7' digits
  int counter_clears = 0;         // '6' without data
  std::vector<int> memory_clears; // '3' areas
  int deposit_mode = -1;          // the last 'I' word
  std::vector<std::pair<int, int>> buzzes;  // 'Q' byte pairs
  bool local_lock = false;        // 'L'
  std::vector<int> drawers_opened;          // 'P' numbers
  std::vector<std::string> closings;        // 'R' close data
  std::vector<int> closing_hours;           // 'Y'
  int resets = 0;                 // '0'
};

class CashMachine {
 public:
  // Installs the handlers into machine, which must outlive this object; sets its short
  // dispense frame from the switches.
  CashMachine(Machine& machine, const MachineSettings& settings);
  ~CashMachine();
  CashMachine(const CashMachine&) = delete;
  CashMachine& operator=(const CashMachine&) = delete;

  // --- cash ---
  void SetInventory(const Counts& counts);
  Counts Inventory() const;
  // Cash put in: it is counted over the next polls of an open deposit session (one batch a
  // poll), waiting for the session when none is counting yet.
  void InsertCash(const Counts& counts, int polls = 1);
  // What the next replenishment 'S' counts in, and the two values '<' reports after them.
  void SetReplenishment(const Counts& counts, std::array<int, 2> extra = {});

  // --- statuses ---
  void SetMovement(MovementKind kind, const Movement& movement);
  // Used once, by the next movement of its kind, ahead of the steady script.
  void PushMovement(MovementKind kind, const Movement& movement);
  // What the next ENQ answers, without taking it.
  uint8_t PeekStatus() const;
  // The status the machine rests in, e.g. a fault such as CAN.
  void SetSteadyStatus(uint8_t status);

  // --- settings and memory ---
  void SetSwitch(int bank, int number, uint8_t value);
  MachineSettings Settings() const;
  void WriteMemory(uint16_t address, const std::vector<uint8_t>& bytes);
  // A log of the machine read in blocks with '=' (by its log number), and the operation
  // log read with '}'.
  void SetLog(int number, const std::vector<uint8_t>& bytes);
  // The operation log: bytes are written at its pointer, which wraps to 0 at the capacity (0:
  // the log only grows). A data read gives at most `chunk` bytes (up to 126), from the position
  // asked up to the pointer, or up to the capacity with the wrap flag when the pointer has
  // wrapped behind it. The log-information read gives the four information bytes and the
  // pointer.
  void AppendOperationLog(const std::vector<uint8_t>& bytes);
  void SetOperationLogCapacity(size_t bytes);
  void SetOperationLogChunk(size_t bytes);
  void SetOperationLogInfo(const std::array<uint8_t, 4>& info);
  uint32_t OperationLogPointer() const;
  // Memory as the memory read sees it, e.g. to fill the log rings and areas.
  void EditMemory(const std::function<void(MemoryImage&)>& change);
  MemoryImage Memory() const;
  // The next relay reply loses this many characters from its end.
  void TruncateNextRelayReply(int chars);

  // --- anything else the replies carry ---
  void Edit(const std::function<void(MachineState&)>& change);
  MachineState State() const;
  SettingRecord Record() const;
  bool DepositOpen() const;

 private:
  using Lock = std::scoped_lock<std::mutex>;
  using CommandHandler = Reply (CashMachine::*)(const Request&);

  Reply Dispatch(const Request& request);
  uint8_t NextStatus();
  uint8_t PeekLocked() const;
  bool Accepts(std::initializer_list<uint8_t> statuses) const;
  void StartMovement(MovementKind kind);
  void CountOnePoll();
  void ApplySwitchChange();

  // Cash-movement commands.
  Reply OnDispenseAmount(const Request& r);
  Reply OnDispenseCounts(const Request& r);
  Reply OnCollect(const Request& r);
  Reply OnBeginDeposit(const Request& r);
  Reply OnCountStop(const Request& r);
  Reply OnDepositEnd(const Request& r);
  Reply OnRestartDeposit(const Request& r);
  Reply OnCashReturn(const Request& r);
  Reply OnReplenish(const Request& r);
  Reply OnSupplyCounts(const Request& r);
  Reply Dispensed(const Counts& counts, MovementKind kind);

  // Status, inventory and read commands.
  Reply OnStatusRead(const Request& r);
  Reply OnInventory(const Request& r);
  Reply OnDepositData(const Request& r);
  Reply OnMemoryRead(const Request& r);
  Reply OnVersion(const Request& r);
  Reply OnLogInfo(const Request& r);
  Reply OnLogBlock(const Request& r);
  Reply OnCloseOrRelay(const Request& r);
  Reply OnClose(const Request& r);
  Reply OnRelay(const Request& r);
  Reply OnCloseData(const Request& r);
  Reply OnSwitchRead(const Request& r);

  // Setting and maintenance commands.
  Reply OnSwitchWrite(const Request& r);
  Reply OnSetClock(const Request& r);
  Reply OnModeOrCounterClear(const Request& r);
  Reply OnDepositMode(const Request& r);
  Reply OnMemoryClear(const Request& r);
  Reply OnReset(const Request& r);
  Reply OnBuzzer(const Request& r);
  Reply OnLocalLock(const Request& r);
  Reply OnDrawer(const Request& r);

  static const std::map<char, CommandHandler>& Handlers();

  Machine& machine_;
  mutable std::mutex mu_;
  MachineSettings settings_;
  MachineState state_;
  MemoryImage memory_;
  RelayEncoder relay_;
  SettingRecord record_;

  std::deque<uint8_t> running_;  // the statuses of the running movement still to answer
  uint8_t steady_ = kAck;
  bool deposit_open_ = false;
  std::deque<Counts> arriving_;   // inserted cash still to be counted, one batch a poll
  Counts replenishment_{};
  std::map<MovementKind, Movement> movements_;
  std::map<MovementKind, std::deque<Movement>> one_shot_movements_;
  std::map<int, std::vector<uint8_t>> logs_;
  std::vector<uint8_t> operation_log_;
  uint32_t operation_pointer_ = 0;
  size_t operation_capacity_ = 0;
  size_t operation_chunk_ = 64;
  std::array<uint8_t, 4> operation_info_{};
  int relay_truncation_ = 0;
};

}  // namespace sim
