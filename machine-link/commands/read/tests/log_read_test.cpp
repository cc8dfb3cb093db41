/*
 * Tests the log read without a machine: the request text for each kind, the refusals, the file
 * names, and the parsing of stored replies. The block tests go through SetBlockNumber, Prepare, a
 * stored reply and ParseBlock in that order, because ParseBlock goes by the kind and block number
 * set in the command. One command is kept across blocks to show that the block count outlives the
 * block that gave it.
 */
#include "machine-link/commands/read/log_read.h"

#include <gtest/gtest.h>

#include <string>

#include "machine-link/commands/setting/tests/command_test_support.h"

namespace {

using namespace command_test;

class LogReadTest : public ModelTest {};

TEST_F(LogReadTest, RequestsByKind) {
  struct Case {
    const char* name;
    int model;
    int32_t kind;
    int32_t parameter;
    int32_t mask;
    uint16_t block;
    const char* sent;  // letter and data, or nullptr for a refusal
  };
  // Nibbles go out as 0x30 plus their value, so 10 to 15 become ':' to '?': block 0x1A2B is sent
  // as "1:2;". The log number in front of it is decimal, 81 for mask 0x4000.
  const Case cases[] = {
      {"information", 5, 0, -1, 0, 0, "}00"},
      {"data from a position", 5, 1, 0x12345678, 0, 0, "}0112345678"},
      {"data from 0", 6, 1, 0, 0, 0, "}0100000000"},
      {"data from the largest position", 6, 1, 0x7FFFFFFF, 0, 0, "}017???????"},
      {"data without a position", 5, 1, -1, 0, 0, nullptr},
      {"operation log header", 5, 2, -1, 0x10, 0, "=100000"},
      {"bill log block on model 5", 5, 2, -1, 0x4000, 0x1A2B, "=811:2;"},
      {"bill log on model 6", 6, 2, -1, 0x4000, 0, nullptr},
      {"coin log on model 6", 6, 2, -1, 0x2000, 0xFFFF, "=51????"},
      {"main log number 1", 6, 2, -1, 0x1, 3, "=010003"},
      {"mask of two logs", 5, 2, -1, 0x3, 0, nullptr},
      {"mask 0", 5, 2, -1, 0, 0, nullptr},
      {"unknown kind", 5, 3, -1, 0x1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(c.model);
    CLogRead command;
    command.SetKind(c.kind);
    command.SetParameter(c.parameter);
    command.SetLogMask(c.mask);
    command.SetBlockNumber(c.block);
    const bool ok = command.Prepare();
    EXPECT_EQ(ok, c.sent != nullptr);
    // A refused command has nothing to send, so its result is checked and the request comparison
    // is skipped.
    if (c.sent == nullptr) {
      EXPECT_EQ(command.result, 106);
      continue;
    }
    EXPECT_EQ(CommandText(command), c.sent);
    EXPECT_EQ(command.expected_length, 255);
    EXPECT_EQ(command.time_out, 1500u);
  }
}

TEST_F(LogReadTest, ConstructedForTheBlockReadOfNoLog) {
  SetMachineModel(5);
  CLogRead command;
  // The defaults are kind 2 and mask 0, which has no row; the letter is '=' all the same because
  // Init runs before the check.
  EXPECT_FALSE(command.Prepare());
  EXPECT_EQ(command.Letter(), '=');
  EXPECT_EQ(command.result, 106);
}

TEST_F(LogReadTest, FileNamesComeFromTheTable) {
  struct Case {
    int32_t mask;
    const char* file;
  };
  const Case cases[] = {{0x1, "MHoshu.txt"},     {0x80, "MHoshou.txt"},
                        {0x800, "CErrTime.txt"}, {0x80000, "BHansou.txt"},
                        {0x100000, ""},          {0x0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    CLogRead command;
    command.SetLogMask(c.mask);
    EXPECT_EQ(command.GetFileName(), c.file);
  }
  // Every row has a mask of its own, one bit each.
  for (size_t i = 0; i < LogReadTable.size(); ++i) {
    // This runs from 0x1 in row 0 to 0x80000 in row 19; a repeated mask would hide the later row,
    // as the lookup stops at the first match.
    EXPECT_EQ(LogReadTable[i].mask, 1 << i);
  }
}

// A block reply: the four echo characters of the request, for block 0 the block count as
// four nibbles, then the data characters.
std::string BlockReply(const std::string& header, const std::string& data) {
  return header + data;
}

TEST_F(LogReadTest, BlockParser) {
  SetMachineModel(5);
  struct Case {
    const char* name;
    uint16_t block;
    std::string reply;
    int32_t block_count;
    int32_t data_length;
  };
  // The header cut short has seven characters where ten are needed, so its count is 0; the later
  // block cut short keeps the 0x3A of the header read before it.
  const Case cases[] = {
      {"header block", 0, BlockReply("100000" "003:", "1?2:"), 0x3A, 4},
      {"later block", 7, BlockReply("100007", "1?2:"), 0x3A, 4},
      {"header without data", 0, BlockReply("100000" "0001", ""), 1, 0},
      {"header cut short", 0, "1000000", 0, 0},
      {"later block cut short", 2, "100", 0x3A, 0},
      {"long block gives its real length", 1, BlockReply("100001", std::string(140, '5')), 0x3A, 140},
  };
  CLogRead command;
  command.SetLogMask(0x10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Later blocks keep the count of the last header block, as the reader goes on.
    if (c.block != 0) {
      command.SetBlockNumber(0);
      ASSERT_TRUE(command.Prepare());
      StoreReply(command, "100000003:");
      command.ParseBlock();
    }
    command.SetBlockNumber(c.block);
    ASSERT_TRUE(command.Prepare());
    StoreReply(command, c.reply);
    command.ParseBlock();
    EXPECT_EQ(command.GetBlockCount(), c.block_count);
    EXPECT_EQ(command.GetDataLength(), c.data_length);
  }
}

TEST_F(LogReadTest, GetByteStaysInsideTheKeptData) {
  SetMachineModel(5);
  CLogRead command;
  command.SetLogMask(0x10);
  command.SetBlockNumber(0);
  ASSERT_TRUE(command.Prepare());
  // Ten header characters, then five of data; positions count characters, not bytes, so position 3
  // pairs ':' with '3' and gives 0xA3.
  StoreReply(command, "1000000001" "1?2:3");
  command.ParseBlock();
  EXPECT_EQ(command.GetByte(0), 0x1F);
  EXPECT_EQ(command.GetByte(2), 0x2A);
  EXPECT_EQ(command.GetByte(3), 0xA3);
  EXPECT_EQ(command.GetByte(4) & 0xFF, 0xFF);  // the last character has no partner
  EXPECT_EQ(command.GetByte(-1) & 0xFF, 0xFF);

  command.SetBlockNumber(1);
  ASSERT_TRUE(command.Prepare());
  // The data is 126 + 2 + 12 = 140 characters: '1' and '2' take positions 126 and 127, the last
  // ones kept, and the nines are dropped.
  StoreReply(command, "100001" + std::string(126, '0') + "12" + std::string(12, '9'));
  command.ParseBlock();
  EXPECT_EQ(command.GetDataLength(), 140) << "the reply's length, though 128 characters are kept";
  EXPECT_EQ(command.GetByte(126), 0x12);
  EXPECT_EQ(command.GetByte(127) & 0xFF, 0xFF);
}

TEST_F(LogReadTest, InformationRepliesAreNotParsedAsBlocks) {
  SetMachineModel(5);
  CLogRead command;
  command.SetKind(0);
  ASSERT_TRUE(command.Prepare());
  StoreReply(command, "00" "12345678" "0000:000");
  // Kind 0 makes ParseBlock return at once, so count and length stay at their initial 0.
  command.ParseBlock();
  EXPECT_EQ(command.GetBlockCount(), 0);
  EXPECT_EQ(command.GetDataLength(), 0);
}

}  // namespace
