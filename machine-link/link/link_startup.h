#pragma once
// Link start-up: finds the rate at which the machine answers before the status monitor starts
// polling. Each candidate rate is tried with EOT, EOT, ENQ in one write and one status byte
// awaited for 300 ms: first the configured rate, then 9600, 4800 and 2400 (the configured one
// not twice). Without AutoNego only the configured rate is tried, again and again, until the
// machine answers or the caller stops it.
//
// Runs on the status-monitor thread before its loop. Each attempt holds the line lock, so a
// method never meets a port that is being reopened; between attempts a method may take the line.

#include <cstdint>
#include <functional>
#include <optional>

#include "machine-link/link/line_link.h"
#include "platform/clock/clock.h"

class LinkStartUp {
 public:
  static constexpr uint32_t kReplyTimeOutMs = 300;

  struct Outcome {
    // The rate at which the machine answered, the port left open at it; none when no rate was
    // found, the port then open at the configured rate again.
    std::optional<uint32_t> rate;
    // A write failed, which ends the search: the result it gives the last status (107 when the
    // link's error word is the read time-out, else 205); 0 when no write failed.
    int32_t write_failure = 0;
  };

  LinkStartUp(LineLink& link, platform::Clock& clock) : link_(link), clock_(clock) {}

  // Searches from the link's current rate, which is the configured one. `stopping` is asked
  // before every attempt.
  Outcome Run(bool auto_nego, const std::function<bool()>& stopping);
  // Closes the port, sets the rate and opens and purges the port again, under the line lock.
  void Reopen(uint32_t rate);

 private:
  enum class Attempt { kAnswered, kSilent, kWriteFailed };
  Attempt TryRate(uint32_t rate, int32_t* write_failure);
  void ReopenHoldingLine(uint32_t rate);

  LineLink& link_;
  platform::Clock& clock_;
};
