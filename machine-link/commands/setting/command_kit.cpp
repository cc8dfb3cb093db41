/*
 * Shared steps for building requests and reading replies. InitRequest prepares the command,
 * PutNibbles or PutDigits fill in data from request[4] on, and JudgeKind rates the answer.
 * ReplyData then limits the stored reply to its announced length, and ReplyByte and ReplyNibble
 * read from that view.
 */
#include "machine-link/commands/setting/command_kit.h"

#include <cstring>

#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"

bool JudgeKind(CCommon& command, int32_t kind, KindSet accepted, MissingByte missing) {
  if (accepted.Has(kind)) return true;
  if (kind == kinds::kNone) {
    if (missing == MissingByte::kAccepted) return true;
    if (missing == MissingByte::kFails) return false;
  }
  command.SetErrorFromKind(kind);
  return false;
}

void InitRequest(CCommon& command, uint8_t letter, uint32_t data_length, uint32_t time_out) {
  std::memset(command.request, 0, sizeof(command.request));
  std::memset(command.reply, 0, sizeof(command.reply));
  command.reply_kind = 0;
  command.request[1] = letter;
  command.data_length = data_length;
  command.time_out = time_out;
  command.expected_length = 255;
  command.mask = '0';
}

uint32_t ShortOrSeries710TimeOut() { return MachineProfile::Current().SettingTimeOutMs(); }

void PutNibbles(CCommon& command, size_t offset, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    // The highest nibble goes first: 0x95 with count 2 shifts by 4, then 0, giving '9' and '5'.
    const int shift = 4 * (count - 1 - i);
    command.request[4 + offset + i] = NibbleChar(value >> shift);
  }
}

void PutDigits(CCommon& command, size_t offset, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    command.request[4 + offset + i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

std::string_view ReplyData(const CCommon& command) {
  // The cast drops the first character's high bits: '5' and ':' give 0x350 + 0x0A = 0x35A, cut to
  // 0x5A, or 90.
  const size_t announced = static_cast<uint8_t>((command.reply[0] << 4) + (command.reply[1] & 0x0F));
  const size_t room = kReplyBufferSize - 2;
  return {reinterpret_cast<const char*>(command.reply + 2), announced < room ? announced : room};
}

int32_t ReplyByte(std::string_view data, size_t k) {
  if (k + 1 >= data.size()) return -1;
  return static_cast<uint8_t>((data[k] << 4) | (data[k + 1] & 0x0F));
}

int32_t ReplyNibble(std::string_view data, size_t k) {
  if (k >= data.size()) return -1;
  return data[k] & 0x0F;
}

bool ReadWholeNumber(std::string_view text, int base, int32_t* value) {
  if (text.empty()) return false;
  size_t end = 0;
  *value = platform::StrToL32(text, &end, base);
  // Use *value only after true; leftover characters return false although it was already written.
  return end == text.size();
}
