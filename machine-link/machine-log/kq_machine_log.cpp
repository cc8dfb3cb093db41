#include "machine-link/machine-log/kq_machine_log.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

#include "platform/text/text.h"

namespace {

constexpr int32_t kBillHistorySteps[] = {1, 2, 3, 4};
constexpr int32_t kCoinHistorySteps[] = {6, 7, 8, 9};
constexpr int32_t kReadBytes = 32;

bool Earlier(const platform::LocalTime& a, const platform::LocalTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond) <
         std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond);
}

bool IsHistoryStep(int32_t step) {
  return step == 1 || step == 2 || step == 3 || step == 6 || step == 7 || step == 8;
}

std::string StampLine(const char* mark, const platform::LocalTime& t) {
  // Milliseconds are not padded, as the machine-log readers expect.
  return platform::Format("---%s %04d/%02d/%02d %02d:%02d:%02d.%d\r\n", mark, t.year, t.month,
                          t.day, t.hour, t.minute, t.second, t.millisecond);
}

std::string DatedLine(const platform::LocalTime& t, const std::string& text) {
  return platform::Format("%04d%02d%02d,%02d:%02d,%s\r\n", t.year, t.month, t.day, t.hour,
                          t.minute, text.c_str());
}

}  // namespace

CKQMACHINELOG::CKQMACHINELOG(platform::Clock& clock)
    : clock_(clock), profile_(MachineProfile::Of(0)) {
  bill_ring_.SetLogArea();
  coin_ring_.SetLogArea();
}

void CKQMACHINELOG::Configure(const std::string& directory, int32_t on, int32_t maintenance,
                              const MachineProfile& profile) {
  directory_ = directory;
  on_ = on;
  maintenance_ = maintenance;
  profile_ = profile;
  failed_file_ms_.reset();
  reported_failure_.clear();
}

std::string CKQMACHINELOG::Path(const std::string& name) const {
  return platform::JoinPath(directory_, name);
}

std::string CKQMACHINELOG::GetIniPath() const { return Path("logdat.ini"); }

std::string CKQMACHINELOG::MachineLogName(const platform::LocalTime& t) const {
  return platform::Format("M%02d%02d%02d.log", t.year % 100, t.month, t.day);
}

bool CKQMACHINELOG::TodayFlag(int32_t step) const {
  return step >= 0 && step < static_cast<int32_t>(today_.size()) &&
         today_[static_cast<size_t>(step)] != 0;
}

int32_t CKQMACHINELOG::FirstEventStep() const { return profile_.HasBillUnit() ? 11 : 13; }

int32_t CKQMACHINELOG::StartLogCollect() {
  run_time_ = clock_.Now();
  if (step_ != 0) return step_;
  if (WaitingAfterFailedFile()) return step_;
  // This run is the retry of one that ended on a failed file, if any: the next failure waits
  // again.
  failed_file_ms_.reset();
  // The operation log of models 5 and 6 has no maintenance steps: a run that began at one
  // would never reach it again.
  if (ReadsOperationLog()) {
    step_ = 11;
  } else {
    step_ = maintenance_ == 1 ? ChooseFirstStep() : FirstEventStep();
  }
  carry_count_ = 0;
  return step_;
}

// --- names and the maintenance run's choice ---

std::string CKQMACHINELOG::HistoryName(int32_t step) const {
  const std::string coin = profile_.CoinLogName();
  switch (step) {
    case 1: return "VEKHPass";
    case 2: return "VEKHTran";
    case 3: return "VEKTRj";
    case 4: case 5: return "VEKLErrT";
    case 6: return coin + "HPass";
    case 7: return coin + "HTran";
    case 8: return coin + "TRj";
    case 9: case 10: return coin + "LErrT";
    default: return "";
  }
}

bool IsMachineLogName(const std::string& name) {
  if (name.size() != 11 || (name[0] != 'M' && name[0] != 'm')) return false;
  if (!platform::EqualsIgnoreCase(std::string_view(name).substr(7), ".log")) return false;
  return std::all_of(name.begin() + 1, name.begin() + 7,
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

int32_t CKQMACHINELOG::ChooseFirstStep() {
  platform::LocalTime oldest = clock_.Now();
  int32_t first = profile_.HasBillUnit() ? 1 : 6;
  std::vector<int32_t> steps(kCoinHistorySteps, kCoinHistorySteps + 4);
  if (profile_.HasBillUnit()) steps.insert(steps.begin(), kBillHistorySteps, kBillHistorySteps + 4);
  for (int32_t step : steps) {
    const std::string log = Path(HistoryName(step) + ".log");
    const std::optional<platform::LocalTime> t = platform::FileLastWriteTime(log);
    if (!t) continue;
    if (Earlier(*t, oldest)) {
      oldest = *t;
      first = step;
    }
    today_[static_cast<size_t>(step)] = IsToday(*t) ? 1 : 0;
    if ((step == 4 || step == 9) && platform::FileSize(log) > kErrorLogRotateBytes) {
      platform::MoveReplacing(log, Path(HistoryName(step) + ".bak"));
    }
  }
  std::optional<platform::LocalTime> newest;
  for (const std::string& name : platform::ListDirectory(directory_, "M*.log")) {
    if (!IsMachineLogName(name)) continue;
    const auto t = platform::FileLastWriteTime(Path(name));
    if (t && (!newest || Earlier(*newest, *t))) newest = t;
  }
  if (newest && Earlier(*newest, oldest)) first = FirstEventStep();
  DeleteHistoryTemporaries();
  return first;
}

// Only the history files this collector writes; never other .tmp files of the directory.
void CKQMACHINELOG::DeleteHistoryTemporaries() {
  for (int32_t step : {1, 2, 3, 6, 7, 8}) platform::RemoveFile(Path(HistoryName(step) + ".tmp"));
}

bool CKQMACHINELOG::IsToday(const platform::LocalTime& file_time) {
  const platform::LocalTime now = clock_.Now();
  return file_time.year == now.year && file_time.month == now.month && file_time.day == now.day;
}

// --- addresses and blocks ---

int32_t CKQMACHINELOG::GetLogReadAddress() {
  if (ReadsOperationLog()) {
    if (byte_order_ == 0) {
      step_ = 15;
    } else {
      ReadLogInfo();
    }
    return 0;
  }
  switch (step_) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9:
      return hosyu_.SetLogArea(step_) + offset_;
    case 5: return hosyu_.ReadBillErrPtr(GetIniPath());
    case 10: return hosyu_.ReadCoinErrPtr(GetIniPath());
    case 11: return bill_ring_.SetLogArea();
    case 12: return bill_ring_.ReadLogPtr(GetIniPath());
    case 13: return coin_ring_.SetLogArea();
    case 14: return coin_ring_.ReadLogPtr(GetIniPath());
    default: return 0;
  }
}

// The carried bytes, then the 32 bytes of the reply's 64 nibble characters.
void CKQMACHINELOG::TakeBlock(int32_t, std::string_view chars) {
  block_.fill(0);
  std::copy_n(carry_.begin(), carry_count_, block_.begin());
  for (size_t i = 0; i < static_cast<size_t>(kReadBytes) && 2 * i + 1 < chars.size(); ++i) {
    block_[carry_count_ + i] =
        static_cast<uint8_t>(((chars[2 * i] & 0x0F) << 4) | (chars[2 * i + 1] & 0x0F));
  }
}

namespace {

// Bytes of a 32-byte read at address that lie in an area ending at end.
int32_t BytesBefore(int32_t end, int32_t address) {
  return end - kReadBytes + 1 <= address && address <= end ? end - address + 1 : kReadBytes;
}

bool InLastRead(int32_t end, int32_t address) {
  return end - kReadBytes + 1 <= address && address <= end;
}

}  // namespace

void CKQMACHINELOG::SetLogBlock(int32_t address, std::string_view chars) {
  TakeBlock(address, chars);
  block_length_ = static_cast<uint8_t>(BytesBefore(hosyu_.End(), address));
}

bool CKQMACHINELOG::SetLogReadData(int32_t address, std::string_view chars) {
  if (ReadsOperationLog()) return SetOperationLogData(chars);
  TakeBlock(address, chars);
  int32_t fresh = kReadBytes;
  if (InLastRead(bill_ring_.EndAddress(), address)) {
    fresh = bill_ring_.EndAddress() - address + 1;
  } else if (InLastRead(coin_ring_.EndAddress(), address)) {
    fresh = coin_ring_.EndAddress() - address + 1;
  }
  block_length_ = static_cast<uint8_t>(carry_count_ + fresh);
  offset_ = 0;
  return true;
}

// --- steps 1 to 10 ---

int32_t CKQMACHINELOG::ProcHosyuLogStep() {
  if (IsHistoryStep(step_)) return HistoryStep();
  if (step_ == 4 || step_ == 9) {
    hosyu_.SetWritePtr(block_.data());
    step_ = step_ == 4 ? 5 : 10;
  } else if (step_ == 5 || step_ == 10) {
    ErrorRingStep();
  }
  block_length_ = 0;
  offset_ = 0;
  return step_;
}

int32_t CKQMACHINELOG::HistoryStep() {
  const int32_t n = std::min(kReadBytes, hosyu_.Length() - offset_);
  if (offset_ == 0) history_written_ = true;
  const bool last = offset_ + n >= hosyu_.Length();
  WriteHistoryLog(HistoryName(step_), CHOSYULOG::MakeHexString(block_.data(), n), last);
  offset_ = static_cast<uint8_t>(offset_ + n);
  block_length_ = 0;
  if (last) {
    ++step_;
    offset_ = 0;
  }
  return step_;
}

int32_t CKQMACHINELOG::ErrorRingStep() {
  const bool bill = step_ == 5;
  const int32_t next = bill ? StepAfterBillErrors() : StepAfterCoinErrors();
  const int32_t r = hosyu_.ReadPtr();
  const int32_t w = hosyu_.WritePtr();
  if (r == w) {
    step_ = next;
    carry_count_ = 0;
    return step_;
  }
  const int32_t n = r < w ? std::min(w - r, kReadBytes) : block_length_;
  if (!WriteErrorLogLine(HistoryName(step_), CHOSYULOG::MakeHexString(block_.data(), n))) {
    // The bytes stay in the ring, behind the stored position, for a later run; this run goes
    // on with the next family rather than ask for them again every cycle.
    step_ = next;
    carry_count_ = 0;
    return step_;
  }
  int32_t moved = r + n;
  // A pointer that reaches past the ring's end (a corrupt one) ends the ring too.
  if (moved >= hosyu_.Length()) {
    moved = 0;
    step_ = next;
    carry_count_ = 0;
  }
  CHOSYULOG::WriteLogPtr(moved, bill ? "VEKERR" : "QNERR", GetIniPath());
  return step_;
}

// --- steps 11 to 14 ---

int32_t CKQMACHINELOG::ProcMachineLogStep() {
  if (ReadsOperationLog()) return OperationLogStep();
  switch (step_) {
    case 11: case 13: {
      CEventLogRing& ring = step_ == 11 ? static_cast<CEventLogRing&>(bill_ring_) : coin_ring_;
      ring.SetWritePtr(block_.data());
      ++step_;
      break;
    }
    case 12: EventRingStep(bill_ring_, "VEK", 13); break;
    case 14: EventRingStep(coin_ring_, profile_.CoinLogName(), 0); break;
    default: break;
  }
  block_length_ = 0;
  offset_ = 0;
  return step_;
}

int32_t CKQMACHINELOG::EventRingStep(CEventLogRing& ring, const std::string& prefix,
                                     int32_t next_step) {
  const std::string ini = GetIniPath();
  const int32_t size = ring.Size();
  // Where the first record of this block starts: behind the bytes carried into it.
  const int32_t first_record = ((ring.ReadPtr() - carry_count_) % size + size) % size;
  const bool carried = carry_count_ != 0;
  std::string line;
  bool moved = false;
  // Where the next cycle reads when a record continues in the next block.
  std::optional<int32_t> next_read;
  for (;;) {
    const int32_t r = ring.ReadPtr();
    if (r == ring.WritePtr()) {
      step_ = next_step;
      carry_count_ = 0;
      break;
    }
    // The record starts before the bytes carried into this block.
    const int32_t start = r - carry_count_;
    int32_t n = 1 + ring.GetRecordLength(block_[offset_]);
    // A record never runs past the write pointer: what lies beyond it is not written yet, and a
    // misread type would otherwise step over the pointer and walk the ring for good.
    int32_t before_write = ((ring.WritePtr() - start) % size + size) % size;
    if (before_write == 0) before_write = size;
    n = std::min(n, before_write);
    if (block_length_ < offset_ + n) {
      const int32_t rest = block_length_ - offset_;
      std::copy_n(block_.begin() + offset_, rest, carry_.begin());
      carry_count_ = static_cast<uint8_t>(rest);
      // The next read starts behind the carried bytes, at the ring's start when they reach its end.
      const bool wraps = start + n > size && start + carry_count_ >= size;
      next_read = wraps ? 0 : start + carry_count_;
      break;
    }
    line += platform::HexUpper(block_.data() + offset_, static_cast<size_t>(n));
    ring.SetReadPtr(r + n - carry_count_);
    carry_count_ = 0;
    offset_ = static_cast<uint8_t>(offset_ + n);
    moved = true;
  }
  // The line goes out before the pointer moves past its records: a crash between the two
  // repeats a line rather than losing one.
  if (!line.empty() && !WriteMachineLogLine(prefix + "," + line)) {
    // The records stay in the ring for a later run: the stored position goes back to the
    // first of them (the start of a carried record, which had been stepped over), and this
    // run goes on with the next ring rather than read them again every cycle.
    if (carried) ring.WriteLogPtr(first_record, ini);
    step_ = next_step;
    carry_count_ = 0;
    return step_;
  }
  if (next_read) {
    ring.WriteLogPtr(*next_read, ini);
  } else if (moved) {
    ring.WriteLogPtr(ring.ReadPtr(), ini);
  }
  return step_;
}

// --- text files ---

bool CKQMACHINELOG::WriteMachineLogLine(const std::string& text) {
  return platform::AppendToFile(Path(MachineLogName(run_time_)), DatedLine(run_time_, text),
                                platform::FileUse::kLog);
}

bool CKQMACHINELOG::WriteErrorLogLine(const std::string& name, const std::string& hex) {
  return platform::AppendToFile(Path(name + ".log"), DatedLine(run_time_, hex),
                                platform::FileUse::kLog);
}

bool CKQMACHINELOG::WriteHistoryLog(const std::string& name, const std::string& hex, bool last) {
  const std::string tmp = Path(name + ".tmp");
  std::string text;
  if (platform::FileSize(tmp) <= 0) text += StampLine("START", run_time_);
  text += hex + "\r\n";
  if (last) text += StampLine("END", clock_.Now());
  if (!platform::AppendToFile(tmp, text, platform::FileUse::kLog)) history_written_ = false;
  if (!last) return history_written_;
  // The earlier history is given up only for a complete new one.
  const std::string log = Path(name + ".log");
  if (!history_written_) {
    // An incomplete history is no copy of anything.
    platform::RemoveFile(tmp);
    return false;
  }
  // The rename replaces the .log in one step; when it fails the earlier .log is still there,
  // and the new history stays in its .tmp until the next maintenance run clears those.
  return platform::MoveReplacing(tmp, log);
}
