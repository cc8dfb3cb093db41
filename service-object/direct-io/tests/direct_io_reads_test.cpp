// The DirectIO reads and the status sense against a simulated changer: the request on the
// wire, the text in pString and in the log, the four tries of a failing read, the refusals of
// the call frame, and the zero texts of no-device mode.

#include <functional>

#include "machine-link/relay/relay_data.h"
#include "service-object/direct-io/read/version_read.h"
#include "service-object/direct-io/tests/direct_io_fixture.h"

namespace cash_test {
namespace {

// The fields every successful end line here begins with; what the command itself logs follows
// directly.
constexpr const char* kOk = "OPOS_SUCCESS,0,OPOS_SUCCESS,0,";

// The bytes are taken as unsigned so that the shift gives an index from 0 to 15; a negative char
// would index before the digit table.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

// Repeatable test bytes: seed 5 gives 05, 2a, 4f and so on. The step 37 is odd, so no value
// repeats within 256 bytes, and a shifted or swapped byte in a reply shows up.
std::string Pattern(size_t n, int seed) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>((seed + 37 * i) & 0xFF);
  return bytes;
}

// One read with its expected outcome. An empty text or end_line means that the value is not
// compared, whereas letter, request_data and runs are always checked.
struct ReadCase {
  const char* name;
  // Prepares the machine for this case after the faults and the log were cleared; null when
  // nothing has to be prepared.
  std::function<void(DirectIOTest&)> arrange;
  int32_t command;
  int32_t data;
  int32_t code;
  std::string text;  // pString after the call ("kept" when unchanged)
  char letter;       // the command the machine received (0: none)
  std::string request_data;
  // How many requests the machine must have received, counting the tries it left unanswered.
  int runs;
  std::string end_line;
};

TEST_F(DirectIOTest, ReadsAnswerWithTheirReplyTexts) {
  Start(2);
  const std::string memory = Pattern(32, 5);
  const std::string status(64, '7');
  // The characters after '9' carry the nibbles 10 to 15: ':' is 0x3A and reads as "a", '?' is 0x3F
  // and reads as "f". The text expected below is therefore the same length with letters in their
  // place.
  const std::string status_chars = "0123456789:;<=>?" + std::string(48, '1');
  const std::string status_text = "0123456789abcdef" + std::string(48, '1');
  // The wire and the log can show different forms of the data: status read 0x101 sends only its
  // low byte "01" but logs "101". The unanswered status read keeps pString as it was, while its
  // end line carries the sub-code "01".
  const std::vector<ReadCase> cases = {
      {"memory read", [&](DirectIOTest& t) { t.cash_->WriteMemory(0x1234, {memory.begin(), memory.end()}); },
       CHAN_DI_MEMREAD, 0x1234, 0, Hex(memory), '4', "1234", 1,
       std::string(kOk) + "1234," + Hex(memory)},
      {"memory read of an address beyond 16 bits: four refusals, nothing sent", nullptr,
       CHAN_DI_MEMREAD, 0x10000, 106, "kept", 0, "", 0,
       "OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,10000"},
      {"status read: the nibble text of the reply",
       [&](DirectIOTest& t) { t.machine_.PushReply(';', sim::Reply::Data(status_chars)); },
       CHAN_DI_STATUSREAD, 0x101, 0, status_text, ';', "01", 1,
       std::string(kOk) + "101," + status_text},
      {"status read of a sub-code the model lacks", nullptr, CHAN_DI_STATUSREAD, 0x85, 106,
       "kept", 0, "", 0, "OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,85"},
      {"status read never answered: four runs, the sub-code stays the text",
       [](DirectIOTest& t) {
         sim::Fault silent = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kCommand);
         silent.letter = ';';
         // More silences than the four tries can use up, so no try gets an answer and the call
         // ends with 107.
         silent.times = 100;
         t.machine_.InjectFault(silent);
       },
       CHAN_DI_STATUSREAD, 1, 107, "kept", ';', "01", 4, "OPOS_E_NOHARDWARE,0,OPOS_SUCCESS,0,01"},
      {"status read answered once after three silences",
       [](DirectIOTest& t) {
         sim::Fault silent = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kCommand);
         silent.letter = ';';
         // Exactly three silences, so the fourth and last try is answered and the call succeeds.
         silent.times = 3;
         t.machine_.InjectFault(silent);
       },
       CHAN_DI_STATUSREAD, 4, 0, "", ';', "04", 4, ""},
      {"inventory", nullptr, CHAN_DI_SEISA, 0, 0, "", '2', "", 1, ""},
      {"deposit data", nullptr, CHAN_DI_DEPOSITDATAREAD, 0, 0, "", 'A', "", 1, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before arrange, which injects the faults of this case. Silences left over from the
    // case before would otherwise spoil this one, and an old log would falsify the request counts.
    machine_.ClearFaults();
    machine_.ClearLog();
    if (c.arrange) c.arrange(*this);
    const Outcome out = Call(c.command, c.data);
    EXPECT_EQ(out.code, c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(out.text, c.text);
    }
    const std::vector<sim::Request> sent = RequestsOf(c.letter);
    EXPECT_EQ(static_cast<int>(sent.size()), c.runs);
    // Together with the count above this rules out requests with another letter. For a case with
    // letter 0 the total must therefore be zero.
    EXPECT_EQ(machine_.Requests().size(), sent.size()) << "nothing else was sent";
    for (const sim::Request& r : sent) EXPECT_EQ(r.data, c.request_data);
    if (!c.end_line.empty()) {
      EXPECT_EQ(EndLine(MethodName(DirectIoMethodId(c.command))), c.end_line);
    }
    // Checked after refused and unanswered calls too: no outcome may leave the object busy.
    EXPECT_FALSE(Core().IsBusy());
  }
  machine_.ClearFaults();
  // The inventory and deposit-data texts have their reply's length, and the log carries them.
  const Outcome inventory = Call(CHAN_DI_SEISA, 0);
  EXPECT_EQ(inventory.text.size(), 98u);
  EXPECT_EQ(EndLine("CHAN_DI_SEISA"), kOk + inventory.text);
  const Outcome deposit = Call(CHAN_DI_DEPOSITDATAREAD, 0);
  EXPECT_EQ(deposit.text.size(), 39u);
  EXPECT_EQ(EndLine("CHAN_DI_DEPOSITDATAREAD"), kOk + deposit.text);
}

TEST_F(DirectIOTest, StatusAndInventoryReadsGoOutAsTheMachinesOwnInRelayMode) {
  Start(2);
  // The relay mode lives in a shared instance, so it is switched off again below before the first
  // ASSERT, which could leave the test early and pass the mode on to later tests.
  CRelayData::Instance().SetRelayMode(true);
  EXPECT_EQ(Call(CHAN_DI_STATUSREAD, 0x80).code, 0);
  EXPECT_EQ(Call(CHAN_DI_SEISA, 0).code, 0);
  EXPECT_TRUE(CRelayData::Instance().RelayMode()) << "the relay mode is back";
  CRelayData::Instance().SetRelayMode(false);
  ASSERT_EQ(machine_.Requests().size(), 2u);
  EXPECT_EQ(machine_.Requests()[0].letter, ';');
  EXPECT_EQ(machine_.Requests()[0].data, "80");
  EXPECT_EQ(machine_.Requests()[1].letter, '2');
}

TEST_F(DirectIOTest, VersionReadGivesTenGroups) {
  Start(2);
  const std::string version = "ABCDEFGH1234IJKL5678MNOPQRSTUVWX9abcdefghijklmnopqrstuvwxyz";
  // Only the first 48 characters are sent, which fill the ten groups exactly: 8, 4, 4, 4, 4, 8, 4,
  // 4, 4 and 4.
  machine_.PushReply('K', sim::Reply::Data(NibbleChars(version.substr(0, 48))));
  const Outcome out = Call(CHAN_DI_VERSIONREAD, 0xAB);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.text, "ABCDEFGH,1234,IJKL,5678,MNOP,QRSTUVWX,9abc,defg,hijk,lmno");
  // The data value is logged as four hexadecimal digits but does not reach the machine: the
  // request carries "00" for 0xAB.
  EXPECT_EQ(EndLine("CHAN_DI_VERSIONREAD"), std::string(kOk) + "00ab," + out.text);
  ASSERT_EQ(RequestsOf('K').size(), 1u);
  EXPECT_EQ(RequestsOf('K')[0].data, "00");

  machine_.PushReply('K', sim::Reply::Silent());
  EXPECT_EQ(Call(CHAN_DI_VERSIONREAD, 1).code, 107);
  // The log was not cleared in between, so two means one request for each call: a silent version
  // read is not tried again as a status read is.
  EXPECT_EQ(RequestsOf('K').size(), 2u) << "a version read runs once";
}

TEST(VersionTextTest, CutsAtTheFirstZeroByteAndKeepsTenGroups) {
  // Puts the two length characters in front of the data as a reply has them: a data length of 20
  // is 0x14 and gives "14".
  auto reply = [](const std::string& bytes) {
    const std::string data = NibbleChars(bytes);
    const size_t n = data.size();
    return std::string{static_cast<char>(0x30 + ((n >> 4) & 0x0F)),
                       static_cast<char>(0x30 + (n & 0x0F))} + data;
  };
  // Nine commas part the ten groups whatever the reply holds; a short reply leaves its last group
  // partly filled and the later ones empty.
  EXPECT_EQ(VersionText(reply("ABCDEFGH12")), "ABCDEFGH,12,,,,,,,,");
  // The explicit size of 7 is needed, because a string built from the literal alone would end at
  // the zero byte and the cut would not be tested.
  EXPECT_EQ(VersionText(reply(std::string("ABC\0DEF", 7))), "ABC,,,,,,,,,");
  EXPECT_EQ(VersionText(""), ",,,,,,,,,");
}

TEST_F(DirectIOTest, StatusSenseReportsTheAnswerByte) {
  Start(2);
  EXPECT_EQ(Call(CHAN_DI_ENQ, 0).text, "06");
  EXPECT_EQ(EndLine("CHAN_DI_ENQ"), std::string(kOk) + "06");
  // The answer byte is reported whatever it is: 0x15 is a NAK, yet the call only turns it into
  // text.
  machine_.PushStatus(0x15);
  EXPECT_EQ(Call(CHAN_DI_ENQ, 0).text, "15");
  sim::Fault silent = sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq);
  machine_.InjectFault(silent);
  const Outcome quiet = Call(CHAN_DI_ENQ, 0);
  EXPECT_EQ(quiet.code, 0) << "a poll without answer is still a poll done";
  // "ff" stands for no answer at all, so a caller must look at the text and not at the result
  // code.
  EXPECT_EQ(quiet.text, "ff");
  EXPECT_TRUE(machine_.Requests().empty());
}

// The state is taken down step by step, and each step gives its own refusal: 105 when disabled,
// 103 when released, 101 when closed.
TEST_F(DirectIOTest, TheCallFrameRefusesBeforeTheMachine) {
  Start(2);
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_ENQ, 0).code, 0) << "the status sense runs on a disabled device";
  const Outcome disabled = Call(CHAN_DI_STATUSREAD, 1);
  EXPECT_EQ(disabled.code, 105);
  EXPECT_EQ(disabled.text, "kept");
  EXPECT_TRUE(RequestsOf(';').empty());
  tassil_->ReleaseDevice();
  EXPECT_EQ(Call(CHAN_DI_MEMREAD, 0).code, 103);
  tassil_->CloseService();
  EXPECT_EQ(Call(CHAN_DI_MEMREAD, 0).code, 101);
  // On a closed object a known command gives 101, so 106 shows that the command number is looked
  // up before the state is tested. With no method name to log, the line goes under "DirectIO".
  EXPECT_EQ(Call(32, 44).code, 106) << "a number outside the table, on a closed object";
  EXPECT_EQ(EndLine("DirectIO"), "OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,44");
}

TEST_F(DirectIOTest, NoDeviceModeAnswersReadsWithZeroTexts) {
  StartWithoutMachine(2);
  // The settings are polled under the line lock until bank-1 switch 23 is filled in. The inventory
  // text below has the length that belongs to the default settings, so the reads must not start
  // earlier.
  ASSERT_TRUE(Eventually([&] {
    platform::CriticalSectionLock lock(Core().link.LineLock());
    return Core().machine.settings.Snapshot().Bank1Switch(23) != 0;
  }));
  // The status sense answers "ACK" here where a machine gives the hexadecimal "06", and the
  // version text is plain zeros without the commas of its groups.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {CHAN_DI_MEMREAD, std::string(64, '0')},        {CHAN_DI_STATUSREAD, std::string(64, '0')},
      {CHAN_DI_SEISA, std::string(74, '0')},  // the default settings' short inventory          {CHAN_DI_DEPOSITDATAREAD, std::string(39, '0')},
      {CHAN_DI_VERSIONREAD, std::string(64, '0')},    {CHAN_DI_ENQ, "ACK"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    const Outcome out = Call(command, 1);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.text, text);
  }
  EXPECT_TRUE(machine_.Requests().empty());
}

}  // namespace
}  // namespace cash_test
