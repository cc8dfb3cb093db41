// The result statistics (R file) of the operation log: a fixed 64-line table, each line 46
// bytes of Shift-JIS text and CR LF, whose counts are rewritten in place by byte offset.

#include <cstring>

#include "machine-link/commands/common.h"
#include "service-object/logs/daily_log_files.h"
#include "platform/files/files.h"
#include "service-object/logs/operation_log.h"
#include "platform/text/text.h"

namespace {

constexpr int kCallsLine = 0;
constexpr int kFirstResultLine = 4;    // ResultCode 0; 101 to 114 follow
constexpr int kLastResultLine = 18;
constexpr int kFirstExtendedLine = 23;  // ResultCodeExtended 201 to 241
constexpr int kLastExtendedLine = 63;
constexpr int kCountDigits = 4;
constexpr int32_t kMaxStatCount = 9999;

std::string CountedLine(const std::string& name, const std::string& unit) {
  return platform::Format("%-40s%04d%s\r\n", name.c_str(), 0, unit.c_str());
}

std::string TextLine(const std::string& text) {
  return platform::Format("%-46s\r\n", text.c_str());
}

// Adds one to the count of an R line; past 9999 the count starts again at 1. A line too short
// to hold a count was not made by us and is left alone. False on a file error.
bool AddOneToStatLine(platform::File& stats, int line) {
  if (line < 0) return true;
  const int64_t offset = static_cast<int64_t>(line) * COperationLog::kStatLineWidth;
  std::string text;
  if (!stats.ReadAt(offset, COperationLog::kStatTextWidth, &text)) return false;
  if (text.size() < static_cast<size_t>(COperationLog::kStatCountColumn + kCountDigits)) return true;
  int32_t count = platform::StrToL32(std::string_view(text).substr(COperationLog::kStatCountColumn));
  if (count < 0) count = 0;
  const std::string digits = platform::Format("%04d", count < kMaxStatCount ? count + 1 : 1);
  text.replace(COperationLog::kStatCountColumn, kCountDigits, digits);
  return stats.WriteAt(offset, text);
}

}  // namespace

std::string COperationLog::StatTemplate() {
  const std::string blank = TextLine("");
  std::string text = CountedLine(platform::Sjis(u8"メソッド実行回数"), platform::Sjis(u8"回"));
  text += blank + TextLine(platform::Sjis(u8"*** ResultCode 件数 ***")) + blank;
  const std::string& unit = platform::Sjis(u8"件");
  text += CountedLine(ResultCodeName(0), unit);
  for (int32_t code = 101; code <= 114; ++code) text += CountedLine(ResultCodeName(code), unit);
  text += blank + TextLine(platform::Sjis(u8"*** ResultCodeExtended 件数 ***")) + blank + blank;
  for (int32_t code = 201; code <= 241; ++code) {
    text += CountedLine(ExtendedResultName(code), unit);
  }
  return text;
}

int COperationLog::StatLineOfCode(int32_t code) {
  if (code < 0) return -1;
  // Codes below 200 share the table of ResultCodes, the others that of the extended codes; a
  // remainder outside a table would land on a heading or past the end of the file.
  const int line = code < 200 ? code % 100 + kFirstResultLine : code % 100 + 22;
  if (code < 200) return line <= kLastResultLine ? line : -1;
  return line >= kFirstExtendedLine && line <= kLastExtendedLine ? line : -1;
}

void COperationLog::CreateStatFile(const platform::LocalTime& date) {
  if (stat_ready_ != 0) return;
  std::optional<platform::File> file =
      platform::File::Open(DailyLogFileName(directory_, 'R', date),
                           platform::File::Mode::kTruncate, platform::FileUse::kLog);
  if (!file) return;
  // A file that could be made counts as ready even if the template did not fit on the disk.
  stat_ready_ = 1;
  file->Append(StatTemplate());
}

void COperationLog::AddPendingPair(int32_t result_code, int32_t extended_code) {
  if (pending_pair_count_ >= kMaxPendingPairs) return;
  pending_result_codes_[pending_pair_count_] = result_code;
  pending_extended_codes_[pending_pair_count_] = extended_code;
  ++pending_pair_count_;
}

void COperationLog::UpdateStatFile(const CMethodRecord& record) {
  const bool async = record.AsyncFlag() != 0;
  const int32_t result_code = async ? record.AsyncResultCode() : record.ResultCode();
  const int32_t extended_code =
      async ? record.AsyncResultCodeExtended() : record.ResultCodeExtended();
  CreateStatFile(clock_.Now());
  std::optional<platform::File> stats;
  if (stat_ready_ != 0) {
    stats = platform::File::Open(DailyLogFileName(directory_, 'R', record.StartTime()),
                                 platform::File::Mode::kReadWrite, platform::FileUse::kLog);
  }
  AddPendingPair(result_code, extended_code);
  if (!stats) return;
  CountPendingPairs(*stats);
  // Pairs are counted once: after a file error the rest of them are lost, not counted twice.
  pending_pair_count_ = 0;
}

bool COperationLog::CountPendingPairs(platform::File& stats) {
  // A file found empty (a day whose J file existed before the service started, but whose R
  // file did not) gets its template first, so that its counts have lines to go to.
  if (stats.Size() == 0) stats.WriteAt(0, StatTemplate());
  for (int32_t i = 0; i < pending_pair_count_; ++i) {
    if (!AddOneToStatLine(stats, kCallsLine)) return false;
    if (!AddOneToStatLine(stats, StatLineOfCode(pending_result_codes_[i]))) return false;
    if (pending_extended_codes_[i] != 0 &&
        !AddOneToStatLine(stats, StatLineOfCode(pending_extended_codes_[i]))) {
      return false;
    }
  }
  return true;
}
