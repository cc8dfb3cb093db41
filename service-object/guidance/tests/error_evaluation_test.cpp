// The judgement of the machine's error into the helper's message, as a table of machine reports
// and the message they give; and the message's bytes as the helper reads them.

#include "service-object/guidance/error_evaluation.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// ASCII control codes, passed to Facts as the machine's `kind`.
constexpr int32_t kAckKind = 0x06, kSohKind = 0x01, kCanKind = 0x18, kSubKind = 0x1A,
                  kDc2Kind = 0x12;

// One row of the table: the facts and the earlier message go in, the whole message and two of the
// marks are compared afterwards.
struct Case {
  const char* name;
  ErrorFacts facts;
  RestoreMessage before;  // the message as the previous round left it
  std::string deposit_data;  // data characters of the deposit-data read ("" fails)
  RestoreMessage want;
  GuidanceMarks want_marks;
};

// Kind 6, code 8, unit 1, transaction state 3 and zeros elsewhere. Because the starting values are
// known, a row can show which fields an evaluation left alone.
RestoreMessage Preset() { return RestoreMessage{6, 8, 1, 3, 0, 0, 0, 0, 0}; }

// Builds a wanted message from `m`. Kind and the zero byte are not parameters and stay as in `m`,
// so each row also requires the evaluation to keep kind 6.
RestoreMessage With(RestoreMessage m, int32_t code, int32_t unit, int32_t state, int32_t flags,
                    int16_t unit_code, uint8_t unit_flag, int32_t amount = 0) {
  m.code = code;
  m.unit = unit;
  m.transaction_state = state;
  m.error_flags = flags;
  m.unit_code = unit_code;
  m.unit_flag = unit_flag;
  m.deposit_amount = amount;
  return m;
}

// Fields without a parameter, such as the deposit and dispense facts, keep ErrorFacts' defaults.
// On model 5 the rows use mode 0x10 for the coin side and 0x20 for the bill side.
ErrorFacts Facts(int32_t model, UnitReport coin, UnitReport bill, int32_t kind,
                 uint8_t mode = 0, uint8_t s1 = 0) {
  ErrorFacts f;
  f.model = model;
  f.coin = coin;
  f.bill = bill;
  f.kind = kind;
  f.mode_byte = mode;
  f.status_s1 = s1;
  // Derived from the model, so the rows for model 2 run with a relayed kind and those for models
  // 1, 5 and 6 do not.
  f.kind_from_relay = !(model == 1 || model == 5 || model == 6);
  return f;
}

GuidanceMarks Marks(int32_t g4, int32_t g56) {
  GuidanceMarks m;
  m.guidance4 = g4;
  m.guidance56 = g56;
  return m;
}

// A preset that already stands on the given unit, for a row whose previous round was on the bill
// side.
RestoreMessage OnUnit(int32_t unit) {
  RestoreMessage m = Preset();
  m.unit = unit;
  return m;
}

TEST(ErrorEvaluationTest, MachineReportsGiveTheirGuidance) {
  // Some rows want unit code 0 though the facts carry 4: on those paths only the code changes. In
  // the third row bill flags 0x01 come out as 0x10 and the extra byte adds 0x100, giving 0x110.
  // The two counting rows differ only in the fifth deposit character, where '2' leads to code 4
  // and '1' to code 3.
  const Case cases[] = {
      {"coin unit stopped (state 3): code 1, flags 0-6 and the extra byte's bit 6",
       Facts(1, {0x12, 3, 0x85, 0x40}, {}, kAckKind, 0, 0x01), Preset(), "",
       With(Preset(), 1, 1, 3, 0x85, 0x12, 1), Marks(0, 0)},
      {"bill side (coin code 0), state 4: code 2, bill flags remapped",
       Facts(2, {0, 0, 0, 0}, {7, 4, 0x94, 0}, 0, 0, 0x20), Preset(), "",
       With(Preset(), 2, 2, 3, 0xA1, 7, 1), Marks(0, 0)},
      {"model 5 bill side (mode bits 0x20): bill extra bit 5 adds 0x100",
       Facts(5, {3, 3, 0, 0x40}, {9, 3, 0x01, 0x20}, kAckKind, 0x20), Preset(), "",
       With(Preset(), 1, 2, 3, 0x110, 9, 0), Marks(0, 0)},
      {"model 5 coin side waiting (state 1), coin extra 0x01: code 5",
       Facts(5, {4, 1, 0, 0x01}, {}, kAckKind, 0x10), Preset(), "",
       With(Preset(), 5, 1, 3, 0, 4, 0), Marks(1, 1)},
      {"model 5 bill side waiting, bill extra bit 3: code 6",
       Facts(5, {}, {4, 1, 0, 0x08}, kAckKind, 0x20), OnUnit(2), "",
       With(Preset(), 6, 2, 3, 0, 4, 0), Marks(1, 2)},
      {"model 5 waiting with CAN: nothing marked, code 3",
       Facts(5, {4, 1, 0, 0}, {}, kCanKind, 0x10), Preset(), "",
       With(Preset(), 3, 1, 3, 0, 4, 0), Marks(0, 0)},
      {"model 5 waiting with another kind: code 4",
       Facts(5, {4, 1, 0, 0}, {}, kAckKind, 0x10), Preset(), "",
       With(Preset(), 4, 1, 3, 0, 4, 0), Marks(1, 0)},
      {"model 6 waiting, coin extra 0x09: no 5/6 mark; the 4 mark answers at once",
       Facts(6, {4, 1, 0, 0x09}, {}, kAckKind), Preset(), "",
       With(Preset(), 4, 1, 3, 0, 0, 0), Marks(1, 0)},
      {"model 6 waiting, coin extra 0x01: code 5",
       Facts(6, {4, 1, 0, 0x01}, {}, kCanKind), Preset(), "",
       With(Preset(), 5, 1, 3, 0, 4, 0), Marks(0, 1)},
      {"model 1 waiting while counting (SOH): nothing to mark, code 3",
       Facts(1, {4, 1, 0, 0}, {}, kSohKind), Preset(), "",
       With(Preset(), 3, 1, 3, 0, 4, 0), Marks(0, 0)},
      {"other models: the 4 mark answers at once, the rest of the message kept",
       Facts(2, {4, 1, 0, 0}, {}, kAckKind), Preset(), "",
       With(Preset(), 4, 1, 3, 0, 0, 0), Marks(1, 0)},
      {"counting on a bill machine: a unit in state 2 (not 1, 3, 5) needs guidance",
       Facts(2, {4, 1, 0, 0}, {}, kSohKind), Preset(), "0000200",
       With(Preset(), 4, 1, 3, 0, 0, 0), Marks(1, 0)},
      {"counting on a bill machine: a unit that is ready does not",
       Facts(2, {4, 1, 0, 0}, {}, kSohKind), Preset(), "0000100",
       With(Preset(), 3, 1, 3, 0, 4, 0), Marks(0, 0)},
      {"a unit in state 2: code 7 and nothing else changes",
       Facts(5, {4, 2, 0xFF, 0}, {}, kAckKind, 0x10), Preset(), "",
       With(Preset(), 7, 1, 3, 0, 0, 0), Marks(0, 0)},
      {"SUB: code 7", Facts(1, {4, 3, 0, 0}, {}, kSubKind), Preset(), "",
       With(Preset(), 7, 1, 3, 0, 0, 0), Marks(0, 0)},
      {"DC2 after code 7 keeps it", Facts(1, {4, 3, 0, 0}, {}, kDc2Kind),
       With(Preset(), 7, 1, 3, 0, 0, 0), "", With(Preset(), 7, 1, 3, 0, 0, 0), Marks(0, 0)},
      {"DC2 otherwise is an ordinary kind", Facts(1, {4, 3, 0, 0}, {}, kDc2Kind), Preset(), "",
       With(Preset(), 1, 1, 3, 0, 4, 0), Marks(0, 0)},
      {"state 0: code 8", Facts(1, {4, 0, 0, 0}, {}, kAckKind), Preset(), "",
       With(Preset(), 8, 1, 3, 0, 4, 0), Marks(0, 0)},
      {"an unknown state: code 3", Facts(1, {4, 9, 0, 0}, {}, kAckKind), Preset(), "",
       With(Preset(), 3, 1, 3, 0, 4, 0), Marks(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh marks for every row, since a mark left by one row would change the code of the next.
    GuidanceMarks marks;
    RestoreMessage message = c.before;
    int reads = 0;
    // Stands in for the deposit-data read: an empty string in the row becomes a failed read, and
    // the counter records how often the evaluation asks.
    EvaluateErrorFacts(c.facts, marks, message, [&]() -> std::optional<std::string> {
      ++reads;
      if (c.deposit_data.empty()) return std::nullopt;
      return c.deposit_data;
    });
    EXPECT_EQ(message, c.want);
    EXPECT_EQ(marks.guidance4, c.want_marks.guidance4);
    EXPECT_EQ(marks.guidance56, c.want_marks.guidance56);
    // Most rows need no read at all, but none may ask the machine twice in one evaluation.
    EXPECT_LE(reads, 1);
  }
}

// One message and one set of marks pass through all the calls, so each call must overwrite the
// state and amount that the one before it left.
TEST(ErrorEvaluationTest, TransactionStateAndAmount) {
  ErrorFacts f = Facts(1, {4, 3, 0, 0}, {}, kAckKind);
  RestoreMessage m = Preset();
  GuidanceMarks marks;
  const auto no_read = []() -> std::optional<std::string> { return std::nullopt; };
  f.deposit_open = true;
  f.deposit_amount = 1230;
  EvaluateErrorFacts(f, marks, m, no_read);
  EXPECT_EQ(m.transaction_state, 1);
  EXPECT_EQ(m.deposit_amount, 1230);
  // The facts still hold 1230 here, so the zero expected below shows that the amount is reported
  // only while a deposit is open.
  f.deposit_open = false;
  // Both dispense kinds map to the same transaction state, 2.
  for (int32_t kind : {1, 2}) {
    f.last_dispense_kind = kind;
    EvaluateErrorFacts(f, marks, m, no_read);
    EXPECT_EQ(m.transaction_state, 2);
    EXPECT_EQ(m.deposit_amount, 0);
  }
  // The state has to move on from the 2 of the last call, which shows that 3 is written and not
  // merely left over from the preset.
  f.last_dispense_kind = 0;
  EvaluateErrorFacts(f, marks, m, no_read);
  EXPECT_EQ(m.transaction_state, 3);
}

TEST(ErrorEvaluationTest, AfterAResetTheMarksStandAndTheRelayedKindIsNotTaken) {
  // A relayed SUB would end in code 7; after a reset the relayed kind counts as none.
  ErrorFacts f = Facts(2, {4, 1, 0, 0}, {}, kSubKind);
  // The state a reset leaves behind: the code 4 mark is already set and reset_done says that a
  // reset was carried out. Model 2 makes the SUB in the facts a relayed kind.
  GuidanceMarks marks = Marks(1, 0);
  marks.reset_done = true;
  RestoreMessage m = Preset();
  // The deposit read fails here, so code 4 cannot come from deposit data.
  EvaluateErrorFacts(f, marks, m, [] { return std::optional<std::string>(); });
  EXPECT_EQ(m.code, 4) << "the mark of the refused reset still stands";
  // The evaluation reads this flag but must not clear it.
  EXPECT_TRUE(marks.reset_done);
}

// Uses a different value in most fields, so that swapped or shifted fields show up.
TEST(RestoreMessageTest, FieldsSitAtTheirOffsetsLittleEndian) {
  const RestoreMessage m{2, 5, 1, 3, 0x1234, 100000, -2, 1, 0};
  // Written out by hand: 0x1234 sits at offset 16 as 34 12, 100000 (0x186A0) at offset 20 as A0 86
  // 01 00, and -2 at offset 24 as FE FF.
  const std::array<uint8_t, 28> want = {2, 0,    0,    0,    5,    0, 0, 0, 1, 0,
                                        0, 0,    3,    0,    0,    0, 0x34, 0x12, 0, 0,
                                        0xA0, 0x86, 0x01, 0, 0xFE, 0xFF, 1, 0};
  EXPECT_EQ(EncodeRestoreMessage(m), want);
  // Decodes the handwritten bytes and not the encoder's output, so the same mistake on both sides
  // cannot cancel out.
  EXPECT_EQ(DecodeRestoreMessage(want), m);
  EXPECT_EQ(EncodeRestoreReply(3), (std::array<uint8_t, 4>{3, 0, 0, 0}));
  // Replies are signed: four FF bytes give -1, not 4294967295.
  EXPECT_EQ(DecodeRestoreReply({0xFF, 0xFF, 0xFF, 0xFF}), -1);
}

}  // namespace
