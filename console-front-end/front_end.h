#pragma once
// VOSIK.COM, the console front end of the download tool: a console program that a user or a
// script starts in place of the windowed tool. It answers the help switches itself, otherwise
// starts the tool VOSIK.EXE that lies beside it with its own arguments, waits for its end and
// ends with the tool's exit status.
//
// Options are recognised only at the start of an argument and without regard to letter case;
// an argument whose name part (up to ":") holds a second "/" is a path, never an option, so
// /home/... is not "/H".

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vosik_com {

// The front end's exit status for every failure of its own.
inline constexpr int kOwnFailure = 145;
// The file name of the tool, looked for beside the front end's own executable only.
inline constexpr std::string_view kToolFileName = "VOSIK.EXE";
// The inbound pipe that "/WHO" creates before the tool starts.
inline constexpr std::string_view kWhoPipeName = "\\\\.\\pipe\\vosik.com<-vosik.exe";
// The argument that tells the tool it was started from the console.
inline constexpr std::string_view kConsoleCallArgument = "/CONSOLECALLTOEXE";

// The tool's command-line help text, as the tool's help dialog shows it.
std::string_view HelpText();

// Whether the argument is the option `name` ("/H", "/WHO", ...): it begins with the name in
// any letter case, and what lies before a ":" holds no second "/".
bool IsOption(std::string_view argument, std::string_view name);
bool WantsHelp(const std::vector<std::string>& arguments);    // "/H..." or "/?..."
bool WantsWhoPipe(const std::vector<std::string>& arguments);  // "/WHO..."

// The tool's argument vector: its path, the front end's arguments as given, and
// kConsoleCallArgument.
std::vector<std::string> ToolArguments(const std::string& tool_path, const std::vector<std::string>& arguments);

// The front end's run: the arguments without the program name, the folder the tool is looked
// for in, and where the help text and relayed text go. Returns the exit status: 0 after the
// help text, the tool's status (a tool killed by a signal gives 128 + the signal, as a shell
// reports it), or kOwnFailure.
int Run(const std::vector<std::string>& arguments, const std::string& tool_directory, std::FILE* out);

}  // namespace vosik_com
