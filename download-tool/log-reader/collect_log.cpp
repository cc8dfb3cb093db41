#include "download-tool/log-reader/collect_log.h"

#include <string_view>

#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/log-reader/serial_log_port.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

constexpr int kLogReadLabel = 0xF00;
constexpr uint32_t kPollMs = 300;
constexpr const char* kLogReadTag = "[LogRead]";

LogPortFactory& Factory() {
  static LogPortFactory factory;
  return factory;
}

void Progress(uint32_t position, uint32_t total) {
  if (g_pfnProgress != nullptr) g_pfnProgress(static_cast<int>(position), static_cast<int>(total));
}

// The machine announced more than its kinds brought; the file holds zeros in its place, and
// the log says how many, so that they are not taken for the machine's own bytes.
void LogShortfall(uint32_t missing, uint32_t total) {
  WriteEventLog(kLogReadTag,
                platform::Format("Short by %u bytes of %u announced; zero-filled at the end", missing, total));
}

uint32_t ErrorWordOf(int code) {
  switch (code) {
    case logread::kParameter: return 0xF0D;
    case logread::kNoReply: return 0xF22;
    case logread::kBusy: return 0xF24;
    case logread::kRefused: return 0xF23;
    default: return 0xF34;
  }
}

}  // namespace

void SetLogPortFactory(LogPortFactory factory) { Factory() = std::move(factory); }

bool CollectLog(const std::string& port_name, int baud_rate, const std::vector<uint8_t>& kinds,
                const std::string& output_path) {
  g_ErrorCode = 0;
  g_ProgressStep = kLogReadLabel;
  Progress(0, 0);
  platform::Clock& clock = ToolClock();
  auto port = Factory() ? Factory()(port_name, baud_rate) : OpenSerialLogPort(port_name, baud_rate);
  auto context = logread::LogReadOpen(std::move(port), baud_rate, kinds, clock);
  if (!context) {
    g_ErrorCode = 0xF21;
    return false;
  }
  logread::LogReadStart(*context, true);
  uint32_t progress = 0, total = 0;
  while (!logread::LogReadGetProgress(*context, &progress, &total)) {
    Progress(progress, total);
    clock.Sleep(kPollMs);
  }
  int status = 0;
  std::vector<uint8_t> data;
  logread::LogReadClose(context, &status, &data);
  const int code = status & 0xFF;
  if (code != logread::kSuccess) {
    g_ErrorCode = ErrorWordOf(code);
    return false;
  }
  // The reader's buffer itself is written, never a copy of it: a full read is close to 100 MB.
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // Only a regular file of its own is replaced (as the tool's own logs are written): a link, a
  // second name of another file, a FIFO or a device planted at the name is refused.
  if (!platform::IsRegularFileWithOneNameOrAbsent(output_path) ||
      !platform::ReplaceFileAtomically(output_path, bytes)) {
    g_ErrorCode = 0xF18;
    return false;
  }
  // The shortfall line speaks of the zeros in the file, so it comes only once the file holds
  // them: a name refused, or a file that could not be written, leaves the exit line's 0xF18.
  if (progress < total) LogShortfall(total - progress, total);
  return true;
}

}  // namespace vosik
