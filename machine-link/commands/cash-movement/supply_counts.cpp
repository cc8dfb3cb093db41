/*
 * Builds the request for the replenishment counts and turns the stored reply into counts and text.
 * Prepare must come first, since it sets up the request and the expected length; once the command
 * has run, CheckStatus and CheckReply judge the answers. Counts, ExtraValue and FormatCounts keep
 * no copy of their own and read the stored reply anew on each call.
 */
#include "machine-link/commands/cash-movement/supply_counts.h"

#include <cinttypes>
#include <cstdio>

#include "machine-link/cash/cash_text.h"
#include "machine-link/commands/cash-movement/movement_kit.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr uint8_t kReplyLength = 36;
constexpr int kFieldWidth = 3;
// Ten counts of 3 digits fill offsets 0 to 29, so the further values start at 30 and 33.
constexpr size_t kExtraOffset = 30;

// A 3-digit field of the reply; 0 when the reply does not reach it.
int32_t Field(std::string_view data, size_t offset) {
  // Also keeps substr from throwing, which it does when the offset lies beyond the end.
  if (offset >= data.size()) return 0;
  const int32_t value = DigitsToInt(data.substr(offset), kFieldWidth);
  return value < 0 ? 0 : value;
}

}  // namespace

void CSupplyCounts::Init() {
  InitRequest(*this, '<', 2, 1500);
  expected_length = kReplyLength;
  result = 0;
}

bool CSupplyCounts::Prepare(int32_t argument) {
  Init();
  if (argument < 0 || argument > 0xFF) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  PutNibbles(*this, 0, static_cast<uint32_t>(argument), 2);
  return true;
}

bool CSupplyCounts::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kDc4, kEtb, kCan, kEm},
                   MissingByte::kFails);
}

bool CSupplyCounts::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

CCashCounts CSupplyCounts::Counts() const {
  const std::string_view data = ReplyData(*this);
  CCashCounts counts;
  // The field's place gives its offset and kCountFieldOrder its denomination: field 0 is stored at
  // index 2 (2000 yen), field 9 is read at offset 27.
  for (size_t field = 0; field < kCountFieldOrder.size(); ++field) {
    counts.SetAt(kCountFieldOrder[field], Field(data, field * kFieldWidth));
  }
  return counts;
}

int32_t CSupplyCounts::ExtraValue(int which) const {
  if (which < 0 || which > 1) return 0;
  return Field(ReplyData(*this), kExtraOffset + static_cast<size_t>(which) * kFieldWidth);
}

std::string CSupplyCounts::FormatCounts() const {
  const CCashCounts c = Counts();
  const int64_t total = c.GetTotalAmount();
  // With every field at 999 the longer text takes 95 characters, so it fits.
  char text[160];
  if (MachineProfile::Current().CoinOnly()) {
    std::snprintf(text, sizeof(text), "%" PRId64 "=1:%d,5:%d,10:%d,50:%d,100:%d,500:%d=%d",
                  total, c.Get(9), c.Get(8), c.Get(7), c.Get(6), c.Get(5), c.Get(4),
                  ExtraValue(1));
  } else {
    std::snprintf(text, sizeof(text),
                  "%" PRId64 "=1:%d,5:%d,10:%d,50:%d,100:%d,500:%d;1000:%d,2000:%d,5000:%d,"
                  "10000:%d=%d;%d",
                  total, c.Get(9), c.Get(8), c.Get(7), c.Get(6), c.Get(5), c.Get(4), c.Get(3),
                  c.Get(2), c.Get(1), c.Get(0), ExtraValue(0), ExtraValue(1));
  }
  return text;
}
