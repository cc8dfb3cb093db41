#pragma once
// The tool's two logs and the names of collected log files.
//
// The communication log "Vosik.Log" (in g_LogDir) holds one line per event, result or failed
// exchange; past 40960 bytes it moves to "Vosik.bak" before the next line. The debug log
// "debuglog_YYYYMMDD.Log" holds the boot loader's and the port's trace when the download
// parameter file asks for it. Every line is an open-append-close; a file that cannot be opened
// drops the line. Texts are 8-bit (CP932) and lines end in CR LF. Any thread, one writer at a
// time (the tool never runs two).

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"

namespace vosik {

inline constexpr int64_t kCommLogLimit = 40960;

// The communication log's path ("Vosik.Log" in g_LogDir).
std::string CommLogPath();
// Moves the log to its backup name when it is larger than the limit (an older backup goes
// first). Failures are ignored.
void RotateCommLog();
// One line to the communication log, rotation first. True when it was written.
bool AppendCommLog(const std::string& line);

// "MM/DD/YY HH:MM:SS", the stamp of the communication log.
std::string CommLogTime(const platform::LocalTime& t);

// A frame line: the bytes sent ("WriteFile") or received ("ReadFile") at `when`, at most 1099
// of them dumped.
void WriteCommLog(const platform::LocalTime& when, const char* name, const uint8_t* bytes,
                  int count, uint32_t error_word);
// A result line, stamped now. Control characters in the text are written as "\x" and two
// upper-case hexadecimal digits (a line feed as \x0A), so that a text never breaks its line,
// and so is a backslash (\x5C, but not the second byte of a two-byte character), so that every
// "\" in a text begins an escape, and the first byte of a two-byte character that has no valid
// second byte behind it, so that no two texts give the same line (valid CP932 text stays as it
// is); only a "\r\n" at the text's very end is kept (the exit line ends with two line ends).
void WriteCommLogText(const char* tag, const std::string& text, uint32_t error_word);
// An event line, stamped now; its text's control characters escaped in the same way.
void WriteEventLog(const char* tag, const std::string& text);

// One debug-log line, stamped now; every line feed is stored as CR LF. The path is not used
// (callers name a file of the original platform); the file is debuglog_YYYYMMDD.Log in g_LogDir.
void WriteDebugLog(const char* path, const std::string& text);
void DebugLogPrintf(const char* path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The dated name of a collected log: OUTPUT without its first ".LOG" (any case) plus
// "_yymmdd.log", after the older dated files of that name were pruned to the 13 newest. The
// file is written under that name as it stands, so a "\" in OUTPUT is part of a file name.
// OUTPUT is CP932 text, as a log definition and the dialog's output box hold it; the name given
// back, and the one pruned, is the file system's: its UTF-8 form (platform::FileSystemName).
std::string MakeDatedLogName(const std::string& output);
// Deletes the dated files of a base name ("folder/stem") but the 13 newest, in the folder the
// dated file is written into: only "/" separates folders ("sub\X" is the stem "sub\X" in the
// current directory). A base name without a folder prunes the current directory.
void PruneDatedLogs(const std::string& base_name);

}  // namespace vosik
