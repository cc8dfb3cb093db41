#include "download-tool/log-reader/log_reader.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock/clock.h"

namespace vosik::logread {
namespace {

constexpr int kFastBaud = 115200;
constexpr uint32_t kReplyWaitMs = 1500;
constexpr size_t kReceiveCapacity = 132;
// DLE, STX, two length characters, at most 255 data characters, ETX and the check byte.
constexpr size_t kLongestReply = 262;
constexpr uint32_t kLockStepMs = 100;
// What a log kind can hold: its 20 header bytes and at most 0xFFFF data blocks of 64 bytes
// (4 194 260 bytes). A header announcing more cannot be read in full and is a failed read; so
// is a total beyond all 23 kinds at their largest (96 467 980 bytes), so the buffer never grows
// past that.
constexpr uint64_t kBlockDataBytes = 64;
constexpr uint64_t kKindCapacity = (kHeaderBytes - kHeaderStoredFrom) + 0xFFFF * kBlockDataBytes;
constexpr uint64_t kTotalCapacity = 23 * kKindCapacity;

// Exchange status beyond the receive statuses: the send failed, or the reader was stopped.
constexpr int kSendFailed = 8;
constexpr int kStopped = 9;

struct Reply {
  int status = static_cast<int>(ReceiveStatus::kTimeout);
  bool one_byte = false;
  uint8_t byte = 0;
  std::vector<uint8_t> data;
  bool received_anything = false;
};

bool IsBusyByte(uint8_t b) { return b == 0x01 || b == 0x12 || b == 0x14 || b == 0x19 || b == 0x1A; }

}  // namespace

struct LogReadContext {
  LogReadContext(std::unique_ptr<LogPort> p, int baud, std::vector<uint8_t> k, platform::Clock& c)
      : port(std::move(p)), baud_rate(baud), kinds(std::move(k)), clock(c) {}

  std::atomic<bool> stop{false};
  std::mutex exchange;
  std::atomic<uint32_t> progress{0};
  std::atomic<uint32_t> total{0};
  std::atomic<int> busy{0};
  std::unique_ptr<LogPort> port;
  int baud_rate;
  bool slow = true;       // the link mode field: the mode the next pass starts in
  bool line_slow = true;  // what the port is set to now
  std::vector<uint8_t> kinds;
  // Written only by the pass that runs; LogReadClose reads it after the worker has ended.
  std::vector<uint8_t> result;
  bool strict = true;
  std::atomic<int> status{kSuccess};
  platform::Clock& clock;
  std::thread worker;

  void SetCode(int code) { status = (status.load() & ~0xFF) | (code & 0xFF); }

  bool SetLine(bool to_slow) {
    line_slow = to_slow;
    return port->Reconnect(to_slow ? baud_rate : kFastBaud, to_slow ? 7 : 8);
  }

  void Discard(uint32_t ms) {
    const uint64_t until = clock.MonotonicMs() + ms;
    uint8_t byte = 0;
    while (clock.MonotonicMs() < until) {
      const int n = port->Receive(&byte, 1);
      if (n < 0) return;
      if (n == 0) clock.Sleep(1);
    }
  }

  // One reply within the reply time. A reply whose bytes are waiting when the time is up is
  // still taken whole, but a line that keeps on sending ends the wait once more bytes have come
  // after the time than any reply holds.
  Reply Receive(bool nibble_coded) {
    Reply reply;
    ReplyParser parser(nibble_coded, kReceiveCapacity);
    const uint64_t until = clock.MonotonicMs() + kReplyWaitMs;
    size_t late_bytes = 0;
    for (;;) {
      uint8_t byte = 0;
      const int n = port->Receive(&byte, 1);
      if (n < 0) return reply.status = static_cast<int>(ReceiveStatus::kReadFailed), reply;
      const bool late = clock.MonotonicMs() >= until;
      if (n == 0) {
        if (late) return reply;  // kTimeout
        clock.Sleep(1);
        continue;
      }
      if (late && ++late_bytes > kLongestReply) return reply;  // kTimeout
      reply.received_anything = true;
      if (!parser.Feed(byte)) continue;
      reply.status = static_cast<int>(parser.Status());
      reply.one_byte = parser.IsOneByte();
      reply.byte = parser.Byte();
      reply.data = parser.Data();
      return reply;
    }
  }

  // Takes the exchange lock, looking at the stop flag between tries.
  bool Lock() {
    while (!exchange.try_lock()) {
      if (stop) return false;
      clock.Sleep(kLockStepMs);
    }
    return true;
  }

  bool SendFrame(const std::vector<uint8_t>& frame) {
    return port->Send(frame.data(), static_cast<int>(frame.size())) > 0;
  }

  // One mode command ("|0201" or "|0200"): 0 on ACK, else the reader's error code.
  int ModeCommand(std::string_view text, int retries) {
    const uint8_t eot = kEot;
    port->Send(&eot, 1);
    Discard(500);
    if (!Lock()) return kFailed;
    Reply reply;
    reply.status = kStopped;
    for (int attempt = 0; attempt <= retries; ++attempt) {
      if (!SendFrame(BuildFrame(text))) {
        reply.status = kSendFailed;
        break;
      }
      reply = Receive(true);
      if (reply.status == static_cast<int>(ReceiveStatus::kPending)) break;
      if (reply.status == static_cast<int>(ReceiveStatus::kTimeout)) Discard(reply.received_anything ? 1500 : 100);
      if (reply.status == static_cast<int>(ReceiveStatus::kBadCharacter)) Discard(1500);
      if (stop) {
        reply.status = kStopped;
        break;
      }
    }
    exchange.unlock();
    return JudgeModeReply(reply);
  }

  static int JudgeModeReply(const Reply& reply) {
    if (reply.status == static_cast<int>(ReceiveStatus::kNak)) return kRefused;
    if (reply.status == static_cast<int>(ReceiveStatus::kTimeout)) return kNoReply;
    if (reply.status != static_cast<int>(ReceiveStatus::kPending) || !reply.one_byte) return kFailed;
    if (reply.byte == kAck) return 0;
    if (reply.byte == kRefusal || reply.byte == kNak) return kRefused;
    if (IsBusyByte(reply.byte)) return kBusy;
    return kFailed;
  }

  int ReadingModeOn() {
    SetLine(slow);
    int code = ModeCommand(kReadingModeOn, 0);
    if (code == kBusy) return code;
    if (code == kRefused) {
      if (int off = ModeCommand(kReadingModeOff, 0)) return off;
      code = ModeCommand(kReadingModeOn, 0);
    } else if (code != 0) {
      // The machine may still be in the fast reading mode of a run that was cut short.
      SetLine(!line_slow);
      if (ModeCommand(kReadingModeOff, 0) == 0) SetLine(true);
      code = ModeCommand(kReadingModeOn, 0);
    }
    if (code != 0) return code;
    slow = false;
    SetLine(false);
    return 0;
  }

  int ReadingModeOff() {
    const int code = ModeCommand(kReadingModeOff, 3);
    if (code != 0) return code;
    slow = true;
    SetLine(true);
    return 0;
  }

  // Block `block` of `kind`: 0 with the block's bytes in *data, else the reader's error code.
  int DataRequest(uint8_t kind, uint16_t block, std::vector<uint8_t>* data) {
    if (!Lock()) return kFailed;
    Reply reply;
    reply.status = kStopped;
    for (int attempt = 0; attempt < 3 && !stop; ++attempt) {
      if (!SendFrame(BuildFrame(DataRequestText(kind, block)))) {
        reply.status = kSendFailed;
        break;
      }
      reply = Receive(line_slow);
      const auto s = static_cast<ReceiveStatus>(reply.status);
      if (s == ReceiveStatus::kPending || s == ReceiveStatus::kReadFailed) break;
      if (s == ReceiveStatus::kTimeout || s == ReceiveStatus::kBadCharacter) Discard(3000);
    }
    exchange.unlock();
    return JudgeDataReply(reply, kind, block, data);
  }

  static int JudgeDataReply(const Reply& reply, uint8_t kind, uint16_t block, std::vector<uint8_t>* data) {
    if (reply.status == static_cast<int>(ReceiveStatus::kNak)) return kRefused;
    if (reply.status == static_cast<int>(ReceiveStatus::kTimeout)) return kNoReply;
    if (reply.status != static_cast<int>(ReceiveStatus::kPending)) return kFailed;
    if (reply.one_byte) return reply.byte == kRefusal || reply.byte == kNak ? kRefused : kBusy;
    const size_t n = reply.data.size();
    if (block == 0 ? n != kHeaderBytes : (n < 3 || n > 67)) return kFailed;
    if (reply.data[0] != kind || (reply.data[1] << 8 | reply.data[2]) != block) return kParameter;
    *data = reply.data;
    return 0;
  }

  // Whether a kind's header is to be used: 0 with *header, else the reader's code; `skip` is
  // set for a kind that the non-strict pass passes over.
  int KindHeaderOf(uint8_t kind, KindHeader* header, bool* skip) {
    *skip = false;
    std::vector<uint8_t> data;
    int code = DataRequest(kind, 0, &data);
    if (code == 0) {
      uint8_t bytes[kHeaderBytes];
      std::copy(data.begin(), data.end(), bytes);
      *header = ParseHeader(bytes);
      if (header->size32 == 0) code = kParameter;
      else if (header->Announced() > kKindCapacity) code = kFailed;
    }
    if (code != 0 && !strict) *skip = true;
    header_bytes.assign(data.begin(), data.end());
    return *skip ? 0 : code;
  }

  void SizePass() {
    busy = 1;
    progress = 0;
    total = 0;
    status = 0;
    if (int code = ReadingModeOn()) {
      SetCode(code);
      busy = 0;
      return;
    }
    status = status | kReadingModeBit;
    int error = 0;
    uint64_t sum = 0;
    for (uint8_t kind : kinds) {
      if (stop) break;
      if (!IsValidKind(kind)) {
        error = kParameter;
        break;
      }
      KindHeader header;
      bool skip = false;
      if ((error = KindHeaderOf(kind, &header, &skip)) != 0) break;
      if (!skip) sum += header.Announced();
    }
    if (error == 0 && sum > kTotalCapacity) error = kFailed;
    total = static_cast<uint32_t>(std::min(sum, kTotalCapacity));
    if (error != 0) {
      SetCode(error);
      busy = 0;
    }
    if (int code = ReadingModeOff()) {
      SetCode(code);
      busy = 0;
    } else {
      status = status & ~kReadingModeBit;
    }
  }

  // Appends bytes to the result; false when they do not fit in what the size pass announced.
  // The result grows with what arrives, so an announcement alone allocates nothing.
  bool Store(const uint8_t* bytes, size_t n) {
    if (n > total - result.size()) return false;
    result.insert(result.end(), bytes, bytes + n);
    progress = static_cast<uint32_t>(result.size());
    return true;
  }

  int ReadKind(uint8_t kind, bool* skipped) {
    KindHeader header;
    bool skip = false;
    if (int code = KindHeaderOf(kind, &header, &skip)) return code;
    if (skip) return *skipped = true, 0;
    if (!Store(header_bytes.data() + kHeaderStoredFrom, kHeaderBytes - kHeaderStoredFrom)) return kFailed;
    for (uint32_t block = 1; block <= header.data_blocks; ++block) {
      if (stop) return -1;
      std::vector<uint8_t> data;
      if (int code = DataRequest(kind, static_cast<uint16_t>(block), &data)) return code;
      if (!Store(data.data() + 3, data.size() - 3)) return kFailed;
    }
    return 0;
  }

  void DataPass() {
    if (total == 0) {
      SetCode(kParameter);
      busy = 0;
      return;
    }
    result.clear();
    if (int code = ReadingModeOn()) {
      SetCode(code);
      busy = 0;
      return;
    }
    status = status | kReadingModeBit;
    int outcome = kSuccess;
    bool skipped = false;
    for (uint8_t kind : kinds) {
      const int code = stop ? -1 : ReadKind(kind, &skipped);
      if (code == 0) continue;
      outcome = code < 0 ? kSizesDone : code;  // a stop ends the pass with 0
      break;
    }
    if (outcome == kSuccess && skipped) outcome = kSuccessSkipped;
    // A kind may bring fewer bytes than its sizes announce (one without data blocks brings only
    // its header): the result keeps the size pass's total, and what did not come is zeros at
    // its end. Progress stays at the bytes that came, so the caller can tell the difference.
    if (outcome == kSuccess || outcome == kSuccessSkipped) result.resize(total, 0);
    status = outcome;
    if (int code = ReadingModeOff()) SetCode(code);
    busy = 0;
  }

  std::vector<uint8_t> header_bytes;
};

LogReadHandle LogReadOpen(std::unique_ptr<LogPort> port, int baud_rate,
                                            const std::vector<uint8_t>& kinds, platform::Clock& clock) {
  if (!port || kinds.empty()) return nullptr;
  return LogReadHandle(new LogReadContext(std::move(port), baud_rate, kinds, clock));
}

void LogReadContextDeleter::operator()(LogReadContext* context) const {
  if (context == nullptr) return;
  context->stop = true;
  if (context->worker.joinable()) context->worker.join();
  delete context;
}

int LogReadStart(LogReadContext& context, bool strict) {
  context.strict = strict;
  context.SizePass();
  if ((context.status & 0xFF) == kSizesDone && context.busy) {
    context.worker = std::thread([&context] { context.DataPass(); });
    return 0;
  }
  context.busy = 0;
  return context.status;
}

bool LogReadGetProgress(LogReadContext& context, uint32_t* progress, uint32_t* total) {
  // Asked first, so that once the reader has ended the counters read below are its last ones.
  const bool ended = context.busy == 0;
  *progress = context.progress;
  *total = context.total;
  return ended;
}

void LogReadClose(LogReadHandle& context, int* status, std::vector<uint8_t>* data) {
  if (!context) return;
  context->stop = true;
  while (context->busy != 0) context->clock.Sleep(100);
  if (context->worker.joinable()) context->worker.join();
  context->port->Disconnect();
  *status = context->status;
  // Handed on, not copied: a full read is close to 100 MB, and a copy would double it.
  *data = std::move(context->result);
  context.reset();
}

}  // namespace vosik::logread
