#pragma once
// The control object's script language: one statement per line.
//
//   OpenService "CashChanger" "BelmiVEK-90-E/QN-90"  a method call: name, then arguments
//   DirectIO 16 &data=0 &text=""                      &name=value: by reference, read back
//   ReadCashCounts &counts &discrepancy               &name: out, of the kind the method wants
//   wait 500                                          pump messages for 500 ms
//   wait-for SOStatusUpdate 91 5000                   pump until such an event came (number
//                                                     optional)
//   expect 0                                          the last result must be 0
//   expect &data 17                                   the last call's &data must be 17
//   dialog type 1026 "2"                              what the user does in the next dialog
//   dialog click 1                                    the service shows (by control id)
//   release                                           drop the reference on the object
//   help, quit
//
// Literals: decimal or 0x-hex numbers (32 bits), true and false, and double-quoted strings with
// the escapes \" \\ \n \r \t. '#' outside a string starts a comment. Text stays UTF-8 here.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control_object {

struct Literal {
  enum class Kind { kNumber, kBool, kString };
  Kind kind = Kind::kNumber;
  int32_t number = 0;
  bool flag = false;
  std::string text;  // UTF-8

  static Literal Number(int32_t value) { return {Kind::kNumber, value, false, {}}; }
  static Literal Bool(bool value) { return {Kind::kBool, 0, value, {}}; }
  static Literal String(std::string value) { return {Kind::kString, 0, false, std::move(value)}; }
  friend bool operator==(const Literal&, const Literal&) = default;
};

// One argument of a call: a plain literal, or a by-reference one with a name and an optional
// starting value (none for an out parameter).
struct ScriptArgument {
  bool by_ref = false;
  std::string name;               // by_ref only
  std::optional<Literal> value;   // always set unless by_ref
  friend bool operator==(const ScriptArgument&, const ScriptArgument&) = default;
};

// One step of the user in a dialog the service object shows: type a text into a control, or
// click a control.
struct DialogAction {
  enum class Kind { kType, kClick };
  Kind kind = Kind::kClick;
  int32_t control = 0;
  std::string text;  // kType, UTF-8
  friend bool operator==(const DialogAction&, const DialogAction&) = default;
};

struct Statement {
  enum class Kind { kEmpty, kCall, kWait, kWaitFor, kExpect, kDialog, kRelease, kHelp, kQuit };
  Kind kind = Kind::kEmpty;
  std::string method;                    // kCall
  std::vector<ScriptArgument> arguments;  // kCall
  uint32_t milliseconds = 0;             // kWait, kWaitFor (the time-out)
  std::string event_method;              // kWaitFor: "SOData", "SODirectIO" or "SOStatusUpdate"
  std::optional<int32_t> event_number;   // kWaitFor
  std::string expect_name;               // kExpect: a by-reference name, or empty for the result
  Literal expected;                      // kExpect
  DialogAction dialog;                   // kDialog
  friend bool operator==(const Statement&, const Statement&) = default;
};

struct ParseResult {
  std::optional<Statement> statement;  // set on success
  std::string error;                   // set on failure
};

// Parses one line (UTF-8, without its line end).
ParseResult ParseLine(std::string_view line);

// Renders a literal as the script writes it (strings quoted and escaped).
std::string FormatLiteral(const Literal& literal);
std::string QuoteText(std::string_view utf8);

}  // namespace control_object
