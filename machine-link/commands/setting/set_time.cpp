/*
 * Turns a text of date and time digits into the clock request. Prepare checks the length, then
 * each two-digit field, and copies the characters unchanged only when all of them pass.
 */
#include "machine-link/commands/setting/set_time.h"

#include <array>

#include "machine-link/commands/setting/command_kit.h"

namespace {

// Both limits are included.
struct FieldRange {
  int low;
  int high;
};

// Year, month, day, hour, minute, second: two digits each.
constexpr std::array<FieldRange, 6> kFields = {
    {{0, 99}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs an even length of at most 12, which Prepare checks first; otherwise a pair would run past
// the text or past kFields. The digit check comes before the arithmetic: "2413" then gives 24 and
// 13, and month 13 is refused.
bool FieldsInRange(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  for (size_t i = 0; 2 * i < text.size(); ++i) {
    const int value = (text[2 * i] - '0') * 10 + (text[2 * i + 1] - '0');
    if (value < kFields[i].low || value > kFields[i].high) return false;
  }
  return true;
}

}  // namespace

void CSetTime::Init() { InitRequest(*this, '7', 0, 1500); }

bool CSetTime::Prepare(std::string_view text) {
  Init();
  if ((text.size() != 10 && text.size() != 12) || !FieldsInRange(text)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // Init announced no data, so the length must be set after it.
  data_length = static_cast<uint32_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) request[4 + i] = static_cast<uint8_t>(text[i]);
  return true;
}

bool CSetTime::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kFails);
}

bool CSetTime::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
