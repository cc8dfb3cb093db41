/*
 * Turns the tool's command line into one start-up decision in three steps. SplitCommandLine cuts a
 * line into tokens, ScanOptions folds tokens into a CommandLineSettings, and DecideStart checks
 * those settings and yields a run, the help dialog or an error word. The scan reports no errors
 * itself: a malformed option leaves a value or flag behind that the later rules can refuse. No
 * state is kept between calls, and files are reached only through the `exists` function passed in.
 */
#include "download-tool/app/command_line.h"

#include <array>
#include <cstdio>

#include "platform/text/text.h"

namespace vosik {
namespace {

enum class Option { kCom, kBaud, kFw, kIni, kForce, kVerbose, kSilent, kMode, kFwFile, kLog, kHelp, kHelpMark, kConsoleCall };

struct OptionText {
  Option option;
  std::string_view text;  // upper case; a value follows the ":" of options that take one
};

// Looked for in this order: the first option a token starts with is taken.
constexpr std::array<OptionText, 13> kOptions{{
    {Option::kCom, "/COM:"},       {Option::kBaud, "/BAUD:"},   {Option::kFw, "/FW:"},
    {Option::kIni, "/INI:"},       {Option::kForce, "/FORCE"},  {Option::kVerbose, "/V"},
    {Option::kSilent, "/S"},       {Option::kMode, "/MODE:"},   {Option::kFwFile, "/FWFILE:"},
    {Option::kLog, "/LOG:"},       {Option::kHelp, "/H"},       {Option::kHelpMark, "/?"},
    {Option::kConsoleCall, "/CONSOLECALLTOEXE"},
}};

// Options whose text found past a token's start makes the token a malformed option.
constexpr std::array<OptionText, 5> kMalformedOptions{{
    {Option::kCom, "/COM:"}, {Option::kBaud, "/BAUD:"}, {Option::kFw, "/FW:"},
    {Option::kIni, "/INI:"}, {Option::kFwFile, "/FWFILE:"},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Expects the token in upper case. The name ends at the first ":", or at the token's end without
// one, and a "/" in it after the first character makes the token a path. "/HOME/U" is therefore
// not "/H", while "/INI:/HOME/U" is still "/INI:".
bool StartsWithOption(std::string_view upper_token, std::string_view option) {
  if (upper_token.substr(0, option.size()) != option) return false;
  const std::string_view name = upper_token.substr(0, upper_token.find(':'));
  return name.find('/', 1) == std::string_view::npos;
}

int Number(std::string_view value) { return platform::AtoL32(value); }

enum class ScanStep { kGoOn, kEnd };

ScanStep Apply(Option option, std::string_view value, CommandLineSettings& s) {
  switch (option) {
    case Option::kCom: s.port_number = Number(value); break;
    case Option::kBaud: s.baud_rate = Number(value); break;
    case Option::kFw: s.fw_type = Number(value); break;
    case Option::kIni:
      s.parameter_file = std::string(value);
      s.parameter_file_malformed = false;
      break;
    case Option::kForce: s.force = true; break;
    case Option::kVerbose: s.verbose = true; break;
    case Option::kSilent: s.silent = true; break;
    case Option::kMode:
      // "/MODE:" without a value keeps the earlier function instead of setting it to a number;
      // "/LOG:" below does the same.
      if (!value.empty()) s.function = Number(value);
      break;
    case Option::kFwFile: s.image_file = std::string(value); break;
    case Option::kLog:
      if (!value.empty()) s.log_number = Number(value);
      break;
    case Option::kHelp:
    case Option::kHelpMark: s.help = true; break;
    case Option::kConsoleCall: break;
  }
  return ScanStep::kGoOn;
}

// Stores values that lead to an error word later: port 0 gives 2, baud rate 0 gives 3 and FW type
// 0 gives 4, unless an earlier rule fails first.
ScanStep ApplyMalformed(Option option, CommandLineSettings& s) {
  switch (option) {
    // The one malformed option that lets the scan go on, so a later "/COM:3" can still replace the
    // 0.
    case Option::kCom: s.port_number = 0; return ScanStep::kGoOn;
    case Option::kBaud: s.baud_rate = 0; break;
    case Option::kFw: s.fw_type = 0; break;
    case Option::kIni:
      s.parameter_file.clear();
      s.parameter_file_malformed = true;
      break;
    // Only "/FWFILE:" gets here, since kMalformedOptions holds no other option than the cases
    // above and this one.
    default: s.image_file.clear(); break;
  }
  return ScanStep::kEnd;
}

ScanStep ScanToken(const std::string& token, CommandLineSettings& s) {
  const std::string upper = platform::ToUpperAscii(token);
  for (const OptionText& o : kOptions) {
    // Matching uses the upper-case copy, but the value is cut from the original token so that file
    // names keep their case. This relies on both having the same length.
    if (StartsWithOption(upper, o.text)) return Apply(o.option, std::string_view(token).substr(o.text.size()), s);
  }
  for (const OptionText& o : kMalformedOptions) {
    // Reached only when no option matched at the start, so "X/FW:2" is malformed while
    // "/INI:a/FW:2" is a parameter file named "a/FW:2".
    if (upper.find(o.text) != std::string::npos) return ApplyMalformed(o.option, s);
  }
  return ScanStep::kGoOn;
}

bool IsRunMode(RunMode mode, const StartDecision& d) { return d.mode == mode; }

// Works on a copy, so the run mode and the error box flag set earlier stay in the result.
StartDecision Fail(StartDecision d, uint32_t error_word) {
  d.action = StartDecision::Action::kFail;
  d.error_word = error_word;
  return d;
}

// Rules 5 to 13: the settings that every run needs, checked in their order. 0 when all hold.
uint32_t CheckSettings(const CommandLineSettings& s, bool dialog, const PathExists& exists) {
  const int f = s.function;
  if (s.port_number < 1 || s.port_number > 255) return 2;
  if (s.baud_rate != 2400 && s.baud_rate != 4800 && s.baud_rate != 9600 && s.baud_rate != 115200) return 3;
  // Functions 2 and 4 run without a FW type. The order of the rules shows here: "/S" alone has
  // neither a type nor a function, and gets 4 rather than 1.
  if ((s.fw_type < 1 || s.fw_type > 6) && !dialog && f != 2 && f != 4) return 4;
  if (s.parameter_file_malformed && !dialog) return 5;
  // Comes before the function check, so "/S /FW:2 /INI:gone.ini /MODE:9" reports 0x10 when the
  // file is missing, not 1.
  if (!s.parameter_file.empty() && !dialog && !exists(s.parameter_file)) return 0x10;
  if (s.parameter_file.empty() && !dialog && f != 4) return 5;
  if ((f < 1 || f > 4) && !dialog) return 1;
  if (f == 1 && !dialog && s.image_file.empty()) return 6;
  if (f == 1 && !dialog && !exists(s.image_file)) return 0x11;
  // The log number starts at 0, so "/MODE:2" without "/LOG:" ends here.
  if (f == 2 && !dialog && s.log_number < 1) return 0x0D;
  return 0;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> tokens;
  while (!line.empty()) {
    // Only a space separates tokens. Other white space is trimmed from the ends but stays inside a
    // token, and two spaces in a row give an empty token that is dropped.
    const size_t blank = line.find(' ');
    std::string_view token = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    while (!token.empty() && IsBlank(token.front())) token.remove_prefix(1);
    while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
    if (!token.empty()) tokens.emplace_back(token);
  }
  return tokens;
}

CommandLineSettings ScanOptions(const std::vector<std::string>& tokens) {
  CommandLineSettings settings;
  for (const std::string& token : tokens) {
    if (ScanToken(token, settings) == ScanStep::kEnd) break;
  }
  return settings;
}

// FW type 4 gives target 0, which is a real target, so callers must compare with kTargetNone and
// not test for zero.
int TargetOfFwType(int fw_type) {
  constexpr std::array<std::pair<int, int>, 6> kFwTypeTable{{{1, 6}, {2, 2}, {3, 3}, {4, 0}, {5, 1}, {6, 5}}};
  for (const auto& [type, target] : kFwTypeTable) {
    if (type == fw_type) return target;
  }
  return kTargetNone;
}

StartDecision DecideStart(const CommandLineSettings& s, bool second_instance, const PathExists& exists) {
  StartDecision d;
  d.mode = s.verbose ? RunMode::kVerbose : (s.silent ? RunMode::kSilent : RunMode::kDialog);
  // Comes before every other rule, so a second instance gets 0x41 even when it asks for help.
  if (second_instance) {
    d.show_error_box = !s.verbose && !s.silent;
    return Fail(d, 0x41);
  }
  // Help comes before the checks, so "/H" works even beside settings that would fail.
  if (s.help) {
    d.action = StartDecision::Action::kHelp;
    return d;
  }
  if (s.verbose && s.silent) return Fail(d, 1);
  if (const uint32_t word = CheckSettings(s, IsRunMode(RunMode::kDialog, d), exists)) return Fail(d, word);
  d.port_name = platform::Format("COM%d", s.port_number);
  d.baud_rate = s.baud_rate;
  d.parameter_file = s.parameter_file;
  d.image_file = s.image_file;
  d.force = s.force;
  d.target = s.fw_type == -1 ? kTargetNone : TargetOfFwType(s.fw_type);
  // Catches a type that CheckSettings let through, such as "/FW:9" in dialog mode or with function
  // 2. A type that was not given (-1) is allowed and runs with kTargetNone.
  if (s.fw_type != -1 && d.target == kTargetNone) return Fail(d, 4);
  d.function = s.function;
  d.log_number = s.log_number;
  d.action = StartDecision::Action::kRun;
  return d;
}

}  // namespace vosik
