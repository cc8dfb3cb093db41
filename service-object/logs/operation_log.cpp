/*
 * Writes method calls and events to the day's J file, limits the number of lines and removes old
 * daily files. WriteMethod and WriteEvent take the lock, format a line and pass it to
 * WriteJournalLine, which detects the first line of a day, asks CountLine whether there is room,
 * then appends or holds the line. The running count lives in LogCount.txt, with counters in memory
 * bridging the times that file cannot be opened. The private steps take no lock themselves and
 * depend on the one their caller holds.
 */
#include "service-object/logs/operation_log.h"

#include <algorithm>
#include <vector>

#include "machine-link/commands/common.h"
#include "service-object/logs/daily_log_files.h"
#include "service-object/logs/event_names.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr int32_t kMaxCount = 2147483647;
constexpr int32_t kDirectIOEventKind = 2;

// The sum is formed in 64 bits, so it cannot overflow before the test: 2147483647 + 1 stays
// 2147483647. Only the upper end is clamped.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return sum > kMaxCount ? kMaxCount : static_cast<int32_t>(sum);
}

// Date and time come from separate arguments because an END line combines the start date with the
// end time. A call from 23:59:58 to 00:00:03 is therefore stamped 00:00:03 under the day it
// started, matching the file it is in.
std::string Stamp(const platform::LocalTime& date, const platform::LocalTime& time) {
  return platform::Format("%04d%02d%02d,%02d:%02d:%02d.%03d", date.year, date.month, date.day,
                          time.hour, time.minute, time.second, time.millisecond);
}

// Gives the same number ParseDailyLogName reads from a file name, so the two can be compared:
// month 3 and day 7 of a year ending in 24 give 240307.
int32_t DateNumber(const platform::LocalTime& t) {
  return (t.year % 100) * 10000 + t.month * 100 + t.day;
}

// A ResultCode is named by its remainder mod 100 in the table 0, 101 ... 114, and an extended
// code by its remainder mod 200 in the table 0, 201 ... 241; a remainder past a table has no
// name.
const char* ResultName(int32_t code) {
  // Code 114 leaves 14 and is looked up as 114 again. A negative code leaves a negative remainder
  // or 0, so it never indexes below the table.
  const int32_t index = code % 100;
  if (index == 0) return ResultCodeName(0);
  if (index >= 1 && index <= 14) return ResultCodeName(100 + index);
  return "";
}

const char* ExtendedName(int32_t code) {
  const int32_t index = code % 200;
  if (index == 0) return ExtendedResultName(0);
  if (index >= 1 && index <= 41) return ExtendedResultName(200 + index);
  return "";
}

std::string OpenParameterText(const CMethodRecord& record) {
  return platform::Format("%03d,", record.OpenResult()) + record.ParameterText();
}

}  // namespace

COperationLog::COperationLog(platform::Clock& clock) : clock_(clock) {}

void COperationLog::SetDirectory(const std::string& directory) {
  platform::CriticalSectionLock lock(OperationLogLock());
  directory_ = directory;
}

void COperationLog::SetLineLimit(int32_t log_save_count) {
  platform::CriticalSectionLock lock(OperationLogLock());
  line_limit_ = log_save_count < 1 ? kNoLineLimit : log_save_count;
}

void COperationLog::SetDaysKept(int32_t days) {
  platform::CriticalSectionLock lock(OperationLogLock());
  days_kept_ = days;
}

int COperationLog::PendingLineCount() const {
  platform::CriticalSectionLock lock(OperationLogLock());
  return pending_line_count_;
}

int COperationLog::PendingPairCount() const {
  platform::CriticalSectionLock lock(OperationLogLock());
  return pending_pair_count_;
}

std::string COperationLog::FormatMethodLine(const CMethodRecord& record, bool end) {
  if (!end) {
    return Stamp(record.StartTime(), record.StartTime()) + ",START," + record.Name() + "," +
           record.ParameterText() + "\r\n";
  }
  // Only the text of this line gets the open result in front; the record itself is left as it was.
  const std::string parameter =
      record.Id() == kMethodOpen ? OpenParameterText(record) : record.ParameterText();
  return Stamp(record.StartTime(), record.EndTime()) + ",END  ," + record.Name() + "," +
         ResultName(record.ResultCode()) + "," + ExtendedName(record.ResultCodeExtended()) +
         "," + ResultName(record.AsyncResultCode()) + "," +
         ExtendedName(record.AsyncResultCodeExtended()) + "," + parameter + "\r\n";
}

std::string COperationLog::FormatEventLine(const platform::LocalTime& time, int32_t kind,
                                           int32_t code, int32_t data) {
  const EventNames names = LookUpEventNames(kind, code);
  // An empty line tells WriteJournalLine that the event has no name. This test also protects the
  // %s arguments below, since both names are null together.
  if (names.kind_name == nullptr) return "";
  return Stamp(time, time) + platform::Format(",     ,%s,%s,%d\r\n", names.kind_name,
                                              names.code_name,
                                              kind == kDirectIOEventKind ? data : 0);
}

void COperationLog::WriteMethod(CMethodRecord& record, bool end) {
  platform::CriticalSectionLock lock(OperationLogLock());
  if (!IsWritable()) return;
  // The start time chooses the file for both lines, so the START and END of one call share a file
  // even across midnight.
  WriteJournalLine(record.StartTime(), FormatMethodLine(record, end));
  if (!end) return;
  // This must come after the line is formatted, because FormatMethodLine adds the open result
  // itself and would otherwise add it twice. The statistics update then sees the same parameter
  // text as the journal.
  if (record.Id() == kMethodOpen) record.SetParameterText(OpenParameterText(record));
  UpdateStatFile(record);
}

void COperationLog::WriteEvent(int32_t kind, int32_t code, int32_t data) {
  platform::CriticalSectionLock lock(OperationLogLock());
  if (!IsWritable()) return;
  const platform::LocalTime now = clock_.Now();
  WriteJournalLine(now, FormatEventLine(now, kind, code, data));
}

void COperationLog::WriteJournalLine(const platform::LocalTime& file_date,
                                     const std::string& line) {
  std::optional<platform::File> journal = platform::File::Open(
      DailyLogFileName(directory_, 'J', file_date), platform::File::Mode::kAppend,
      platform::FileUse::kLog);
  if (journal && journal->Size() == 0) {
    // The first line of a day's file: a new day starts here.
    CleanUpOldDays(DateNumber(file_date));
    // The size is asked again after the clean-up, and the count restarts only if the file is still
    // empty. Clearing count_ready_ makes the next CountLine recreate LogCount.txt at zero.
    if (journal->Size() == 0) {
      stat_ready_ = 0;
      count_ready_ = 0;
      last_count_ = 0;
    }
  }
  // CountLine returns the number of lines before this one and advances the stored count, so it
  // must run exactly once per line. With a limit of 3, counts 0, 1 and 2 pass and the fourth line
  // is refused.
  if (CountLine() >= line_limit_) {
    full_.store(1);
    return;
  }
  full_.store(0);
  if (journal) {
    WriteToJournal(*journal, line);
  } else if (pending_line_count_ < kMaxPendingLines && !line.empty()) {
    // Reached only when the journal could not be opened. Empty lines are left out so that they do
    // not use up the few held places.
    pending_lines_ += line;
    ++pending_line_count_;
  }
}

void COperationLog::WriteToJournal(platform::File& journal, const std::string& line) {
  // A write error loses this line; held lines stay held rather than risk being lost with it.
  if (!journal.Append(pending_lines_ + line)) return;
  pending_lines_.clear();
  pending_line_count_ = 0;
}

void COperationLog::CleanUpOldDays(int32_t current_date) {
  // A setting outside 1 to 14 turns the clean-up off altogether.
  if (days_kept_ < 1 || days_kept_ > 14) return;
  struct Entry {
    char letter;
    int32_t date;
    std::string path;
  };
  std::vector<Entry> entries;
  std::vector<int32_t> journal_dates;
  for (const std::string& name : platform::ListDirectory(directory_, "*.*")) {
    Entry entry{0, 0, platform::JoinPath(directory_, name)};
    if (!ParseDailyLogName(name, &entry.letter, &entry.date)) continue;
    if (platform::DirectoryExists(entry.path)) continue;
    if (entry.letter == 'J') journal_dates.push_back(entry.date);
    entries.push_back(std::move(entry));
  }
  // Days are counted by the journals present, not by the calendar. With days_kept_ 2 and journals
  // dated 240301, 240305 and 240309, the last two dates stay; an H file of 240303 is removed
  // because no kept journal has its date.
  std::sort(journal_dates.rbegin(), journal_dates.rend());
  if (journal_dates.size() > static_cast<size_t>(days_kept_)) journal_dates.resize(days_kept_);
  for (const Entry& entry : entries) {
    // The file being written now is never removed, even when the clock has gone back.
    if (entry.date == current_date) continue;
    if (std::find(journal_dates.begin(), journal_dates.end(), entry.date) !=
        journal_dates.end()) {
      continue;
    }
    platform::RemoveFile(entry.path);  // a file that will not go stays until the next day
  }
}

std::string COperationLog::LineCountPath() const {
  return platform::JoinPath(directory_, "LogCount.txt");
}

void COperationLog::CreateLineCountFile() {
  if (count_ready_ != 0) return;
  std::optional<platform::File> file = platform::File::Open(
      LineCountPath(), platform::File::Mode::kTruncate, platform::FileUse::kLog);
  if (!file) return;
  // The flag is set only when both the write and the close succeed, so a failed creation is tried
  // again at the next line.
  if (file->Append("0000000000") && file->Close()) count_ready_ = 1;
}

int32_t COperationLog::CountLine() {
  CreateLineCountFile();
  std::optional<platform::File> file;
  if (count_ready_ != 0) {
    file = platform::File::Open(LineCountPath(), platform::File::Mode::kReadWrite,
                                platform::FileUse::kLog);
  }
  if (!file) {
    // While the count file cannot be opened, lines are tallied in memory on top of the last known
    // count. After a count of 7, two such lines get 8 and 9; the file still holds 8, so when it
    // opens again 8 + 2 gives 10.
    uncounted_lines_ = std::min(uncounted_lines_ + 1, kMaxUncountedLines);
    return SaturatingAdd(last_count_, uncounted_lines_);
  }
  std::string text;
  // A failed read or write returns the largest int32_t, which reaches any limit, so the line is
  // refused.
  if (!file->ReadAll(&text)) return kMaxCount;
  const int32_t count = SaturatingAdd(platform::StrToL32(text), uncounted_lines_);
  uncounted_lines_ = 0;
  last_count_ = count;
  // Ten digits hold even 2147483647, so each write covers the previous number exactly and leaves
  // no old digits behind.
  const std::string next = platform::Format("%010d", SaturatingAdd(count, 1));
  if (!file->WriteAt(0, next) || !file->Close()) return kMaxCount;
  // A count that has really reached the maximum is reported one lower, which keeps kMaxCount as
  // the sign of a failure.
  return count == kMaxCount ? kMaxCount - 1 : count;
}
