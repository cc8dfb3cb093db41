/*
 * Turns each reported call into one comma-separated line and appends it to the configured file,
 * after moving an oversized file aside. OnSerialCall drives this, while Configure supplies the
 * path and limits that it shares with Rotate. The size is checked before the append, so a line can
 * push the file past its limit and the next call then rotates it.
 */
#include "machine-link/link/serial_call_log.h"

#include "platform/files/files.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

std::string CallLogBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/log" comes back whole, while
  // "/a.b/log.txt" gives "/a.b/log".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

void SerialCallLog::Configure(const std::string& path, int32_t size_kb, int32_t history) {
  path_ = path;
  size_kb_ = size_kb;
  history_ = history;
}

std::string SerialCallLog::FormatLine(const SerialCall& call, uint32_t thread_id) {
  const platform::LocalTime& t = call.started;
  const std::string head = platform::Format(
      "%04d%02d%02d,%02d:%02d:%02d.%03d,0x%08X,%-12s,%4d,0x%08X,", t.year, t.month, t.day, t.hour,
      t.minute, t.second, t.millisecond, thread_id, call.label, static_cast<int>(call.elapsed_ms),
      call.result);
  if (!call.has_data) return head + call.text + "\r\n";
  return head + platform::Format("%3d,", static_cast<int>(call.count)) +
         platform::HexUpper(call.bytes, call.count) + "\r\n";
}

void SerialCallLog::OnSerialCall(const SerialCall& call) {
  if (path_.empty()) return;
  Rotate();
  platform::AppendToFile(path_, FormatLine(call, platform::CurrentThreadId()),
                         platform::FileUse::kLog);
}

// A failed move abandons the rotation; the line still goes to the current file.
void SerialCallLog::Rotate() {
  const int64_t size = platform::FileSize(path_);
  if (size < 0 || size <= static_cast<int64_t>(size_kb_) * 1024) return;
  const std::string base = CallLogBaseName(path_);
  // Shifting starts at the oldest generation so that no move overwrites one still needed. With
  // history_ 4, .002 replaces .003, .001 becomes .002, .bak becomes .001, and the current file
  // becomes .bak.
  for (int32_t n = history_ - 1; n >= 2; --n) {
    const std::string older = platform::Format("%s.%03d", base.c_str(), n - 1);
    if (platform::FileExists(older) &&
        !platform::MoveReplacing(older, platform::Format("%s.%03d", base.c_str(), n))) {
      return;
    }
  }
  const std::string bak = base + ".bak";
  if (history_ > 1 && platform::FileExists(bak) && !platform::MoveReplacing(bak, base + ".001")) {
    return;
  }
  platform::MoveReplacing(path_, bak);
}
