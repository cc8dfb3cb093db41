/*
 * Builds a '>' request for a page of switches or one switch and gives out views of the reply.
 * SetIndex and then SetData or SetNumber come before Prepare, which refuses to build a request
 * without a number. StoreSwitch compares the reply with the request still held here, so it belongs
 * before the next Prepare.
 */
#include "machine-link/commands/read/ssw_read.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"
#include "machine-link/settings/ssw_info.h"
#include "platform/text/text.h"

namespace {

constexpr size_t kEchoChars = 4;
constexpr size_t kPageChars = 200;

}  // namespace

void CSSWRead::SetIndex(int32_t index) {
  // Index 3, for example, gives kind 1 and bank 1; values out of range are left for Prepare to
  // refuse.
  kind_ = index / 2;
  bank_ = index % 2;
}

void CSSWRead::SetData(std::string_view text) {
  number_ = platform::StrToL32(text, nullptr, 0);
  number_read_ = true;
}

void CSSWRead::SetNumber(int32_t number) {
  number_ = number;
  number_read_ = true;
}

void CSSWRead::Init() { InitRequest(*this, '>', 4, 1500); }

bool CSSWRead::Prepare() {
  Init();
  // For an unknown kind the limit is -1, which every non-negative number exceeds, so the test
  // below refuses it.
  const int32_t highest = kind_ == 0 ? 1 : kind_ == 1 ? CSSWInfo::kSwitchCount : -1;
  const bool bank_ok = bank_ == 0 || (bank_ == 1 && !MachineProfile::Current().CoinOnly710());
  if (!number_read_ || number_ < 0 || number_ > highest || !bank_ok) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  request[4] = NibbleChar(static_cast<uint32_t>(kind_));
  request[5] = NibbleChar(static_cast<uint32_t>(bank_));
  if (kind_ == 0) {
    request[6] = '0';
    request[7] = NibbleChar(static_cast<uint32_t>(number_));
    expected_length = kEchoChars + kPageChars;
  } else {
    // Switch 200 is 0xC8 and goes out as "<8", since 0x30 + 0xC is '<'.
    PutNibbles(*this, 2, static_cast<uint32_t>(number_), 2);
    expected_length = kEchoChars + 2;
  }
  return true;
}

bool CSSWRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CSSWRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

std::string_view CSSWRead::SwitchChars() const {
  const std::string_view data = ReplyData(*this);
  if (data.size() < kEchoChars + 2) return {};
  return data.substr(kEchoChars, 2);
}

std::string_view CSSWRead::PageChars() const {
  const std::string_view data = ReplyData(*this);
  if (data.size() <= kEchoChars) return {};
  return data.substr(kEchoChars, kPageChars);
}

bool CSSWRead::StoreSwitch(CSSWInfo& info) const {
  const std::string_view echo = ReplyData(*this).substr(0, kEchoChars);
  const std::string_view sent(reinterpret_cast<const char*>(request + 4), kEchoChars);
  // Number 0 may be read but not stored, and an echo shorter than four characters never equals the
  // request.
  if (kind_ != 1 || number_ < 1 || number_ > CSSWInfo::kSwitchCount || echo != sent) {
    return false;
  }
  const std::string_view chars = SwitchChars();
  return !chars.empty() && info.SetSwitch(bank_, number_, chars);
}
