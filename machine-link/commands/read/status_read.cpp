/*
 * Requests the machine status for a sub-code and routes the reply by that sub-code. Prepare keeps
 * the sub-code, and AnalyseReply and GetReplyText later choose their path by it, so they must
 * follow the Prepare they belong to. Decoded replies go into the shared CRelayData record, while
 * GetCoinCounts, GetStatusByte and HasPending read this command's own reply characters.
 */
#include "machine-link/commands/read/status_read.h"

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/read/relay_request.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr int32_t kBasicStatus = 0x01;
constexpr int32_t kExtendedStatus = 0x80;

// The order matters: 1, 4 and 5 pass before the model is asked, a coin-only model then refuses the
// rest, and 0x85 depends on RelayMode.
bool IsValidSubCode(int32_t sub_code) {
  if (sub_code == 1 || sub_code == 4 || sub_code == 5) return true;
  if (MachineProfile::Current().CoinOnly()) return false;
  if (sub_code == 0x80 || sub_code == 0x82 || sub_code == 0x83) return true;
  return sub_code == 0x85 && CRelayData::Instance().RelayMode();
}

// Each call takes a fresh snapshot, so two getters called in turn can differ if a reply is decoded
// between them.
RelaySnapshot Record() { return CRelayData::Instance().Snapshot(); }

}  // namespace

void CStatusRead::Init() {
  InitRequest(*this, ';', 2, 1500);
  expected_length = 64;
}

bool CStatusRead::SendsRelayRequest() const {
  return sub_code_ == kExtendedStatus && CRelayData::Instance().RelayMode();
}

bool CStatusRead::Prepare(int32_t sub_code) {
  Init();
  if (!IsValidSubCode(sub_code)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // Stored before SendsRelayRequest, which tests it; a refused sub-code never gets here and leaves
  // the earlier one in place.
  sub_code_ = static_cast<uint8_t>(sub_code);
  if (SendsRelayRequest()) {
    ApplyRelayRequest(*this);
  } else {
    PutNibbles(*this, 0, sub_code_, 2);
  }
  return true;
}

bool CStatusRead::CheckStatus(int32_t kind, bool pre_check) {
  using namespace kinds;
  if (!pre_check && (kind == kDc4 || kind == kSub)) return true;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CStatusRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

bool CStatusRead::AnalyseReply() {
  if (sub_code_ == kBasicStatus) return CRelayData::Instance().DecodeStatus(ReplyTextOf(*this));
  if (sub_code_ == kExtendedStatus) {
    return CRelayData::Instance().DecodeStatusEx(ReplyTextOf(*this));
  }
  return true;
}

std::string CStatusRead::GetReplyText() const {
  // RelayMode is asked again here, so switching it after Prepare changes which text comes back.
  if (SendsRelayRequest()) return CRelayData::Instance().FormatStatus();
  return CCommon::GetReplyText();
}

bool CStatusRead::GetCoinCounts(CCashCounts& out) const {
  const std::string_view data = ReplyData(*this);
  constexpr size_t kFirst = 18;
  // The last of the six bytes starts at 18 + 10 = 28; testing it first means a short reply leaves
  // out untouched.
  if (ReplyByte(data, kFirst + 2 * 5) < 0) return false;
  for (int coin = 0; coin < 6; ++coin) {
    out.SetAt(CCashCounts::kFirstCoin + coin, ReplyByte(data, kFirst + 2 * coin));
  }
  return true;
}

int32_t CStatusRead::GetStatusByte() const { return ReplyByte(ReplyData(*this), 30); }

bool CStatusRead::HasPending() const {
  const std::string_view data = ReplyData(*this);
  // A character beyond the reply gives -1, so the test is > 0 and not != 0.
  return ReplyNibble(data, 12) > 0 || ReplyNibble(data, 13) > 0;
}

uint8_t CStatusRead::GetModeBits() const { return Record().GetModeBits(); }
uint16_t CStatusRead::GetCountSide1() const { return Record().GetCountSide1(); }
uint8_t CStatusRead::GetStateSide1() const { return Record().GetStateSide1(); }
uint8_t CStatusRead::GetFlagsSide1() const { return Record().GetFlagsSide1(); }
uint16_t CStatusRead::GetCountSide2() const { return Record().GetCountSide2(); }
uint8_t CStatusRead::GetStateSide2() const { return Record().GetStateSide2(); }
uint8_t CStatusRead::GetFlagsSide2() const { return Record().GetFlagsSide2(); }
uint8_t CStatusRead::GetExtFlags() const { return Record().GetExtFlags(); }
bool CStatusRead::IsFlag1() const { return Record().IsFlag1(); }
bool CStatusRead::IsFlag30() const { return Record().IsFlag30(); }
uint8_t CStatusRead::GetStatusCode() const { return Record().GetStatusCode(); }
