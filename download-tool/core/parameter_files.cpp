/*
 * Reads parameter files into the globals g_DownloadParams, g_SswTable and g_LogTitles. Each reader
 * clears g_ErrorCode, loads the whole file through ReadLines, splits every line it handles into
 * key and value and passes them to its own interpreter; a failure goes through Fail, which records
 * the error word. The SSW and log readers both empty both lists first, so reading one kind drops
 * the result of the other. Nothing here locks the globals, so two readers must not run at once.
 */
#include "download-tool/core/parameter_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_state.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace vosik {

DownloadParameters g_DownloadParams;
std::map<int, int> g_SswTable;
std::vector<LogTitleEntry> g_LogTitles;

namespace {

// Applies to the download file only. A longer run is cut and its rest becomes the next token, so
// an 85-character key would get its own last 6 characters as value.
constexpr size_t kTokenLimit = 79;
// A parameter file holds a few dozen lines (a log definition with every one of its 256 IDs is
// under 3 KiB); a file larger than this is no parameter file and is not read.
constexpr size_t kParameterFileLimit = 1 << 20;
constexpr int kHighestSwitch = 200;
// CR is in the set, so a file with CR LF line ends leaves no CR on the last token of a line.
const char kDelimiters[] = " \t\r\n";

// Required keys of the download parameter file.
constexpr uint32_t kFoundProgramSize = 1, kFoundBlock1 = 2, kFoundAddress1 = 4,
                   kFoundVerAddress = 8, kFoundVerSize = 16, kFoundAll = 0x1F;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// The character must have passed IsHexDigit. Setting bit 0x20 folds upper case to lower: 'F'
// (0x46) becomes 'f' (0x66) and gives 15.
uint32_t HexValue(char c) {
  if (c <= '9') return static_cast<uint32_t>(c - '0');
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

// A hexadecimal number at the start of the text (an optional "0x" first); parsing stops at the
// first other character. nullopt when no digit comes. Values past 32 bits saturate.
std::optional<uint32_t> HexPrefix(std::string_view text, size_t* used = nullptr) {
  size_t i = 0;
  // The prefix is skipped only when a hexadecimal digit follows it. "0xZ" therefore reads as the
  // number 0 and stops at the 'x'.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      IsHexDigit(text[2])) {
    i = 2;
  }
  uint64_t value = 0;
  const size_t first = i;
  for (; i < text.size() && IsHexDigit(text[i]); ++i) {
    // The 64-bit value never exceeds 0xFFFFFFFF before the multiplication, so the product cannot
    // overflow however many digits follow.
    value = std::min<uint64_t>(value * 16 + HexValue(text[i]), 0xFFFFFFFFull);
  }
  // Set before the test for digits, so the caller gets a count (0) even when there is no number.
  if (used != nullptr) *used = i;
  if (i == first) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The whole text as a hexadecimal number (optional "0x"); nullopt when anything else is in it.
std::optional<uint32_t> WholeHex(std::string_view text) {
  size_t used = 0;
  const auto value = HexPrefix(text, &used);
  // "1G" is refused because only one of its two characters was used.
  if (!value || used != text.size()) return std::nullopt;
  return value;
}

std::optional<int> WholeDecimal(std::string_view text) {
  // Nine digits give at most 999999999, which fits an int, so the loop needs no overflow check. A
  // sign is refused like any other non-digit.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int> DecimalPrefix(std::string_view text) {
  size_t end = 0;
  const int32_t value = platform::StrToL32(text, &end, 10);
  // An end position of 0 is taken as "no number", which lets callers keep a default instead of
  // storing 0.
  if (end == 0) return std::nullopt;
  return value;
}

// The whole lines of a file, however long, without their line feeds. nullopt for anything but
// a regular file within the limit (a FIFO, a device or a folder is never read).
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
  const std::optional<std::string> content = platform::ReadRegularFile(path, kParameterFileLimit);
  if (!content) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  // A last line without a line feed is still taken, and a line feed at the very end adds no empty
  // line. An empty file gives an empty list, not nullopt, so it fails later for its content, if at
  // all.
  while (start < content->size()) {
    size_t end = content->find('\n', start);
    if (end == std::string::npos) end = content->size();
    lines.push_back(content->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The next token of at most `limit` characters, separated by blanks, tabs, CR or LF; a longer
// run of characters is cut into tokens of that size.
std::string NextToken(const std::string& line, size_t* pos, size_t limit) {
  size_t i = line.find_first_not_of(kDelimiters, *pos);
  // An empty result is how callers see that a key or value is missing.
  if (i == std::string::npos) {
    *pos = line.size();
    return "";
  }
  size_t end = line.find_first_of(kDelimiters, i);
  if (end == std::string::npos) end = line.size();
  // With std::string::npos as limit this is never true, so the SSW and log readers get uncut
  // tokens.
  if (end - i > limit) end = i + limit;
  *pos = end;
  return line.substr(i, end - i);
}

// Returns false in every case so that a reader can record the error and leave in one statement.
// Target 2 with cause 0x14 records 0x30114.
bool Fail(int target, uint32_t cause) {
  g_ErrorCode = MakeErrorCode(target, kStepFileOpen, cause);
  return false;
}

void ApplyDownloadKey(const std::string& key, const std::string& value, uint32_t* found) {
  DownloadParameters& p = g_DownloadParams;
  // The found bit is set even when the value is no number: "BLOCK1 XYZ" meets the requirement and
  // leaves the field as it was. A bit of 0, as for CHECK_ADDRESS, makes the key optional.
  const auto hex = [&](uint32_t* field, uint32_t bit) {
    *found |= bit;
    if (const auto v = HexPrefix(value)) *field = *v;
  };
  // No found bit here, so these keys may be missing from the file.
  const auto dec = [&](int* field) {
    if (const auto v = DecimalPrefix(value)) *field = *v;
  };
  // Both names share one field and one found bit, so either satisfies the requirement and the
  // later line wins. Keys are compared in upper case, which the caller has to provide; unknown
  // keys are ignored.
  if (key == "PROGRAM_SIZE" || key == "ROM_SIZE") hex(&p.program_size, kFoundProgramSize);
  else if (key == "BLOCK1") hex(&p.block1, kFoundBlock1);
  else if (key == "ADDRESS1") hex(&p.address1, kFoundAddress1);
  else if (key == "CHECK_ADDRESS") hex(&p.check_address, 0);
  else if (key == "VER_ADDRESS") hex(&p.ver_address, kFoundVerAddress);
  else if (key == "VER_SIZE") hex(&p.ver_size, kFoundVerSize);
  else if (key == "IF_TYPE") dec(&p.if_type);
  else if (key == "PARITY") dec(&p.parity);
  else if (key == "STOPBIT") dec(&p.stop_bit);
  else if (key == "SND_ALL_DLDATA") dec(&p.snd_all_dldata);
  else if (key == "DEBUG_LOG") dec(&p.debug_log);
  else if (key == "BUF_FILL") dec(&p.buf_fill);
  else if (key == "SUMCK_SKIP") dec(&p.sumck_skip);
  else if (key == "CHECK_DATA") p.check_data = value;
  else if (key == "TERGET_VER") p.terget_ver = value.substr(0, 29);
}

// An "SSWn value" line into the table; false when the line is malformed.
bool ApplySswLine(std::string line, bool* skipped) {
  StripComment(line);
  size_t pos = 0;
  std::string key = NextToken(line, &pos, std::string::npos);
  const std::string value = NextToken(line, &pos, std::string::npos);
  *skipped = key.empty() || value.empty();
  // Skipped lines return true: a key without a value is no error.
  if (*skipped) return true;
  key = platform::ToUpperAscii(key);
  *skipped = key == "SSW_COUNT" || key.rfind("SSW", 0) != 0;
  if (*skipped) return true;
  // The prefix test above guarantees three characters. A bare "SSW" with a value leaves an empty
  // number, which makes the line malformed.
  const auto number = WholeDecimal(std::string_view(key).substr(3));
  const auto setting = WholeHex(value);
  // Switches run from 1 to 200.
  if (!number || !setting || *number < 1 || *number > kHighestSwitch || *setting > 0xFF) {
    return false;
  }
  // A repeated switch overwrites the earlier value: "SSW12 1f" followed by "SSW12 20" leaves 0x20.
  g_SswTable[*number] = static_cast<int>(*setting);
  return true;
}

// The log-definition reader's state machine.
class LogDefReader {
 public:
  // False on an error; *done when an unknown key after the IDs ends the reading.
  bool Line(const std::string& key, const std::string& value, bool* done);
  // Stores the last entry, which no following NO line has pushed. Call it once, after the last
  // line or after *done.
  bool Finish();

 private:
  // Each state names the last key accepted; NO, TITLE and OUTPUT must come in that order before
  // the IDs.
  enum class State { kStart, kAfterNo, kAfterTitle, kAfterOutput };
  bool StartEntry(const std::string& value);

  State state_ = State::kStart;
  // The entry being built. It reaches g_LogTitles only when complete, at the next NO or in Finish.
  LogTitleEntry entry_;
};

bool LogDefReader::StartEntry(const std::string& value) {
  entry_ = LogTitleEntry{};
  // A value that is no number counts as entry 0, so a second such entry fails as a duplicate.
  entry_.no = DecimalPrefix(value).value_or(0);
  state_ = State::kAfterNo;
  return std::none_of(g_LogTitles.begin(), g_LogTitles.end(),
                      [&](const LogTitleEntry& e) { return e.no == entry_.no; });
}

bool LogDefReader::Line(const std::string& key, const std::string& value, bool* done) {
  switch (state_) {
    case State::kStart:
      if (key == "NO") return StartEntry(value);
      // Foreign keys before the first NO are passed over, so other parameters may precede the log
      // definitions; an entry key out of order is an error.
      return key != "TITLE" && key != "OUTPUT" && key != "LOGID";
    case State::kAfterNo:
      // From NO until OUTPUT no foreign key is tolerated.
      if (key != "TITLE") return false;
      entry_.SetTitle(value);
      state_ = State::kAfterTitle;
      return true;
    case State::kAfterTitle:
      if (key != "OUTPUT") return false;
      entry_.SetOutput(value);
      state_ = State::kAfterOutput;
      return true;
    case State::kAfterOutput:
      break;
  }
  if (key == "LOGID") {
    // Only the low byte counts: 0x182 is stored as 0x82, and "LOGID 101" after "LOGID 1" is a
    // duplicate.
    const auto id = static_cast<uint8_t>(HexPrefix(value).value_or(0) & 0xFF);
    if (std::find(entry_.ids.begin(), entry_.ids.end(), id) != entry_.ids.end()) return false;
    entry_.ids.push_back(id);
    return true;
  }
  if (key == "NO") {
    if (entry_.ids.empty()) return false;
    // Stored before StartEntry runs, because its duplicate check looks only at stored entries; the
    // other way round, a number repeated in the very next entry would go unnoticed.
    g_LogTitles.push_back(entry_);
    return StartEntry(value);
  }
  *done = true;
  return true;
}

bool LogDefReader::Finish() {
  // A file without any NO line ends here too, as the state is still kStart.
  if (state_ != State::kAfterOutput || entry_.ids.empty()) return false;
  g_LogTitles.push_back(entry_);
  return true;
}

}  // namespace

void LogTitleEntry::SetTitle(const std::string& text) { title = text.substr(0, 79); }
void LogTitleEntry::SetOutput(const std::string& text) { output = text.substr(0, 255); }
void LogTitleEntry::SetIds(const uint8_t* bytes, int count) {
  // A negative count is treated as 0 and empties the list.
  ids.assign(bytes, bytes + std::max(count, 0));
}
// Empties only the IDs; number, title and output stay.
void LogTitleEntry::Clear() { ids.clear(); }

bool ReadDownloadIni(int target, const std::string& path) {
  g_ErrorCode = 0;
  if (path.empty()) return Fail(target, kCauseNoIniFile);
  const auto lines = ReadLines(path);
  // Up to this point g_DownloadParams is untouched, so a missing or unreadable file leaves the
  // earlier parameters in place.
  if (!lines) return Fail(target, kCauseIniRead);
  DownloadParameters fresh;
  fresh.buf_fill = g_DownloadParams.buf_fill;
  g_DownloadParams = fresh;
  uint32_t found = 0;
  for (const std::string& raw : *lines) {
    // The whole line is folded, values included, so CHECK_DATA and TERGET_VER are stored in upper
    // case.
    const std::string line = platform::ToUpperAscii(raw);
    size_t pos = 0;
    const std::string key = NextToken(line, &pos, kTokenLimit);
    const std::string value = NextToken(line, &pos, kTokenLimit);
    if (value.empty()) continue;
    ApplyDownloadKey(key, value, &found);
  }
  // A required key is missing. The parameters have been replaced by then and hold what this file
  // gave.
  if (found != kFoundAll) return Fail(target, kCauseIniRead);
  return true;
}

bool ReadSswIni(int target, const std::string& path) {
  // Emptied before the path is checked, so after any failure no switch from an earlier file
  // remains to be used.
  g_LogTitles.clear();
  g_SswTable.clear();
  g_ErrorCode = 0;
  if (path.empty()) return Fail(target, kCauseNoIniFile);
  const auto lines = ReadLines(path);
  if (!lines) return Fail(target, kCauseIniRead);
  for (const std::string& line : *lines) {
    bool skipped = false;
    if (!ApplySswLine(line, &skipped)) {
      // Drops the switches read before the bad line, so a partly read table is never left behind.
      g_SswTable.clear();
      return Fail(target, kCauseIniRead);
    }
  }
  return true;
}

bool ReadLogDefIni(int target, const std::string& path) {
  g_LogTitles.clear();
  g_SswTable.clear();
  g_ErrorCode = 0;
  if (path.empty()) return Fail(target, kCauseNoIniFile);
  const auto lines = ReadLines(path);
  if (!lines) return Fail(target, kCauseIniRead);
  LogDefReader reader;
  bool done = false;
  for (std::string line : *lines) {
    StripComment(line);
    size_t pos = 0;
    const std::string key = platform::ToUpperAscii(NextToken(line, &pos, std::string::npos));
    // The rest of the line is the value, so a title keeps its case and inner blanks: " Bill  data
    // " becomes "Bill  data".
    const std::string value = TrimChars(line.substr(pos), kDelimiters);
    if (key.empty() || value.empty()) continue;
    // Bad content is recorded without a unit (0x114) whatever the target, while the two failures
    // above carry the target's unit. Entries completed before the bad line stay in g_LogTitles.
    if (!reader.Line(key, value, &done)) return Fail(kTargetNone, kCauseIniRead);
    // Later lines are not looked at, so even a repeated NO there causes no error.
    if (done) break;
  }
  if (!reader.Finish()) return Fail(kTargetNone, kCauseIniRead);
  return true;
}

void StripComment(std::string& line) {
  const size_t semicolon = line.find(';');
  if (semicolon != std::string::npos) line.resize(semicolon);
  // Searches what the first cut left, so the line ends at whichever mark comes first: "x#y;z"
  // becomes "x#y", then "x".
  const size_t hash = line.find('#');
  if (hash != std::string::npos) line.resize(hash);
}

std::string TrimChars(const std::string& text, const std::string& set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

bool IsCharInSet(char c, const char* set, int length) {
  // The length bounds the set, so it needs no terminating zero; a negative length means an empty
  // set.
  return std::find(set, set + std::max(length, 0), c) != set + std::max(length, 0);
}

uint32_t StrToUInt(const std::string& text) {
  uint64_t value = 0;
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A text of blanks only gives npos, which substr would reject by throwing; the text's size gives
  // an empty rest instead.
  for (char c : text.substr(first == std::string::npos ? text.size() : first)) {
    if (c < '0' || c > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 0xFFFFFFFFull);
  }
  return static_cast<uint32_t>(value);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void ResetParameterFiles() {
  g_DownloadParams = DownloadParameters{};
  g_SswTable.clear();
  g_LogTitles.clear();
}

}  // namespace vosik
