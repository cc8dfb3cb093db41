#pragma once
// The names of the service object's daily log files, and the one process-wide lock under which
// every service object and every thread of the process writes its operation and history logs.
//
// A daily file is a letter, the date as "yymmdd" and ".log", in the log directory: J operation
// log, R result statistics, T communication trace, M machine log, H cash-movement history.
// Pure functions: any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

// The letters of the daily files that the retention keeps or removes together, by date.
inline constexpr std::string_view kDailyLogLetters = "JRTMH";

// directory / <letter>yymmdd.log for the date of `time` (year taken mod 100).
std::string DailyLogFileName(const std::string& directory, char letter,
                             const platform::LocalTime& time);

// True when `name` is exactly one of our daily file names: a letter of kDailyLogLetters, six
// decimal digits and ".log". The digits are returned in *date as the number yymmdd. Anything
// else that lives in the log directory (backups, other programs' files) is never ours.
bool ParseDailyLogName(std::string_view name, char* letter, int32_t* date);

// The lock shared by every log writer of the process. Built at first use, it outlives every
// service object; it is re-entrant, and nothing else is ever locked while it is held.
platform::CriticalSection& OperationLogLock();
