#pragma once
// The exchange rules around the unit frame: framing and sending a command with its NAK/EOT
// resends, sensing the status with ENQ, reading a data reply, and bringing the line back to a
// known state. The line lock serialises every exchange between method threads and the status
// monitor; Transact, PollStatus, ReceiveResponse and RecoverLine are called with it held.

#include <atomic>
#include <cstdint>
#include <vector>

#include "machine-link/link/comm_trace_log.h"
#include "machine-link/link/serial.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"

class CCommon;

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kBel = 0x07;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kDc1 = 0x11;
inline constexpr uint8_t kDc2 = 0x12;
inline constexpr uint8_t kDc3 = 0x13;
inline constexpr uint8_t kDc4 = 0x14;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEtb = 0x17;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kEm = 0x19;
inline constexpr uint8_t kSub = 0x1A;

// True for the bytes with which the machine answers ENQ.
bool IsStatusByte(int byte);

class LineLink {
 public:
  static constexpr int kMaxResends = 4;
  static constexpr uint32_t kEnqTimeOutMs = 300;
  static constexpr uint32_t kResendPauseMs = 300;
  // A babbling line must not keep the line lock forever: the drain gives up after this many
  // bytes or this long, whichever comes first.
  static constexpr int kRecoverMaxBytes = 256;
  static constexpr uint32_t kRecoverMaxMs = 3000;

  LineLink(Serial& serial, CCOMMTRACELOG& trace, platform::Clock& clock = platform::SystemClock());

  // Sets the line-wanted flag, then takes the line lock (as long as it takes).
  void BeginTransaction();
  // Sets the line-used flag, then releases the line lock.
  void EndTransaction();

  // Sends the command's frame (its RequestText, short form included, decided by the command)
  // and reads the reply kind, answering up to four NAKs with EOT and a resend. Returns the kind
  // (16 for DLE: read the frame with ReceiveResponse), -1 when nothing valid came, 0 when the
  // frame could not be written. The kind is stored in the command.
  int32_t Transact(CCommon& command);
  // ENQ with a 300 ms reply time-out; the status byte (or -1) goes to *kind. False only when the
  // line failed in a way other than a time-out.
  bool PollStatus(int32_t* kind, CCommon& command);
  // Reads and checks the data frame after DLE into the command's reply buffer.
  bool ReceiveResponse(CCommon& command);
  // Sends EOT and drains the line until it is silent, the monitor stops, or the drain's caps.
  void RecoverLine();
  static uint8_t GetReplyLength(const CCommon& command);

  // The monitor's yield: waits up to ms for a method to want the line (at once when one already
  // does); true when one does.
  bool AwaitLineWanted(uint32_t ms);

  platform::CriticalSection& LineLock() { return line_lock_; }
  std::atomic<int>& LineWanted() { return line_wanted_; }
  std::atomic<int>& LineUsed() { return line_used_; }
  // The status monitor's stop flag: a drain ends as soon as it is set.
  void SetMonitorStopFlag(const std::atomic<int>* flag) { monitor_stop_ = flag; }
  Serial& Link() { return serial_; }
  CCOMMTRACELOG& Trace() { return trace_; }

 private:
  bool SendFrame(CCommon& command, const std::vector<uint8_t>& text);
  void AnswerNak();
  int32_t FailNoReply(CCommon& command, uint8_t letter, const platform::LocalTime& time);
  void TraceSent(uint8_t code, const uint8_t* bytes, size_t count);
  void TraceReply(const platform::LocalTime& time, uint8_t code, const uint8_t* bytes,
                  size_t count, int32_t value);
  bool MonitorStopping() const { return monitor_stop_ != nullptr && monitor_stop_->load() != 0; }

  Serial& serial_;
  CCOMMTRACELOG& trace_;
  platform::Clock& clock_;
  platform::CriticalSection line_lock_;
  std::atomic<int> line_wanted_{0};
  // Set with the line-wanted flag, so that a yielding monitor wakes once instead of polling.
  platform::Event line_wanted_event_{platform::Event::Reset::kAuto};
  std::atomic<int> line_used_{0};
  const std::atomic<int>* monitor_stop_ = nullptr;
};
