#include "download-tool/core/tool_logs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "download-tool/core/tool_state.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

constexpr int kFrameDumpLimit = 1099;
constexpr size_t kKeptDatedLogs = 13;

std::string Stamp(const platform::LocalTime& t) {
  return CommLogTime(t) + platform::Format(".%03d", t.millisecond);
}

std::string BackupPathOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ".bak";
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The position after the folder part of a path. Only "/" ends a folder, as for the file that
// is written under the name: a "\\" is part of a name here.
size_t StemStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// A text as one log line carries it: every control character (below 0x20, and 0x7F) as "\\x"
// and two upper-case hexadecimal digits, so that no text can end its line or forge another; and
// the backslash itself as "\\x5C", so that every backslash in a text begins such an escape and
// a typed "C:\\x0A" never reads as a line feed. A two-byte character is kept whole: its second
// byte may be 0x5C, and it is no backslash there. A first byte of one with no valid second byte
// behind it (or none at all, at the text's end) is escaped too: left as it is, it would pair
// with the backslash of the escape behind it (or with the line's end), and a text holding a
// line feed there would give the same line as one holding a typed "\\x0A". So a raw first byte
// in a line always begins a two-byte character, and no two texts give the same line.
std::string EscapeForLogLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool lead = platform::IsSjisLeadByte(byte);
    if (lead && i + 1 < text.size() && platform::IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))) {
      out += text.substr(i++, 2);
    } else if (lead || byte < 0x20 || byte == 0x7F || byte == '\\') {
      out += platform::Format("\\x%02X", byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

size_t FindIgnoringCase(const std::string& text, const std::string& what) {
  return platform::ToUpperAscii(text).find(platform::ToUpperAscii(what));
}

// The date value of a counted dated file: the six characters before its first ".log".
int DateValueOf(const std::string& name) {
  const size_t dot = name.find(".log");
  const size_t from = dot >= 6 ? dot - 6 : 0;
  return std::atoi(name.substr(from, dot - from).c_str());
}

std::vector<std::pair<std::string, int>> DatedLogsOf(const std::string& folder,
                                                     const std::string& stem) {
  std::vector<std::pair<std::string, int>> found;
  for (const std::string& name : platform::ListDirectory(folder, "*")) {
    if (name.find(".log") == std::string::npos || name.find(stem) == std::string::npos ||
        name.size() != stem.size() + 11 ||
        platform::DirectoryExists(platform::JoinPath(folder, name))) {
      continue;
    }
    found.emplace_back(name, DateValueOf(name));
  }
  return found;
}

}  // namespace

std::string CommLogPath() { return platform::JoinPath(g_LogDir, "Vosik.Log"); }

void RotateCommLog() {
  const std::string path = CommLogPath();
  if (platform::FileSize(path) <= kCommLogLimit) return;
  const std::string backup = BackupPathOf(path);
  platform::RemoveFile(backup);
  platform::MoveReplacing(path, backup);
}

bool AppendCommLog(const std::string& line) {
  RotateCommLog();
  return platform::AppendToFile(CommLogPath(), line, platform::FileUse::kLog);
}

std::string CommLogTime(const platform::LocalTime& t) {
  return platform::Format("%02d/%02d/%02d %02d:%02d:%02d", t.month, t.day, t.year % 100, t.hour,
                          t.minute, t.second);
}

void WriteCommLog(const platform::LocalTime& when, const char* name, const uint8_t* bytes,
                  int count, uint32_t error_word) {
  const int dumped = std::clamp(count, 0, kFrameDumpLimit);
  AppendCommLog(platform::Format("%s,%-12s,0x%08X,%3d,%s\r\n", Stamp(when).c_str(), name,
                                 error_word, count,
                                 platform::HexUpper(bytes, static_cast<size_t>(dumped)).c_str()));
}

void WriteCommLogText(const char* tag, const std::string& text, uint32_t error_word) {
  // The exit line's text ends in its own line end by design; that one is kept.
  const bool own_line_end = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  const std::string body = EscapeForLogLine(std::string_view(text).substr(0, text.size() - (own_line_end ? 2 : 0)));
  AppendCommLog(platform::Format("%s,%-12s,0x%08X,%s%s\r\n", Stamp(ToolClock().Now()).c_str(), tag,
                                 error_word, body.c_str(), own_line_end ? "\r\n" : ""));
}

void WriteEventLog(const char* tag, const std::string& text) {
  AppendCommLog(platform::Format("%s,%-12s,%s\r\n", Stamp(ToolClock().Now()).c_str(), tag,
                                 EscapeForLogLine(text).c_str()));
}

void WriteDebugLog(const char* /*path*/, const std::string& text) {
  const platform::LocalTime t = ToolClock().Now();
  const std::string file = platform::JoinPath(
      g_LogDir, platform::Format("debuglog_%04d%02d%02d.Log", t.year, t.month, t.day));
  const std::string stamp = platform::Format("%04d/%02d/%02d %02d:%02d:%02d  ", t.year, t.month,
                                             t.day, t.hour, t.minute, t.second);
  platform::AppendToFile(file, WithCrLf(stamp + text + "\n"), platform::FileUse::kLog);
}

void DebugLogPrintf(const char* path, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = platform::FormatV(format, args);
  va_end(args);
  WriteDebugLog(path, text);
}

std::string MakeDatedLogName(const std::string& output) {
  std::string base = platform::FileSystemName(output);
  const size_t log = FindIgnoringCase(base, ".LOG");
  if (log != std::string::npos) base.erase(log, 4);
  PruneDatedLogs(base);
  const platform::LocalTime t = ToolClock().Now();
  return base + platform::Format("_%02d%02d%02d.log", t.year % 100, t.month, t.day);
}

void PruneDatedLogs(const std::string& base_name) {
  const size_t stem_start = StemStart(base_name);
  // The folder pruned is the one the dated file is written into: the current directory for a
  // name without a folder part, the root for "/NAME".
  const std::string folder = stem_start == 0 ? "." : base_name.substr(0, stem_start - 1);
  const std::string stem = base_name.substr(stem_start);
  const auto dated = DatedLogsOf(folder.empty() ? "/" : folder, stem);
  std::vector<int> newest;
  for (const auto& entry : dated) newest.push_back(entry.second);
  std::sort(newest.begin(), newest.end(), std::greater<int>());
  if (newest.size() > kKeptDatedLogs) newest.resize(kKeptDatedLogs);
  for (const auto& entry : dated) {
    if (std::find(newest.begin(), newest.end(), entry.second) != newest.end()) continue;
    platform::RemoveFile(platform::JoinPath(
        folder.empty() ? "/" : folder, stem + platform::Format("_%06d.log", entry.second)));
  }
}

}  // namespace vosik
