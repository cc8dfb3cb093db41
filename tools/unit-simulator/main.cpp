// unit-simulator: the machine's units on a pseudo-terminal, for the download tool's demo.
// It prints "READY <slave path>" once the pty serves and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/unit-simulator/pty_unit_server.h"

namespace {

// The defaults named here are text only: ParseOptions writes just the fields whose options were
// given, so the real defaults are those UnitConfig starts with, and the two must agree.
constexpr const char* kUsage =
    "Usage: unit-simulator [options]\n"
    "Plays the cash changer's units on a pseudo-terminal, as the download tool VOSIK.EXE meets\n"
    "them (unit commands, version read, download-mode entry, boot loader), until SIGTERM or\n"
    "SIGINT. Prints \"READY <pty>\" once it serves.\n"
    "\n"
    "  --target N           the unit whose boot loader takes the update (default 2):\n"
    "                       0 bill main, 1 bill validation, 2 coin main, 3 coin validation,\n"
    "                       5 coin drawer, 6 main unit\n"
    "  --program-size HEX   the size of that unit's program, which its check code covers\n"
    "                       (default 40000)\n"
    "  --id TEXT            its identification, checked against the image's file ID\n"
    "                       (default QN710C)\n"
    "  --version T=VVVV     the version that unit T reports (4 characters; default blanks,\n"
    "                       which the tool shows as 0000); may be given for every unit\n"
    "  --version-address HEX, --version-size N\n"
    "                       where the unit's program keeps its version text (N at most 4;\n"
    "                       default the usual place for the target, for the coin main unit 3\n"
    "                       characters at 40004). After an update the unit reports the\n"
    "                       version found there and its program's check code as its sum.\n"
    "  --help               show this text\n"
    "\n"
    "Every unit reports the sum 1A2B until it has been updated. Exit status: 0 after a signal,\n"
    "2 on bad options, 1 when no pseudo-terminal can be made.\n";

// A volatile sig_atomic_t is the kind of object that a signal handler may set while main reads it.
volatile sig_atomic_t g_stop = 0;
// Only the flag is set here, because joining the server's thread is not allowed in a signal
// handler; main does that once its loop ends.
void OnSignal(int) { g_stop = 1; }

// A whole number in `base`, from `low` to `high`.
bool ParseNumber(const std::string& text, int base, unsigned long low, unsigned long high,
                 unsigned long* out) {
  // strtoul takes a sign and would turn "-1" into the largest unsigned long, so signs are refused
  // first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoul reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  // Text left after the digits, as in "12k", is refused too. *out is written only on success.
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

// The parameter is unsigned so that a character below '0' also fails: '/' - '0' is -1, which
// becomes a huge number.
bool IsUnit(unsigned long target) { return target <= 6 && target != 4; }

// Returns 0 to go on, -1 after --help, or 2 after a message that names what was wrong.
int ParseOptions(int argc, char** argv, unitsim::UnitConfig* c) {
  const auto bad = [](const std::string& option, const std::string& value, const char* want) {
    std::fprintf(stderr, "unit-simulator: %s %s: %s (see unit-simulator --help)\n", option.c_str(),
                 value.c_str(), want);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    // Names are checked before a value is asked for, so an unknown last option is reported as
    // unknown. It also lets the final else below stand for --version-size; a new option must be
    // added both here and to that chain.
    if (arg != "--target" && arg != "--program-size" && arg != "--id" && arg != "--version" &&
        arg != "--version-address" && arg != "--version-size") {
      std::fprintf(stderr, "unit-simulator: unknown option %s (see unit-simulator --help)\n", arg.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "unit-simulator: %s needs a value (see unit-simulator --help)\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    unsigned long number = 0;
    if (arg == "--target") {
      if (!ParseNumber(value, 10, 0, 6, &number) || !IsUnit(number)) {
        return bad(arg, value, "not a unit (0, 1, 2, 3, 5 or 6)");
      }
      c->target = static_cast<int>(number);
    } else if (arg == "--program-size") {
      if (!ParseNumber(value, 16, 1, 0x1000000, &number)) {
        return bad(arg, value, "not a size in hexadecimal from 1 to 1000000");
      }
      c->program_size = static_cast<uint32_t>(number);
    } else if (arg == "--id") {
      c->id_text = value;
    } else if (arg == "--version") {
      // The length test comes first because value[0] and value[1] are read after it. "2=0101" has
      // 6 characters and gives unit 2 the version "0101"; a later option for the same unit
      // replaces it.
      if (value.size() != 6 || value[1] != '=' || !IsUnit(static_cast<unsigned long>(value[0] - '0'))) {
        return bad(arg, value, "not T=VVVV, a unit (0, 1, 2, 3, 5 or 6) and 4 characters");
      }
      c->versions[value[0] - '0'] = value.substr(2);
    } else if (arg == "--version-address") {
      if (!ParseNumber(value, 16, 0, 0xFFFFFF, &number)) {
        return bad(arg, value, "not an address in hexadecimal from 0 to FFFFFF");
      }
      c->version_address = static_cast<uint32_t>(number);
    } else {
      if (!ParseNumber(value, 10, 1, 4, &number)) return bad(arg, value, "not a length from 1 to 4");
      c->version_size = static_cast<int>(number);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unitsim::UnitMachine machine;
  // Options go straight into the machine's configuration, which needs no lock because the server's
  // thread does not run yet.
  const int parsed = ParseOptions(argc, argv, &machine.Config());
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  // The server refers to the machine, so it is declared after it and destroyed before it.
  unitsim::PtyUnitServer server(machine);
  if (!server.Start()) {
    std::fprintf(stderr, "unit-simulator: cannot make a pseudo-terminal through /dev/ptmx\n");
    return 1;
  }
  // The handlers stand before READY is printed, so a parent that signals as soon as it reads that
  // line still gets the orderly stop and exit status 0.
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  std::printf("READY %s\n", server.SlavePath().c_str());
  // Output to a pipe is buffered, and without the flush a parent waiting for READY would not see
  // it while the simulator runs.
  std::fflush(stdout);
  while (!g_stop) pause();
  server.Stop();
  return 0;
}
