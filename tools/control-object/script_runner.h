#pragma once
// Runs script statements (script.h) against a ControlObject and reports in UTF-8:
//   -> 0                        the result of a call ("-> (no result)" for none)
//      dialog 129               a dialog the call showed, played by the dialog actions before it
//      &data=17                 each by-reference value after the call
//   event SOStatusUpdate 91     each event as it comes (after the result of the call it followed)
// Failures go to the error stream with the location set by SetLocation.
// Owner thread of the ControlObject only.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/control-object/control_object.h"
#include "tools/control-object/script.h"

namespace control_object {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // an expect or wait-for did not hold
inline constexpr int kExitError = 2;   // a syntax error, a failed call, or no service object

class ScriptRunner {
 public:
  enum class Status { kOk, kFailed, kError, kQuit };

  // Installs an event listener on `object` that prints to `out`; both streams must outlive the
  // runner.
  ScriptRunner(ControlObject& object, std::ostream& out, std::ostream& err);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Put in front of error messages ("script.txt:4: ").
  void SetLocation(std::string location) { location_ = std::move(location); }
  // Put in front of each event line ("\r" to write over a prompt that waits for input).
  void SetEventPrefix(std::string prefix) { event_prefix_ = std::move(prefix); }

  Status RunLine(std::string_view line);
  Status Run(const Statement& statement);

  // Runs every line of `in` (named `name` in messages), echoing each as "> line" when asked.
  // Stops at the first failure or quit; returns the exit code.
  int RunStream(std::istream& in, const std::string& name, bool echo);

  static int ExitCode(Status status);
  static const char* HelpText();

 private:
  Status RunCall(const Statement& statement);
  Status RunWaitFor(const Statement& statement);
  Status RunExpect(const Statement& statement);
  // Runs the call with the dialog actions given before it playing the user in the dialogs it
  // shows; without any, a dialog waits for a real user.
  CallResult CallWithDialogActions(const Statement& statement, std::vector<Argument> arguments);
  Status Fail(Status status, const std::string& message);
  void PrintEvent(const Event& event);
  void FlushHeldEvents();

  ControlObject& object_;
  std::ostream& out_;
  std::ostream& err_;
  std::string location_;
  std::string event_prefix_;
  std::optional<CallResult> last_call_;
  std::string last_method_;
  size_t wait_for_cursor_ = 0;  // events before it were matched or passed by a wait-for
  bool in_call_ = false;
  std::vector<Event> held_events_;
  std::vector<DialogAction> dialog_actions_;  // for the next call
  std::vector<std::string> dialog_lines_;     // what the last call's dialogs saw
};

// The arguments of a call statement, typed by the method's signature when the name is one of
// the 26, else by the literals. Empty with *error on a mismatch.
std::optional<std::vector<Argument>> BuildArguments(const Statement& statement,
                                                    std::string* error);

// How a call's failure reads: "unknown method name (0x80020006)".
std::string DescribeFailure(const CallResult& call);
// A value as the output shows it: 17, true, "text" (UTF-8), (no result).
std::string FormatValue(const Value& value);

}  // namespace control_object
