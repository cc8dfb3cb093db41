/*
 * Decodes the characters of a cash command into one fixed-layout history line and appends it to
 * the day's H file. The static Format functions cut decimal fields out of the request or reply,
 * sort the counts into one face-value order and add up the yen total. The Write functions test the
 * switch and pass the finished text to WriteLine, which stamps it and writes it together with
 * lines held from earlier failures. The directory and the held lines are touched only under
 * OperationLogLock(); the switch is tested before the lock is taken.
 */
#include "service-object/logs/cash_hist_log.h"

#include <algorithm>
#include <array>

#include "machine-link/settings/machine_profile.h"
#include "service-object/logs/daily_log_files.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr size_t kRequestDataStart = 4;  // DC1, letter, two length characters
constexpr size_t kReplyDataStart = 2;    // two length characters

// Counts indexed from the smallest face value up.
constexpr std::array<int32_t, 10> kFaceValues = {1, 5, 10, 50, 100, 500, 1000, 2000, 5000, 10000};
using YenCounts = std::array<int32_t, 10>;
using FieldOrder = std::array<int, 10>;  // for each field in turn, its index in YenCounts

// 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1: the order of the machine's count fields.
constexpr FieldOrder kMachineOrder = {7, 9, 8, 6, 5, 4, 3, 2, 1, 0};
// 10000 down to 1: the order of the deposit-data reply.
constexpr FieldOrder kDescendingOrder = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// A decimal field of `width` characters; a zero byte ends it early (the reply buffer is zero
// past the data received).
int32_t ReadNumber(const uint8_t* chars, size_t width) {
  size_t length = 0;
  while (length < width && chars[length] != 0) ++length;
  // The next field follows directly with no terminator between, so the explicit length keeps its
  // digits out: "012034" read with width 3 gives 12.
  return platform::StrToL32(std::string_view(reinterpret_cast<const char*>(chars), length));
}

// Field i starts at character i * width and lands at counts[order[i]]. With kMachineOrder and
// width 3, the field at character 3 is i = 1 and goes to index 9, the 10000 yen count.
YenCounts ReadCounts(const uint8_t* chars, size_t width, const FieldOrder& order) {
  YenCounts counts{};
  for (size_t i = 0; i < order.size(); ++i) counts[order[i]] = ReadNumber(chars + i * width, width);
  return counts;
}

// Each count is widened before the multiplication, so the product is formed in 64 bits. Two 1000
// yen bills and three 100 yen coins give 2 * 1000 + 3 * 100 = 2300.
long long Total(const YenCounts& counts) {
  long long total = 0;
  for (size_t i = 0; i < counts.size(); ++i) total += static_cast<long long>(counts[i]) * kFaceValues[i];
  return total;
}

// The semicolon parts the six coin counts from the four bill counts. %03d is a minimum width, so a
// count above 999 would lengthen the text.
std::string CountsText(const YenCounts& c) {
  return platform::Format(
      "1:%03d,5:%03d,10:%03d,50:%03d,100:%03d,500:%03d;1000:%03d,2000:%03d,5000:%03d,10000:%03d",
      c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
}

const uint8_t* RequestData(const CCommon& command) { return command.request + kRequestDataStart; }
const uint8_t* ReplyData(const CCommon& command) { return command.reply + kReplyDataStart; }

// The length comes from the command, so it is capped at what the request buffer holds after its
// four leading characters; a number read with it stays inside the buffer.
size_t RequestDataLength(const CCommon& command) {
  return std::min<size_t>(command.data_length, kRequestBufferSize - kRequestDataStart);
}

// Modes '0' to '8' choose a fixed instruction text, while '9' prints the six coin counts, which
// fill exactly the 41 bytes FormatCollectEntry reserves. Another mode gives an empty text, and the
// column is then blank.
std::string CoinCollectText(uint8_t mode, const YenCounts& c) {
  static constexpr const char8_t* kTexts[] = {
      u8"硬貨部回収指示なし",     u8"硬貨部500円の回収指示", u8"硬貨部100円の回収指示",
      u8"硬貨部50円の回収指示",   u8"硬貨部10円の回収指示",  u8"硬貨部5円の回収指示",
      u8"硬貨部1円の回収指示",    u8"硬貨部全ての回収指示",  u8"硬貨部残置回収指示"};
  if (mode >= '0' && mode <= '8') return platform::Sjis(kTexts[mode - '0']);
  if (mode == '9') {
    return platform::Format("1:%03d,5:%03d,10:%03d,50:%03d,100:%03d,500:%03d", c[0], c[1], c[2],
                            c[3], c[4], c[5]);
  }
  return "";
}

std::string BillCollectText(uint8_t mode, const YenCounts& c) {
  static constexpr const char8_t* kTexts[] = {
      u8"紙幣部回収指示なし",       u8"紙幣部1000円の回収指示",
      u8"紙幣部5000円の回収指示",   u8"紙幣部全ての回収指示",
      u8"紙幣部残置回収指示",       u8"紙幣部回収カセット在高クリア指示",
      nullptr,                      u8"紙幣部10000円の回収指示",
      u8"紙幣部2000円の回収指示"};
  if (MachineProfile::Current().CoinOnly()) return "";
  // Mode '6' must be caught before the table lookup below, because its entry in kTexts is nullptr.
  if (mode == '6') {
    return platform::Format("1000:%03d,2000:%03d,5000:%03d,10000:%03d", c[6], c[7], c[8], c[9]);
  }
  if (mode >= '0' && mode <= '8') return platform::Sjis(kTexts[mode - '0']);
  return "";
}

}  // namespace

CCASHHISTLOG::CCASHHISTLOG(platform::Clock& clock) : clock_(clock) {}

void CCASHHISTLOG::SetDirectory(const std::string& directory) {
  platform::CriticalSectionLock lock(OperationLogLock());
  directory_ = directory;
}

int CCASHHISTLOG::PendingCount() const {
  platform::CriticalSectionLock lock(OperationLogLock());
  return pending_count_;
}

std::string CCASHHISTLOG::FormatAmountEntry(const CCommon& command) {
  const int32_t amount = ReadNumber(RequestData(command), RequestDataLength(command));
  // The six characters of this title take 12 bytes in Shift-JIS and so fill the 12-byte column
  // exactly.
  return platform::Format("%12s.%s.%08d", platform::Sjis(u8"金額指定放出").c_str(), " ", amount);
}

std::string CCASHHISTLOG::FormatCountsEntry(const CCommon& command) {
  // Ten fields share the data, so 20 characters mean two digits each; any other length is read as
  // three digits each.
  const size_t width = command.data_length == 20 ? 2 : 3;
  const YenCounts counts = ReadCounts(RequestData(command), width, kMachineOrder);
  return platform::Format("%12s.%s.%08lld=", platform::Sjis(u8"枚数指定放出").c_str(), " ",
                          Total(counts)) +
         CountsText(counts);
}

std::string CCASHHISTLOG::FormatCollectEntry(const CCommon& command) {
  const uint8_t* data = RequestData(command);
  // The first two data characters are the bill mode and the coin mode, so the counts start at the
  // third. The entry comes to 12 + 1 + 1 + 1 + 8 + 1 + 41 + 1 + 44 = 110 bytes, the full width of
  // a line.
  const YenCounts counts = ReadCounts(data + 2, 3, kMachineOrder);
  return platform::Format("%-12s.%s.%08lld=%-41s;%-44s", platform::Sjis(u8"回収").c_str(), " ",
                          Total(counts), CoinCollectText(data[1], counts).c_str(),
                          BillCollectText(data[0], counts).c_str());
}

std::string CCASHHISTLOG::FormatSupplyCountEntry(const CCommon& command) {
  const uint8_t* data = ReplyData(command);
  const YenCounts counts = ReadCounts(data, 3, kMachineOrder);
  // The two values that follow the counts sit at data characters 30 to 32 and 33 to 35.
  const int32_t first = ReadNumber(data + 30, 3);
  const int32_t second = ReadNumber(data + 33, 3);
  // The low four bits of an ASCII digit are its value: '3' is 0x33 and gives 3.
  const int argument = RequestData(command)[1] & 0x0F;
  return platform::Format("%12s.%d.%08lld=", platform::Sjis(u8"補充枚数計数").c_str(), argument,
                          Total(counts)) +
         CountsText(counts) + platform::Format("=%03d,%03d", first, second);
}

std::string CCASHHISTLOG::FormatDepositCountEntry(const CCommon& command) {
  // Seven characters stand ahead of the counts in this reply, and the counts run from 10000 yen
  // down, unlike the other entries.
  const YenCounts counts = ReadCounts(ReplyData(command) + 7, 3, kDescendingOrder);
  return platform::Format("%12s.%d.%08lld=", platform::Sjis(u8"入金処理枚数").c_str(), 0,
                          Total(counts)) +
         CountsText(counts);
}

void CCASHHISTLOG::WriteDispense(const CCommon& command) {
  if (!IsOn()) return;
  switch (command.Letter()) {
    case '1':
    case 'U':
      WriteLine(FormatAmountEntry(command));
      break;
    case '5':
    case 'V':
      WriteLine(FormatCountsEntry(command));
      break;
    case '8':
      WriteLine(FormatCollectEntry(command));
      break;
    default:
      break;
  }
}

void CCASHHISTLOG::WriteSupplyCount(const CCommon& command) {
  if (IsOn()) WriteLine(FormatSupplyCountEntry(command));
}

void CCASHHISTLOG::WriteDepositCount(const CCommon& command) {
  if (IsOn()) WriteLine(FormatDepositCountEntry(command));
}

void CCASHHISTLOG::WriteLine(const std::string& entry) {
  platform::CriticalSectionLock lock(OperationLogLock());
  // Without a directory the line is dropped, not held, so it does not appear once a directory is
  // set.
  if (directory_.empty()) return;
  const platform::LocalTime now = clock_.Now();
  const std::string line =
      platform::Format("%04d%02d%02d.%02d%02d%02d.%-110s\r\n", now.year, now.month, now.day,
                       now.hour, now.minute, now.second, entry.c_str());
  // Held lines and the new one go out in a single append, and the held text is cleared only after
  // it succeeds. The file is chosen by the present date, so a line held before midnight may end up
  // in the next day's file under its own earlier stamp.
  if (platform::AppendToFile(DailyLogFileName(directory_, 'H', now), pending_lines_ + line)) {
    pending_lines_.clear();
    pending_count_ = 0;
    return;
  }
  // Once the limit is reached the new line is dropped, so the oldest held lines survive a long
  // failure.
  if (pending_count_ < kMaxPendingLines) {
    pending_lines_ += line;
    ++pending_count_;
  }
}
