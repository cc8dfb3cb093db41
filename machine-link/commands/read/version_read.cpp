/*
 * Builds the fixed version request and judges the answers to it; the version text is a view into
 * the reply buffer, valid only while the command lives and is not prepared again.
 */
#include "machine-link/commands/read/version_read.h"

#include "machine-link/commands/setting/command_kit.h"

void CVersionRead::Init() { InitRequest(*this, 'K', 2, 1500); }

bool CVersionRead::Prepare() {
  Init();
  request[4] = '0';
  request[5] = '0';
  return true;
}

bool CVersionRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm},
                   MissingByte::kAccepted);
}

bool CVersionRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

std::string_view CVersionRead::VersionChars() const {
  return ReplyData(*this).substr(0, kVersionChars);
}
