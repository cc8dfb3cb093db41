/*
 * Holds what all commands share: turning a reply kind into a result, reading the reply data as
 * text, and laying out the request to send. A derived command fills `request` and `data_length`;
 * RequestText then adds the frame head on a copy. After the exchange, `reply` and `reply_kind`
 * feed GetReplyText and SetErrorFromKind.
 */
#include "machine-link/commands/common.h"

#include <cstring>

#include "machine-link/settings/machine_profile.h"

namespace {

struct KindResult {
  int32_t kind;
  Outcome result;
};

using E = OposExtended;
// Kind -1 means that no reply byte came. Kinds not listed end as kFailure in SetErrorFromKind.
constexpr KindResult kKindResults[] = {
    {0x01, E::kDeposit},      {0x06, E::kNeutral},      {0x07, E::kImpossible},
    {0x12, E::kCassetteWait}, {0x13, E::kSetError},     {0x14, E::kCharging},
    {0x15, E::kIfError},      {0x17, E::kNeutral},      {0x18, E::kError},
    {0x19, E::kPauseDeposit}, {0x1A, E::kBusy},         {-1, OposResult::kNoHardware},
};

}  // namespace

std::string CCommon::GetReplyText() const {
  // The cast drops the high nibble of the first length character: 0x34 and 0x3A give 0x34A, cut to
  // 0x4A, so 74 characters follow.
  const size_t length = static_cast<uint8_t>((reply[0] << 4) + (reply[1] & 0x0F));
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length && 2 + i < kReplyBufferSize; ++i) {
    text += "0123456789abcdef"[reply[2 + i] & 0x0F];
  }
  return text;
}

void CCommon::SetErrorFromKind(int32_t kind) {
  for (const KindResult& entry : kKindResults) {
    if (entry.kind == kind) {
      SetOutcome(entry.result);
      return;
    }
  }
  SetOutcome(OposResult::kFailure);
}

void CCommon::GetResult(int32_t* result_code, int32_t* result_code_extended) const {
  const Outcome outcome = GetOutcome();
  *result_code = outcome.ResultCode();
  *result_code_extended = outcome.ExtendedCode();
}

// Copies only the base fields; what a derived command adds stays as it was in this object.
void CCommon::CopyFrom(const CCommon& other) {
  std::memcpy(request, other.request, sizeof(request));
  std::memcpy(reply, other.reply, sizeof(reply));
  data_length = other.data_length;
  time_out = other.time_out;
  reply_kind = other.reply_kind;
  result = other.result;
  settings = other.settings;
  expected_length = other.expected_length;
}

bool CCommon::UsesShortDispenseFrame() const {
  return request[1] == '1' && MachineProfile::Current().CoinOnly() &&
         (settings.Bank0Switch(50) & 0x30) == 0x10;
}

std::vector<uint8_t> CCommon::RequestText() const {
  constexpr uint8_t kDc1 = 0x11;
  constexpr size_t kDataStart = 4;
  const size_t n = data_length;
  std::vector<uint8_t> text(request, request + kRequestBufferSize);
  if (UsesShortDispenseFrame()) {
    // The digits move to the front and their old places are cleared, as the machine reads
    // the frame by position.
    std::memmove(text.data(), text.data() + kDataStart, 3);
    // Clears index 3 to 6, which covers the old digit places 4 to 6.
    std::memset(text.data() + 3, 0, 4);
    text.resize(n);
    return text;
  }
  text[0] = kDc1;
  // A length of 12 becomes 0x30 and 0x3C: each nibble is added to 0x30, so values above 9 are not
  // hex letters.
  text[2] = static_cast<uint8_t>(0x30 + ((n >> 4) & 0x0F));
  text[3] = static_cast<uint8_t>(0x30 + (n & 0x0F));
  text.resize(n + kDataStart);
  return text;
}
