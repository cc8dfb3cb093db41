/*
 * Builds the drawer request and judges its reply, where both ACK and ETB count as success and a
 * missing reply is a failure.
 */
#include "machine-link/commands/setting/open_drawer.h"

#include "machine-link/commands/setting/command_kit.h"

void COpenDrawer::Init() { InitRequest(*this, 'P', 2, ShortOrSeries710TimeOut()); }

bool COpenDrawer::Prepare(int32_t number) {
  Init();
  if (number < 0 || number > 0xFF) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // These are ordinary hexadecimal digits, not nibble characters: drawer 10 goes out as "0A",
  // where PutNibbles would send "0:".
  constexpr char kHex[] = "0123456789ABCDEF";
  request[4] = static_cast<uint8_t>(kHex[number >> 4]);
  request[5] = static_cast<uint8_t>(kHex[number & 0x0F]);
  return true;
}

bool COpenDrawer::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, MissingByte::kFails);
}
