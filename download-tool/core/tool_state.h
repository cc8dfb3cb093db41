#pragma once
// The tool's program-wide state. The tool runs one exchange with the machine at a time (the
// main thread, the update worker or the version-read thread); what a worker writes while a
// window's timers read it is atomic. ResetToolState puts everything back to program start, for
// tests and for a fresh run.

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
class Clock;
}

namespace vosik {

// Target codes: which unit of the machine a function is for.
inline constexpr int kTargetNone = -1;
inline constexpr int kTargetBillMain = 0;
inline constexpr int kTargetBillValidation = 1;
inline constexpr int kTargetCoinMain = 2;
inline constexpr int kTargetCoinValidation = 3;
inline constexpr int kTargetNoUnit = 4;
inline constexpr int kTargetCoinDrawer = 5;
inline constexpr int kTargetMainUnit = 6;

// The error word of the current run: unit in bits 16-23, step in bits 8-15, cause in 0-7.
extern std::atomic<uint32_t> g_ErrorCode;

// Inputs of a run (start-up or the main dialog set them).
extern std::string g_PortName;  // "COMn" or a device path
extern int g_BaudRate;          // normal rate of the unit commands
extern int g_Target;            // target code
extern bool g_ForceWrite;       // no version refusal
extern int g_GuiMode;           // 1 in dialog mode
extern std::string g_LogDir;    // folder of the tool's logs ("" = current directory)

// Progress of the running function, written by its worker, read by the progress window.
extern std::atomic<int> g_BytesWritten;
extern std::atomic<int> g_ProgressStep;
extern std::atomic<int> g_Downloading;

// The progress hook of the SSW writer: (position, total). Null when no window shows progress.
using ProgressHook = void (*)(int position, int total);
extern ProgressHook g_pfnProgress;

// The clock for every wait, time-out and time stamp of the tool (the system clock unless a
// test puts another one in).
platform::Clock& ToolClock();
void SetToolClock(platform::Clock* clock);  // null: the system clock again

// Everything above, and the state of the engine's other parts, as at program start.
void ResetToolState();

}  // namespace vosik
