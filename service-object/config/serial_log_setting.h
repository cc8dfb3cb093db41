#pragma once
// The registry text that configures the serial call log: a file name, then optionally
// ";size=N" (kilobytes) and ";history=M" (generations kept), in either order. Pure functions:
// any thread.

#include <cstdint>
#include <string>
#include <string_view>

struct SerialLogSetting {
  std::string name;       // the text before the first ";"
  int32_t size_kb = 20;   // 1..32767; anything else gives 20
  int32_t history = 1;    // 1..32767; anything else gives 1
};

// Field names compare exactly ("Size=" is no size field). At most two fields are taken, each
// only where the one before it ended; a second field of the same kind replaces the first, and
// parsing stops at the first field that is neither. The numbers stop at the first non-digit.
SerialLogSetting ParseSerialLogSetting(std::string_view text);

// The call log's full path: the log directory (ending with "/") followed by the name, or ""
// (no call log) when the name is empty, ".", ".." or holds a "/", since a name from the
// registry must never lead out of the log directory.
std::string SerialLogPath(std::string_view log_dir, std::string_view name);
