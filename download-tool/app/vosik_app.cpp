/*
 * Takes the program from its command line to its exit status. Run logs the arguments, tries for
 * the instance lock, turns the options into a decision and carries it out, then releases the lock
 * and logs the result. Settings reach the chosen function through globals, and its outcome is read
 * back from g_ErrorCode, which starts at 0.
 */
#include "download-tool/app/vosik_app.h"

#include <unistd.h>

#include "download-tool/app/help_dialog.h"
#include "download-tool/app/run_functions.h"
#include "download-tool/core/error_word.h"
#include "download-tool/version-check/version_check.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "platform/ui/ui.h"

namespace vosik {
namespace {

constexpr size_t kLogDirLimit = 256;

std::string CurrentDirectory() {
  char buffer[kLogDirLimit + 1] = {};
  // An empty string results when the path does not fit in 256 characters or cannot be read.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  return line;
}

void ReleaseLogTitles() {
  for (LogTitleEntry& entry : g_LogTitles) entry.Clear();
  g_LogTitles.clear();
}

}  // namespace

std::string g_IniPath;
std::string g_MotPath;
int g_RunFunction = 0;

int CVosikApp::Run(const std::vector<std::string>& arguments) {
  InitInstance(arguments);
  return ExitInstance();
}

void CVosikApp::InitInstance(const std::vector<std::string>& arguments) {
  g_IniPath.clear();
  g_LogDir = CurrentDirectory();
  g_ErrorCode = 0;
  const std::string line = JoinArguments(arguments);
  WriteEventLog("CmdLine", line.empty() ? "(EMPTY)" : line);
  // A lock that cannot be made at all does not keep the tool from running.
  const bool second_instance = platform::InstanceLock::TryAcquire(kInstanceLockName, &instance_, nullptr) ==
                               platform::InstanceLock::Outcome::kHeld;
  const CommandLineSettings settings = ScanOptions(SplitCommandLine(line));
  RunDecision(DecideStart(settings, second_instance, [](const std::string& path) { return FileExists(path); }));
  ReleaseLogTitles();
}

int CVosikApp::ExitInstance() {
  instance_.Release();
  // Read once, so that the log text, the logged word and the exit status all describe the same
  // result.
  const uint32_t word = g_ErrorCode.load();
  WriteCommLogText("Exit", ExitResultText(word) + "\r\n", word);
  return ExitStatusOf(word);
}

void CVosikApp::RunDecision(const StartDecision& decision) {
  switch (decision.action) {
    case StartDecision::Action::kFail:
      // Set before the box is shown, because ShowErrorBox builds its text from this global.
      g_ErrorCode = decision.error_word;
      if (decision.show_error_box) ShowErrorBox();
      return;
    case StartDecision::Action::kHelp:
      // Without a user interface the help request ends quietly, with the error word still 0.
      if (platform::ui::Available()) CHelpDlg().RunModal();
      return;
    case StartDecision::Action::kRun:
      RunFunction(decision);
      return;
  }
}

void CVosikApp::RunFunction(const StartDecision& d) {
  // All globals are filled before anything runs, since the functions below receive little more
  // than the window flag.
  g_GuiMode = d.mode == RunMode::kDialog ? 1 : 0;
  g_PortName = d.port_name;
  g_BaudRate = d.baud_rate;
  g_IniPath = d.parameter_file;
  g_MotPath = d.image_file;
  g_ForceWrite = d.force;
  g_Target = d.target;
  g_RunFunction = d.function;
  if (d.mode == RunMode::kDialog) {
    // The dialog takes the log as an index from 0: log 3 becomes 2, and a number below 1 selects
    // 0.
    RunMainDialog(d.function, d.log_number >= 1 ? d.log_number - 1 : 0);
    return;
  }
  const bool with_window = d.mode == RunMode::kVerbose;
  // A function number outside 1 to 4 runs nothing and leaves the error word as it is.
  switch (d.function) {
    case 1: RunFirmwareUpdate(with_window); break;
    // Here the log number is passed on unchanged, unlike in dialog mode.
    case 2: RunLogCollection(d.log_number, with_window); break;
    case 3: RunSswSetting(with_window); break;
    case 4: RunVersionCheck(with_window); break;
  }
}

void ShowErrorBox() {
  // Without a user interface the error still shows in the exit log and status.
  if (!platform::ui::Available()) return;
  platform::ui::MessageBox(nullptr, ErrorBoxText(g_ErrorCode.load()), "Vosik");
}

}  // namespace vosik
