/*
 * Asks the machine for its cash inventory and gives access to the decoded figures. Prepare builds
 * either the plain or the relay request, and AnalyseReply decodes the reply into the shared
 * CRelayData record. The getters read that record, not this object's reply, so they give new
 * figures only after AnalyseReply has succeeded.
 */
#include "machine-link/commands/read/aridaka_read.h"

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/read/relay_request.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"

namespace {

// Any length is taken while the layout is not known yet.
uint8_t ExpectedInventoryLength(const MachineProfile& profile) {
  const size_t length = profile.InventoryReplyLength();
  return length != 0 ? static_cast<uint8_t>(length) : 255;
}

// Each getter takes a new snapshot, so values from two calls may belong to different replies if
// another one was decoded in between.
RelaySnapshot Record() { return CRelayData::Instance().Snapshot(); }

}  // namespace

void CAridakaRead::Init() {
  InitRequest(*this, '2', 0, 1500);
  expected_length = ExpectedInventoryLength(MachineProfile::Current());
}

bool CAridakaRead::Prepare() {
  Init();
  // Runs after Init, so the relay request replaces the plain one.
  if (CRelayData::Instance().RelayMode()) ApplyRelayRequest(*this);
  return true;
}

bool CAridakaRead::CheckStatus(int32_t kind, bool pre_check) {
  using namespace kinds;
  // With the pre-check on, DC4 and SUB fall through to the list below, which does not hold them.
  if (!pre_check && (kind == kDc4 || kind == kSub)) return true;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CAridakaRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

bool CAridakaRead::AnalyseReply() {
  return CRelayData::Instance().DecodeInventory(ReplyTextOf(*this));
}

std::string CAridakaRead::GetInventoryText() const {
  // The mode is looked up now, not remembered from Prepare, so it should not change between the
  // two.
  if (!CRelayData::Instance().RelayMode()) return GetReplyText();
  return CRelayData::Instance().FormatInventory(settings.ExtraCoinFlag() != 0);
}

void CAridakaRead::GetCounts(CCashCounts& out, bool add_extra) const {
  Record().GetCounts(out, add_extra);
}
void CAridakaRead::GetCountsB(CCashCounts& out) const { Record().GetCountsB(out); }
void CAridakaRead::GetCountsC(CCashCounts& out) const { Record().GetCountsC(out); }
uint16_t CAridakaRead::GetStoredValue() const { return Record().GetStoredValue(); }
uint16_t CAridakaRead::GetStoredValue2() const { return Record().GetStoredValue2(); }
uint8_t CAridakaRead::GetStoredFlags() const { return Record().GetStoredFlags(); }
uint8_t CAridakaRead::GetStoredFlag5() const { return Record().GetStoredFlag5(); }
uint8_t CAridakaRead::GetBillUnitState() const { return Record().GetBillUnitState(); }
uint8_t CAridakaRead::GetCoinUnitState() const { return Record().GetCoinUnitState(); }
