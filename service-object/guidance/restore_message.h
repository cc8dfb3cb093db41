#pragma once
// RestoreMessage: what the service object tells the error-restore helper about the machine, 28
// bytes in one pipe message: six signed 32-bit fields, a 16-bit unit code, the unit flag and a
// zero byte, all little-endian. The helper answers with one signed 32-bit reply.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kRestoreMessageSize = 28;
inline constexpr size_t kRestoreReplySize = 4;

struct RestoreMessage {
  // Message kinds.
  static constexpr int32_t kUnchanged = 1;
  static constexpr int32_t kChanged = 2;
  static constexpr int32_t kUnitChanged = 4;
  static constexpr int32_t kEnd = 6;

  int32_t kind = 0;
  int32_t code = 0;               // guidance code 1 to 8
  int32_t unit = 0;               // 1 coin side, 2 bill side
  int32_t transaction_state = 0;  // 1 deposit open, 2 after a dispense or collection, 3 other
  int32_t error_flags = 0;
  int32_t deposit_amount = 0;
  int16_t unit_code = 0;
  uint8_t unit_flag = 0;
  uint8_t zero = 0;

  bool operator==(const RestoreMessage&) const = default;
};

// The helper's replies.
inline constexpr int32_t kRestoreReplyReady = 2;
inline constexpr int32_t kRestoreReplyReset = 3;
inline constexpr int32_t kRestoreReplyEnd = 4;
inline constexpr int32_t kRestoreReplyEndOther = 5;

std::array<uint8_t, kRestoreMessageSize> EncodeRestoreMessage(const RestoreMessage& message);
RestoreMessage DecodeRestoreMessage(const std::array<uint8_t, kRestoreMessageSize>& bytes);
std::array<uint8_t, kRestoreReplySize> EncodeRestoreReply(int32_t reply);
int32_t DecodeRestoreReply(const std::array<uint8_t, kRestoreReplySize>& bytes);
