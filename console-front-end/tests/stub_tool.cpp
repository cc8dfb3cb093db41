// Plays VOSIK.EXE for the front end's tests. It appends its arguments, one a line, to the file
// $STUB_TOOL_RECORD; writes $STUB_TOOL_SAY into the "/WHO" pipe when that is set; sleeps
// $STUB_TOOL_SLEEP_MS; then ends with status $STUB_TOOL_EXIT (default 0), or kills itself with
// signal $STUB_TOOL_SIGNAL.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/files.h"
#include "platform/pipe/pipe.h"

namespace {

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

void Say(const std::string& text) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (auto pipe = platform::ConnectPipe("\\\\.\\pipe\\vosik.com<-vosik.exe", nullptr)) {
      pipe->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
      return;
    }
    ::usleep(10000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("STUB_TOOL_RECORD")) {
    std::string lines;
    for (int i = 0; i < argc; ++i) lines += std::string(argv[i]) + "\n";
    platform::AppendToFile(record, lines);
  }
  if (const char* text = std::getenv("STUB_TOOL_SAY")) Say(text);
  ::usleep(static_cast<useconds_t>(EnvNumber("STUB_TOOL_SLEEP_MS", 0)) * 1000);
  if (const int signal_number = EnvNumber("STUB_TOOL_SIGNAL", 0)) ::raise(signal_number);
  return EnvNumber("STUB_TOOL_EXIT", 0);
}
