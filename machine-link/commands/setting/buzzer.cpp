/*
 * Turns two bytes into one request of four nibble characters, so 0x1F and 0xA5 are sent as "1?:5",
 * and accepts only ACK as the reply.
 */
#include "machine-link/commands/setting/buzzer.h"

#include "machine-link/commands/setting/command_kit.h"

void CBuzzer::Init() { InitRequest(*this, 'Q', 4, 1500); }

bool CBuzzer::Prepare(uint8_t first, uint8_t second) {
  Init();
  PutNibbles(*this, 0, first, 2);
  PutNibbles(*this, 2, second, 2);
  return true;
}

bool CBuzzer::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
