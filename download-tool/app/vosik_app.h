#pragma once
// VOSIK.EXE's application object `CVosikApp`: it logs the command line, keeps a second copy
// from running, reads the options, decides the run by the start-up rules and runs one function
// (1 firmware update, 2 log collection, 3 SSW setting, 4 version check) in its run mode, the
// help dialog, or the main dialog; then writes the "Exit" line and gives the exit status.
//
// Silent mode ("/S") shows no window and never loads a window system, so it runs on a machine
// without a display. The tool writes nothing to a console in any mode. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "download-tool/app/command_line.h"
#include "platform/process/process.h"

namespace vosik {

// Inputs of the run that start-up sets besides the engine's (tool_state.h). The two paths are
// file-system names (UTF-8, as the command line gives them; the dialog's picker gives CP932
// text, which it turns into that form).
extern std::string g_IniPath;  // the parameter file of the function
extern std::string g_MotPath;  // the firmware image file
extern int g_RunFunction;      // 1 to 4

// The single-instance lock's name.
inline constexpr const char* kInstanceLockName = "MyInstance";

class CVosikApp {
 public:
  // The whole run: InitInstance, then ExitInstance. `arguments` without the program name.
  int Run(const std::vector<std::string>& arguments);

  // Runs the tool up to its end; g_ErrorCode holds the run's error word afterwards.
  void InitInstance(const std::vector<std::string>& arguments);
  // Releases the lock, writes the "Exit" line and returns the exit status.
  int ExitInstance();

 private:
  void RunDecision(const StartDecision& decision);
  void RunFunction(const StartDecision& decision);

  platform::InstanceLock instance_;
};

// Function 2 outside the dialog: the log-definition entry of `log_number` from g_IniPath,
// collected into its dated output file; with a progress window when `with_window`.
void RunLogCollection(int log_number, bool with_window);

// The error box for g_ErrorCode without owner: caption "Vosik", OK.
void ShowErrorBox();

}  // namespace vosik
