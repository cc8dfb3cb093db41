#pragma once
// Test helpers for the command groups: the request text a command would send, stored replies,
// and a sweep of every reply kind through a status or reply check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine-link/commands/common.h"
#include "machine-link/settings/tests/model_scope.h"

namespace command_test {

// The letter followed by the data characters, as prepared.
inline std::string CommandText(const CCommon& command) {
  std::string text(1, static_cast<char>(command.request[1]));
  text.append(reinterpret_cast<const char*>(command.request + 4), command.data_length);
  return text;
}

// Stores a data reply the way the link does: two length characters, then the data.
inline void StoreReply(CCommon& command, const std::string& data) {
  command.reply[0] = static_cast<uint8_t>(0x30 + (data.size() >> 4));
  command.reply[1] = static_cast<uint8_t>(0x30 + (data.size() & 0x0F));
  std::memcpy(command.reply + 2, data.data(), data.size());
}

inline constexpr int32_t kNone = -1;
inline constexpr int32_t kSoh = 0x01, kAck = 0x06, kBel = 0x07, kDle = 0x10, kDc2 = 0x12,
                         kDc3 = 0x13, kDc4 = 0x14, kNak = 0x15, kEtb = 0x17, kCan = 0x18,
                         kEm = 0x19, kSub = 0x1A;

// The result each rejected kind must leave.
inline int32_t MappedResult(int32_t kind) {
  switch (kind) {
    case kSoh: return 225;
    case kAck: return 224;
    case kBel: return 221;
    case kDc2: return 217;
    case kDc3: return 206;
    case kDc4: return 208;
    case kNak: return 205;
    case kEtb: return 224;
    case kCan: return 207;
    case kEm: return 226;
    case kSub: return 215;
    case kNone: return 107;
    default: return 111;
  }
}

enum class Missing { kFails, kAccepted, kMapped };

// Runs `check` for every kind the machine could send (and a missing byte, and stray bytes)
// and compares with the accepted list. Before each run the command's result holds a marker,
// so that a missing byte shows whether the check kept the link's result or mapped it.
inline void SweepKinds(CCommon& command, const std::function<bool(int32_t)>& check,
                       const std::vector<int32_t>& accepted, Missing missing) {
  constexpr int32_t kMarker = 999;
  const int32_t kinds[] = {kNone, 0x00, kSoh, kAck, kBel, kDle, kDc2, kDc3,
                           kDc4,  kNak, kEtb, kCan, kEm,  kSub, 0x30, 0x04};
  for (int32_t kind : kinds) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    command.result = kMarker;
    const bool listed = std::find(accepted.begin(), accepted.end(), kind) != accepted.end();
    bool pass = listed;
    int32_t want = listed ? kMarker : MappedResult(kind);
    if (kind == kNone) {
      pass = missing == Missing::kAccepted;
      want = missing == Missing::kMapped ? 107 : kMarker;
    }
    EXPECT_EQ(check(kind), pass);
    EXPECT_EQ(command.result, want);
  }
}

// The same for a reply check, which judges the command's own reply kind.
inline void SweepReplyKinds(CCommon& command, const std::function<bool()>& check,
                            const std::vector<int32_t>& accepted) {
  SweepKinds(
      command,
      [&](int32_t kind) {
        command.reply_kind = kind;
        return check();
      },
      accepted, Missing::kFails);
}

// Restores the process-wide model after a test that changed it.
class ModelTest : public ::testing::Test {
 protected:
  ModelScope model_;
};

}  // namespace command_test
