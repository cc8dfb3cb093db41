/*
 * Checks how one script line becomes a Statement and how a parsed call becomes typed arguments,
 * without calling any service. The small builders below make the expected statements, which the
 * parse tests compare whole with what ParseLine returns. The argument tests take a second step,
 * handing ParseLine's statement to BuildArguments, which applies the method's signature or, for a
 * method it does not know, the kinds of the literals. Text stays as written in the script through
 * parsing and is CP932 only after that second step. Refusals are matched by a part of their
 * message, so the rest of the wording may change.
 */
#include "tools/control-object/script.h"

#include <gtest/gtest.h>

#include "tools/control-object/script_runner.h"

namespace control_object {
namespace {

ScriptArgument Plain(Literal value) { return {false, {}, std::move(value)}; }
// Without a value the argument is a bare &name, which the parser accepts; whether a start value
// can be found for it is settled later by BuildArguments.
ScriptArgument Ref(std::string name, std::optional<Literal> value = std::nullopt) {
  return {true, std::move(name), std::move(value)};
}
// Sets only the fields a call uses. The rest keep their defaults, so the comparison also fails if
// the parser fills in something that does not belong to a call.
Statement CallOf(std::string method, std::vector<ScriptArgument> arguments) {
  Statement s;
  s.kind = Statement::Kind::kCall;
  s.method = std::move(method);
  s.arguments = std::move(arguments);
  return s;
}
Statement Word(Statement::Kind kind) {
  Statement s;
  s.kind = kind;
  return s;
}
Statement Wait(uint32_t ms) {
  Statement s = Word(Statement::Kind::kWait);
  s.milliseconds = ms;
  return s;
}
// No number means that the script named only the event and a time, as in "wait-for sodata 100",
// where 100 is the milliseconds and not the event's number.
Statement WaitFor(std::string method, std::optional<int32_t> number, uint32_t ms) {
  Statement s = Word(Statement::Kind::kWaitFor);
  s.event_method = std::move(method);
  s.event_number = number;
  s.milliseconds = ms;
  return s;
}
// An empty name compares with the result of the last call; otherwise the name is that of a
// by-reference argument, written without its &.
Statement Expect(Literal value, std::string name = {}) {
  Statement s = Word(Statement::Kind::kExpect);
  s.expected = std::move(value);
  s.expect_name = std::move(name);
  return s;
}

Statement Dialog(DialogAction::Kind kind, int32_t control, std::string text = {}) {
  Statement s = Word(Statement::Kind::kDialog);
  s.dialog = {kind, control, std::move(text)};
  return s;
}

TEST(ScriptParse, ParsesStatements) {
  struct Case {
    const char* line;
    Statement want;
  };
  // Hexadecimal is read as a 32-bit pattern, so 0xFFFFFFFF is -1, while decimal must fit the
  // signed range, whose two ends are both here. A # inside quotes is text and outside them starts
  // a comment. Blank and comment lines give a default Statement rather than an error. Event names
  // and true or false match in any case, and sodata comes back as SOData.
  const Case cases[] = {
      {"", Statement{}},
      {"   # only a comment", Statement{}},
      {"ClearInput", CallOf("ClearInput", {})},
      {"OpenService \"CashChanger\" \"BelmiVEK-90-E/QN-90\"",
       CallOf("OpenService", {Plain(Literal::String("CashChanger")),
                              Plain(Literal::String("BelmiVEK-90-E/QN-90"))})},
      {"\tSetPropertyNumber 13002 -1  # comment after",
       CallOf("SetPropertyNumber", {Plain(Literal::Number(13002)), Plain(Literal::Number(-1))})},
      {"X 0x10 0xFFFFFFFF -2147483648 2147483647 true FALSE",
       CallOf("X", {Plain(Literal::Number(16)), Plain(Literal::Number(-1)),
                    Plain(Literal::Number(INT32_MIN)), Plain(Literal::Number(INT32_MAX)),
                    Plain(Literal::Bool(true)), Plain(Literal::Bool(false))})},
      {R"(X "a \"q\" \\ \n\t#not a comment" "")",
       CallOf("X", {Plain(Literal::String("a \"q\" \\ \n\t#not a comment")),
                    Plain(Literal::String(""))})},
      {"X \"日本語 テキスト\"", CallOf("X", {Plain(Literal::String("日本語 テキスト"))})},
      {R"(DirectIO 16 &data=0 &text="" &flag=true &neg=-5)",
       CallOf("DirectIO", {Plain(Literal::Number(16)), Ref("data", Literal::Number(0)),
                           Ref("text", Literal::String("")), Ref("flag", Literal::Bool(true)),
                           Ref("neg", Literal::Number(-5))})},
      {R"(X &s="with blank" &out_1)",
       CallOf("X", {Ref("s", Literal::String("with blank")), Ref("out_1")})},
      {"ReadCashCounts &text &bool", CallOf("ReadCashCounts", {Ref("text"), Ref("bool")})},
      {"wait 500", Wait(500)},
      {"wait-for SOStatusUpdate 91 5000", WaitFor("SOStatusUpdate", 91, 5000)},
      {"wait-for sodata 100", WaitFor("SOData", std::nullopt, 100)},
      {"expect 0", Expect(Literal::Number(0))},
      {"expect \"1:10\"", Expect(Literal::String("1:10"))},
      {"expect &data 17", Expect(Literal::Number(17), "data")},
      {"dialog click 1", Dialog(DialogAction::Kind::kClick, 1)},
      {"dialog type 1026 \"25\"  # count", Dialog(DialogAction::Kind::kType, 1026, "25")},
      {"release", Word(Statement::Kind::kRelease)},
      {"help", Word(Statement::Kind::kHelp)},
      {"quit", Word(Statement::Kind::kQuit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult got = ParseLine(c.line);
    // Must be an ASSERT: the next line dereferences the statement, which is empty after an error.
    // It also ends the test, so cases after a failed one are not tried.
    ASSERT_TRUE(got.statement.has_value()) << got.error;
    EXPECT_EQ(*got.statement, c.want);
  }
}

TEST(ScriptParse, RefusesMalformedLines) {
  struct Case {
    const char* line;
    const char* error_part;
  };
  // The number cases sit just past each limit: 2147483648 and -2147483649 are one beyond the
  // signed range, and 0x100000000 needs 33 bits. In the second case the line ends in a single
  // backslash, which starts an escape and so cannot close the string. Two quoted strings need a
  // blank between them, and the words with their own syntax, such as wait and dialog, answer a
  // wrong shape with their usage.
  const Case cases[] = {
      {"X \"open", "unterminated"},
      {"X \"ends in backslash\\", "unterminated"},
      {R"(X "bad \q escape")", "unknown escape"},
      {"X \"a\"\"b\"", "blank must follow"},
      {"X unquoted", "strings need quotes"},
      {"X 2147483648", "not a 32-bit number"},
      {"X -2147483649", "not a 32-bit number"},
      {"X 0x100000000", "not a 32-bit number"},
      {"X 12abc", "not a 32-bit number"},
      {"X 0x0x5", "not a 32-bit number"},
      {"X &", "name must follow"},
      {"X &1a", "name must follow"},
      {"X &a=", "value must follow"},
      {"X &a=word", "strings need quotes"},
      {"X &a\"b\"", "blank must follow"},
      {"42 1", "starts with a method name"},
      {"\"Open\"", "starts with a method name"},
      {"Open.Service", "not a method name"},
      {"wait", "usage: wait"},
      {"wait -1", "0 or more"},
      {"wait \"5\"", "0 or more"},
      {"wait-for SOStatusUpdate", "usage: wait-for"},
      {"wait-for SOOther 91 100", "usage: wait-for"},
      {"wait-for SOData \"x\" 100", "usage: wait-for"},
      {"expect", "usage: expect"},
      {"expect 1 2", "usage: expect"},
      {"expect &a", "usage: expect"},
      {"expect &a=1 2", "usage: expect"},
      {"release now", "takes no arguments"},
      {"dialog", "usage: dialog"},
      {"dialog click", "usage: dialog"},
      {"dialog click 1 2", "usage: dialog"},
      {"dialog type 1026 5", "usage: dialog"},
      {"dialog press 1", "usage: dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult got = ParseLine(c.line);
    EXPECT_FALSE(got.statement.has_value());
    EXPECT_NE(got.error.find(c.error_part), std::string::npos) << got.error;
  }
}

TEST(ScriptParse, QuotedTextReadsBackAsItWasWritten) {
  // Holds the characters that need care inside quotes: tab, quote, backslash, carriage return and
  // newline, and Japanese beside them. QuoteText must add the outer quotes itself, since only "X "
  // is put before it.
  const std::string text = "tab\there \"quoted\" back\\slash\r\nline 日本";
  const ParseResult got = ParseLine("X " + QuoteText(text));
  ASSERT_TRUE(got.statement.has_value()) << got.error;
  EXPECT_EQ(got.statement->arguments.at(0).value, Literal::String(text));
}

// Arguments typed by the method's signature, or by the literals for other names.
TEST(ScriptArguments, FollowTheSignatureOfKnownMethods) {
  std::string error;
  // Dereferences the parse result unchecked, so the lines given here must be valid syntax. The
  // error is cleared first so that a failure message belongs to the latest line.
  const auto typed = [&](const char* line) {
    error.clear();
    return BuildArguments(*ParseLine(line).statement, &error);
  };

  // The signature decides, not the literal: the number 1 becomes true because this parameter is a
  // Boolean.
  auto args = typed("COFreezeEvents 1");
  ASSERT_TRUE(args) << error;
  EXPECT_EQ(args->at(0).value, Value::Bool(true));

  // Bare references get the empty value of their parameter's kind, here "" and false, and keep the
  // name written in the script.
  args = typed("ReadCashCounts &counts &discrepancy");
  ASSERT_TRUE(args) << error;
  EXPECT_EQ(args->at(0).value, Value::Text(""));
  EXPECT_TRUE(args->at(0).by_ref);
  EXPECT_EQ(args->at(1).value, Value::Bool(false));
  EXPECT_EQ(args->at(1).name, "discrepancy");

  // The method is found although its name is in lower case. The one character of the text becomes
  // the two bytes 89 7E.
  args = typed("directio 16 &data=7 &text=\"円\"");
  ASSERT_TRUE(args) << error;
  EXPECT_EQ(args->at(1).value, Value::Long(7));
  EXPECT_EQ(args->at(2).value, Value::Text("\x89\x7e"));  // CP932

  // No signature is known for this name, so each argument takes its kind from its literal.
  args = typed("Unlisted 5 &n=2 &b=true \"s\"");
  ASSERT_TRUE(args) << error;
  EXPECT_EQ(args->at(0).value, Value::Long(5));
  EXPECT_EQ(args->at(2).value, Value::Bool(true));
  EXPECT_EQ(args->at(3).value, Value::Text("s"));
}

TEST(ScriptArguments, RefuseMismatches) {
  struct Case {
    const char* line;
    const char* error_part;
  };
  // Conversion goes one way: COFreezeEvents takes a number for a Boolean, but DispenseChange does
  // not take true for a number. Arguments are counted from 1 in the messages, so the 5 in
  // "DirectIO 16 5 &t" is argument 2. The last case has neither a signature nor a start value to
  // tell the kind of &out, whereas a bare reference to a known method is accepted.
  const Case cases[] = {
      {"DispenseChange", "takes 1 arguments, not 0"},
      {"OpenService \"a\" \"b\" \"c\"", "takes 2 arguments, not 3"},
      {"DispenseChange \"1230\"", "argument 1 of DispenseChange must be a number"},
      {"DispenseChange true", "must be a number"},
      {"DispenseCash 5", "must be a quoted string"},
      {"COFreezeEvents \"yes\"", "must be true, false or a number"},
      {"DirectIO 16 5 &t", "argument 2 of DirectIO is by reference"},
      {"DispenseChange &amount=5", "is not by reference"},
      {"DirectIO 16 &d=\"x\" &t", "must be a number"},
      {"Unlisted &out", "kind of &out is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    // Every line above parses, so the refusal comes from BuildArguments and not from the parser.
    EXPECT_FALSE(BuildArguments(*ParseLine(c.line).statement, &error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace control_object
