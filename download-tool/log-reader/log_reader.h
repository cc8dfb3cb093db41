#pragma once
// The machine log reader ("LogRead710Library"): puts the machine into its log-reading mode,
// raises the line to 115200 bit/s with raw 8-bit data, asks for the size of every requested log
// kind (the size pass, in the caller's thread), then fetches the kinds block by block (the data
// pass, on a worker thread) into one buffer of at most the announced size, and takes the machine
// out of the reading mode after each pass. A kind announcing more than it can hold (its 20
// header bytes and 0xFFFF blocks of 64 bytes) is a failed read (kFailed), and so is more data
// than the size pass announced in all; less is not (a kind's sizes may count more than its
// blocks bring), and the missing bytes are zeros at the end of the result. Every reply is
// awaited for 1500 ms, however many bytes arrive meanwhile: past that only a reply already on
// the line is read to its end (at most 262 further bytes).
//
// Use: LogReadOpen, LogReadStart, poll LogReadGetProgress until it reports the end, LogReadClose.
// LogReadGetProgress and LogReadClose may be called from another thread than the worker's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download-tool/log-reader/log_protocol.h"

namespace platform {
class Clock;
}

namespace vosik::logread {

// The serial port as the reader uses it: switched between the configured rate with 7 data bits
// (slow) and 115200 bit/s with 8 data bits (fast), even parity and one stop bit both ways.
// Calls may come from the reader's worker and from the thread that closes it.
class LogPort {
 public:
  virtual ~LogPort() = default;
  // Disconnects, sets the rate and data bits, connects again. False when that fails.
  virtual bool Reconnect(int baud_rate, int data_bits) = 0;
  virtual void Disconnect() = 0;
  // The number of bytes written, or -1.
  virtual int Send(const uint8_t* bytes, int count) = 0;
  // Never waits: the bytes waiting, up to count; 0 when none (or on a line error); -1 when the
  // port failed.
  virtual int Receive(uint8_t* buffer, int count) = 0;
};

struct LogReadContext;
struct LogReadContextDeleter {
  void operator()(LogReadContext* context) const;
};
using LogReadHandle = std::unique_ptr<LogReadContext, LogReadContextDeleter>;

// A context on a connected port, or null when the port or the kind list is missing or empty.
// `baud_rate` is the slow mode's rate; the clock times every wait.
LogReadHandle LogReadOpen(std::unique_ptr<LogPort> port, int baud_rate,
                                            const std::vector<uint8_t>& kinds, platform::Clock& clock);
// Runs the size pass; when it leaves code 0 the data pass starts on a worker thread and 0 is
// returned; otherwise the status word. `strict`: the first kind that fails or is empty ends the
// pass with its error; else such kinds are skipped and the result becomes kSuccessSkipped.
int LogReadStart(LogReadContext& context, bool strict);
// The bytes stored so far and the total announced; true once the reader is no longer busy, and
// then the counters are final: a successful read's progress below its total is the number of
// bytes that never came.
bool LogReadGetProgress(LogReadContext& context, uint32_t* progress, uint32_t* total);
// Stops the reader, waits until it is no longer busy, disconnects the port, hands over the
// status word and the data (the reader's own buffer, moved out, never copied), and destroys the
// context. After a successful data pass (kSuccess, kSuccessSkipped) the data is exactly the
// announced total: the stored bytes in order, then zeros for what did not come; after a failed
// one, what was stored (never more than the total).
void LogReadClose(LogReadHandle& context, int* status, std::vector<uint8_t>* data);

}  // namespace vosik::logread
