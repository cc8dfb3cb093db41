/*
 * Looks for the baud rate at which the machine replies with a status byte, reopening the port at
 * one candidate after another. Run walks the list, and TryRate makes one attempt under the line
 * lock. The port's own baud rate carries the state between them: it tells TryRate whether to
 * reopen and Run whether to restore the configured rate.
 */
#include "machine-link/link/link_startup.h"

#include <vector>

namespace {

constexpr uint32_t kCandidateRates[] = {9600, 4800, 2400};

// A configured 4800 gives 4800, 9600, 2400; a configured 19200 gives all four rates.
std::vector<uint32_t> CandidatesFrom(uint32_t configured) {
  std::vector<uint32_t> rates{configured};
  for (uint32_t rate : kCandidateRates) {
    if (rate != configured) rates.push_back(rate);
  }
  return rates;
}

}  // namespace

LinkStartUp::Outcome LinkStartUp::Run(bool auto_nego, const std::function<bool()>& stopping) {
  const uint32_t configured = link_.Link().BaudRate();
  const std::vector<uint32_t> rates = CandidatesFrom(configured);
  Outcome outcome;
  for (size_t i = 0; !stopping();) {
    const Attempt attempt = TryRate(rates[i], &outcome.write_failure);
    if (attempt == Attempt::kAnswered) {
      outcome.rate = rates[i];
      return outcome;
    }
    if (attempt == Attempt::kWriteFailed) break;
    // Without AutoNego the configured rate is tried again until the machine answers.
    if (auto_nego && ++i == rates.size()) break;
  }
  // Reached after a stop, a failed write or an exhausted list, when the last attempt may have left
  // the port at another candidate.
  if (link_.Link().BaudRate() != configured) Reopen(configured);
  return outcome;
}

LinkStartUp::Attempt LinkStartUp::TryRate(uint32_t rate, int32_t* write_failure) {
  platform::CriticalSectionLock lock(link_.LineLock());
  Serial& serial = link_.Link();
  if (rate != serial.BaudRate()) ReopenHoldingLine(rate);
  const uint8_t enq = kEnq;
  link_.Trace().WriteTrace(clock_.Now(), kEnq, true, &enq, 1, 0);
  const uint8_t bytes[3] = {kEot, kEot, kEnq};
  if (!serial.WriteRaw(bytes, sizeof bytes)) {
    *write_failure = serial.ErrorWord() == kSerialErrorTimeout ? 107 : 205;
    return Attempt::kWriteFailed;
  }
  serial.SetTimeOut(kReplyTimeOutMs);
  const platform::LocalTime time = clock_.Now();
  const int reply = serial.ReadByte();
  link_.Trace().WriteTrace(time, kEnq, false, nullptr, 0, reply);
  return IsStatusByte(reply) ? Attempt::kAnswered : Attempt::kSilent;
}

void LinkStartUp::Reopen(uint32_t rate) {
  // TryRate already holds this lock and so calls ReopenHoldingLine directly.
  platform::CriticalSectionLock lock(link_.LineLock());
  ReopenHoldingLine(rate);
}

void LinkStartUp::ReopenHoldingLine(uint32_t rate) {
  Serial& serial = link_.Link();
  serial.Close();
  serial.SetBaudRate(rate);
  serial.Open();
  serial.Purge();
}
