/*
 * Carries out the exchanges with the machine over the serial port, between BeginTransaction and
 * EndTransaction. Transact sends a command frame and reads one answer byte; on DLE the caller goes
 * on to ReceiveResponse, which reads the data frame into the command. PollStatus sends a bare ENQ
 * and reads the status byte. Failures are left in command.result, 107 for a timeout and 205 for
 * other errors, and RecoverLine quiets the line where leftover bytes could be taken for the next
 * answer.
 */
#include "machine-link/link/line_link.h"

#include <cstring>

#include "machine-link/commands/common.h"
#include "platform/text/text.h"

// An answer outside this set, including -1 for none, makes PollStatus recover the line.
bool IsStatusByte(int byte) {
  switch (byte) {
    case kSoh: case kAck: case kBel: case kDc2: case kDc3: case kDc4:
    case kNak: case kEtb: case kCan: case kEm: case kSub:
      return true;
    default:
      return false;
  }
}

LineLink::LineLink(Serial& serial, CCOMMTRACELOG& trace, platform::Clock& clock)
    : serial_(serial), trace_(trace), clock_(clock) {}

void LineLink::BeginTransaction() {
  // The flag and event come before the lock, since Enter may block and a thread in AwaitLineWanted
  // should learn meanwhile that the line is wanted.
  line_wanted_.store(1);
  line_wanted_event_.Set();
  line_lock_.Enter();
}

bool LineLink::AwaitLineWanted(uint32_t ms) {
  if (line_wanted_.load() != 0) return true;
  clock_.WaitFor(line_wanted_event_, ms);
  // The flag decides, not the way the wait ended, so a timeout still returns true if the flag was
  // set by then.
  return line_wanted_.load() != 0;
}

void LineLink::EndTransaction() {
  line_used_.store(1);
  line_lock_.Leave();
}

void LineLink::TraceSent(uint8_t code, const uint8_t* bytes, size_t count) {
  trace_.WriteTrace(clock_.Now(), code, true, bytes, count, 0);
}

void LineLink::TraceReply(const platform::LocalTime& time, uint8_t code, const uint8_t* bytes,
                          size_t count, int32_t value) {
  trace_.WriteTrace(time, code, false, bytes, count, value);
}

bool LineLink::SendFrame(CCommon& command, const std::vector<uint8_t>& text) {
  if (!serial_.WriteFrame(text.data(), text.size())) {
    command.result = 205;
    command.reply_kind = -1;
    RecoverLine();
    return false;
  }
  // Traced after the write, from the port's own copy, so the log shows the whole frame and not
  // just the text.
  TraceSent(command.Letter(), serial_.FrameCopy(), serial_.FrameCopyLength());
  return true;
}

// EOT ends the refused exchange; the machine wants a pause before the frame comes again.
void LineLink::AnswerNak() {
  const uint8_t eot = kEot;
  TraceSent(kEot, &eot, 1);
  serial_.WriteByte(kEot);
  clock_.Sleep(kResendPauseMs);
}

int32_t LineLink::FailNoReply(CCommon& command, uint8_t letter, const platform::LocalTime& time) {
  command.reply_kind = -1;
  // A silent machine needs no recovery here. The error word is read first, because RecoverLine
  // uses the port again.
  if (serial_.ErrorWord() == kSerialErrorTimeout) {
    command.result = 107;
  } else {
    command.result = 205;
    RecoverLine();
  }
  TraceReply(time, letter, nullptr, 0, -1);
  return -1;
}

// Returns 0 if the frame could not be sent, -1 without an answer, else the answer byte.
int32_t LineLink::Transact(CCommon& command) {
  const uint8_t letter = command.Letter();
  const std::vector<uint8_t> text = command.RequestText();
  for (int resends = 0;; ++resends) {
    if (!SendFrame(command, text)) return 0;
    serial_.SetTimeOut(command.time_out);
    const platform::LocalTime time = clock_.Now();
    const int reply = serial_.ReadByte();
    if (reply == -1) return FailNoReply(command, letter, time);
    // After kMaxResends resends a further NAK is returned to the caller like any other answer.
    if (reply == kNak && resends < kMaxResends) {
      AnswerNak();
      continue;
    }
    command.reply_kind = reply;
    // Not traced here; ReceiveResponse logs the DLE together with its data.
    if (reply == kDle) return kDle;
    TraceReply(time, letter, nullptr, 0, reply);
    return reply;
  }
}

bool LineLink::PollStatus(int32_t* kind, CCommon& command) {
  const uint8_t enq = kEnq;
  TraceSent(kEnq, &enq, 1);
  if (!serial_.WriteByte(kEnq)) {
    command.result = serial_.ErrorWord() == kSerialErrorTimeout ? 107 : 205;
    *kind = -1;
    RecoverLine();
    return false;
  }
  serial_.SetTimeOut(kEnqTimeOutMs);
  const platform::LocalTime time = clock_.Now();
  *kind = serial_.ReadByte();
  TraceReply(time, kEnq, nullptr, 0, *kind);
  if (*kind == -1) {
    if (serial_.ErrorWord() != kSerialErrorTimeout) {
      command.result = 205;
      RecoverLine();
      return false;
    }
    command.result = 107;
  }
  if (!IsStatusByte(*kind)) RecoverLine();
  // True does not mean that the machine answered: a timeout also ends here, with *kind at -1 and
  // result 107, so callers must check *kind.
  return true;
}

bool LineLink::ReceiveResponse(CCommon& command) {
  const uint8_t letter = command.Letter();
  std::memset(command.reply, 0, sizeof(command.reply));
  const platform::LocalTime time = clock_.Now();
  if (!serial_.ReadFrame(command.reply, 0, command.mask)) {
    command.result = serial_.ErrorWord() == kSerialErrorTimeout ? 107 : 205;
    RecoverLine();
    TraceReply(time, letter, nullptr, 0, command.result);
    return false;
  }
  // A frame copy of 44 bytes gives 41 characters, and 39 is compared with expected_length. The
  // value 255 accepts any length.
  const size_t characters = serial_.FrameCopyLength() - 3;
  if (command.expected_length != 255 &&
      static_cast<uint8_t>(characters - 2) != command.expected_length) {
    command.result = 205;
    TraceReply(time, letter, nullptr, 0, 205);
    return false;
  }
  TraceReply(time, letter, serial_.FrameCopy(), serial_.FrameCopyLength(), kDle);
  return true;
}

void LineLink::RecoverLine() {
  const uint8_t eot = kEot;
  TraceSent(kEot, &eot, 1);
  serial_.WriteByte(kEot);
  clock_.Sleep(10);
  const uint64_t started = clock_.MonotonicMs();
  for (int drained = 0;;) {
    serial_.Purge();
    clock_.Sleep(10);
    if (MonitorStopping()) return;
    if (serial_.ReadByte() == -1) return;
    ++drained;
    const uint64_t elapsed = clock_.MonotonicMs() - started;
    // Either limit ends the draining, so a machine that keeps sending cannot hold the caller, and
    // the line lock, forever.
    if (drained >= kRecoverMaxBytes || elapsed >= kRecoverMaxMs) {
      // WriteLine does not check the on switch itself, so it is checked here.
      if (trace_.IsOn()) {
        trace_.WriteLine(clock_.Now(),
                         platform::Format("RecoverLine gave up: line still busy after %d bytes "
                                          "in %llu ms",
                                          drained, static_cast<unsigned long long>(elapsed)));
      }
      return;
    }
  }
}

uint8_t LineLink::GetReplyLength(const CCommon& command) {
  // The characters '2' and '7' (0x32, 0x37) give 0x320 + 7 = 0x327, and the cast keeps 0x27, which
  // is 39.
  return static_cast<uint8_t>((command.reply[0] << 4) + (command.reply[1] & 0x0F));
}
