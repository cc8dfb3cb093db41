#pragma once
// COperationLog: the service object's operation log. Each OPOS call writes a START line when it
// begins and an END line with the names of its result codes when it ends, and each event queued
// for the control object writes one line, into the day's J file. Every END line also counts the
// call's result pair in the day's R file (64 fixed lines of 48 bytes, updated in place), and
// "LogCount.txt" holds how many lines the day has had, so that a day stops at the line limit.
// The first line of a new J file removes the daily files of all but the newest kept dates.
//
// Files keep Shift-JIS text and CR LF line ends. A line that cannot be written because the J
// file cannot be opened is held (five at most) and written ahead of the next line that can be;
// an R update waits the same way (six result pairs at most).
//
// Threads: every member may be called from any thread. Writing runs under OperationLogLock(),
// which all service objects of the process share; the on switch and the full flag are atomic so
// that the call scaffold may read or flip them without the lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "machine-link/records/method_record.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"

class COperationLog {
 public:
  static constexpr int kMaxPendingLines = 5;
  static constexpr int kMaxPendingPairs = 6;
  static constexpr int kMaxUncountedLines = 6;
  static constexpr int32_t kNoLineLimit = 2147483647;
  static constexpr int32_t kDefaultDaysKept = 14;
  // The R file: kStatLines lines of kStatTextWidth bytes and CR LF; the count of a line is the
  // four digits from byte kStatCountColumn.
  static constexpr int kStatLines = 64;
  static constexpr int kStatTextWidth = 46;
  static constexpr int kStatLineWidth = 48;
  static constexpr int kStatCountColumn = 40;

  explicit COperationLog(platform::Clock& clock = platform::SystemClock());

  // Settings from the registry (WriteLog, LogSaveDir, LogSaveCount, LogSaveDate).
  void SetOn(bool on) { on_.store(on ? 1 : 0); }
  bool IsOn() const { return on_.load() != 0; }
  // A POSIX directory path; while it is empty nothing is written.
  void SetDirectory(const std::string& directory);
  // LogSaveCount: lines per day; below 1 means no limit.
  void SetLineLimit(int32_t log_save_count);
  // LogSaveDate: how many dates of daily files are kept (1 to 14; other values keep all).
  void SetDaysKept(int32_t days);

  // True once a line of the day has been refused at the line limit, until a line is written.
  bool IsFull() const { return full_.load() != 0; }

  // START line (end false) or END line (end true) into the J file of the record's start date;
  // an END line also counts the result pair in the R file, written or not. The END line of
  // OpenService carries "%03d," of OpenResult ahead of the parameter text, and that text
  // becomes the record's parameter text.
  void WriteMethod(CMethodRecord& record, bool end);
  // The line of a queued event (kind 1 data, 2 DirectIO, 5 status update) into today's J file.
  // `data` is the DirectIO event's data; it is logged only for DirectIO events.
  void WriteEvent(int32_t kind, int32_t code, int32_t data);

  // The line texts, with their CR LF. An unknown event gives an empty text.
  static std::string FormatMethodLine(const CMethodRecord& record, bool end);
  static std::string FormatEventLine(const platform::LocalTime& time, int32_t kind, int32_t code,
                                     int32_t data);
  // The 64 lines of a new R file.
  static std::string StatTemplate();
  // The R line of a ResultCode (0, 101 to 114) or ResultCodeExtended (201 to 241); -1 for a
  // code that has no line of its own.
  static int StatLineOfCode(int32_t code);

  int PendingLineCount() const;
  int PendingPairCount() const;

 private:
  bool IsWritable() const { return IsOn() && !directory_.empty(); }
  void WriteJournalLine(const platform::LocalTime& file_date, const std::string& line);
  void WriteToJournal(platform::File& journal, const std::string& line);
  void CleanUpOldDays(int32_t current_date);
  int32_t CountLine();
  void CreateLineCountFile();
  void CreateStatFile(const platform::LocalTime& date);
  void UpdateStatFile(const CMethodRecord& record);
  bool CountPendingPairs(platform::File& stats);
  void AddPendingPair(int32_t result_code, int32_t extended_code);
  std::string LineCountPath() const;

  platform::Clock& clock_;
  std::atomic<int32_t> on_{0};
  int32_t line_limit_ = kNoLineLimit;
  int32_t days_kept_ = kDefaultDaysKept;
  std::atomic<int32_t> full_{0};
  std::string directory_;
  std::string pending_lines_;
  int32_t pending_line_count_ = 0;
  int32_t pending_pair_count_ = 0;
  std::array<int32_t, kMaxPendingPairs> pending_result_codes_{};
  std::array<int32_t, kMaxPendingPairs> pending_extended_codes_{};
  int32_t uncounted_lines_ = 0;
  int32_t last_count_ = 0;
  int32_t stat_ready_ = 1;
  int32_t count_ready_ = 1;
};
