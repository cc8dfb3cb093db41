/*
 * Tests the manual clock's time arithmetic with exact values, and the system clock only with
 * bounds that hold on a running machine.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ManualClockTest, SleepMovesTimeWithoutWaiting) {
  ManualClock clock(LocalTime{2024, 1, 31, 12, 0, 0, 0, 3});
  const uint64_t before = clock.MonotonicMs();
  clock.Sleep(300000);
  EXPECT_EQ(clock.MonotonicMs() - before, 300000u);
  EXPECT_EQ(clock.Now().minute, 5);
}

TEST(ManualClockTest, CrossesMidnightMonthAndYearLikeTheCalendar) {
  struct Case {
    LocalTime start;
    uint64_t advance_ms;
    LocalTime want;
  };
  // Whole LocalTime values are compared, weekday included. The two February cases differ by leap
  // year: 2024 goes on to the 29th, 2023 to March 1.
  const Case cases[] = {
      {{2024, 1, 31, 23, 59, 59, 999, 3}, 1, {2024, 2, 1, 0, 0, 0, 0, 4}},
      {{2024, 2, 28, 23, 0, 0, 0, 3}, 3600000, {2024, 2, 29, 0, 0, 0, 0, 4}},
      {{2023, 2, 28, 23, 0, 0, 0, 2}, 3600000, {2023, 3, 1, 0, 0, 0, 0, 3}},
      {{2024, 12, 31, 23, 59, 59, 500, 2}, 750, {2025, 1, 1, 0, 0, 0, 250, 3}},
  };
  for (const auto& c : cases) {
    ManualClock clock(c.start);
    clock.Advance(c.advance_ms);
    EXPECT_EQ(clock.Now(), c.want) << c.start.year << "-" << c.start.month << "-" << c.start.day;
  }
}

TEST(ManualClockTest, SetLocalTimeKeepsMonotonicTime) {
  ManualClock clock;
  clock.Advance(1000);
  clock.SetLocalTime(LocalTime{2030, 6, 15, 8, 30, 0, 0, 6});
  // The second already advanced stays counted, although local time was moved to another year.
  EXPECT_EQ(clock.MonotonicMs(), 1000u);
  EXPECT_EQ(clock.Now().hour, 8);
  EXPECT_EQ(clock.Now().day_of_week, 6);
}

TEST(SystemClockTest, LocalTimeIsPlausibleAndTicksDoNotGoBack) {
  Clock& clock = SystemClock();
  const LocalTime now = clock.Now();
  EXPECT_GE(now.year, 2020);
  // Checks the platform's weekday against the calendar arithmetic in DayOfWeek.
  EXPECT_EQ(now.day_of_week, DayOfWeek(now.year, now.month, now.day));
  const uint64_t a = clock.MonotonicMs();
  clock.Sleep(2);
  // Both readings are cut to whole milliseconds, and a sleep of at least 2 ms still leaves them at
  // least 2 apart.
  EXPECT_GE(clock.MonotonicMs(), a + 2);
}

}  // namespace
}  // namespace platform
