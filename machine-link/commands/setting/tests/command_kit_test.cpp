/*
 * Checks the helpers that the setting commands share for reading replies and numbers. Replies are
 * written straight into the command's buffer, so the cases can leave stale characters behind the
 * announced length.
 */
#include "machine-link/commands/setting/command_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Stores a data reply the way the link does: two length characters, then the data.
void StoreReply(CCommon& command, const std::string& data) {
  // Each length character is 0x30 plus a nibble, so 3 becomes "03"; the two can announce at most
  // 255.
  command.reply[0] = static_cast<uint8_t>(0x30 + (data.size() >> 4));
  command.reply[1] = static_cast<uint8_t>(0x30 + (data.size() & 0x0F));
  std::memcpy(command.reply + 2, data.data(), data.size());
}

TEST(CommandKitTest, ReplyReadersStopAtTheAnnouncedLength) {
  CCommon command;
  StoreReply(command, "1?3");
  // Characters beyond the announced length are left from an older, longer reply.
  command.reply[5] = '7';
  const std::string_view data = ReplyData(command);
  EXPECT_EQ(data, "1?3");
  EXPECT_EQ(ReplyByte(data, 0), 0x1F);
  EXPECT_EQ(ReplyByte(data, 1), 0xF3);
  // The index counts characters, not bytes. A byte at 2 would need the stale '7' as its second
  // half, so the answer is -1, while the lone nibble '3' is still readable.
  EXPECT_EQ(ReplyByte(data, 2), -1);
  EXPECT_EQ(ReplyNibble(data, 2), 3);
  EXPECT_EQ(ReplyNibble(data, 3), -1);
}

TEST(CommandKitTest, TheLongestReplyFitsTheBuffer) {
  CCommon command;
  // '?' is 0x3F, nibble 15, and 15 * 16 + 15 gives 255.
  command.reply[0] = '?';
  command.reply[1] = '?';
  EXPECT_EQ(ReplyData(command).size(), 255u);
}

TEST(CommandKitTest, ReadWholeNumberWantsTheWholeText) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    int32_t value;
  };
  // Base 0 lets the prefix choose: "010" is octal 8 and "08" fails because 8 is no octal digit.
  // With base 10 the same leading zero means nothing.
  const Case cases[] = {
      {"010", 10, true, 10}, {"010", 0, true, 8},   {"0x10", 0, true, 16},
      {"08", 0, false, 0},   {"c0", 16, true, 0xC0}, {"12a", 10, false, 0},
      {"", 10, false, 0},    {"-", 10, false, 0},    {"-5", 10, true, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
    int32_t value = 0;
    EXPECT_EQ(ReadWholeNumber(c.text, c.base, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
