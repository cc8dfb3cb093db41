#pragma once
// What the service-object tests read back after a run: the daily log files the service wrote,
// and the command letters the simulated machine received.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/machine-simulator/machine.h"

namespace service_test {

// Every daily log file in `logs` whose name starts with `letter` ('J' the operation log, 'H'
// the history), joined.
inline std::string DailyLogText(const std::filesystem::path& logs, char letter) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] != letter || entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    text += buffer.str();
  }
  return text;
}

// The command letters `machine` received since its log was last cleared.
inline std::string ReceivedLetters(const sim::Machine& machine) {
  std::string letters;
  for (const sim::Request& r : machine.Requests()) letters += r.letter;
  return letters;
}

}  // namespace service_test
