/*
 * Converts between calendar dates and milliseconds since 1970, and implements the real clock and
 * the test clock. The real clock takes local time from the system's wall clock and elapsed time
 * from its monotonic clock. The test clock stores a starting point and an elapsed count under one
 * mutex and computes local time from their sum.
 */
#include "platform/clock/clock.h"

#include "platform/sync/sync.h"

#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. 1970-01-01 becomes day 306 of year 1969 and yields 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

LocalTime FromEpochMs(int64_t ms) {
  // Division rounds down for negative times too, so rest is never negative: -1 ms gives day -1 and
  // 23:59:59.999.
  int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t rest = ms - days * 86400000;
  LocalTime t;
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  // Civil from days (inverse of DaysFromCivil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2));
  t.day_of_week = DayOfWeek(t.year, t.month, t.day);
  return t;
}

int64_t ToEpochMs(const LocalTime& t) {
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
             86400000 +
         t.hour * 3600000LL + t.minute * 60000LL + t.second * 1000LL + t.millisecond;
}

class SystemClockImpl final : public Clock {
 public:
  LocalTime Now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    ::localtime_r(&ts.tv_sec, &parts);
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    t.day_of_week = parts.tm_wday;
    return t;
  }
  uint64_t MonotonicMs() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

// The remainder can be negative before 1970, hence the added 7. For 1969-12-31 the day count is
// -1, and (-1 + 7 + 4) % 7 is 3, a Wednesday.
int DayOfWeek(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

bool Clock::WaitFor(Event& event, uint32_t ms) { return event.Wait(ms); }

// Wait(0) only polls. An event already set costs no time; otherwise the whole timeout passes at
// once. Advance locks mu_ itself, so it must not be called with mu_ held.
bool ManualClock::WaitFor(Event& event, uint32_t ms) {
  if (event.Wait(0)) return true;
  Advance(ms);
  return false;
}

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

ManualClock::ManualClock(const LocalTime& start) : start_epoch_ms_(ToEpochMs(start)) {}

LocalTime ManualClock::Now() {
  std::scoped_lock lock(mu_);
  return FromEpochMs(start_epoch_ms_ + static_cast<int64_t>(elapsed_ms_));
}

uint64_t ManualClock::MonotonicMs() {
  std::scoped_lock lock(mu_);
  return elapsed_ms_;
}

void ManualClock::Advance(uint64_t ms) {
  std::scoped_lock lock(mu_);
  elapsed_ms_ += ms;
}

void ManualClock::SetLocalTime(const LocalTime& t) {
  std::scoped_lock lock(mu_);
  // Subtracting the elapsed time makes Now return t at once while MonotonicMs stays unchanged.
  start_epoch_ms_ = ToEpochMs(t) - static_cast<int64_t>(elapsed_ms_);
}

uint64_t ManualClock::Elapsed() {
  std::scoped_lock lock(mu_);
  return elapsed_ms_;
}

}  // namespace platform
