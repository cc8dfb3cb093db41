#include "service-object/logs/daily_log_files.h"

#include "platform/files/files.h"
#include "platform/text/text.h"

std::string DailyLogFileName(const std::string& directory, char letter,
                             const platform::LocalTime& time) {
  return platform::JoinPath(directory, platform::Format("%c%02d%02d%02d.log", letter,
                                                        time.year % 100, time.month, time.day));
}

bool ParseDailyLogName(std::string_view name, char* letter, int32_t* date) {
  constexpr std::string_view kExtension = ".log";
  if (name.size() != 1 + 6 + kExtension.size()) return false;
  if (kDailyLogLetters.find(name[0]) == std::string_view::npos) return false;
  if (name.substr(7) != kExtension) return false;
  int32_t value = 0;
  for (char c : name.substr(1, 6)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *letter = name[0];
  *date = value;
  return true;
}

platform::CriticalSection& OperationLogLock() {
  // A plain static: the service library may be unloaded and loaded again in one process, and
  // a lock left on the heap would be lost with the library each time. No service object, and
  // so no log writer, outlives the library.
  static platform::CriticalSection lock;
  return lock;
}
