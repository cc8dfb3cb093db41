/*
 * Executes parsed script statements against a ControlObject and writes results, events and
 * failures to two streams. A call goes through BuildArguments, which gives each argument its type,
 * then through CallWithDialogActions, and a successful outcome stays in last_call_ for later
 * expect statements. The object's listener feeds PrintEvent, which holds events back while a call
 * runs so that they print after its result. Dialog statements only queue actions for the next
 * call, and wait-for moves a cursor through the object's event list. Text is UTF-8 in scripts and
 * output, but CP932 in the values exchanged with the object.
 */
#include "tools/control-object/script_runner.h"

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tools/control-object/methods.h"

namespace control_object {
namespace {

// Plays the user in each dialog a call shows: the actions in order, on the live dialog, as the
// user would do them (a disabled or missing control cannot be reached). A dialog still open
// after them is cancelled by the run. Notes what it did in `lines`.
class DialogPlayer final : public platform::ui::ModalRunner {
 public:
  DialogPlayer(std::vector<DialogAction> actions, std::vector<std::string>& lines)
      : actions_(std::move(actions)), lines_(lines) {}

  void Run(platform::ui::Dialog& dialog) override {
    lines_.push_back("dialog " + std::to_string(dialog.Template().id));
    for (const DialogAction& action : actions_) {
      // An earlier action may have ended the dialog; the remaining ones are then dropped without a
      // line in the output.
      if (dialog.Ended()) break;
      const std::string id = std::to_string(action.control);
      // Checked again for each action, because an earlier one can enable or disable a later one's
      // control. An unreachable control is noted and skipped, and the actions after it still run.
      if (!dialog.HasControl(action.control) || !dialog.IsEnabled(action.control)) {
        lines_.push_back("dialog: control " + id + " cannot be reached");
        continue;
      }
      if (action.kind == DialogAction::Kind::kType) {
        dialog.SetText(action.control, platform::Utf8ToCp932(action.text));
        // Sent after SetText, so that a handler reading the control on this notification finds the
        // new text.
        dialog.Notify(action.control, platform::ui::Dialog::Notification::kTextChanged);
        lines_.push_back("dialog: type " + id + " " + QuoteText(action.text));
      } else {
        lines_.push_back("dialog: click " + id);
        dialog.Notify(action.control, platform::ui::Dialog::Notification::kClicked);
      }
    }
    actions_.clear();  // a second dialog of the same call gets none
  }

 private:
  std::vector<DialogAction> actions_;
  // Refers to the runner's dialog_lines_, which outlives the player: the player is a local of
  // CallWithDialogActions.
  std::vector<std::string>& lines_;
};

// Turns a zero-based index into the position a script writer counts: index 0 reads "argument 1".
std::string Ordinal(size_t index) { return "argument " + std::to_string(index + 1); }

// Converts a literal to the value a parameter kind takes, treating a by-reference kind like its
// plain one. Only BOOL accepts two literal kinds, so 2 becomes true there, while true is refused
// for a number. On a mismatch it returns nothing and sets *error to the end of a sentence that
// BuildArguments begins.
std::optional<Value> Coerce(const Literal& literal, ParamKind kind, std::string* error) {
  const bool long_kind = kind == ParamKind::kLong || kind == ParamKind::kLongRef;
  const bool bool_kind = kind == ParamKind::kBool || kind == ParamKind::kBoolRef;
  if (long_kind && literal.kind == Literal::Kind::kNumber) return Value::Long(literal.number);
  // An application passes TRUE as 1: any number stands for a BOOL.
  if (bool_kind && literal.kind == Literal::Kind::kNumber) return Value::Bool(literal.number != 0);
  if (bool_kind && literal.kind == Literal::Kind::kBool) return Value::Bool(literal.flag);
  if (!long_kind && !bool_kind && literal.kind == Literal::Kind::kString) {
    return Value::Text(platform::Utf8ToCp932(literal.text));
  }
  *error = long_kind ? "must be a number" : bool_kind ? "must be true, false or a number"
                                                      : "must be a quoted string";
  return std::nullopt;
}

// Picks the kind from the literal alone, for methods that have no known signature. With by_ref, 5
// gives kLongRef and "x" gives kStringRef.
ParamKind KindOf(const Literal& literal, bool by_ref) {
  switch (literal.kind) {
    case Literal::Kind::kNumber: return by_ref ? ParamKind::kLongRef : ParamKind::kLong;
    case Literal::Kind::kBool: return by_ref ? ParamKind::kBoolRef : ParamKind::kBool;
    case Literal::Kind::kString: break;
  }
  return by_ref ? ParamKind::kStringRef : ParamKind::kString;
}

// Gives the starting value of an out parameter written without one. The plain kinds may all fall
// through to Long(0), since a plain argument has its own literal, which BuildArgument puts in its
// place.
Value EmptyValue(ParamKind kind) {
  if (kind == ParamKind::kBoolRef) return Value::Bool(false);
  if (kind == ParamKind::kStringRef) return Value::Text({});
  return Value::Long(0);
}

// One argument against the kind it must have.
std::optional<Argument> BuildArgument(const ScriptArgument& given, ParamKind kind,
                                      std::string* error) {
  // Checked in both directions: a & on a plain parameter is refused just like a plain value where
  // the method writes back.
  if (given.by_ref != IsByRef(kind)) {
    *error = given.by_ref ? "is not by reference: write a plain value"
                          : "is by reference: write &name or &name=value";
    return std::nullopt;
  }
  Argument argument{EmptyValue(kind), given.by_ref, given.name};
  // An out parameter such as &counts keeps the empty value of its kind, here "" for a string.
  if (!given.value) return argument;
  std::optional<Value> value = Coerce(*given.value, kind, error);
  if (!value) return std::nullopt;
  argument.value = std::move(*value);
  return argument;
}

// The kinds a call's arguments must have: the signature's, or what the literals say.
std::optional<std::vector<ParamKind>> KindsFor(const Statement& statement, std::string* error) {
  // A known method must get exactly as many arguments as its signature has, so a wrong count is
  // reported before the object is called. DispenseChange without arguments gives "DispenseChange
  // takes 1 arguments, not 0".
  if (const MethodSignature* method = FindMethod(statement.method)) {
    if (method->params.size() == statement.arguments.size()) return method->params;
    *error = std::string(method->name) + " takes " + std::to_string(method->params.size()) +
             " arguments, not " + std::to_string(statement.arguments.size());
    return std::nullopt;
  }
  // For an unknown name the literals decide, and the object itself then accepts or refuses the
  // call. A bare &name has neither a signature nor a literal to take a kind from, so it is an
  // error here.
  std::vector<ParamKind> kinds;
  for (const ScriptArgument& given : statement.arguments) {
    if (!given.value) {
      *error = "the kind of &" + given.name + " is unknown for " + statement.method +
               ": write &" + given.name + "=0, =false or =\"\"";
      return std::nullopt;
    }
    kinds.push_back(KindOf(*given.value, given.by_ref));
  }
  return kinds;
}

// Codes without a text of their own read "call failed"; DescribeFailure adds the hex code, which
// still tells them apart.
const char* FailureName(platform::HRESULT hr) {
  switch (hr) {
    case platform::DISP_E_UNKNOWNNAME: return "unknown method name";
    case platform::DISP_E_BADPARAMCOUNT: return "wrong number of arguments";
    case platform::DISP_E_TYPEMISMATCH: return "an argument has the wrong type";
    case platform::DISP_E_EXCEPTION: return "the method failed with an exception";
    case platform::DISP_E_MEMBERNOTFOUND: return "no such member";
    case platform::E_POINTER: return "no service object";
    default: return "call failed";
  }
}

// Compares strictly by kind, with one exception: the numbers 0 and 1 also match a BOOL. Expecting
// 2 does not match true, although Coerce turns 2 into true for an argument, and expecting true
// does not match the number 1. A call without a result matches no literal.
bool Matches(const Value& value, const Literal& expected) {
  switch (expected.kind) {
    case Literal::Kind::kNumber:
      return (value.kind == Value::Kind::kLong && value.number == expected.number) ||
             (value.kind == Value::Kind::kBool && (expected.number == 0 || expected.number == 1) &&
              value.flag == (expected.number == 1));
    case Literal::Kind::kBool:
      return value.kind == Value::Kind::kBool && value.flag == expected.flag;
    case Literal::Kind::kString:
      // The value holds CP932 bytes, so the expected text is converted before the comparison.
      return value.kind == Value::Kind::kString &&
             value.text == platform::Utf8ToCp932(expected.text);
  }
  return false;
}

}  // namespace

std::optional<std::vector<Argument>> BuildArguments(const Statement& statement,
                                                    std::string* error) {
  // Both ways through KindsFor yield one kind per argument, which keeps the index below in range
  // for both vectors.
  const std::optional<std::vector<ParamKind>> kinds = KindsFor(statement, error);
  if (!kinds) return std::nullopt;
  std::vector<Argument> arguments;
  for (size_t i = 0; i < kinds->size(); ++i) {
    std::string why;
    std::optional<Argument> argument = BuildArgument(statement.arguments[i], (*kinds)[i], &why);
    // One bad argument fails the whole statement. The message joins position, method and reason,
    // as in "argument 1 of DispenseChange must be a number".
    if (!argument) {
      *error = Ordinal(i) + " of " + statement.method + " " + why;
      return std::nullopt;
    }
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

// The code is cast to unsigned because HRESULT is signed and %08X takes an unsigned value.
std::string DescribeFailure(const CallResult& call) {
  std::string text = platform::Format("%s (0x%08X)", FailureName(call.hr),
                                      static_cast<uint32_t>(call.hr));
  // failing_argument is read for a type mismatch only; the other failures do not name an argument.
  if (call.hr == platform::DISP_E_TYPEMISMATCH) {
    text += ", " + Ordinal(call.failing_argument);
  }
  return text;
}

std::string FormatValue(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNone: return "(no result)";
    case Value::Kind::kLong: return std::to_string(value.number);
    case Value::Kind::kBool: return value.flag ? "true" : "false";
    case Value::Kind::kString: return QuoteText(platform::Cp932ToUtf8(value.text));
  }
  return {};
}

ScriptRunner::ScriptRunner(ControlObject& object, std::ostream& out, std::ostream& err)
    : object_(object), out_(out), err_(err) {
  // The listener captures this, so the destructor has to take it off the object again.
  object_.SetEventListener([this](const Event& event) { PrintEvent(event); });
}

// The object lives on after the runner; a listener left on it would call into a destroyed runner
// at the next event.
ScriptRunner::~ScriptRunner() { object_.SetEventListener({}); }

ScriptRunner::Status ScriptRunner::RunLine(std::string_view line) {
  const ParseResult parsed = ParseLine(line);
  // A line that does not parse runs nothing and leaves the last call and the queued dialog actions
  // as they were.
  if (!parsed.statement) return Fail(Status::kError, "syntax: " + parsed.error);
  return Run(*parsed.statement);
}

ScriptRunner::Status ScriptRunner::Run(const Statement& statement) {
  switch (statement.kind) {
    case Statement::Kind::kEmpty: return Status::kOk;
    case Statement::Kind::kCall: return RunCall(statement);
    case Statement::Kind::kWait:
      // Events that arrive while pumping print at once, since in_call_ is false here.
      object_.Pump(statement.milliseconds);
      return Status::kOk;
    case Statement::Kind::kWaitFor: return RunWaitFor(statement);
    case Statement::Kind::kExpect: return RunExpect(statement);
    case Statement::Kind::kDialog:
      // Nothing is shown yet: actions pile up in script order until the next call takes them all.
      dialog_actions_.push_back(statement.dialog);
      return Status::kOk;
    case Statement::Kind::kRelease:
      object_.Release();
      return Status::kOk;
    case Statement::Kind::kHelp:
      out_ << HelpText();
      return Status::kOk;
    case Statement::Kind::kQuit: return Status::kQuit;
  }
  return Status::kError;
}

// Runs one call and prints, in this order, the result, the dialog lines, the by-reference values
// and the events that came meanwhile. When the arguments do not fit, it returns before the call
// and leaves last_call_ unchanged.
ScriptRunner::Status ScriptRunner::RunCall(const Statement& statement) {
  std::string error;
  std::optional<std::vector<Argument>> arguments = BuildArguments(statement, &error);
  if (!arguments) return Fail(Status::kError, error);
  in_call_ = true;
  CallResult call = CallWithDialogActions(statement, std::move(*arguments));
  // Must be false before FlushHeldEvents, or PrintEvent would put the events back into
  // held_events_ instead of printing them.
  in_call_ = false;
  last_method_ = statement.method;
  if (!call.Ok()) {
    dialog_lines_.clear();
    // Forgets the older success too, so that a later expect cannot compare against a call made
    // before the failed one.
    last_call_.reset();
    FlushHeldEvents();
    return Fail(Status::kError, statement.method + ": " + DescribeFailure(call));
  }
  out_ << "-> " << FormatValue(call.result) << "\n";
  for (const std::string& line : dialog_lines_) out_ << "   " << line << "\n";
  dialog_lines_.clear();
  for (const Argument& argument : call.arguments) {
    if (!argument.by_ref) continue;
    out_ << "   &" << argument.name << "=" << FormatValue(argument.value) << "\n";
  }
  // Moved only now, because the loop above still reads call.arguments.
  last_call_ = std::move(call);
  FlushHeldEvents();
  return Status::kOk;
}

CallResult ScriptRunner::CallWithDialogActions(const Statement& statement,
                                               std::vector<Argument> arguments) {
  // Without queued actions no modal runner is installed for the call.
  if (dialog_actions_.empty()) return object_.Call(statement.method, std::move(arguments));
  DialogPlayer player(std::move(dialog_actions_), dialog_lines_);
  // A moved-from vector has no specified content; clearing it makes sure the next call starts
  // without actions. They are used up even if this call shows no dialog.
  dialog_actions_.clear();
  platform::ui::SetModalRunner(&player);
  CallResult call = object_.Call(statement.method, std::move(arguments));
  // Uninstalled before player goes out of scope, as the UI layer holds only a pointer to it.
  platform::ui::SetModalRunner(nullptr);
  return call;
}

// Looks for a matching event at or after the cursor, so one that arrived before this statement,
// for example during the preceding call, also counts. A statement without a number accepts any
// number of that event method.
ScriptRunner::Status ScriptRunner::RunWaitFor(const Statement& statement) {
  const auto matches = [&](const Event& event) {
    return statement.event_method == EventMethodName(event.kind) &&
           (!statement.event_number || *statement.event_number == event.number);
  };
  size_t found = 0;
  const bool came = object_.WaitForEvents(
      [&](const std::vector<Event>& events) {
        for (size_t i = wait_for_cursor_; i < events.size(); ++i) {
          if (matches(events[i])) {
            // Carries the index out of the predicate; it is used only when the wait succeeded.
            found = i;
            return true;
          }
        }
        return false;
      },
      statement.milliseconds);
  if (!came) {
    const std::string number =
        statement.event_number ? " " + std::to_string(*statement.event_number) : "";
    return Fail(Status::kFailed, "wait-for failed: no " + statement.event_method + number +
                                     " within " + std::to_string(statement.milliseconds) + " ms");
  }
  // Events passed over on the way to the match are used up as well: with the cursor at 0 and a
  // match at index 2 it becomes 3, and events 0 and 1 can no longer match. A time-out leaves the
  // cursor where it was.
  wait_for_cursor_ = found + 1;
  return Status::kOk;
}

// Tells two outcomes apart: kError when there is nothing to compare, because no call succeeded or
// the name is unknown, and kFailed when the value differs. A match prints nothing.
ScriptRunner::Status ScriptRunner::RunExpect(const Statement& statement) {
  if (!last_call_) return Fail(Status::kError, "expect: no call has succeeded before it");
  const Value* actual = &last_call_->result;
  std::string what = last_method_ + " ->";
  if (!statement.expect_name.empty()) {
    const Argument* argument = last_call_->Find(statement.expect_name);
    if (argument == nullptr) {
      return Fail(Status::kError, "expect: " + last_method_ + " had no &" + statement.expect_name);
    }
    actual = &argument->value;
    what = last_method_ + " &" + statement.expect_name + " =";
  }
  if (Matches(*actual, statement.expected)) return Status::kOk;
  return Fail(Status::kFailed, "expect failed: " + what + " " + FormatValue(*actual) +
                                   ", expected " + FormatLiteral(statement.expected));
}

// Returns the given status so that callers can report and return in one statement. A kFailed
// message gets no "error: ", as its own text already says what failed.
ScriptRunner::Status ScriptRunner::Fail(Status status, const std::string& message) {
  err_ << location_ << (status == Status::kFailed ? "" : "error: ") << message << "\n";
  err_.flush();
  return status;
}

void ScriptRunner::PrintEvent(const Event& event) {
  if (in_call_) {
    held_events_.push_back(event);
    return;
  }
  out_ << event_prefix_ << "event " << EventMethodName(event.kind) << " " << event.number;
  if (event.kind == EventKind::kDirectIO) {
    out_ << " &data=" << event.data << " &text=" << QuoteText(platform::Cp932ToUtf8(event.text));
  }
  // Marks an event that was raised on a thread other than the object's owner.
  if (event.thread != object_.OwnerThread()) out_ << " (on another thread)";
  out_ << "\n";
  out_.flush();
}

void ScriptRunner::FlushHeldEvents() {
  // Emptied before printing, so each held event prints once and the next call starts with an empty
  // list.
  std::vector<Event> held = std::move(held_events_);
  held_events_.clear();
  for (const Event& event : held) PrintEvent(event);
  out_.flush();
}

// A quit counts as success, so a script that ends early by quit exits with 0.
int ScriptRunner::ExitCode(Status status) {
  switch (status) {
    case Status::kOk:
    case Status::kQuit: return kExitOk;
    case Status::kFailed: return kExitFailed;
    case Status::kError: return kExitError;
  }
  return kExitError;
}

int ScriptRunner::RunStream(std::istream& in, const std::string& name, bool echo) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A line that fails to parse falls back to an empty Statement and is not echoed; RunLine below
    // reports it. Blank and comment lines are not echoed either.
    if (echo && ParseLine(line).statement.value_or(Statement{}).kind != Statement::Kind::kEmpty) {
      out_ << "> " << line << "\n";
    }
    // Line numbers start at 1, so the fourth line of script.txt reports as "script.txt:4: ".
    SetLocation(name + ":" + std::to_string(number) + ": ");
    const Status status = RunLine(line);
    if (status != Status::kOk) return ExitCode(status);
  }
  return kExitOk;
}

const char* ScriptRunner::HelpText() {
  return "One statement per line; '#' starts a comment.\n"
         "  METHOD ARG...            call a method: 5, 0x10, true, \"text\",\n"
         "                           &name=VALUE (by reference), &name (out)\n"
         "  wait MS                  pump messages for MS milliseconds\n"
         "  wait-for SOData|SODirectIO|SOStatusUpdate [NUMBER] MS\n"
         "                           pump until such an event came\n"
         "  expect VALUE             the last result must equal VALUE\n"
         "  expect &name VALUE       the last call's &name must equal VALUE\n"
         "  dialog type ID \"TEXT\"    in the next dialog the service object shows, type TEXT\n"
         "  dialog click ID          into control ID, or click it (in order; the dialog\n"
         "                           is cancelled if still open after them)\n"
         "  release                  drop the service object (closes nothing)\n"
         "  help, quit\n"
         "OpenService takes DeviceClass and DeviceName; the control object adds itself.\n";
}

}  // namespace control_object
