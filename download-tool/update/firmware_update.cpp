/*
 * Runs a firmware update over g_CommPort: DownloadFirmware brings the unit into download mode,
 * walks through the boot-loader steps and compares the unit's check code with g_ImageSum. Each
 * single-letter command puts its bytes in g_TxFrame and goes through SendBootCommand, which leaves
 * the reply in g_RxBuf and a bare cause in g_ErrorCode; FailStep then adds target and step.
 * g_ProtoState carries what the version read found to the later rate change. The steps share these
 * globals, so a reply must be used before the next command is sent.
 */
#include "download-tool/update/firmware_update.h"

#include <cstring>
#include <string>

#include "download-tool/core/error_word.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/unit/unit_commands.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace vosik {

int g_ProtoState = 3;
char g_CurrentVersion[5] = {};

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr char kDebugLogPath[] = "c:\\Log.txt";
constexpr uint32_t kPauseMs = 300;
constexpr int kReplyTimeoutMs = 2000;

bool DebugNames() { return g_DownloadParams.debug_log == 1 || g_DownloadParams.debug_log == 2; }
bool DebugAll() { return g_DownloadParams.debug_log == 2; }
void Debug(const char8_t* text) { WriteDebugLog(kDebugLogPath, platform::Sjis(text)); }

void SetFrame(std::initializer_list<uint8_t> bytes) {
  g_TxFrame.length = 0;
  for (uint8_t b : bytes) g_TxFrame.bytes[g_TxFrame.length++] = b;
}

bool Command(const char* debug_name, std::initializer_list<uint8_t> bytes, int reply_length,
             int timeout_ms, int retries) {
  if (DebugNames()) WriteDebugLog(kDebugLogPath, debug_name);
  SetFrame(bytes);
  return SendBootCommand(reply_length, timeout_ms, retries);
}

// The error word of a failed update step from the cause its command left.
void FailStep(uint32_t step) {
  // Needs the bare cause still in g_ErrorCode, so it must run before another command clears it.
  // For the coin main unit, a timeout (0x22) in the CPU step becomes 0x30322.
  g_ErrorCode = MakeErrorCode(g_Target, step, CauseOf(g_ErrorCode));
}

void NoReply() {
  if (DebugAll()) Debug(u8"レスポンス待ちタイムアップ");
  g_ErrorCode = kCauseTimeout;
  ToolClock().Sleep(kPauseMs);
}

// Reads the reply zv_i has just left in g_RxBuf, so no command may come between them. The
// comparison covers check_data.size() characters: with "QN710C" a longer ID that begins with these
// six still matches, while "QN710X" fails at the sixth.
bool IdMatches() {
  const std::string& check = g_DownloadParams.check_data;
  char id[21] = {};
  std::memcpy(id, g_RxBuf.bytes + 1, 20);
  char expected[80] = {};
  if (g_Target == kTargetCoinValidation) {
    std::memcpy(expected, "JY", 2);
  } else {
    std::memcpy(expected, check.data(), std::min<size_t>(check.size(), 79));
  }
  return std::strncmp(id, expected, check.size()) == 0;
}

// Steps a to i of the boot-loader phase; false with the error word set.
bool BootLoaderSequence(uint32_t* unit_sum) {
  const DownloadParameters& p = g_DownloadParams;
  if (!zv_d(g_Target)) return FailStep(kStepCpu), false;
  if (!p.check_data.empty()) {
    if (!zv_i()) return FailStep(kStepId), false;
    if (!IdMatches()) {
      g_ErrorCode = MakeErrorCode(g_Target, kStepId, kCauseId);
      return false;
    }
  }
  if (!SwitchBaudRate(&g_ProtoState)) return FailStep(kStepBaudChange), false;
  if (!zv_b(p.block1)) return FailStep(kStepBlock), false;
  if (!zv_u()) return FailStep(kStepMode), false;
  ToolClock().Sleep(400);
  if (!zv_e()) return FailStep(kStepErase), false;
  g_CommPort.Flush();
  // The main unit takes 256-byte blocks, the others 128-byte blocks. Writing must follow the
  // erase, because zv_w leaves out blocks of only 0xFF and relies on the erase for their content.
  const bool written = g_Target == kTargetMainUnit ? WriteBlocksX(p.address1, p.program_size)
                                                   : WriteBlocksW(p.address1, p.program_size);
  if (!written) return FailStep(kStepWrite), false;
  if (!zv_f()) return FailStep(kStepModeEnd), false;
  if (!zv_c(unit_sum)) return FailStep(kStepCheckCode), false;
  return true;
}

// Steps 2 to 6: open, version check and download-mode entry. False when the update ends here
// (the error word set, the port closed).
bool EnterDownloadMode() {
  const DownloadParameters& p = g_DownloadParams;
  // Closes the port itself, because DownloadFirmware skips its own Close when this function
  // returns false.
  const auto fail = [](uint32_t word) {
    g_ErrorCode = word;
    g_CommPort.Close();
    return false;
  };
  if (!g_CommPort.Open(g_PortName, g_BaudRate, kParityEven, 7, kOneStopBit, kLineOff, kLineOff)) {
    return fail(MakeErrorCode(g_Target, 0, kCausePortOpen));
  }
  if (p.if_type == 2) {
    if (SendDownloadRequest()) WriteEventLog("[DLStart]", "Success");
  } else {
    if (!CheckVersion(&g_ProtoState)) {
      return fail(MakeErrorCode(g_Target, kStepVersionRead, CauseOf(g_ErrorCode)));
    }
    // CheckVersion gives 3 just for the main unit, when its single version read brought no usable
    // version.
    if (g_ProtoState == 3) {
      // The boot loader already runs: straight to it at its fixed settings.
      if (!g_CommPort.Reconfigure(38400, kParityEven, 8, kOneStopBit)) {
        return fail(MakeErrorCode(g_Target, kStepCpu, kCausePortOpen));
      }
      return true;
    }
    if (!g_ForceWrite && VersionsEqual(g_CurrentVersion, g_TargetVersion)) {
      return fail(MakeErrorCode(g_Target, kStepVersionRead, kCauseSameVersion));
    }
    if (!g_ForceWrite && IsNewerVersion(g_Target, g_CurrentVersion, g_TargetVersion)) {
      return fail(MakeErrorCode(g_Target, kStepVersionRead, kCauseHigherVersion));
    }
    const bool bill_unit = g_Target == kTargetBillMain || g_Target == kTargetBillValidation;
    // The request goes to each target, as it stands first in the condition; the mode frame follows
    // just for a bill unit that did not accept it. State 1 then makes SwitchBaudRate return at
    // once, so the download stays at 38400.
    if (!SendDownloadRequest() && bill_unit) {
      if (!g_CommPort.Reconfigure(38400, kParityOdd, 8, kOneStopBit)) {
        return fail(MakeErrorCode(g_Target, kStepCpu, kCausePortOpen));
      }
      zv_SetDownloadMode_VEK710();
      g_ProtoState = 1;
    }
  }
  if (!g_CommPort.Reconfigure(38400, p.parity, 8, p.stop_bit)) {
    return fail(MakeErrorCode(g_Target, kStepCpu, kCausePortOpen));
  }
  ToolClock().Sleep(3000);
  return true;
}

void TraceBlock(const uint8_t* frame, int number_size, int size) {
  std::string number;
  for (int i = 0; i < number_size; ++i) number += platform::Format("%02x", frame[1 + i]);
  WriteDebugLog(kDebugLogPath, platform::Sjis(u8" W 書き込みNO：") + number);
  std::string data = platform::Sjis(u8" W 書き込みデータ：");
  for (int i = 0; i < size; ++i) data += platform::Format("%02x ", frame[1 + number_size + i]);
  WriteDebugLog(kDebugLogPath, data);
  WriteDebugLog(kDebugLogPath, platform::Sjis(u8" W SUM値：") +
                                   platform::Format("%02x%02x\n", frame[1 + number_size + size],
                                                    frame[2 + number_size + size]));
}

}  // namespace

// A try succeeds on an ACK plus the complete reply; otherwise the loop goes on and the cause of
// the last try remains. With retries = 2 there are three tries, with 0 just one.
bool SendBootCommand(int reply_length, int ack_timeout_ms, int retries) {
  g_ErrorCode = 0;
  platform::LocalTime stamp;
  for (int attempt = 0; attempt <= retries; ++attempt) {
    stamp = ToolClock().Now();
    g_CommPort.Flush();
    g_CommPort.Write(g_TxFrame.bytes, g_TxFrame.length);
    if (DebugAll()) {
      WriteDebugLog(kDebugLogPath, platform::Format(platform::Sjis(u8"コマンド[%c]送信").c_str(),
                                                    g_TxFrame.bytes[0]));
    }
    g_RxBuf.count = 0;
    const int lead = g_CommPort.ReadByte(ack_timeout_ms);
    if (lead < 0) {
      NoReply();
      continue;
    }
    g_RxBuf.bytes[g_RxBuf.count++] = static_cast<uint8_t>(lead);
    if (lead == kAck) {
      if (reply_length > 0) {
        // ack_timeout_ms covers the lead byte alone. A reply cut short counts as a timeout, and
        // the whole command is sent again.
        const int got = g_CommPort.Read(g_RxBuf.bytes + 1, reply_length, kReplyTimeoutMs);
        g_RxBuf.count += got;
        if (got < reply_length) {
          NoReply();
          continue;
        }
      }
      if (DebugAll()) Debug(u8"ACK レスポンス");
      g_ErrorCode = 0;
      return true;
    }
    if (lead == kNak) {
      // A refusal is followed by one more byte; the next try starts at once.
      const int extra = g_CommPort.ReadByte(kReplyTimeoutMs);
      if (extra < 0) {
        NoReply();
        continue;
      }
      g_RxBuf.bytes[g_RxBuf.count++] = static_cast<uint8_t>(extra);
      if (DebugAll()) Debug(u8"NAKレスポンス");
      g_ErrorCode = kCauseRefused;
      continue;
    }
    if (DebugAll()) Debug(u8"異常レスポンス");
    g_ErrorCode = kCauseUnexpected;
    WaitAfterBadReply();
    DrainInput();
  }
  // Reached when the last try has failed. The write entry carries the start time of that try, the
  // read entry the bytes received and the cause.
  WriteCommLog(stamp, "WriteFile", g_TxFrame.bytes, g_TxFrame.length, 0);
  WriteCommLog(ToolClock().Now(), "ReadFile", g_RxBuf.bytes, g_RxBuf.count, g_ErrorCode);
  return false;
}

bool zv_d(int target) {
  const auto t = static_cast<uint8_t>(target);
  return Command("zv_d", {'D', t, t}, 0, 20000, g_GuiMode == 1 ? 0 : 2);
}

// The reply is 20 ID bytes and their sum, high byte first: 04 B0 means 1200. The sum is checked
// after Command has returned, so a mismatch fails without another try.
bool zv_i() {
  if (!Command("zv_i", {'I'}, 22, 1500, 2)) return false;
  uint32_t sum = 0;
  for (int i = 1; i <= 20; ++i) sum += g_RxBuf.bytes[i];
  if (sum != g_RxBuf.bytes[21] * 256u + g_RxBuf.bytes[22]) {
    g_ErrorCode = kCauseIdSum;
    return false;
  }
  return true;
}

bool zv_s(int code) {
  const auto c = static_cast<uint8_t>(code);
  return Command("zv_s", {'S', c, c}, 0, 6000, 2);
}

bool zv_b(uint32_t block) {
  const auto high = static_cast<uint8_t>(block >> 8), low = static_cast<uint8_t>(block);
  return Command("zv_b", {'B', high, low, high, low}, 0, 6000, 2);
}

bool zv_u() { return Command("zv_u", {'U'}, 0, 2500, 2); }

// A single try with a wait of up to 270 s: a lost ACK fails the step instead of sending the erase
// again.
bool zv_e() {
  g_ProgressStep = 0x700;
  return Command("zv_e", {'E'}, 0, 270000, 0);
}

bool zv_f() { return Command("zv_f", {'F'}, 0, 125000, 2); }

bool zv_c(uint32_t* sum) {
  if (!Command("zv_c", {'C'}, 4, 60000, 2)) return false;
  const uint8_t* r = g_RxBuf.bytes;
  if (r[1] != r[3] || r[2] != r[4]) {
    g_ErrorCode = kCauseCheckCodeCopies;
    return false;
  }
  *sum = r[1] * 256u + r[2];
  return true;
}

bool zv_o() { return Command("zv_o", {'O'}, 0, 6000, 2); }

// Steps through whole blocks while the address is below end, so an end inside a block still sends
// that block in full. A letter other than 'X' is taken as 'W'. The frame is letter, block number,
// data and 16-bit sum, number and sum with the high byte first.
bool zv_w(uint32_t start, uint32_t end, char letter) {
  if (letter != 'X') letter = 'W';
  const uint32_t size = letter == 'W' ? 128 : 256;
  const int number_size = letter == 'W' ? 2 : 4;
  g_ProgressStep = 0x800;
  if (DebugNames()) WriteDebugLog(kDebugLogPath, "zv_w");
  for (uint32_t address = start; address < end; address += size) {
    // The first test keeps the subtraction in the second from wrapping around when the image is
    // smaller than one block.
    if (g_ImageBuf.size() < size || address > g_ImageBuf.size() - size) {
      g_ErrorCode = kCauseImageRead;  // a block past the image holds nothing to send
      return false;
    }
    // Numbers start at 1 for image address 0, whatever start is: 0x20000 / 128 + 1 is 0x401.
    const uint32_t number = address / size + 1;
    uint8_t* f = g_TxFrame.bytes;
    f[0] = static_cast<uint8_t>(letter);
    for (int i = 0; i < number_size; ++i) {
      f[1 + i] = static_cast<uint8_t>(number >> (8 * (number_size - 1 - i)));
    }
    std::memcpy(f + 1 + number_size, g_ImageBuf.data() + address, size);
    uint32_t sum = 0;
    bool blank = true;
    // The letter stays out of the sum. Block 0x401 filled with 0x01 gives 4 + 1 + 128 = 133, sent
    // as 00 85.
    for (uint32_t i = 1; i < 1 + number_size + size; ++i) sum += f[i];
    for (uint32_t i = 0; i < size; ++i) blank = blank && g_ImageBuf[address + i] == 0xFF;
    f[1 + number_size + size] = static_cast<uint8_t>(sum >> 8);
    f[2 + number_size + size] = static_cast<uint8_t>(sum);
    g_TxFrame.length = static_cast<int>(3 + number_size + size);
    if (DebugAll()) TraceBlock(f, number_size, static_cast<int>(size));
    if (!blank || g_DownloadParams.snd_all_dldata != 0) {
      if (!SendBootCommand(0, 60000, 2)) return false;
    }
    g_BytesWritten += static_cast<int>(size);
  }
  return true;
}

bool WriteBlocksW(uint32_t start, uint32_t end) { return zv_w(start, end, 'W'); }
bool WriteBlocksX(uint32_t start, uint32_t end) { return zv_w(start, end, 'X'); }

// Switches the port only after zv_s has its ACK, which still arrives at the old rate. The fallback
// to 38400 is open in state 3; in state 0, where the firmware had answered, a refused 115200 fails
// the step. State 1 means that 38400 is already in use.
bool SwitchBaudRate(int* state) {
  if (*state == 1) return true;
  const DownloadParameters& p = g_DownloadParams;
  if (zv_s(3) && g_CommPort.Reconfigure(115200, p.parity, 8, p.stop_bit)) {
    *state = 0;
    return true;
  }
  if (*state != 0 && zv_s(2) && g_CommPort.Reconfigure(38400, kParityEven, 8, kOneStopBit)) {
    *state = 1;
    return true;
  }
  return false;
}

// Sends its own array without SendBootCommand, and its error word holds step and cause but no
// target. The first reply byte only has to arrive; the second one decides how the reply is taken.
bool zv_SetDownloadMode_VEK710() {
  static const uint8_t kFrame[] = {0x10, 0x02, 0x02, 0x8A, 0x10, 0x03, 0x9B};
  if (DebugNames()) WriteDebugLog(kDebugLogPath, "zv_SetDownloadMode_VEK710");
  g_ErrorCode = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    g_CommPort.Flush();
    g_CommPort.Write(kFrame, sizeof kFrame);
    const int first = g_CommPort.ReadByte(7000);
    const int second = first < 0 ? -1 : g_CommPort.ReadByte(kReplyTimeoutMs);
    if (second < 0) {
      g_ErrorCode = kStepCpu | kCauseTimeout;
      ToolClock().Sleep(kPauseMs);
      continue;
    }
    if (second == 0x07 || second == kNak) {
      g_ErrorCode = kStepCpu | kCauseRefused;
      ToolClock().Sleep(kPauseMs);
      continue;
    }
    if (second != kStx) {
      g_ErrorCode = kStepCpu | kCauseUnexpected;
      WaitAfterBadReply();
      DrainInput();
      continue;
    }
    const int length_byte = g_CommPort.ReadByte(kReplyTimeoutMs);
    // A missing length byte is taken as 255. The 257 bytes then asked for still fit in rest, and
    // received can reach 259 at most, not the 260 needed, so the reply fails.
    const int length = length_byte < 0 ? 255 : length_byte;
    uint8_t rest[260] = {};
    const int got = g_CommPort.Read(rest, length + 2, kReplyTimeoutMs);
    const int received = 2 + (length_byte < 0 ? 0 : 1) + got;
    uint8_t check = static_cast<uint8_t>(length);
    for (int i = 0; i <= length && i < got; ++i) check ^= rest[i];
    uint32_t cause = 0;
    // The order decides which cause is reported. rest starts zeroed, so an absent first byte falls
    // through to the count test. A good reply has 8 bytes: two lead bytes, the length 3, three
    // data bytes, ETX and the check byte.
    if ((rest[0] & 0x80) != 0) cause = kCauseUnexpected;
    else if (received != length + 5) cause = kCauseTimeout;
    else if (length != 3) cause = kCauseUnexpected;
    else if (rest[length] != kEtx) cause = kCauseNoEtx;
    else if (rest[length + 1] != check) cause = kCauseCheckByte;
    if (cause == 0) {
      g_ErrorCode = 0;
      return true;
    }
    g_ErrorCode = kStepCpu | cause;
  }
  return false;
}

// Returns 0 for a usable version, 1 for a blank one or an unexpected reply, 2 for silence and 3
// for a busy unit or another cause.
int ReadMachineVersion(char* version) {
  if (SendVersionRead()) {
    uint8_t chars[136], packed[68];
    CopyVersionReply(chars, sizeof chars);
    PackNibbles(packed, chars, 136);
    PickUnitVersion(version, packed);
    return IsBlankVersion(version) ? 1 : 0;
  }
  switch (CauseOf(g_ErrorCode)) {
    case kCauseTimeout: ClearVersion(version); return 2;
    case kCauseBusy: ClearVersion(version); return 3;
    case kCauseUnexpected: return 1;
    default: return 3;
  }
}

// Asks again after 100 ms while the version is blank. Elapsed time is cut to whole seconds, so
// 10999 ms still counts as 10000 and the loop ends at 11000. Running out of time returns true with
// state 1; silence or a busy unit returns false at once.
bool PollMachineVersion(int* state, char* version) {
  platform::Clock& clock = ToolClock();
  const uint64_t start = clock.MonotonicMs();
  while ((clock.MonotonicMs() - start) / 1000 * 1000 <= 10000) {
    const int result = ReadMachineVersion(version);
    if (result == 0) {
      *state = 0;
      return true;
    }
    if (result == 2 || result == 3) {
      *state = result;
      ClearVersion(version);
      return false;
    }
    // Result 1 stands for a blank version and for an unexpected reply; the error word tells them
    // apart, and the latter ends the polling.
    if (CauseOf(g_ErrorCode) == kCauseUnexpected) break;
    clock.Sleep(100);
  }
  *state = 1;
  return true;
}

// The main unit is read once, and its silence gives 1, which CheckVersion turns into state 3.
// Other units are polled even when forced, so a silent one fails either way.
int JudgeVersion(char* version) {
  if (g_Target == kTargetMainUnit) {
    if (g_ForceWrite) {
      ClearVersion(version);
      return 0;
    }
    const int result = ReadMachineVersion(version);
    if (result == 0 || result == 3) return result;
    ClearVersion(version);
    return 1;
  }
  int state = 0;
  if (!PollMachineVersion(&state, version)) return 3;
  if (g_ForceWrite) ClearVersion(version);
  return 0;
}

bool CheckVersion(int* state) {
  *state = 0;
  switch (JudgeVersion(g_CurrentVersion)) {
    case 0: *state = 0; return true;
    case 1: *state = 3; return true;
    default: return false;
  }
}

void ClearVersion(char* version) { std::memset(version, 0, 5); }

bool IsBlankVersion(const char* version) {
  return version[0] == '\0' || std::strncmp(version, "0000", 5) == 0 ||
         std::strncmp(version, "    ", 5) == 0;
}

bool VersionsEqual(const char* a, const char* b) { return std::strncmp(a, b, 5) == 0; }

// True when the machine's version is above the image's. Text order equals number order because the
// lengths must agree: "0107" is above "0105", while "107" against "0105" gives false.
bool IsNewerVersion(int target, const char* machine, const char* image) {
  if (strnlen(machine, 5) != strnlen(image, 5)) return false;
  if (target == kTargetNoUnit) return true;
  return std::strncmp(machine, image, 5) > 0;
}

int DownloadFirmware(void* /*unused*/) {
  g_ProtoState = 3;
  g_BytesWritten = 0;
  g_Downloading = 1;
  g_CommPort.Close();
  if (EnterDownloadMode()) {
    uint32_t unit_sum = 0;
    if (BootLoaderSequence(&unit_sum)) {
      if (DebugAll()) {
        WriteDebugLog(kDebugLogPath, platform::Format(platform::Sjis(u8"sum値一致チェック %4x %4x").c_str(),
                                                      g_ImageSum, unit_sum));
      }
      if (g_DownloadParams.sumck_skip == 0 && unit_sum != g_ImageSum) {
        g_ErrorCode = MakeErrorCode(g_Target, kStepCheckCode, kCauseSumMismatch);
      }
    }
    // Whatever failed, the unit is told that the download ends.
    const uint32_t remembered = g_ErrorCode;
    // zv_o clears g_ErrorCode, so the outcome so far is put back afterwards. If zv_o itself fails,
    // its word replaces the earlier one.
    if (zv_o()) {
      g_ErrorCode = remembered;
    } else {
      FailStep(kStepDownloadEnd);
    }
    g_CommPort.Close();
    g_BytesWritten = static_cast<int>(g_DownloadParams.program_size);
  }
  // Cleared last, so a thread that sees 0 finds the error word final and the port closed.
  g_Downloading = 0;
  return 0;
}

void ResetFirmwareUpdate() {
  g_ProtoState = 3;
  ClearVersion(g_CurrentVersion);
}

}  // namespace vosik
