#pragma once
// The download tool's command line: the option scan and the start-up rules that turn the
// options into one run (a function in a run mode, the help dialog, or an error word). No
// windows, no files beyond asking whether a named file exists.
//
// Tokens are separated by blanks; quote characters are ordinary characters, so a path with a
// blank cannot be given. An option is recognised only at the start of a token, its name in any
// letter case; its value keeps its case. A token whose name part (up to ":") holds a second "/"
// is a path and never an option, so /var/... is not "/V" and /home/... not "/H".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download-tool/core/tool_state.h"

namespace vosik {

// Run settings as the command line gives them, with their defaults.
struct CommandLineSettings {
  int port_number = 1;      // "/COM:"
  int baud_rate = 9600;     // "/BAUD:"
  int fw_type = -1;         // "/FW:", -1 when not given
  std::string parameter_file;  // "/INI:"
  // "/INI:" appeared inside a token rather than at its start: the parameter file is unusable.
  bool parameter_file_malformed = false;
  bool force = false;       // "/FORCE"
  bool verbose = false;     // "/V"
  bool silent = false;      // "/S"
  int function = 0;         // "/MODE:": 1 update, 2 log, 3 SSW, 4 version
  std::string image_file;   // "/FWFILE:"
  int log_number = 0;       // "/LOG:"
  bool help = false;        // "/H" or "/?"
  bool operator==(const CommandLineSettings&) const = default;
};

// The tokens of a command line: split at single blanks, each trimmed of white space, empty
// ones dropped.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Scans the tokens in order; a later option overrides an earlier one. Options are looked for
// in a fixed order and the first that a token starts with is taken. A token that starts with
// no option but holds "/COM:", "/BAUD:", "/FW:", "/INI:" or "/FWFILE:" further in is a
// malformed option: port 0; baud 0, FW type 0 or image file empty, each ending the scan; or a
// malformed parameter file, ending the scan.
CommandLineSettings ScanOptions(const std::vector<std::string>& tokens);

// The target code of a FW type (1 main unit 6, 2 coin main 2, 3 coin validation 3, 4 bill
// main 0, 5 bill validation 1, 6 coin drawer 5); kTargetNone for a type not in the table.
int TargetOfFwType(int fw_type);

enum class RunMode { kDialog, kVerbose, kSilent };

// What start-up does, decided from the settings.
struct StartDecision {
  enum class Action {
    kFail,      // end with error_word
    kHelp,      // the help dialog, then end with 0
    kRun,       // run `function` in `mode` (the main dialog in dialog mode)
  };
  Action action = Action::kFail;
  uint32_t error_word = 0;
  bool show_error_box = false;  // the second-instance error in dialog mode
  RunMode mode = RunMode::kDialog;
  // With kRun:
  std::string port_name;  // "COM%d"
  int baud_rate = 9600;
  int target = kTargetNone;
  std::string parameter_file;
  std::string image_file;
  bool force = false;
  int function = 0;
  int log_number = 0;
};

// Whether a file or folder of that name exists.
using PathExists = std::function<bool(const std::string&)>;

// The start-up rules in their order; the first that applies decides.
StartDecision DecideStart(const CommandLineSettings& settings, bool second_instance, const PathExists& exists);

}  // namespace vosik
