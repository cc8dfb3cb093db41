// The operation log of models 5 and 6: the main controller's log copied as raw bytes into the
// binary daily M file, its position and completion mark kept in [LOGINFO] of "logdat.ini".

#include "machine-link/machine-log/kq_machine_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kSection = "LOGINFO";
constexpr size_t kHeaderReplyChars = 42;
constexpr size_t kInformationReplyChars = 18;
constexpr size_t kTrailerOffset = 16;
constexpr size_t kTrailerBytes = 8;
constexpr size_t kBinaryMark = 13;

// The data characters of a reply text whose first two characters give their number; nullopt
// when the text is shorter than it says.
std::optional<std::string_view> DataOf(std::string_view reply) {
  if (reply.size() < 2) return std::nullopt;
  const size_t length = static_cast<size_t>(((reply[0] & 0x0F) << 4) | (reply[1] & 0x0F));
  if (reply.size() - 2 < length) return std::nullopt;
  return reply.substr(2, length);
}

uint8_t ByteAt(std::string_view data, size_t k) {
  return static_cast<uint8_t>(((data[k] & 0x0F) << 4) | (data[k + 1] & 0x0F));
}

enum class MFileKind { kBinaryLog, kOther, kCannotOpen };

// A binary log is a file this collector made: long enough for its header, with the header's
// mark byte. A file that cannot be opened (or read) to be looked at may be one.
MFileKind KindOf(const std::string& path) {
  std::optional<platform::File> file =
      platform::File::Open(path, platform::File::Mode::kReadWrite, platform::FileUse::kLog);
  if (!file) return MFileKind::kCannotOpen;
  const int64_t size = file->Size();
  std::string head;
  if (size < 0 || !file->ReadAt(0, kBinaryMark + 1, &head)) return MFileKind::kCannotOpen;
  const bool ours = size >= static_cast<int64_t>(CKQMACHINELOG::kHeaderSize) &&
                    head.size() == kBinaryMark + 1 && head[kBinaryMark] == 0x01;
  return ours ? MFileKind::kBinaryLog : MFileKind::kOther;
}

// A name that leads to a regular file, links followed as the scan's file times are. A FIFO, a
// socket, a device or a directory at an M-file name is never one of this collector's files.
bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string PointerText(uint32_t p) {
  const std::string hex = platform::Format("%x", p);
  // Right-aligned in eight characters, padded with '0' by hand (printf pads %s with blanks).
  return std::string(hex.size() < 8 ? 8 - hex.size() : 0, '0') + hex;
}

}  // namespace

bool OperationLogFiles::WriteAt(platform::File& file, int64_t offset, std::string_view bytes) {
  return file.WriteAt(offset, bytes);
}

bool OperationLogFiles::WriteIni(const std::string& path, std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  return platform::WriteProfileStrings(path, section, values, platform::FileUse::kLog);
}

bool OperationLogFiles::RemoveIni(const std::string& path) {
  return platform::RemoveFile(path) || !platform::FileExists(path);
}

OperationLogFiles& OperationLogFiles::Real() {
  static OperationLogFiles real;
  return real;
}

bool CKQMACHINELOG::SetOperationLogData(std::string_view chars) {
  const std::optional<std::string_view> data = DataOf(chars);
  if (!data) return false;
  switch (step_) {
    case 15:
      if (data->size() < kHeaderReplyChars) return false;
      header_.fill(0);
      for (size_t i = 0; i < 16; ++i) header_[i] = ByteAt(*data, 10 + 2 * i);
      header_[kBinaryMark] = 0x01;
      byte_order_ = header_[0] != 0 ? 2 : 1;
      return true;
    case 11:
      if (data->size() < kInformationReplyChars) return false;
      for (size_t i = 0; i < information_.size(); ++i) information_[i] = ByteAt(*data, 2 + 2 * i);
      machine_pointer_ = 0;
      for (size_t k = 10; k < 18; ++k) machine_pointer_ = (machine_pointer_ << 4) | ((*data)[k] & 0x0F);
      return true;
    case 12: {
      if (data->size() < 2) return false;
      const size_t count = (data->size() - 2) / 2;
      // More bytes than a record holds cannot be kept, so the position must not move past them.
      if (count > kMaxLogData) return false;
      wrap_ = (*data)[1] & 0x0F;
      data_count_ = static_cast<int32_t>(count);
      for (size_t i = 0; i < count; ++i) data_[i] = ByteAt(*data, 2 + 2 * i);
      return true;
    }
    default:
      return true;
  }
}

int32_t CKQMACHINELOG::OperationLogStep() {
  if (step_ == 12) return DataStep();
  if (step_ != 11) return step_;
  if (log_pointer_ == -1) {
    // The first run marks the machine's position; older log data is not fetched.
    if (!WriteLogInfo(PointerText(machine_pointer_), InformationText(), "1")) {
      return EndOnFailedFile("logdat.ini cannot be written");
    }
    step_ = 0;
  } else {
    step_ = static_cast<uint32_t>(log_pointer_) == machine_pointer_ ? 0 : 12;
  }
  return step_;
}

int32_t CKQMACHINELOG::DataStep() {
  if (data_count_ < 1) return EmptyDataStep();
  const OpenResult opened = OpenBinaryLog();
  switch (opened) {
    case OpenResult::kNoFile:
      // Nothing to go on in: the next step marks the machine's position anew.
      if (!files_->RemoveIni(GetIniPath())) return EndOnFailedFile("logdat.ini cannot be deleted");
      step_ = 11;
      return step_;
    case OpenResult::kCannotOpen:
      return EndOnFailedFile(binary_log_name_ + " cannot be opened");
    case OpenResult::kNotOurs:
      return EndOnFailedFile(binary_log_name_ + " is no binary machine log and is left alone");
    case OpenResult::kExisting:
    case OpenResult::kCreated:
      break;
  }
  return RecordData(opened == OpenResult::kCreated);
}

// The reply's bytes at the end of the open file, the trailer when they reach the machine's
// pointer, then the position. Whatever fails takes back what this reply wrote and ends the run.
int32_t CKQMACHINELOG::RecordData(bool created) {
  const std::string unwritable = binary_log_name_ + " cannot be written";
  if (created && !WriteAt(header_.data(), header_.size(), 0)) {
    RollBack(BinaryLogMark{true, 0, {}});
    return EndOnFailedFile(unwritable);
  }
  const BinaryLogMark mark = MarkBinaryLog(created);
  if (!WriteAt(data_.data(), static_cast<size_t>(data_count_), -1)) {
    RollBack(mark);
    return EndOnFailedFile(unwritable);
  }
  uint32_t p = static_cast<uint32_t>(log_pointer_) + static_cast<uint32_t>(data_count_);
  int32_t next = 11;
  if (p == machine_pointer_) {
    if (!WriteTrailer()) {
      RollBack(mark);
      return EndOnFailedFile(unwritable);
    }
    sync_text_ = "1";
    next = 0;
  } else {
    sync_text_ = "0";
    if (wrap_ == 1) p = 0;
  }
  // A position that cannot be saved would fetch the same bytes again: take them back out.
  if (!WriteLogInfo(PointerText(p), InformationText(), sync_text_)) {
    RollBack(mark);
    return EndOnFailedFile("logdat.ini cannot be written");
  }
  CloseBinaryLog();
  reported_failure_.clear();
  step_ = next;
  return step_;
}

CKQMACHINELOG::BinaryLogMark CKQMACHINELOG::MarkBinaryLog(bool created) {
  BinaryLogMark mark{created, binary_log_->Size(), {}};
  binary_log_->ReadAt(kTrailerOffset, kTrailerBytes, &mark.trailer);
  return mark;
}

// A new file goes again; an earlier one is cut back to its length and gets its trailer back
// (written straight to the file: this only puts back bytes that were there).
void CKQMACHINELOG::RollBack(const BinaryLogMark& mark) {
  if (mark.created) {
    CloseBinaryLog();
    platform::RemoveFile(Path(binary_log_name_));
    return;
  }
  binary_log_->Truncate(mark.size);
  binary_log_->WriteAt(kTrailerOffset, mark.trailer);
  CloseBinaryLog();
}

// A data read that brought nothing. With the wrap flag the machine's log goes on at its start.
// A machine pointer behind the log pointer means the machine's log no longer reaches our
// position (it started again, or wrapped unseen): everything it still holds lies from its start
// up to its pointer, so reading from 0 loses none of it. Either way the run reads the pointer
// again and goes on from 0. Any other empty answer, and a wrap when the position is 0 already,
// would ask the same read again: the run ends and leaves the position for the next run, so
// that a machine with nothing to give is never asked in a loop.
int32_t CKQMACHINELOG::EmptyDataStep() {
  const bool behind = machine_pointer_ < static_cast<uint32_t>(log_pointer_);
  if ((wrap_ == 1 || behind) && log_pointer_ != 0) {
    if (!WriteLogInfo(PointerText(0), "", "")) {
      return EndOnFailedFile("logdat.ini cannot be written");
    }
    step_ = 11;
  } else {
    step_ = 0;
  }
  return step_;
}

int32_t CKQMACHINELOG::EndOnFailedFile(const std::string& what) {
  CloseBinaryLog();
  failed_file_ms_ = clock_.MonotonicMs();
  const std::string text = "Machine log: " + what +
                           "; the read position is kept and the log is read again at a later run";
  if (text != reported_failure_) {
    reported_failure_ = text;
    if (report_) report_(text);
  }
  step_ = 0;
  return step_;
}

bool CKQMACHINELOG::WaitingAfterFailedFile() const {
  return failed_file_ms_ && clock_.MonotonicMs() - *failed_file_ms_ < kFailedFileRetryMs;
}

bool CKQMACHINELOG::RetryDue() const {
  return step_ == 0 && failed_file_ms_ && !WaitingAfterFailedFile();
}

void CKQMACHINELOG::ReadLogInfo() {
  const std::string ini = GetIniPath();
  const auto qn = platform::ReadProfileString(ini, kSection, "QN");
  const auto date = platform::ReadProfileString(ini, kSection, "DATE");
  const auto sync = platform::ReadProfileString(ini, kSection, "SYNC");
  date_text_ = date.value_or("");
  sync_text_ = sync.value_or("");
  log_pointer_ = qn && date && sync ? platform::StrToL32(*qn, nullptr, 16) : -1;
}

bool CKQMACHINELOG::WriteLogInfo(const std::string& qn, const std::string& date,
                                 const std::string& sync) {
  std::vector<std::pair<std::string, std::string>> values;
  if (!qn.empty()) values.emplace_back("QN", qn);
  if (!date.empty()) values.emplace_back("DATE", date);
  if (!sync.empty()) values.emplace_back("SYNC", sync);
  return files_->WriteIni(GetIniPath(), kSection, values);
}

std::string CKQMACHINELOG::InformationText() const {
  std::string text;
  for (uint8_t b : information_) text += platform::Format("%02x", b);
  return text;
}

CKQMACHINELOG::OpenResult CKQMACHINELOG::OpenBinaryLog() {
  CloseBinaryLog();
  if (sync_text_ == "1") {
    run_time_ = clock_.Now();
    binary_log_name_ = MachineLogName(run_time_);
    const std::string path = Path(binary_log_name_);
    const bool existed = platform::FileExists(path);
    if (existed) {
      const MFileKind kind = KindOf(path);
      if (kind == MFileKind::kCannotOpen) return OpenResult::kCannotOpen;
      if (kind == MFileKind::kOther) return OpenResult::kNotOurs;
    }
    binary_log_ = platform::File::Open(path, platform::File::Mode::kReadWrite,
                                       platform::FileUse::kLog);
    if (!binary_log_) return OpenResult::kCannotOpen;
    return existed ? OpenResult::kExisting : OpenResult::kCreated;
  }
  const std::optional<std::string> name = FileToContinue();
  if (!name) return OpenResult::kNoFile;
  binary_log_name_ = *name;
  binary_log_ = platform::File::Open(Path(*name), platform::File::Mode::kReadWrite,
                                     platform::FileUse::kLog);
  return binary_log_ ? OpenResult::kExisting : OpenResult::kCannotOpen;
}

// The file an interrupted run was writing: the binary M file written last. A text M file, a
// foreign file and a name that leads to no regular file are never continued (nor opened to be
// looked at); a regular M file that cannot be opened to be looked at may be the one, so it is
// not passed over (its open then fails and the run waits for it).
std::optional<std::string> CKQMACHINELOG::FileToContinue() const {
  std::optional<std::string> newest;
  std::optional<platform::LocalTime> newest_time;
  for (const std::string& name : platform::ListDirectory(directory_, "M*.log")) {
    const std::string path = Path(name);
    if (!IsMachineLogName(name) || !IsRegularFile(path) || KindOf(path) == MFileKind::kOther) {
      continue;
    }
    const auto t = platform::FileLastWriteTime(path);
    if (t && (!newest_time || std::tie(newest_time->year, newest_time->month, newest_time->day,
                                       newest_time->hour, newest_time->minute,
                                       newest_time->second, newest_time->millisecond) <=
                                  std::tie(t->year, t->month, t->day, t->hour, t->minute,
                                           t->second, t->millisecond))) {
      newest = name;
      newest_time = t;
    }
  }
  return newest;
}

bool CKQMACHINELOG::WriteAt(const uint8_t* bytes, size_t count, int64_t position) {
  if (!binary_log_) return false;
  if (position < 0) position = binary_log_->Size();
  if (position < 0) return false;
  return files_->WriteAt(*binary_log_, position,
                         std::string_view(reinterpret_cast<const char*>(bytes), count));
}

// The length field (file length - 20, in the machine's byte order) and the information bytes.
bool CKQMACHINELOG::WriteTrailer() {
  if (!binary_log_) return false;
  const int64_t size = binary_log_->Size();
  if (size < 0) return false;
  const uint32_t v = static_cast<uint32_t>(size - 20);
  uint8_t trailer[kTrailerBytes];
  for (size_t i = 0; i < 4; ++i) {
    const size_t shift = byte_order_ == 2 ? 8 * (3 - i) : 8 * i;
    trailer[i] = static_cast<uint8_t>(v >> shift);
  }
  std::copy(information_.begin(), information_.end(), trailer + 4);
  return WriteAt(trailer, kTrailerBytes, kTrailerOffset);
}
