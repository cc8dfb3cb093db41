/*
 * Checks the base that the commands build on: how a reply kind becomes a result, how a result
 * splits into the code pair and names given to callers, how reply text is decoded, and what a copy
 * takes over.
 */
#include "machine-link/commands/common.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Mapped machine kinds give code 114 with the result as the extended code. A missing reply (107)
// and unmapped kinds (111) are codes themselves, with extended 0.
TEST(CommonTest, ReplyKindsMapToResultsAndResultsToCodePairs) {
  const struct {
    int32_t kind;
    int32_t result;
    int32_t code;
    int32_t extended;
    const char* name;
  } cases[] = {
      {0x01, 225, 114, 225, "OPOS_ECHAN_DEPOSIT"},
      {0x06, 224, 114, 224, "OPOS_ECHAN_NEAUTRAL"},
      {0x07, 221, 114, 221, "OPOS_ECHAN_IMPOSSIBLE"},
      {0x12, 217, 114, 217, "OPOS_ECHAN_CASSETTEWAIT"},
      {0x13, 206, 114, 206, "OPOS_ECHAN_SETERROR"},
      {0x14, 208, 114, 208, "OPOS_ECHAN_CHARGING"},
      {0x15, 205, 114, 205, "OPOS_ECHAN_IFERROR"},
      {0x17, 224, 114, 224, "OPOS_ECHAN_NEAUTRAL"},
      {0x18, 207, 114, 207, "OPOS_ECHAN_ERROR"},
      {0x19, 226, 114, 226, "OPOS_ECHAN_PAUSEDEPOSIT"},
      {0x1A, 215, 114, 215, "OPOS_ECHAN_BUSY"},
      {-1, 107, 107, 0, "0"},
      {0x00, 111, 111, 0, "0"},
      {0x10, 111, 111, 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CCommon command;
    command.SetErrorFromKind(c.kind);
    EXPECT_EQ(command.result, c.result);
    // No row expects -5, so an output that GetResult left untouched would show.
    int32_t code = -5;
    int32_t extended = -5;
    command.GetResult(&code, &extended);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(extended, c.extended);
    EXPECT_EQ(command.GetOutcome(), Outcome::FromCodes(c.code, c.extended));
    EXPECT_STREQ(ExtendedResultName(extended), c.name);
  }
  EXPECT_STREQ(ResultCodeName(0), "OPOS_SUCCESS");
  EXPECT_STREQ(ResultCodeName(114), "OPOS_E_EXTENDED");
  EXPECT_STREQ(ExtendedResultName(241), "OPOS_ECHAN_DEPOSIT_RESET_COIN");
  // A number without a name gives an empty string, not a null pointer.
  EXPECT_STREQ(ExtendedResultName(242), "");
}

TEST(CommonTest, ReplyTextIsTheLowNibbleOfEachDataCharacter) {
  CCommon command;
  // "04" announces four characters; ':', ';', '?' and '5' have the low nibbles a, b, f and 5.
  std::memcpy(command.reply, "04:;?5", 6);
  EXPECT_EQ(command.GetReplyText(), "abf5");
}

TEST(CommonTest, CopyFromCarriesEverythingButTheMask) {
  CCommon source;
  source.request[1] = '5';
  source.reply[0] = '0';
  source.data_length = 20;
  source.time_out = 1500;
  source.reply_kind = 0x06;
  source.result = 201;
  source.expected_length = 36;
  source.mask = 0x40;
  CCommon copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.request[1], '5');
  EXPECT_EQ(copy.data_length, 20u);
  EXPECT_EQ(copy.time_out, 1500u);
  EXPECT_EQ(copy.reply_kind, 0x06);
  EXPECT_EQ(copy.result, 201);
  EXPECT_EQ(copy.expected_length, 36);
  // '0' is 0x30, the value the copy had before, not the source's 0x40.
  EXPECT_EQ(copy.mask, '0');
}

}  // namespace
