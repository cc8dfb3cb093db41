#pragma once
// Wall-clock and tick time, injectable so that tests can cross midnight and skip long waits.

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class Event;

// Local date and time with milliseconds, as the logs print it.
struct LocalTime {
  int year = 1970;        // four digits
  int month = 1;          // 1..12
  int day = 1;            // 1..31
  int hour = 0;           // 0..23
  int minute = 0;         // 0..59
  int second = 0;         // 0..59
  int millisecond = 0;    // 0..999
  int day_of_week = 4;    // 0 = Sunday
  bool operator==(const LocalTime&) const = default;
};

// The source of time for everything that stamps or waits. All members may be called from any
// thread.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local time now.
  virtual LocalTime Now() = 0;
  // Milliseconds from an arbitrary start, never going back.
  virtual uint64_t MonotonicMs() = 0;
  // The platform's 32-bit millisecond tick count (wraps after about 49 days).
  uint32_t TickCount() { return static_cast<uint32_t>(MonotonicMs()); }
  // Blocks the calling thread for ms milliseconds (a test clock only moves its time on).
  virtual void Sleep(uint32_t ms) = 0;
  // Waits up to ms milliseconds for the event; true when it was (or became) set. A test clock
  // does not wait: an event not yet set counts as a time-out and the time moves on.
  virtual bool WaitFor(Event& event, uint32_t ms);
};

// The real clock of the machine.
Clock& SystemClock();

// A clock for tests: time stands still until Advance or Sleep moves it; Sleep returns at once.
// Local time follows the monotonic time from the starting point given, crossing midnight,
// month and year ends like the calendar.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(const LocalTime& start = LocalTime{2024, 1, 31, 12, 0, 0, 0, 3});
  LocalTime Now() override;
  uint64_t MonotonicMs() override;
  void Sleep(uint32_t ms) override { Advance(ms); }
  bool WaitFor(Event& event, uint32_t ms) override;
  void Advance(uint64_t ms);
  void SetLocalTime(const LocalTime& t);
  // Total milliseconds slept or advanced since construction.
  uint64_t Elapsed();

 private:
  std::mutex mu_;
  int64_t start_epoch_ms_;  // local time of the start as milliseconds since 1970 (no zone)
  uint64_t elapsed_ms_ = 0;
};

// Fills in day_of_week for a calendar date (proleptic Gregorian).
int DayOfWeek(int year, int month, int day);

}  // namespace platform
