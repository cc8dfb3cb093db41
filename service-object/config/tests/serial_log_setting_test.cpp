/*
 * Table-driven checks of two functions: ParseSerialLogSetting, which splits a semicolon-separated
 * setting into a file name, a size and a history count, and SerialLogPath, which joins a directory
 * and a name or returns an empty path. The rows are independent of one another, so a new case is
 * simply one more row.
 */
#include "service-object/config/serial_log_setting.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialLogSettingTest, ParsesNameSizeAndHistory) {
  struct Case {
    const char* text;
    const char* name;
    int32_t size_kb;
    int32_t history;
  };
  // Expected values of 20 for size_kb and 1 for history mark a field that was absent or unusable.
  // The two are judged separately, and the bounds rows show 32767 kept while 32768, 0 and
  // negatives fall back.
  const Case cases[] = {
      {"api.log", "api.log", 20, 1},
      {"api.log;size=64;history=3", "api.log", 64, 3},
      {"api.log;history=3;size=64", "api.log", 64, 3},
      {"api.log;Size=64", "api.log", 20, 1},          // field names compare exactly
      {"api.log;HISTORY=3", "api.log", 20, 1},
      {"api.log;size=5;size=7", "api.log", 7, 1},     // a second field replaces the first
      {"api.log;history=2;history=9", "api.log", 20, 9},
      {"api.log;size=5;history=2;size=9", "api.log", 5, 2},  // only two fields are looked at
      {"api.log;junk;size=64", "api.log", 20, 1},     // parsing stops at an unknown field
      {"api.log;size=64;junk;history=3", "api.log", 64, 1},
      {"api.log;size=32767;history=32767", "api.log", 32767, 32767},
      {"api.log;size=32768;history=32768", "api.log", 20, 1},
      {"api.log;size=0;history=0", "api.log", 20, 1},
      {"api.log;size=-5;history=-1", "api.log", 20, 1},
      {"api.log;size=;history=", "api.log", 20, 1},
      {"api.log;size=12kb;history=4x", "api.log", 12, 4},
      {"api.log;size= 8", "api.log", 8, 1},           // numbers skip leading blanks
      {"api.log;size=99999999999", "api.log", 20, 1},  // saturates, then out of range
      {";size=64", "", 64, 1},
      {"api.log;", "api.log", 20, 1},
      {"a b.log;history=3", "a b.log", 20, 3},
  };
  for (const Case& c : cases) {
    // Adds the row's text to a failure message, since the expectations below share the same lines
    // for all rows.
    SCOPED_TRACE(c.text);
    const SerialLogSetting setting = ParseSerialLogSetting(c.text);
    EXPECT_EQ(setting.name, c.name);
    EXPECT_EQ(setting.size_kb, c.size_kb);
    EXPECT_EQ(setting.history, c.history);
  }
}

TEST(SerialLogSettingTest, PathNeverLeavesTheLogDirectory) {
  struct Case {
    const char* name;
    const char* path;
  };
  // An empty path is how a refusal shows. "..log" is accepted, so leading dots alone do not refuse
  // a name; being exactly "." or ".." does, as does a forward slash.
  const Case cases[] = {
      {"api.log", "/var/log/ostrel/api.log"},
      {"..log", "/var/log/ostrel/..log"},
      {"a\\b.log", "/var/log/ostrel/a\\b.log"},  // a backslash is an ordinary character here
      {"", ""},
      {".", ""},
      {"..", ""},
      {"../api.log", ""},
      {"sub/api.log", ""},
      {"/etc/passwd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerialLogPath("/var/log/ostrel/", c.name), c.path);
  }
}

}  // namespace
