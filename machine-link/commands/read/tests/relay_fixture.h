#pragma once
// A fixture for the reads that decode into the library's machine-data record: the record, the
// model and the inventory layout start and end cleared, RelayMode off.

#include <string>

#include "machine-link/commands/setting/tests/command_test_support.h"
#include "machine-link/relay/relay_data.h"

class RelayRecordTest : public command_test::ModelTest {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CRelayData::Instance().SetRelayMode(false);
    CRelayData::Instance().SetRequest(1);
  }

  // Stores a packed relay reply: every character, the two length characters included, carries
  // bit 6.
  static void StorePackedReply(CCommon& command, const std::string& data) {
    command.reply[0] = static_cast<uint8_t>(0x40 | (data.size() >> 4));
    command.reply[1] = static_cast<uint8_t>(0x40 | (data.size() & 0x0F));
    for (size_t i = 0; i < data.size(); ++i) command.reply[2 + i] = static_cast<uint8_t>(data[i]);
  }
};
