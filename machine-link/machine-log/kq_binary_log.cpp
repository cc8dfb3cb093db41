// The operation log of models 5 and 6: the main controller's log copied as raw bytes into the
// binary daily M file, its position and completion mark kept in [LOGINFO] of "logdat.ini".

#include "machine-link/machine-log/kq_machine_log.h"

#include <algorithm>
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

// A file this collector made: long enough for its header, with the header's mark byte.
bool IsBinaryLog(const std::string& path) {
  std::optional<platform::File> file =
      platform::File::Open(path, platform::File::Mode::kReadWrite, platform::FileUse::kLog);
  std::string head;
  return file && file->Size() >= static_cast<int64_t>(CKQMACHINELOG::kHeaderSize) &&
         file->ReadAt(0, kBinaryMark + 1, &head) && head.size() == kBinaryMark + 1 &&
         head[kBinaryMark] == 0x01;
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
    WriteLogInfo(PointerText(machine_pointer_), InformationText(), "1");
    step_ = 0;
  } else {
    step_ = static_cast<uint32_t>(log_pointer_) == machine_pointer_ ? 0 : 12;
  }
  return step_;
}

int32_t CKQMACHINELOG::DataStep() {
  if (data_count_ < 1) return EmptyDataStep();
  const int opened = OpenBinaryLog();
  if (opened == 2) {
    files_->RemoveIni(GetIniPath());
    step_ = 11;
    return step_;
  }
  // Today's file cannot be had: the run ends and the next run tries again, instead of asking
  // for the same data every cycle.
  if (opened == 3) {
    step_ = 0;
    return step_;
  }
  const bool created = opened == 1;
  const std::string path = Path(MachineLogName(run_time_));
  if (created && !WriteAt(header_.data(), header_.size(), 0)) {
    CloseBinaryLog();
    platform::RemoveFile(path);
    return step_;
  }
  // What the file held before this reply, to put back when the reply cannot be recorded whole.
  const int64_t before = binary_log_->Size();
  std::string old_trailer;
  binary_log_->ReadAt(kTrailerOffset, kTrailerBytes, &old_trailer);
  auto roll_back = [&] {
    if (created) {
      CloseBinaryLog();
      platform::RemoveFile(path);
      return;
    }
    binary_log_->Truncate(before);
    binary_log_->WriteAt(kTrailerOffset, old_trailer);
    CloseBinaryLog();
  };
  if (!WriteAt(data_.data(), static_cast<size_t>(data_count_), -1)) {
    roll_back();
    return step_;
  }
  uint32_t p = static_cast<uint32_t>(log_pointer_) + static_cast<uint32_t>(data_count_);
  int32_t next = 11;
  if (p == machine_pointer_) {
    if (!WriteTrailer()) {
      roll_back();
      return step_;
    }
    sync_text_ = "1";
    next = 0;
  } else {
    sync_text_ = "0";
    if (wrap_ == 1) p = 0;
  }
  // A position that cannot be saved would fetch the same bytes again: take them back out.
  if (!WriteLogInfo(PointerText(p), InformationText(), sync_text_)) {
    roll_back();
    return step_;
  }
  CloseBinaryLog();
  step_ = next;
  return step_;
}

// A data read that brought nothing. With the wrap flag the machine's log goes on at its start.
// A machine pointer behind the log pointer means the machine's log no longer reaches our
// position (it started again, or wrapped unseen): everything it still holds lies from its start
// up to its pointer, so reading from 0 loses none of it. Either way the run reads the pointer
// again and goes on from 0. Any other empty answer ends the run and leaves the position for
// the next run, so that a machine with nothing to give is never asked in a loop.
int32_t CKQMACHINELOG::EmptyDataStep() {
  const bool behind = machine_pointer_ < static_cast<uint32_t>(log_pointer_);
  if (wrap_ == 1 || behind) {
    WriteLogInfo(PointerText(0), "", "");
    step_ = 11;
  } else {
    step_ = 0;
  }
  return step_;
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

// 0: an existing file is open; 1: a new file was made; 2: no file to continue, or it cannot be
// opened; 3: today's file cannot be made or is not one of ours.
int CKQMACHINELOG::OpenBinaryLog() {
  CloseBinaryLog();
  if (sync_text_ == "1") {
    run_time_ = clock_.Now();
    const std::string path = Path(MachineLogName(run_time_));
    const bool existed = platform::FileExists(path);
    if (existed && !IsBinaryLog(path)) return 3;
    binary_log_ = platform::File::Open(path, platform::File::Mode::kReadWrite,
                                       platform::FileUse::kLog);
    if (!binary_log_) return 3;
    return existed ? 0 : 1;
  }
  const std::optional<std::string> newest = NewestBinaryLog();
  if (!newest) return 2;
  binary_log_ = platform::File::Open(Path(*newest), platform::File::Mode::kReadWrite,
                                     platform::FileUse::kLog);
  return binary_log_ ? 0 : 2;
}

// The binary M file written last; a text M file or a foreign file is never continued.
std::optional<std::string> CKQMACHINELOG::NewestBinaryLog() const {
  std::optional<std::string> newest;
  std::optional<platform::LocalTime> newest_time;
  for (const std::string& name : platform::ListDirectory(directory_, "M*.log")) {
    if (!IsMachineLogName(name) || !IsBinaryLog(Path(name))) continue;
    const auto t = platform::FileLastWriteTime(Path(name));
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
