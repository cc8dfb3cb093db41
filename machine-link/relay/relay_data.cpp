/*
 * Decodes machine replies into one locked record and builds the next relay request. Each decoder
 * strips the length characters and runs its layout through DecodeAll, which commits a whole reply
 * or nothing. In RelayMode the extended status and the inventory both go to DecodePacked, whose
 * outcome also sets the request byte for the next round.
 */
#include "machine-link/relay/relay_data.h"

#include "machine-link/relay/relay_decode.h"
#include "machine-link/settings/machine_profile.h"

namespace {

// The data characters of a reply text (after the two length characters). A text too short to
// hold even those gives no data, which every layout refuses.
std::string_view DataOf(std::string_view reply) {
  // The size check matters because substr throws when the start lies past the end. The result is a
  // view into the caller's text and is used only while that call runs.
  constexpr size_t kLengthCharacters = 2;
  return reply.size() < kLengthCharacters ? std::string_view{} : reply.substr(kLengthCharacters);
}

}  // namespace

CRelayData& CRelayData::Instance() {
  static CRelayData record;
  return record;
}

RelayRequest CRelayData::BuildRequest() const {
  const uint8_t request = RequestByte();
  RelayRequest out;
  // Each nibble is added to 0x30, so 1 becomes "01" and 0x80 becomes "80". Nibbles above 9 run on
  // past the digits: 0x0A gives ':', not 'A'.
  out.data = {static_cast<char>(0x30 + (request >> 4)), static_cast<char>(0x30 + (request & 0x0F))};
  return out;
}

void CRelayData::SetRequest(uint8_t request) {
  std::scoped_lock lock(mu_);
  request_byte_ = request;
  // Written under the same lock as the byte, so no reader sees the new request with the old
  // fields.
  if (request == 1) fields_ = RelayFields{};
}

uint8_t CRelayData::RequestByte() const {
  std::scoped_lock lock(mu_);
  return request_byte_;
}

void CRelayData::Clear() {
  std::scoped_lock lock(mu_);
  fields_ = RelayFields{};
}

template <typename Decode>
bool CRelayData::DecodeAll(Decode decode) {
  std::scoped_lock lock(mu_);
  // The scratch starts from the current fields, so whatever the reply does not carry keeps its
  // value.
  RelayFields scratch = fields_;
  if (!decode(scratch)) return false;
  fields_ = scratch;
  return true;
}

bool CRelayData::DecodeStatus(std::string_view reply) {
  const std::string_view data = DataOf(reply);
  return DecodeAll([data](RelayFields& f) { return relay_decode::Status1(data, f); });
}

bool CRelayData::DecodeStatusEx(std::string_view reply) {
  // Here the reply has the packed form, so the layout argument plays no part.
  if (RelayMode()) return DecodePacked(reply);
  const std::string_view data = DataOf(reply);
  return DecodeAll([data](RelayFields& f) { return relay_decode::Status80(data, f); });
}

bool CRelayData::DecodeInventory(std::string_view reply) {
  return DecodeInventory(reply, MachineProfile::Current().InventoryLayout());
}

bool CRelayData::DecodeInventory(std::string_view reply, int32_t layout) {
  if (RelayMode()) return DecodePacked(reply);
  const std::string_view data = DataOf(reply);
  return DecodeAll([data, layout](RelayFields& f) {
    return relay_decode::Inventory(data, layout, f);
  });
}

bool CRelayData::DecodePacked(std::string_view reply) {
  const std::string_view data = DataOf(reply);
  return DecodeAll([this, data](RelayFields& f) {
    const bool whole = relay_decode::Packed(data, f);
    // A lost reply may have carried changes that the machine will not send again, so the next
    // request asks for everything.
    request_byte_ = whole ? 0 : 1;
    return whole;
  });
}

RelaySnapshot CRelayData::Snapshot() const {
  std::scoped_lock lock(mu_);
  return RelaySnapshot(fields_, RelayMode());
}

std::string CRelayData::FormatInventory(bool add_extra) const {
  return FormatInventory(MachineProfile::Current().InventoryLayout(), add_extra);
}

// Takes a new snapshot on each call, so two calls in a row may see different replies.
int GetStatusValueOfBit(uint32_t bits) {
  return CRelayData::Instance().Snapshot().GetStatusValueOfBit(bits);
}

bool CheckStatusValueOfBits(uint32_t bits, int value) {
  return CRelayData::Instance().Snapshot().CheckStatusValueOfBits(bits, value);
}
