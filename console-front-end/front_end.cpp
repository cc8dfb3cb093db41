#include "console-front-end/front_end.h"

#include <errno.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "VosikComResources.h"
#include "platform/clock/clock.h"
#include "platform/pipe/pipe.h"
#include "platform/process/process.h"

namespace vosik_com {
namespace {

constexpr uint32_t kPollMs = 100;
constexpr size_t kRelayBlock = 256;
// How long what writers still send is passed on after the tool has ended.
constexpr uint64_t kDrainMs = 1000;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool AnyOption(const std::vector<std::string>& arguments, std::string_view name) {
  for (const std::string& argument : arguments) {
    if (IsOption(argument, name)) return true;
  }
  return false;
}

int StatusOf(const platform::ProcessExit& end) { return end.signalled ? 128 + end.code : end.code; }

void WriteBlock(std::FILE* out, std::string_view block) {
  std::fwrite(block.data(), 1, block.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// Relays what writers of the "/WHO" pipe send until the tool ends. The tool runs meanwhile, so
// every wait is short and the tool's end is looked at between them. False when the pipe fails.
class WhoRelay {
 public:
  WhoRelay(platform::PipeListener& listener, std::FILE* out) : listener_(listener), out_(out) {}

  bool Step() {
    int error = 0;
    if (!writer_) {
      writer_ = listener_.Accept(kPollMs, &error);
      return writer_ != nullptr || error == ETIMEDOUT;
    }
    return ReadBlock(kPollMs);
  }
  // What writers sent before the tool ended is still passed on, also from a writer that
  // connected, wrote and went while the front end was looking at the tool. A writer that keeps
  // on sending is cut off after kDrainMs: the front end ends with the tool, whatever a writer
  // does.
  bool Drain() {
    platform::Clock& clock = platform::SystemClock();
    const uint64_t until = clock.MonotonicMs() + kDrainMs;
    while (clock.MonotonicMs() < until) {
      int error = 0;
      if (!writer_) {
        writer_ = listener_.Accept(0, &error);
        if (!writer_) return error == ETIMEDOUT;
      }
      const int available = writer_->Available(&error);
      if (available < 0) return false;
      if (available == 0) {
        writer_.reset();  // nothing more from this one; look for another
        continue;
      }
      if (!ReadBlock(0)) return false;
    }
    return true;
  }

 private:
  bool ReadBlock(uint32_t first_wait_ms) {
    std::string block;
    int error = 0;
    uint8_t byte = 0;
    auto result = writer_->ReadByte(&byte, first_wait_ms, &error);
    while (result == platform::ByteStream::ReadResult::kByte) {
      block.push_back(static_cast<char>(byte));
      if (block.size() == kRelayBlock || writer_->Available(&error) <= 0) break;
      result = writer_->ReadByte(&byte, 0, &error);
    }
    if (!block.empty()) WriteBlock(out_, block);
    if (result != platform::ByteStream::ReadResult::kError) return true;
    writer_.reset();
    return error == EPIPE;  // the writer hung up: wait for the next one
  }

  platform::PipeListener& listener_;
  std::FILE* out_;
  std::unique_ptr<platform::ByteStream> writer_;
};

}  // namespace

std::string_view HelpText() { return VosikComResources("vosik-help.txt"); }

bool IsOption(std::string_view argument, std::string_view name) {
  if (argument.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Upper(argument[i]) != Upper(name[i])) return false;
  }
  const std::string_view option_name = argument.substr(0, argument.find(':'));
  return option_name.find('/', 1) == std::string_view::npos;
}

bool WantsHelp(const std::vector<std::string>& arguments) {
  return AnyOption(arguments, "/H") || AnyOption(arguments, "/?");
}

bool WantsWhoPipe(const std::vector<std::string>& arguments) { return AnyOption(arguments, "/WHO"); }

std::vector<std::string> ToolArguments(const std::string& tool_path, const std::vector<std::string>& arguments) {
  std::vector<std::string> tool_arguments{tool_path};
  tool_arguments.insert(tool_arguments.end(), arguments.begin(), arguments.end());
  tool_arguments.emplace_back(kConsoleCallArgument);
  return tool_arguments;
}

int Run(const std::vector<std::string>& arguments, const std::string& tool_directory, std::FILE* out) {
  if (WantsHelp(arguments)) {
    WriteBlock(out, HelpText());
    return 0;
  }
  std::unique_ptr<platform::PipeListener> who;
  if (WantsWhoPipe(arguments)) {
    who = platform::ListenPipe(kWhoPipeName, nullptr);
    if (!who) return kOwnFailure;
  }
  if (tool_directory.empty()) return kOwnFailure;
  const std::string tool_path = tool_directory + "/" + std::string(kToolFileName);
  auto tool = platform::Process::Start(tool_path, ToolArguments(tool_path, arguments),
                                       platform::Process::Streams::kNull, nullptr);
  if (!tool) return kOwnFailure;
  std::optional<WhoRelay> relay;
  if (who) relay.emplace(*who, out);
  for (;;) {
    if (const auto end = tool->Poll()) {
      if (relay && !relay->Drain()) return kOwnFailure;
      return StatusOf(*end);
    }
    if (!relay) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    } else if (!relay->Step()) {
      return kOwnFailure;
    }
  }
}

}  // namespace vosik_com
