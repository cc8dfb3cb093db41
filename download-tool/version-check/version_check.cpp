/*
 * Polls the main unit for versions on a worker thread while the caller pumps window events between
 * short waits. The worker leaves its outcome in result_ and entries_, which have no lock of their
 * own: the port is set before Start, and the caller reads the outcome only after Wait has returned
 * 0. The result then becomes g_ErrorCode, and after a good read the entries can be written out as
 * a text file.
 */
#include "download-tool/version-check/version_check.h"

#include <chrono>
#include <optional>

#include "download-tool/app/progress_window.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/unit/unit_commands.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/ui/ui.h"

namespace vosik {
namespace {

constexpr uint64_t kReadLimitMs = 10000;
constexpr uint32_t kPollPauseMs = 100;
constexpr uint32_t kWaitStepMs = 300;
constexpr uint32_t kStepVersionCheckWord = 0x1200;
constexpr uint32_t kPortNotOpened = 0x1221;
constexpr uint32_t kVersionFileNotWritten = 0x1219;
constexpr size_t kPackedCharacters = 2 * kPackedVersionBytes;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CBlmThread

CBlmThread::~CBlmThread() { Stop(kInfinite); }

bool CBlmThread::Start(int parameter) {
  // A finished run still counts until Stop has joined it, so a restart needs Stop first, even
  // after Wait has returned 0.
  if (thread_.joinable()) return false;
  stop_requested_ = false;
  {
    // Cleared before the thread exists: a Wait right after Start could otherwise see the previous
    // run's true and return at once. The catch below sets it again when no thread came up.
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = false;
  }
  try {
    thread_ = std::thread([this, parameter] {
      Run(parameter);
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
      ended_cv_.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    return false;
  }
  return true;
}

uint32_t CBlmThread::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // kInfinite needs its own branch: as a plain count of milliseconds it would time out after about
  // 49.7 days.
  if (ms == kInfinite) {
    ended_cv_.wait(lock, [this] { return ended_; });
  } else if (!ended_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_; })) {
    return kWaitTimeout;
  }
  return 0;
}

bool CBlmThread::Stop(uint32_t ms) {
  if (!thread_.joinable()) return false;
  stop_requested_ = true;
  // join has no time limit, so the timed wait comes first. After a timeout the thread stays
  // joinable and the request stays set, so Stop can be called again.
  if (Wait(ms) != 0) return false;
  thread_.join();
  return true;
}

// ---------------------------------------------------------------------------------------------
// CVersionReadThread

CVersionReadThread::~CVersionReadThread() { Stop(kInfinite); }

void CVersionReadThread::SetPort(const std::string& port_name, int baud_rate) {
  port_name_ = port_name;
  baud_rate_ = baud_rate;
}

// One 'K' exchange as the main unit: false (with the result set) when it failed.
bool CVersionReadThread::ReadOnce() {
  // g_Target is global, so it is changed for this one exchange and put back before the outcome is
  // looked at, on failure too.
  const int saved_target = g_Target;
  g_Target = kTargetMainUnit;
  const bool sent = SendVersionRead();
  g_Target = saved_target;
  if (!sent) {
    // Keeps only the low byte of the exchange's error and puts it under the version step.
    result_ = kStepVersionCheckWord | (g_ErrorCode.load() & 0xFF);
    return false;
  }
  uint8_t characters[kPackedCharacters] = {};
  CopyVersionReply(characters, kPackedCharacters);
  uint8_t packed[kPackedVersionBytes] = {};
  PackNibbles(packed, characters, static_cast<int>(kPackedCharacters));
  entries_ = VersionEntriesFromReply(packed);
  return true;
}

void CVersionReadThread::Run(int) {
  result_ = 0;
  g_CommPort.Close();
  if (!g_CommPort.Open(port_name_, baud_rate_, kParityEven, 7, kOneStopBit, kLineOff, kLineOff)) {
    result_ = kPortNotOpened;
    return;
  }
  platform::Clock& clock = ToolClock();
  const uint64_t start = clock.MonotonicMs();
  // The time is checked only before a poll, so one begun at 9990 ms still finishes. Running out of
  // time leaves result_ at 0: the read succeeds with the entries of the last reply.
  while (clock.MonotonicMs() - start <= kReadLimitMs) {
    if (!ReadOnce() || AllVersionsRead(entries_)) break;
    clock.Sleep(kPollPauseMs);
  }
  g_CommPort.Close();
}

// ---------------------------------------------------------------------------------------------
// Running it

bool RunVersionReadThread(CVersionReadThread& thread, const std::string& port_name, int baud_rate) {
  thread.SetPort(port_name, baud_rate);
  if (g_pfnProgress != nullptr) g_pfnProgress(0, 1);
  if (!thread.Start(0)) {
    g_ErrorCode = kStepVersionCheckWord;
    return false;
  }
  do {
    platform::ui::PumpEvents();
  } while (thread.Wait(kWaitStepMs) != 0);
  g_ErrorCode = thread.Result();
  if (g_ErrorCode != 0) return false;
  if (g_pfnProgress != nullptr) g_pfnProgress(1, 1);
  ToolClock().Sleep(kWaitStepMs);
  return true;
}

void RunVersionCheck(bool with_window) {
  CVersionReadThread thread;
  bool read = false;
  {
    // The window lives only in this block, so it is gone before the file is written.
    std::optional<ScopedProgressWindow> window;
    if (with_window) window.emplace(kLabelVersionRead, false, ScopedProgressWindow::Placement::kCentred);
    read = RunVersionReadThread(thread, g_PortName, g_BaudRate);
  }
  if (!read) return;
  const std::string text = VersionFileText(thread.GetEntries());
  // Written as the tool's logs are: only a regular file of that name, never through a link
  // planted in its place. Nor through a second name of another file (a hard link), which would
  // get the list too: the file is emptied only once it is known to have no other name.
  auto file = platform::File::Open(GetVersionTxtPath(), platform::File::Mode::kReadWrite, platform::FileUse::kLog);
  if (!file || file->Links() != 1 || !file->Truncate(0) || !file->WriteAt(0, text) || !file->Close()) {
    g_ErrorCode = kVersionFileNotWritten;
  }
}

}  // namespace vosik
