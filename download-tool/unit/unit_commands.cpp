#include "download-tool/unit/unit_commands.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "download-tool/core/error_word.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"
#include "platform/clock/clock.h"

namespace vosik {

TxFrame g_TxFrame;
RxBuffer g_RxBuf;

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kDle = 0x10, kDc1 = 0x11,
                  kNak = 0x15;
constexpr int kTries = 3;
constexpr uint32_t kPauseMs = 300;
constexpr uint32_t kBadReplyPauseMs = 2000;
constexpr int kSswReadRest = 209;  // STX, "<<", 204 characters, ETX, check byte
constexpr int kHighestSwitch = 200;

enum class Lead { kWanted, kNak, kBusy, kOther };

struct Command {
  char letter;
  int reply_timeout_ms;
  uint32_t word_base;  // step bits and unit of the error word
};

uint8_t NibbleChar(int value) { return static_cast<uint8_t>(0x30 + (value & 0x0F)); }

void BuildFrame(char letter, const std::string& data) {
  TxFrame& f = g_TxFrame;
  int n = 0;
  f.bytes[n++] = kStx;
  f.bytes[n++] = kDc1;
  f.bytes[n++] = static_cast<uint8_t>(letter);
  f.bytes[n++] = NibbleChar(static_cast<int>(data.size()) >> 4);
  f.bytes[n++] = NibbleChar(static_cast<int>(data.size()));
  for (char c : data) f.bytes[n++] = static_cast<uint8_t>(c);
  f.bytes[n++] = kEtx;
  f.bytes[n] = CalcBcc(f.bytes + 1, n - 1);
  f.length = n + 1;
}

Lead Classify(char letter, int byte) {
  const bool data_reply = letter == '>' || letter == 'K';
  if (byte == kAck) return data_reply ? Lead::kOther : Lead::kWanted;
  if (byte == kDle) return data_reply ? Lead::kWanted : Lead::kOther;
  if (byte == kNak) return Lead::kNak;
  if (byte == 0x14 || byte == 0x1A) return Lead::kBusy;
  if (byte == 0x01 || byte == 0x12 || byte == 0x19) return letter == '>' ? Lead::kOther : Lead::kBusy;
  return Lead::kOther;
}

void SendEot(CCommPort& port) { port.WriteByte(kEot); }
void Pause() { ToolClock().Sleep(kPauseMs); }
void Fail(const Command& c, uint32_t cause) { g_ErrorCode = c.word_base | cause; }

int ReadMore(CCommPort& port, int count, int timeout_ms) {
  const int room = static_cast<int>(kFrameBufferSize) - g_RxBuf.count;
  const int got = port.Read(g_RxBuf.bytes + g_RxBuf.count, std::min(count, room), timeout_ms);
  g_RxBuf.count += got;
  return got;
}

// Checks the data reply behind DLE whose length field sits at bytes 2-3: ETX behind the data,
// then the check byte over the length characters to ETX. The cause of a fault, or 0.
uint32_t CheckDataFrame(int data_length) {
  const int etx_at = 4 + data_length;
  if (g_RxBuf.bytes[etx_at] != kEtx) return kCauseNoEtx;
  if (g_RxBuf.bytes[etx_at + 1] != CalcBcc(g_RxBuf.bytes + 2, etx_at - 1)) return kCauseCheckByte;
  return 0;
}

// The rest of a data reply; 0 when it is good, kCauseTimeout for a short frame (retried at
// once), another cause for a bad frame (retried after EOT and a pause).
uint32_t ReadDataReply(CCommPort& port, char letter) {
  if (letter == '>') {
    if (ReadMore(port, kSswReadRest, 2000) < kSswReadRest) return kCauseTimeout;
    if (g_RxBuf.bytes[2] != '<' || g_RxBuf.bytes[3] != '<') return kCauseUnexpected;
    return CheckDataFrame(204);
  }
  const int head = ReadMore(port, 3, 2000);
  const int length = (g_RxBuf.bytes[2] & 0x0F) * 16 + (g_RxBuf.bytes[3] & 0x0F);
  const int rest = head == 3 ? ReadMore(port, length + 2, 2000) : 0;
  if (head + rest != length + 5) return kCauseTimeout;
  if (length != 0x60 && length != 0x70 && length != 0x90) return kCauseUnexpected;
  return CheckDataFrame(length);
}

void LogFailedExchange(const platform::LocalTime& stamp) {
  WriteCommLog(stamp, "WriteFile", g_TxFrame.bytes, g_TxFrame.length, 0);
  WriteCommLog(ToolClock().Now(), "ReadFile", g_RxBuf.bytes, g_RxBuf.count, g_ErrorCode);
}

// One try's outcome after the lead byte: true when the request is done.
bool JudgeLead(CCommPort& port, const Command& c, int lead, bool* pause) {
  *pause = true;
  if (lead < 0) {
    Fail(c, kCauseTimeout);
    return false;
  }
  switch (Classify(c.letter, lead)) {
    case Lead::kBusy:
      Fail(c, kCauseBusy);
      *pause = false;
      return false;
    case Lead::kNak:
      Fail(c, kCauseRefused);
      return false;
    case Lead::kOther:
      Fail(c, kCauseUnexpected);
      if (c.letter == 'K') {
        WaitAfterBadReply();
        DrainInput();
      }
      return false;
    case Lead::kWanted:
      break;
  }
  if (c.letter == '?') return true;
  const uint32_t cause = ReadDataReply(port, c.letter);
  if (cause == 0) return true;
  Fail(c, cause);
  *pause = cause != kCauseTimeout;
  return false;
}

// The common course of '?', '>' and 'K': three tries with EOT and pauses between them.
bool Exchange(CCommPort& port, const Command& c) {
  platform::LocalTime stamp;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    stamp = ToolClock().Now();
    port.Flush();
    const bool written = port.Write(g_TxFrame.bytes, g_TxFrame.length);
    g_RxBuf.count = 0;
    if (!written && c.letter == '>') {
      Fail(c, kCausePortOpen);
      break;
    }
    const int lead = port.ReadByte(c.reply_timeout_ms);
    if (lead >= 0) g_RxBuf.bytes[g_RxBuf.count++] = static_cast<uint8_t>(lead);
    bool pause = true;
    if (JudgeLead(port, c, lead, &pause)) {
      // A later success clears the word of an earlier failed try.
      g_ErrorCode = 0;
      return true;
    }
    if (CauseOf(g_ErrorCode) == kCauseBusy) continue;
    SendEot(port);
    if (pause) Pause();
  }
  LogFailedExchange(stamp);
  return false;
}

bool OpenUnitPort() {
  g_CommPort.Close();
  return g_CommPort.Open(g_PortName, g_BaudRate, kParityEven, 7, kOneStopBit, kLineOff, kLineOff);
}

void Progress(int position, int total) {
  if (g_pfnProgress != nullptr) g_pfnProgress(position, total);
}

}  // namespace

uint8_t CalcBcc(const uint8_t* bytes, int count) {
  uint8_t bcc = 0;
  for (int i = 0; i < count; ++i) bcc ^= bytes[i];
  return bcc;
}

void WaitAfterBadReply() { ToolClock().Sleep(kBadReplyPauseMs); }

void PackNibbles(uint8_t* out, const uint8_t* in, int count) {
  for (int i = 0; i < count / 2; ++i) {
    out[i] = static_cast<uint8_t>(((in[2 * i] & 0x0F) << 4) | (in[2 * i + 1] & 0x0F));
  }
}

bool PickUnitVersion(char* out, const uint8_t* packed) {
  std::memset(out, 0, 5);
  int at = -1;
  switch (g_Target) {
    case kTargetBillMain: case kTargetMainUnit: at = 8; break;
    case kTargetBillValidation: at = 16; break;
    case kTargetCoinMain: at = 32; break;
    case kTargetCoinValidation: at = 40; break;
    case kTargetCoinDrawer: at = 48; break;
    default: return false;
  }
  std::memcpy(out, packed + at, 4);
  return true;
}

void CopyVersionReply(uint8_t* chars, size_t n) {
  std::memset(chars, 0, n);
  if (g_RxBuf.count < 4) return;
  const size_t length = static_cast<size_t>((g_RxBuf.bytes[2] & 0x0F) * 16 + (g_RxBuf.bytes[3] & 0x0F));
  const size_t held = std::min({length, n, static_cast<size_t>(std::max(g_RxBuf.count - 4, 0))});
  std::memcpy(chars, g_RxBuf.bytes + 4, held);
}

bool SendSswWrite(CCommPort& port, int target, int number, int value) {
  g_ErrorCode = 0;
  if (target != kTargetBillMain && target != kTargetCoinMain) {
    g_ErrorCode = MakeErrorCode(target, kStepSswWrite, kCauseFwType);
    return false;
  }
  if (number < 1 || number > kHighestSwitch || value < 0 || value > 0xFF) {
    g_ErrorCode = MakeErrorCode(target, kStepSswWrite, kCauseIniRead);
    return false;
  }
  const std::string data = {'0', target == kTargetBillMain ? '1' : '0',
                            static_cast<char>(NibbleChar(number >> 4)), static_cast<char>(NibbleChar(number)),
                            static_cast<char>(NibbleChar(value >> 4)), static_cast<char>(NibbleChar(value))};
  BuildFrame('?', data);
  return Exchange(port, Command{'?', 2000, MakeErrorCode(target, kStepSswWrite, 0)});
}

bool ReadSswBlock(CCommPort& port, uint8_t* out, int unit_code, int block) {
  g_ErrorCode = 0;
  const std::string data = {'0', unit_code == 1 ? '1' : '0', static_cast<char>(NibbleChar(block >> 4)),
                            static_cast<char>(NibbleChar(block))};
  BuildFrame('>', data);
  if (!Exchange(port, Command{'>', 2000, kStepSswRead})) return false;
  // The four characters that open the data echo the request.
  PackNibbles(out, g_RxBuf.bytes + 8, 200);
  return true;
}

bool ReadUnitSsw(int unit_code, uint8_t* out, size_t size) {
  g_ErrorCode = 0;
  if (!OpenUnitPort()) {
    g_ErrorCode = kStepSswRead | kCausePortOpen;
    return false;
  }
  // Each block goes to the output as soon as it is read: a failed second block leaves the
  // first hundred switches in place.
  uint8_t block[100];
  bool ok = ReadSswBlock(g_CommPort, block, unit_code, 0);
  if (ok) {
    std::memcpy(out, block, std::min<size_t>(size, sizeof block));
    ok = ReadSswBlock(g_CommPort, block, unit_code, 1);
    if (ok && size > sizeof block) {
      std::memcpy(out + sizeof block, block, std::min<size_t>(size - sizeof block, sizeof block));
    }
  }
  g_CommPort.Close();
  return ok;
}

bool WriteSswTable() {
  g_ErrorCode = 0;
  if (!OpenUnitPort()) {
    g_ErrorCode = MakeErrorCode(g_Target, kStepSswWrite, kCausePortOpen);
    return false;
  }
  const int total = static_cast<int>(g_SswTable.size());
  g_BytesWritten = 0;
  Progress(0, total);
  for (const auto& [number, value] : g_SswTable) {
    if (!SendSswWrite(g_CommPort, g_Target, number, value)) {
      g_CommPort.Close();
      return false;
    }
    Progress(++g_BytesWritten, total);
  }
  g_CommPort.Close();
  Progress(total, total);
  return true;
}

bool SendVersionRead() {
  g_ErrorCode = 0;
  BuildFrame('K', g_Target == kTargetMainUnit ? "00" : "");
  return Exchange(g_CommPort, Command{'K', 1000, kStepVersionRead});
}

bool SendDownloadRequest() {
  g_ErrorCode = 0;
  BuildFrame('J', "");
  for (int attempt = 0; attempt < kTries; ++attempt) {
    g_CommPort.Flush();
    g_CommPort.Write(g_TxFrame.bytes, g_TxFrame.length);
    g_RxBuf.count = 0;
    const int lead = g_CommPort.ReadByte(7000);
    if (lead < 0) {
      g_ErrorCode = kStepCpu | kCauseTimeout;
    } else {
      g_RxBuf.bytes[g_RxBuf.count++] = static_cast<uint8_t>(lead);
      const Lead kind = Classify('J', lead);
      g_ErrorCode = kStepCpu | (kind == Lead::kWanted ? 0
                                : kind == Lead::kBusy ? kCauseBusy
                                : kind == Lead::kNak  ? kCauseRefused
                                                      : kCauseUnexpected);
      // The unit may still be talking as it changes over: always give it time and clear the line.
      WaitAfterBadReply();
      DrainInput();
      if (kind == Lead::kWanted) return true;
    }
    SendEot(g_CommPort);
    Pause();
  }
  return false;
}

void ResetUnitCommands() {
  g_TxFrame = TxFrame{};
  g_RxBuf = RxBuffer{};
}

}  // namespace vosik
