/*
 * Defines the run's shared state with its start values, and looks up the clock on each ToolClock
 * call, so that a replaced clock serves the very next call.
 */
#include "download-tool/core/tool_state.h"

#include "download-tool/core/parameter_files.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/unit/unit_commands.h"
#include "download-tool/update/firmware_update.h"
#include "platform/clock/clock.h"

namespace vosik {

std::atomic<uint32_t> g_ErrorCode{0};
std::string g_PortName;
int g_BaudRate = 9600;
int g_Target = kTargetNone;
bool g_ForceWrite = false;
int g_GuiMode = 0;
std::string g_LogDir;
std::atomic<int> g_BytesWritten{0};
std::atomic<int> g_ProgressStep{0};
std::atomic<int> g_Downloading{0};
ProgressHook g_pfnProgress = nullptr;

namespace {
// Not owned: a clock put in here must outlive its use, until another one or null replaces it.
platform::Clock* g_clock = nullptr;
}  // namespace

platform::Clock& ToolClock() { return g_clock != nullptr ? *g_clock : platform::SystemClock(); }
void SetToolClock(platform::Clock* clock) { g_clock = clock; }

// These values repeat the initialisers above, so a changed default must be changed in both places.
// A clock set by SetToolClock stays in force. The strings are not atomic, so no worker may be
// using them during the reset.
void ResetToolState() {
  g_ErrorCode = 0;
  g_PortName.clear();
  g_BaudRate = 9600;
  g_Target = kTargetNone;
  g_ForceWrite = false;
  g_GuiMode = 0;
  g_LogDir.clear();
  g_BytesWritten = 0;
  g_ProgressStep = 0;
  g_Downloading = 0;
  g_pfnProgress = nullptr;
  ResetParameterFiles();
  ResetUnitCommands();
  ResetImage();
  ResetFirmwareUpdate();
}

}  // namespace vosik
