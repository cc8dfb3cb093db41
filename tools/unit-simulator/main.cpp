// unit-simulator: the machine's units on a pseudo-terminal, for the download tool's demo.
//   unit-simulator [--target N] [--program-size HEX] [--id TEXT] [--version TARGET=VVVV]...
// It prints "READY <slave path>" once the pty serves and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/unit-simulator/pty_unit_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ParseOptions(int argc, char** argv, unitsim::UnitConfig* c) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--target") {
      c->target = std::atoi(value.c_str());
    } else if (arg == "--program-size") {
      c->program_size = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
    } else if (arg == "--id") {
      c->id_text = value;
    } else if (arg == "--version" && value.size() == 6 && value[1] == '=') {
      c->versions[value[0] - '0'] = value.substr(2);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unitsim::UnitMachine machine;
  if (!ParseOptions(argc, argv, &machine.Config())) {
    std::fprintf(stderr, "usage: unit-simulator [--target N] [--program-size HEX] [--id TEXT] [--version T=VVVV]...\n");
    return 2;
  }
  unitsim::PtyUnitServer server(machine);
  if (!server.Start()) {
    std::fprintf(stderr, "unit-simulator: no pseudo-terminal\n");
    return 1;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  std::printf("READY %s\n", server.SlavePath().c_str());
  std::fflush(stdout);
  while (!g_stop) pause();
  server.Stop();
  return 0;
}
