// The raw request and the reads of the closing figures and the replenished counts against a
// simulated changer: what goes out, what comes back in pString, and what is refused unsent.

#include "service-object/direct-io/line/raw_string.h"
#include "service-object/direct-io/tests/direct_io_fixture.h"

namespace cash_test {
namespace {

// Gives two lowercase digits for each character, so "6" becomes "36" and "02" becomes "3032". The
// unsigned loop variable keeps a byte of 0x80 or above from being sign-extended into more than two
// digits.
std::string HexOf(const std::string& bytes) {
  std::string text;
  for (unsigned char b : bytes) text += platform::Format("%02x", b);
  return text;
}

// A raw request is hexadecimal text: one pair for the letter, two pairs for the length, then the
// data. Each length character carries four bits on top of 0x30, so 3032 means 2 and 3f3f means
// 255.
TEST_F(DirectIOTest, RawRequestsGoOutAsGiven) {
  Start(2);
  struct Case {
    const char* name;
    std::string text;
    int32_t time_out;
    int32_t code;
    std::string reply;  // pString after the call (empty: as it came)
    std::string wire;   // letter and data received ("" for none)
  };
  // One queued reply is enough: of the cases that begin with 5a, only the first gets as far as the
  // machine.
  machine_.PushReply('Z', sim::Reply::Data("0?3"));
  const std::vector<Case> cases = {
      {"a data reply of three characters", "5a3030", 1500, 0, "303f33", "Z"},
      {"answered with ACK", HexOf("6") + HexOf("02") + HexOf("05"), 1500, 0, "06", "605"},
      {"characters after the request are ignored", HexOf("6") + HexOf("02") + HexOf("05") + "ffff",
       1500, 0, "06", "605"},
      {"an odd number of characters", "5a303", 1500, 106, "", ""},
      {"fewer than six characters", "5a30", 1500, 106, "", ""},
      {"a length the text does not cover", "5a3032", 1500, 106, "", ""},
      {"a length digit that is not hexadecimal", "5a3g30", 1500, 106, "", ""},
      {"a pair that is not hexadecimal", "5x3030", 1500, 106, "", ""},
      {"a length beyond the request buffer", "5a3f3f" + std::string(510, '3'), 1500, 106, "", ""},
      {"no time-out", "5a3030", 0, 106, "", ""},
      {"a negative time-out", "5a3030", -1, 106, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.ClearLog();
    const Outcome out = Call(CHAN_DI_STRING, c.time_out, c.text);
    EXPECT_EQ(out.code, c.code);
    // A refused call must leave pString as it was passed in, so an empty reply stands for the
    // request text.
    EXPECT_EQ(out.text, c.reply.empty() ? c.text : c.reply);
    std::string wire;
    for (const sim::Request& r : machine_.Requests()) wire += r.letter + r.data;
    EXPECT_EQ(wire, c.wire);
    // Checks the raw bytes besides the parsed requests, since bytes that form no complete request
    // would not show up in the latter.
    EXPECT_TRUE(machine_.ReceivedBytes().empty() || c.code == 0) << "nothing at all was sent";
  }
  // This is the end line of the last case: the time-out of -1 is logged before the request text.
  EXPECT_EQ(EndLine("CHAN_DI_STRING"), "OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,-1,5a3030");

  // A request that was sent but never answered ends with 107 instead of 106, and the busy state
  // must be released all the same.
  machine_.PushReply('Z', sim::Reply::Silent());
  EXPECT_EQ(Call(CHAN_DI_STRING, 200, "5a3030").code, 107);
  EXPECT_FALSE(Core().IsBusy());
}

TEST(RawRequestTest, DecodesTheLetterLengthAndData) {
  const auto bytes = DecodeRawRequest("3b30323031");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x3B, 0x30, 0x32, 0x30, 0x31}));
  // The largest length the request buffer holds.
  EXPECT_TRUE(DecodeRawRequest("3f3f3c" + std::string(504, '3')));
  // Length 3f3d is 253 and 506 digits are exactly 253 bytes, so the text covers its length and the
  // size limit alone refuses it. The accepted 3f3c above is 252.
  EXPECT_FALSE(DecodeRawRequest("3f3f3d" + std::string(506, '3')));
}

TEST_F(DirectIOTest, ClosingReadsOnTheLargeModels) {
  Start(5);
  const Outcome close = Call(CHAN_DI_CLOSE, 1, "1234");
  EXPECT_EQ(close.code, 0);
  EXPECT_EQ(close.text.size(), 88u);
  ASSERT_EQ(RequestsOf('R').size(), 1u);
  // Mode 1 goes out as 01 and the amount 1234 as 00001234, followed by 00. An amount of nine
  // digits is refused below.
  EXPECT_EQ(RequestsOf('R')[0].data, "010000123400");
  EXPECT_EQ(EndLine("CHAN_DI_CLOSE"), "OPOS_SUCCESS,0,OPOS_SUCCESS,0," + close.text);

  machine_.ClearLog();
  for (const auto& [mode, amount] : {std::pair{2, "1"}, {0, "123456789"}, {0, "12x"}}) {
    EXPECT_EQ(Call(CHAN_DI_CLOSE, mode, amount).code, 106);
  }
  EXPECT_TRUE(machine_.Requests().empty()) << "refused four times, never sent";

  const Outcome hour = Call(kDirectIoCloseDataRead, 5);
  EXPECT_EQ(hour.code, 0);
  EXPECT_EQ(hour.text.size(), 90u);
  ASSERT_EQ(RequestsOf('Y').size(), 1u);
  EXPECT_EQ(RequestsOf('Y')[0].data, "05");
  EXPECT_EQ(Call(kDirectIoCloseDataRead, 24).code, 106);
  // The count stays at one because the refused 24 was never sent.
  EXPECT_EQ(RequestsOf('Y').size(), 1u);
}

TEST_F(DirectIOTest, ReplenishedCountsRead) {
  Start(2);
  // Nothing replenished yet; the two further values come as they are.
  cash_->SetReplenishment(SimCounts({1, 0, 0, 2, 0, 3, 0, 0, 0, 4}), {1, 0});
  const Outcome out = Call(CHAN_DI_SUPPLYCOUNT, 0);
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(RequestsOf('<').size(), 1u);
  EXPECT_EQ(RequestsOf('<')[0].data, "00");
  // The values up to 500 and those from 1000 are parted by a semicolon, and the tail "=1;0" is the
  // pair {1, 0} set above.
  EXPECT_EQ(out.text, "0=1:0,5:0,10:0,50:0,100:0,500:0;1000:0,2000:0,5000:0,10000:0=1;0");
  EXPECT_EQ(EndLine("CHAN_DI_SUPPLYCOUNT"), "OPOS_SUCCESS,0,OPOS_SUCCESS,0,0," + out.text);
}

TEST_F(DirectIOTest, NoDeviceModeAnswersTheLargeModelsWithZeroTexts) {
  StartWithoutMachine(5);
  EXPECT_EQ(Call(CHAN_DI_CLOSE, 0, "1").text, std::string(88, '0'));
  EXPECT_EQ(Call(kDirectIoCloseDataRead, 0).text, std::string(90, '0'));
  EXPECT_EQ(Call(CHAN_DI_SSWREAD, 0, "0").text, std::string(64, '0'));
  EXPECT_EQ(Call(CHAN_DI_DEPOSITMODE, 1).text, "0000");
  const Outcome supply = Call(CHAN_DI_SUPPLYCOUNT, 0);
  // Unlike the reads above, this one fails without a machine and leaves the caller's text
  // untouched.
  EXPECT_NE(supply.code, 0) << "the replenished counts have no answer without the machine";
  EXPECT_EQ(supply.text, "kept");
  EXPECT_EQ(Call(CHAN_DI_CHGMODE, 1).code, 0);
  EXPECT_TRUE(machine_.Requests().empty());
}

// Model 6 has no mode change. The same command succeeds on model 5 without a machine, so the model
// is tested before the no-device answer is given.
TEST_F(DirectIOTest, NoDeviceModeStillTestsTheModel) {
  StartWithoutMachine(6);
  EXPECT_EQ(Call(CHAN_DI_CHGMODE, 1).code, 106);
}

}  // namespace
}  // namespace cash_test
