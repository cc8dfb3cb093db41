/*
 * Plays the device end of a serial protocol. Received bytes go through a small parser that keeps
 * its state between calls, so a frame may arrive in pieces. An ENQ or an accepted command frame
 * leads to ApplyFault, which replaces the answer, alters it or renders the scripted reply as timed
 * chunks; a refused frame gets a NAK without touching the fault queue. Parser, scripts, faults and
 * log share one re-entrant lock. Chunks are only returned from here and enter the log as sent when
 * a transport calls RecordSent or RecordSentAt.
 */
#include "tools/machine-simulator/machine.h"

#include <cstdio>
#include <utility>

namespace sim {
namespace {

// DC1 to the last data character of a command is at most 256 bytes.
constexpr size_t kMaxCommandText = 256;
// An overlong reply holds one character more than the host's buffer takes.
constexpr size_t kOverlongText = 257;

using Lock = std::scoped_lock<std::recursive_mutex>;

// kAny matches at once and ignores the letter. ENQ answers come with letter 0, so a kEnq fault has
// to keep its letter at 0 to match.
bool TargetMatches(const Fault& fault, Fault::Target target, char letter) {
  if (fault.target == Fault::Target::kAny) return true;
  if (fault.target != target) return false;
  return fault.letter == 0 || fault.letter == letter;
}

bool AllDigits(const Bytes& text) {
  for (uint8_t c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Bytes WithDle(const Bytes& frame) {
  Bytes out{kDle};
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace

Reply Reply::Byte(uint8_t byte, uint32_t delay_ms) {
  Reply r;
  r.kind = Kind::kByte;
  r.byte = byte;
  r.delay_ms = delay_ms;
  return r;
}

Reply Reply::Data(std::string_view data, uint8_t length_base) {
  Reply r;
  r.kind = Kind::kData;
  r.data = std::string(data);
  r.length_base = length_base;
  return r;
}

Reply Reply::Raw(Bytes bytes) {
  Reply r;
  r.kind = Kind::kRaw;
  r.raw = std::move(bytes);
  return r;
}

Reply Reply::Silent() {
  Reply r;
  r.kind = Kind::kSilent;
  return r;
}

Fault Fault::NakRun(int k, Target target) {
  Fault f = Of(Kind::kNak, target);
  f.times = k;
  return f;
}

Fault Fault::Late(uint32_t delay_ms, Target target) {
  Fault f = Of(Kind::kLate, target);
  f.delay_ms = delay_ms;
  return f;
}

Fault Fault::Babble(int count, uint32_t interval_ms, uint8_t noise, Target target) {
  Fault f = Of(Kind::kBabble, target);
  f.count = count;
  f.interval_ms = interval_ms;
  f.byte = noise;
  return f;
}

Fault Fault::Of(Kind kind, Target target) {
  Fault f;
  f.kind = kind;
  f.target = target;
  return f;
}

Machine::Machine(platform::Clock& clock) : clock_(clock), start_ms_(clock.MonotonicMs()) {}

// --- receiving ---

Output Machine::Receive(const Bytes& bytes) { return Receive(bytes.data(), bytes.size()); }

Output Machine::Receive(const uint8_t* data, size_t n) {
  Lock lock(mu_);
  Output out;
  if (n == 0) return out;
  // Logged before parsing, so the received bytes stand ahead of any note that the parser or a
  // handler writes about them.
  Append(LogEntry::Direction::kReceived, Bytes(data, data + n), clock_.MonotonicMs());
  for (size_t i = 0; i < n; ++i) Feed(data[i], &out);
  return out;
}

void Machine::Feed(uint8_t byte, Output* out) {
  switch (state_) {
    case ParseState::kIdle:
      if (byte == kEnq) {
        Output answer = AnswerEnq();
        out->insert(out->end(), answer.begin(), answer.end());
      } else if (byte == kStx) {
        ResetParser();
        state_ = ParseState::kText;
      }
      // EOT leaves the idle parser as it is; anything else is line noise.
      break;
    case ParseState::kText:
      FeedText(byte, out);
      break;
    case ParseState::kCheck:
      // Whatever byte follows ETX is taken as the check byte, even one equal to STX, EOT or ENQ;
      // control codes have no meaning in this state.
      FinishFrame(byte, out);
      break;
  }
}

void Machine::FeedText(uint8_t byte, Output* out) {
  if (byte == kEtx) {
    state_ = ParseState::kCheck;
  } else if (byte == kEot) {
    ResetParser();
  } else if (byte == kStx) {
    ResetParser();
    state_ = ParseState::kText;
  } else if (byte == kEnq) {
    // The host gave the frame up and asks for the status.
    ResetParser();
    Output answer = AnswerEnq();
    out->insert(out->end(), answer.begin(), answer.end());
  } else if (text_.size() >= kMaxCommandText) {
    // Character 257 and later ones are dropped, but parsing goes on to ETX and the check byte, so
    // the overlong frame is refused with one NAK and its tail is not read as a new frame.
    overflow_ = true;
  } else {
    text_.push_back(byte);
  }
}

void Machine::ResetParser() {
  state_ = ParseState::kIdle;
  text_.clear();
  overflow_ = false;
}

void Machine::FinishFrame(uint8_t check, Output* out) {
  Request request;
  // ParseFrame reads text_, so it must run before ResetParser; the request keeps its own copies.
  // An overflowed text is incomplete and is refused unparsed.
  const char* refused = overflow_ ? "frame too long" : ParseFrame(check, &request);
  ResetParser();
  if (refused != nullptr) {
    Note(std::string("refused frame: ") + refused);
    out->push_back(Chunk{{kNak}});
    return;
  }
  // Recorded before answering, so a handler that calls Requests finds its own command there. The
  // answer works on the local request, which stays valid if the handler calls ClearLog.
  requests_.push_back(request);
  Output answer = AnswerCommand(request);
  out->insert(out->end(), answer.begin(), answer.end());
}

const char* Machine::ParseFrame(uint8_t check, Request* request) const {
  if (text_.empty()) return "empty frame";
  if (CheckByte(text_) != check) return "check byte";
  if (text_[0] == kDc1) {
    int n = 0;
    if (text_.size() < 4) return "no length field";
    if (!ParseNibbleLength(text_[2], text_[3], &n)) return "length field";
    // The four characters before the data are DC1, the letter and two length characters, so a text
    // of seven characters needs a length of 3.
    if (static_cast<size_t>(n) != text_.size() - 4) return "length field";
    request->letter = static_cast<char>(text_[1]);
    request->data.assign(text_.begin() + 4, text_.end());
  } else if (short_dispense_ && text_.size() == 3 && AllDigits(text_)) {
    request->letter = '1';
    request->data.assign(text_.begin(), text_.end());
    request->short_form = true;
  } else {
    return "not a command frame";
  }
  request->frame = Frame(text_);
  return nullptr;
}

// --- answering ---

uint8_t Machine::NextStatus() {
  if (!one_shot_statuses_.empty()) {
    const uint8_t status = one_shot_statuses_.front();
    one_shot_statuses_.pop_front();
    return status;
  }
  if (status_handler_) return status_handler_();
  return status_;
}

Output Machine::AnswerEnq() {
  return ApplyFault(Fault::Target::kEnq, 0, [this] { return Reply::Byte(NextStatus()); });
}

Output Machine::AnswerCommand(const Request& request) {
  return ApplyFault(Fault::Target::kCommand, request.letter,
                    [this, &request] { return ReplyFor(request); });
}

Reply Machine::ReplyFor(const Request& request) {
  auto queued = one_shot_replies_.find(request.letter);
  // A used-up queue stays in the map as an empty one, so finding the letter is not enough.
  if (queued != one_shot_replies_.end() && !queued->second.empty()) {
    Reply reply = std::move(queued->second.front());
    queued->second.pop_front();
    return reply;
  }
  if (auto it = steady_replies_.find(request.letter); it != steady_replies_.end()) {
    return it->second;
  }
  if (auto it = handlers_.find(request.letter); it != handlers_.end()) return it->second(request);
  if (fallback_handler_) return fallback_handler_(request);
  return default_reply_;
}

// A fault that replaces the answer never asks for the real one, so a NAK leaves the scripted
// reply (and a handler's side effects) for the resent frame.
Output Machine::ApplyFault(Fault::Target target, char letter,
                           const std::function<Reply()>& get_reply) {
  const PendingFault* pending = FindFault(target, letter);
  if (pending == nullptr) return Render(get_reply());
  // Copies, because ConsumeFault may erase the entry and a handler run by get_reply may inject or
  // clear faults, which could leave the pointer dangling. The id finds the entry again if it is
  // still there.
  const Fault fault = pending->fault;
  const uint64_t id = pending->id;
  switch (fault.kind) {
    case Fault::Kind::kSilence:
      ConsumeFault(id);
      return {};
    case Fault::Kind::kNak:
      ConsumeFault(id);
      return {Chunk{{kNak}}};
    case Fault::Kind::kErrorChar:
      ConsumeFault(id);
      return {Chunk{{kErrorChar}}};
    case Fault::Kind::kBabble:
      ConsumeFault(id);
      return RenderBabble(fault);
    case Fault::Kind::kDrop:
      ConsumeFault(id);
      return {Chunk{{}, fault.delay_ms, true}};
    default:
      break;
  }
  // From here on the real reply is taken, so a one-shot reply is used up even if it goes out late
  // or broken.
  const Reply reply = get_reply();
  if (fault.kind == Fault::Kind::kLate) {
    ConsumeFault(id);
    Output out = Render(reply);
    // The delay adds to the reply's own: 100 ms with a fault of 300 ms gives 400 ms. A silent
    // reply has no chunk to delay, yet the fault is used up.
    if (!out.empty()) out.front().delay_ms += fault.delay_ms;
    return out;
  }
  // A frame fault needs a frame to break, so it is not consumed here. While it waits it also hides
  // later faults that match the same answer, because FindFault takes the first match.
  if (reply.kind != Reply::Kind::kData) return Render(reply);
  ConsumeFault(id);
  return RenderBroken(reply, fault);
}

const Machine::PendingFault* Machine::FindFault(Fault::Target target, char letter) const {
  for (const PendingFault& pending : faults_) {
    if (TargetMatches(pending.fault, target, letter)) return &pending;
  }
  return nullptr;
}

void Machine::ConsumeFault(uint64_t id) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->id != id) continue;
    // With times 3 the count goes 2, 1, 0 and the third answer removes the entry. If a handler
    // cleared the queue meanwhile, no id matches and nothing happens.
    if (--it->fault.times <= 0) faults_.erase(it);
    return;
  }
}

Output Machine::Render(const Reply& reply) const {
  switch (reply.kind) {
    case Reply::Kind::kSilent:
      return {};
    case Reply::Kind::kByte:
      return {Chunk{{reply.byte}, reply.delay_ms}};
    case Reply::Kind::kRaw:
      return {Chunk{reply.raw, reply.delay_ms}};
    case Reply::Kind::kData:
      return {Chunk{WithDle(Frame(ReplyText(reply.data, reply.length_base))), reply.delay_ms}};
  }
  return {};
}

Output Machine::RenderBabble(const Fault& fault) const {
  if (fault.count <= 0) {
    Chunk endless{{fault.byte}, fault.interval_ms};
    endless.endless = true;
    // Stamped with the current epoch, so a later StopBabble or ClearFaults makes the chunk out of
    // date.
    endless.babble_epoch = babble_epoch_;
    return {endless};
  }
  // Each delay counts from the chunk before: count 3 at 10 ms puts bytes at 10, 20 and 30 ms.
  return Output(static_cast<size_t>(fault.count), Chunk{{fault.byte}, fault.interval_ms});
}

// Starts from the correct reply text, breaks one thing and frames the result. Changes to the text
// come before Frame, so the check byte agrees with them; the faults in the check byte itself must
// come after it.
Output Machine::RenderBroken(const Reply& reply, const Fault& fault) const {
  Bytes text = ReplyText(reply.data, reply.length_base);
  Bytes out{kDle};
  switch (fault.kind) {
    case Fault::Kind::kNonStxStart:
      out.push_back(fault.byte != 0 ? fault.byte : kAck);
      break;
    case Fault::Kind::kBadLength: {
      const Bytes wrong = LengthChars(reply.data.size() + 1, reply.length_base);
      text[0] = wrong[0];
      text[1] = wrong[1];
      break;
    }
    case Fault::Kind::kMaskFail:
      text.back() = fault.byte != 0 ? fault.byte : 'A';
      break;
    case Fault::Kind::kOverlong:
      // The two length characters count towards the 257, and they keep the length of the unpadded
      // data.
      if (text.size() < kOverlongText) text.resize(kOverlongText, '0');
      break;
    default:
      break;
  }
  Bytes frame = Frame(text);
  if (fault.kind == Fault::Kind::kBadCheck) frame.back() ^= 0x01;
  if (fault.kind == Fault::Kind::kMissingCheck) frame.pop_back();
  out.insert(out.end(), frame.begin(), frame.end());
  return {Chunk{out, reply.delay_ms}};
}

// --- scripting ---

void Machine::SetStatus(uint8_t status) {
  Lock lock(mu_);
  status_ = status;
}

void Machine::PushStatus(uint8_t status) {
  Lock lock(mu_);
  one_shot_statuses_.push_back(status);
}

void Machine::PushStatuses(const std::vector<uint8_t>& statuses) {
  Lock lock(mu_);
  one_shot_statuses_.insert(one_shot_statuses_.end(), statuses.begin(), statuses.end());
}

void Machine::SetStatusHandler(StatusHandler handler) {
  Lock lock(mu_);
  status_handler_ = std::move(handler);
}

void Machine::PushReply(char letter, Reply reply) {
  Lock lock(mu_);
  one_shot_replies_[letter].push_back(std::move(reply));
}

void Machine::SetReply(char letter, Reply reply) {
  Lock lock(mu_);
  steady_replies_[letter] = std::move(reply);
}

void Machine::ClearReply(char letter) {
  Lock lock(mu_);
  steady_replies_.erase(letter);
  one_shot_replies_.erase(letter);
}

void Machine::SetHandler(char letter, Handler handler) {
  Lock lock(mu_);
  handlers_[letter] = std::move(handler);
}

void Machine::SetFallbackHandler(Handler handler) {
  Lock lock(mu_);
  fallback_handler_ = std::move(handler);
}

void Machine::SetDefaultReply(Reply reply) {
  Lock lock(mu_);
  default_reply_ = std::move(reply);
}

void Machine::SetShortDispense(bool on) {
  Lock lock(mu_);
  short_dispense_ = on;
}

void Machine::InjectFault(const Fault& fault) {
  Lock lock(mu_);
  // Without this, a fault with times 0 would still hit one answer, because ConsumeFault counts
  // down only after the match.
  if (fault.times <= 0) return;
  faults_.push_back(PendingFault{fault, next_fault_id_++});
}

void Machine::ClearFaults() {
  Lock lock(mu_);
  faults_.clear();
  ++babble_epoch_;
}

// Queued faults stay, so a babble fault still waiting can start a new babble under the new epoch.
void Machine::StopBabble() {
  Lock lock(mu_);
  ++babble_epoch_;
}

uint64_t Machine::BabbleEpoch() const {
  Lock lock(mu_);
  return babble_epoch_;
}

size_t Machine::PendingFaults() const {
  Lock lock(mu_);
  return faults_.size();
}

std::vector<Request> Machine::Requests() const {
  Lock lock(mu_);
  return requests_;
}

// --- log ---

void Machine::Append(LogEntry::Direction direction, const Bytes& bytes, uint64_t monotonic_ms,
                     std::string note) {
  LogEntry entry;
  entry.direction = direction;
  // Times before the start count as 0, which keeps the unsigned subtraction from wrapping; with a
  // start of 5000, 5250 gives 250.
  entry.ms = monotonic_ms > start_ms_ ? monotonic_ms - start_ms_ : 0;
  // Read now, even when monotonic_ms is an earlier due time, so wall and ms can disagree for
  // output recorded late.
  entry.wall = clock_.Now();
  entry.bytes = bytes;
  entry.note = std::move(note);
  log_.push_back(std::move(entry));
  // The sink gets a reference into log_. It must not add entries itself: that would call it again
  // and could move the entry it is reading.
  if (log_sink_) log_sink_(log_.back());
}

void Machine::RecordSent(const Bytes& bytes) { RecordSentAt(bytes, clock_.MonotonicMs()); }

void Machine::RecordSentAt(const Bytes& bytes, uint64_t monotonic_ms) {
  Lock lock(mu_);
  if (!bytes.empty()) Append(LogEntry::Direction::kSent, bytes, monotonic_ms);
}

void Machine::Note(std::string_view text) {
  Lock lock(mu_);
  Append(LogEntry::Direction::kNote, {}, clock_.MonotonicMs(), std::string(text));
}

std::vector<LogEntry> Machine::Log() const {
  Lock lock(mu_);
  return log_;
}

Bytes Machine::ReceivedBytes() const {
  Lock lock(mu_);
  Bytes all;
  for (const LogEntry& e : log_) {
    if (e.direction == LogEntry::Direction::kReceived) {
      all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    }
  }
  return all;
}

Bytes Machine::SentBytes() const {
  Lock lock(mu_);
  Bytes all;
  for (const LogEntry& e : log_) {
    if (e.direction == LogEntry::Direction::kSent) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
  }
  return all;
}

void Machine::ClearLog() {
  Lock lock(mu_);
  log_.clear();
  requests_.clear();
}

void Machine::SetLogSink(std::function<void(const LogEntry&)> sink) {
  Lock lock(mu_);
  log_sink_ = std::move(sink);
}

std::string Machine::FormatEntry(const LogEntry& entry) {
  // Indexed by the value of Direction, so the order must follow that enum: received, sent, note.
  static const char* const kTags[] = {"RX", "TX", "--"};
  char head[64];
  std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d %8llu ms %s", entry.wall.hour,
                entry.wall.minute, entry.wall.second, entry.wall.millisecond,
                static_cast<unsigned long long>(entry.ms), kTags[static_cast<int>(entry.direction)]);
  std::string line = head;
  for (uint8_t b : entry.bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    line += hex;
  }
  if (!entry.note.empty()) line += " " + entry.note;
  return line;
}

std::string Machine::FormatLog() const {
  Lock lock(mu_);
  std::string all;
  for (const LogEntry& e : log_) all += FormatEntry(e) + "\n";
  return all;
}

}  // namespace sim
