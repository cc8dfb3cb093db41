// VOSIK.EXE's command line: any line splits into blank-free tokens, scans into settings, and
// the start-up rules turn them into one decision; a run they allow has a port, a rate and a
// function that the tool can use.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download-tool/app/command_line.h"

namespace {

bool HasBlankAtAnEnd(const std::string& token) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  return token.empty() || token.find(' ') != std::string::npos || blank(token.front()) || blank(token.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: whether a copy runs already, and which named files exist.
  const bool second_instance = (data[0] & 1) != 0;
  const uint8_t existing = data[0] >> 1;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<std::string> tokens = vosik::SplitCommandLine(line);
  for (const std::string& token : tokens) {
    if (HasBlankAtAnEnd(token)) std::abort();
  }
  const vosik::CommandLineSettings settings = vosik::ScanOptions(tokens);
  const auto exists = [existing](const std::string& path) { return ((existing >> (path.size() % 7)) & 1) != 0; };
  const vosik::StartDecision d = vosik::DecideStart(settings, second_instance, exists);
  if (second_instance && (d.action != vosik::StartDecision::Action::kFail || d.error_word != 0x41)) std::abort();
  if (d.action != vosik::StartDecision::Action::kRun) return 0;
  if (settings.port_number < 1 || settings.port_number > 255) std::abort();
  if (d.port_name != "COM" + std::to_string(settings.port_number)) std::abort();
  if (d.baud_rate != 2400 && d.baud_rate != 4800 && d.baud_rate != 9600 && d.baud_rate != 115200) std::abort();
  if (d.mode != vosik::RunMode::kDialog && (d.function < 1 || d.function > 4)) std::abort();
  return 0;
}
