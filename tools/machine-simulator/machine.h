#pragma once
// The machine's side of the serial line, free of any transport: it takes the bytes the host
// sent and says what the machine sends back and when. Transports (a pty, the simulator pipe, an
// in-process stream on a test clock) carry the bytes and honour the delays.
//
// Every member may be called from any thread. Handlers run on the thread that called Receive,
// with the machine's lock held; they may call the machine's own members (the lock is
// re-entrant) but must not wait for another thread that uses the machine.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/machine-simulator/wire.h"

namespace sim {

// A piece of the machine's output. It goes out delay_ms after the previous chunk of the same
// answer (the first: after the input that caused it, but never before output already queued).
struct Chunk {
  Bytes bytes;
  uint32_t delay_ms = 0;
  // After the delay, the connection is dropped (bytes, if any, go first).
  bool drop = false;
  // Endless babble: bytes go out again every delay_ms, beside any later output, until the
  // machine's babble epoch moves on (StopBabble, ClearFaults).
  bool endless = false;
  uint64_t babble_epoch = 0;
  bool operator==(const Chunk&) const = default;
};
using Output = std::vector<Chunk>;

// One command frame the machine accepted (check byte and length field good).
struct Request {
  char letter = 0;
  std::string data;         // the data characters, without the length field
  bool short_form = false;  // the short dispense frame: letter '1', three digits, no DC1
  Bytes frame;              // STX to check byte as received
};

// What the machine answers to a command.
struct Reply {
  enum class Kind { kByte, kData, kRaw, kSilent };
  Kind kind = Kind::kByte;
  uint8_t byte = kAck;            // kByte
  std::string data;               // kData: the data characters; the length field is added
  uint8_t length_base = 0x30;     // kData: 0x40 puts bit 6 on the length characters too
  Bytes raw;                      // kRaw: sent exactly as given
  uint32_t delay_ms = 0;          // before the answer

  static Reply Byte(uint8_t byte, uint32_t delay_ms = 0);
  // DLE followed by STX, length characters, data, ETX and the check byte.
  static Reply Data(std::string_view data, uint8_t length_base = 0x30);
  static Reply Raw(Bytes bytes);
  static Reply Silent();
};

using Handler = std::function<Reply(const Request&)>;
using StatusHandler = std::function<uint8_t()>;

// A fault applied to the next answers of its target. Faults wait in a queue; an answer takes
// the first one whose target matches. The frame faults (kNonStxStart .. kMissingCheck) only
// apply to a data reply: a byte answer leaves them waiting.
struct Fault {
  enum class Kind {
    kSilence,       // no answer at all
    kLate,          // the real answer, delay_ms later
    kNak,           // NAK in place of the answer (the host resends; `times` NAKs make a run)
    kErrorChar,     // 0xFE in place of the answer
    kBabble,        // in place of the answer: `count` bytes `byte`, one every interval_ms
                    // (count 0: endless, until StopBabble or ClearFaults)
    kDrop,          // no answer; the connection is dropped (delay_ms later)
    kNonStxStart,   // DLE, `byte` (ACK by default), then the frame
    kBadCheck,      // the check byte flipped in bit 0
    kBadLength,     // the length field one above the count (check byte still right)
    kMaskFail,      // the last character before ETX replaced by `byte` (check byte still right)
    kOverlong,      // the data padded with '0' to 257 characters between STX and ETX
    kMissingCheck,  // the frame ends at ETX
  };
  enum class Target { kAny, kEnq, kCommand };

  Kind kind = Kind::kSilence;
  Target target = Target::kAny;
  char letter = 0;          // kCommand: only this letter (0: any)
  int times = 1;            // number of answers it applies to
  uint32_t delay_ms = 0;    // kLate, kDrop
  int count = 0;            // kBabble
  uint32_t interval_ms = 10;  // kBabble
  uint8_t byte = 0;         // kBabble noise; kNonStxStart (0 means ACK); kMaskFail (0 means 'A')

  static Fault NakRun(int k, Target target = Target::kCommand);
  static Fault Late(uint32_t delay_ms, Target target = Target::kAny);
  static Fault Babble(int count, uint32_t interval_ms, uint8_t noise = 0x00,
                      Target target = Target::kAny);
  static Fault Of(Kind kind, Target target = Target::kAny);
};

// One line of the machine's log. ms counts from the machine's construction on its clock.
struct LogEntry {
  enum class Direction { kReceived, kSent, kNote };
  Direction direction = Direction::kNote;
  uint64_t ms = 0;
  platform::LocalTime wall;
  Bytes bytes;
  std::string note;
};

class Machine {
 public:
  // The clock stamps the log and dates in-process output; threaded transports need a real one.
  explicit Machine(platform::Clock& clock = platform::SystemClock());
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Feeds bytes the host sent and returns what the machine answers, in order.
  Output Receive(const Bytes& bytes);
  Output Receive(const uint8_t* data, size_t n);

  // ENQ: the one-shot statuses first, then the status handler if set, else the steady status.
  void SetStatus(uint8_t status);
  void PushStatus(uint8_t status);
  void PushStatuses(const std::vector<uint8_t>& statuses);
  void SetStatusHandler(StatusHandler handler);

  // Commands: a one-shot reply for the letter first, then its steady reply, then its handler,
  // then the fallback handler, then the default reply (ACK).
  void PushReply(char letter, Reply reply);
  void SetReply(char letter, Reply reply);
  void ClearReply(char letter);
  void SetHandler(char letter, Handler handler);
  void SetFallbackHandler(Handler handler);
  void SetDefaultReply(Reply reply);

  // Takes the short dispense frame (STX, three digits, ETX, check byte) as command '1'.
  void SetShortDispense(bool on);

  void InjectFault(const Fault& fault);
  void ClearFaults();  // also stops an endless babble
  void StopBabble();
  uint64_t BabbleEpoch() const;
  size_t PendingFaults() const;

  // Command frames received whole (check byte and length field good), in order, including
  // those that a fault answered.
  std::vector<Request> Requests() const;

  // The log. Transports record what they actually sent; RecordSentAt takes the clock's
  // monotonic time at which the bytes went out.
  void RecordSent(const Bytes& bytes);
  void RecordSentAt(const Bytes& bytes, uint64_t monotonic_ms);
  void Note(std::string_view text);
  std::vector<LogEntry> Log() const;
  // Every byte received (or sent) so far, in order, across log entries.
  Bytes ReceivedBytes() const;
  Bytes SentBytes() const;
  // Forgets the log and the requests.
  void ClearLog();
  // Called for every new log entry (with the lock held), e.g. to print it live.
  void SetLogSink(std::function<void(const LogEntry&)> sink);
  static std::string FormatEntry(const LogEntry& entry);
  std::string FormatLog() const;

  platform::Clock& clock() const { return clock_; }

 private:
  enum class ParseState { kIdle, kText, kCheck };
  struct PendingFault {
    Fault fault;
    uint64_t id;
  };

  void Feed(uint8_t byte, Output* out);
  void FeedText(uint8_t byte, Output* out);
  void FinishFrame(uint8_t check, Output* out);
  // Null when the frame is good, else why it is refused.
  const char* ParseFrame(uint8_t check, Request* request) const;
  void ResetParser();
  uint8_t NextStatus();
  Reply ReplyFor(const Request& request);
  Output AnswerEnq();
  Output AnswerCommand(const Request& request);
  Output ApplyFault(Fault::Target target, char letter, const std::function<Reply()>& get_reply);
  const PendingFault* FindFault(Fault::Target target, char letter) const;
  void ConsumeFault(uint64_t id);
  Output Render(const Reply& reply) const;
  Output RenderBabble(const Fault& fault) const;
  Output RenderBroken(const Reply& reply, const Fault& fault) const;
  void Append(LogEntry::Direction direction, const Bytes& bytes, uint64_t monotonic_ms,
              std::string note = {});

  platform::Clock& clock_;
  const uint64_t start_ms_;
  mutable std::recursive_mutex mu_;

  ParseState state_ = ParseState::kIdle;
  Bytes text_;
  bool overflow_ = false;
  bool short_dispense_ = false;

  uint8_t status_ = kAck;
  std::deque<uint8_t> one_shot_statuses_;
  StatusHandler status_handler_;

  std::map<char, std::deque<Reply>> one_shot_replies_;
  std::map<char, Reply> steady_replies_;
  std::map<char, Handler> handlers_;
  Handler fallback_handler_;
  Reply default_reply_;

  std::deque<PendingFault> faults_;
  uint64_t next_fault_id_ = 1;
  uint64_t babble_epoch_ = 0;

  std::vector<Request> requests_;
  std::vector<LogEntry> log_;
  std::function<void(const LogEntry&)> log_sink_;
};

}  // namespace sim
