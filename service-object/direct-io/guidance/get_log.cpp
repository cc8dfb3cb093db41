/*
 * Copies a range of machine memory into a text file, block by block. Run frames the call and has
 * ParseAddressRange turn the arguments into a unit and two addresses; Dump then makes the file and
 * alternates between reading a block and appending its lines. The file is opened anew for each
 * block, so the blocks already read stay on disk when a later one fails.
 */
#include "service-object/direct-io/guidance/get_log.h"

#include <algorithm>

#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "service-object/core/device_call.h"

namespace {

constexpr int32_t kBillUnit = 0;
constexpr int32_t kCoinUnit = 1;
constexpr int32_t kBytesPerLine = 8;
constexpr int32_t kLinesPerBlock = 4;

constexpr int32_t kFailure = 111;

// The whole text as a hexadecimal number up to 0xFFFF, a "0x" prefix being part of the number;
// false for anything else (also empty, or a prefix without digits).
bool ParseAddress(std::string_view text, int32_t* value) {
  // A bare "0x" is too short to lose its prefix here, so its 'x' fails as a digit below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // Eight hexadecimal digits just fill the 32 bits of v, so the sum below cannot wrap before the
  // range check. Leading zeros count towards the eight.
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * 16 + static_cast<uint32_t>(digit);
  }
  if (v > 0xFFFF) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Data characters are 0x30 plus the nibble, so the low four bits are the value: 0x39 gives 9 and
// 0x3A gives 10.
int Nibble(char c) { return c & 0x0F; }

// Returns false so that Dump can finish the record and leave in one statement.
bool CannotWrite(CMethodRecord& record) {
  record.Finish(kFailure, 0, 0);
  record.SetParameterText(platform::Sjis(u8"ﾌｧｲﾙｵｰﾌﾟﾝｴﾗｰ"));
  return false;
}

}  // namespace

bool DirectIOGetLog::ParseAddressRange(int32_t data, const std::string& text, int32_t* start,
                                       int32_t* end) {
  if (data != kBillUnit && data != kCoinUnit) return false;
  if (data == kBillUnit && MachineProfile::Current().CoinOnly()) return false;
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0) return false;
  const std::string_view whole(text);
  if (!ParseAddress(whole.substr(0, comma), start)) return false;
  // With "10," the rest is empty, and with "1,2,3" it is "2,3"; ParseAddress refuses both. *start
  // is already written by then, so the outputs count only when the result is true.
  if (!ParseAddress(whole.substr(comma + 1), end)) return false;
  return *end >= *start;
}

bool DirectIOGetLog::AppendHexDump(const std::string& data, int32_t address, int32_t end,
                                   const std::string& path) {
  std::string lines;
  // Both ends count. A block at 0x9F00 with the end at 0x9F0A has 11 bytes left: one line of
  // eight, one of three, then remaining is -5 and the loop stops.
  int32_t remaining = end - address + 1;
  size_t k = 0;
  for (int32_t i = 0; i < kLinesPerBlock && remaining > 0; ++i) {
    lines += platform::Format(" %04X :", address + kBytesPerLine * i);
    for (int32_t b = 0; b < std::min(kBytesPerLine, remaining); ++b, ++k) {
      // Where the reply is shorter than the range asks for, the absent characters count as 0.
      const int high = 2 * k < data.size() ? Nibble(data[2 * k]) : 0;
      const int low = 2 * k + 1 < data.size() ? Nibble(data[2 * k + 1]) : 0;
      lines += platform::Format(" %02X", (high << 4) | low);
    }
    lines += "\r\n";
    remaining -= kBytesPerLine;
  }
  return platform::AppendToFile(path, lines, platform::FileUse::kLog);
}

bool DirectIOGetLog::Dump(ServiceCore& core, CMethodRecord& record, int32_t unit, int32_t start,
                          int32_t end) {
  // The file is made before anything is read: a dump with nowhere to go asks the machine for
  // nothing.
  if (core.config.log_save_dir.empty()) return CannotWrite(record);
  const std::string path = core.config.log_save_dir + (unit == kBillUnit ? "B_" : "C_") +
                           platform::Format("%04X_%04X.txt", start, end);
  platform::RemoveFile(path);
  if (!platform::AppendToFile(path, "", platform::FileUse::kLog)) return CannotWrite(record);
  // For 9F00 to 9F3F the reads start at 9F00 and 9F20. A whole block is read even when the range
  // ends inside it; AppendHexDump leaves out the bytes past the end.
  for (int32_t address = start; address <= end; address += CMemRead::kBlockBytes) {
    CMemRead read;
    read.SetSSWInfo(core.machine.settings);
    if (!core.exec.ExecMemRead(read, address, record)) return false;
    if (!AppendHexDump(std::string(ReplyData(read)), address, end, path)) {
      return CannotWrite(record);
    }
  }
  return true;
}

int32_t DirectIOGetLog::Run(DirectIOService& service, const DirectIORequest& request) {
  ServiceCore& core = service.Core();
  const std::string text = request.text != nullptr ? *request.text : std::string();
  CMethodRecord record(kMethodDiGetLog, core.clock);
  record.SetParameterText(platform::Format("%02X,%s", request.Data(), text.c_str()));
  int32_t result = 0;
  if (!service.BeginDeviceCall(record, &result)) return result;
  if (core.config.no_device) {
    record.Finish(0, 0, 0);
    return service.EndMethodResult(record);
  }
  {
    // The inner braces end the DeviceCall before EndMethodResult writes the END line.
    DeviceCall call(core, record);
    int32_t start = 0;
    int32_t end = 0;
    if (!ParseAddressRange(request.Data(), text, &start, &end)) {
      record.Finish(106, 0, 0);
    } else if (Dump(core, record, request.Data(), start, end)) {
      record.Finish(0, 0, 0);
    }
  }
  return service.EndMethodResult(record);
}
