/*
 * Lays each message and reply out byte by byte with shifts, so the wire format depends neither on
 * the host's byte order nor on struct padding, with encoder and decoder walking the same field
 * order in step.
 */
#include "service-object/guidance/restore_message.h"

namespace {

// Lowest byte first; bits of value above `bytes` are cut off, so 0x1234 in 2 bytes becomes 0x34,
// 0x12.
void Put(uint8_t* out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get(const uint8_t* in, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::array<uint8_t, kRestoreMessageSize> EncodeRestoreMessage(const RestoreMessage& m) {
  std::array<uint8_t, kRestoreMessageSize> out{};
  const int32_t words[] = {m.kind, m.code, m.unit, m.transaction_state, m.error_flags,
                           m.deposit_amount};
  for (size_t i = 0; i < 6; ++i) Put(&out[4 * i], static_cast<uint32_t>(words[i]), 4);
  Put(&out[24], static_cast<uint16_t>(m.unit_code), 2);
  out[26] = m.unit_flag;
  out[27] = m.zero;
  return out;
}

RestoreMessage DecodeRestoreMessage(const std::array<uint8_t, kRestoreMessageSize>& in) {
  RestoreMessage m;
  int32_t* words[] = {&m.kind, &m.code, &m.unit, &m.transaction_state, &m.error_flags,
                      &m.deposit_amount};
  for (size_t i = 0; i < 6; ++i) *words[i] = static_cast<int32_t>(Get(&in[4 * i], 4));
  // The narrowing brings the sign back: bytes FE FF read as 0xFFFE and become -2.
  m.unit_code = static_cast<int16_t>(Get(&in[24], 2));
  m.unit_flag = in[26];
  m.zero = in[27];
  return m;
}

std::array<uint8_t, kRestoreReplySize> EncodeRestoreReply(int32_t reply) {
  std::array<uint8_t, kRestoreReplySize> out{};
  Put(out.data(), static_cast<uint32_t>(reply), 4);
  return out;
}

int32_t DecodeRestoreReply(const std::array<uint8_t, kRestoreReplySize>& in) {
  return static_cast<int32_t>(Get(in.data(), 4));
}
