#pragma once
// CCASHHISTLOG: the daily cash-movement history (H file). One line for each dispense or
// collection the machine has accepted, and for each replenishment-count and deposit-count read,
// decoded from the command's request or reply characters:
//   "yyyymmdd.hhmmss." and the entry text left-aligned in 110 bytes, then CR LF.
// Texts are Shift-JIS; widths count bytes. A line that cannot be written because the file
// cannot be opened is held (five at most) and written ahead of the next line that can be.
//
// Threads: any. The on switch is atomic (the call scaffold flips it while the monitor writes);
// the directory and the held lines are kept under OperationLogLock().

#include <atomic>
#include <cstdint>
#include <string>

#include "machine-link/commands/common.h"
#include "platform/clock/clock.h"

class CCASHHISTLOG {
 public:
  static constexpr int kMaxPendingLines = 5;
  static constexpr int kEntryWidth = 110;

  explicit CCASHHISTLOG(platform::Clock& clock = platform::SystemClock());

  // A POSIX directory path; while it is empty nothing is written.
  void SetDirectory(const std::string& directory);
  void SetOn(bool on) { on_.store(on ? 1 : 0); }
  bool IsOn() const { return on_.load() != 0; }

  // An accepted dispense or collect command: by amount ('1', 'U'), by counts ('5', 'V') or a
  // collection ('8'); other letters write nothing. Nothing while the switch is off.
  void WriteDispense(const CCommon& command);
  // A replenishment-count command ('<') after its reply.
  void WriteSupplyCount(const CCommon& command);
  // A deposit-data command ('A') after its reply.
  void WriteDepositCount(const CCommon& command);

  // The entry texts. The collection's bill text is left empty on the models without a bill
  // unit (1 and 6).
  static std::string FormatAmountEntry(const CCommon& command);
  static std::string FormatCountsEntry(const CCommon& command);
  static std::string FormatCollectEntry(const CCommon& command);
  static std::string FormatSupplyCountEntry(const CCommon& command);
  static std::string FormatDepositCountEntry(const CCommon& command);

  // One H line stamped now, held lines first.
  void WriteLine(const std::string& entry);
  int PendingCount() const;

 private:
  platform::Clock& clock_;
  std::string pending_lines_;
  int32_t pending_count_ = 0;
  std::string directory_;
  std::atomic<int32_t> on_{0};
};
