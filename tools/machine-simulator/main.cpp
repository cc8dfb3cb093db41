// machine-simulator: the machine's side of the serial line as a program, for manual runs and
// for tests that need the machine in another process.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pipe/pipe.h"
#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/pty_transport.h"
#include "tools/machine-simulator/socket_transport.h"

namespace {

// Ends with a colon on purpose: ParseOptions prints ModelList straight after it, so the device
// names come from ModelName and need no second copy here.
constexpr const char* kUsage =
    "Usage: machine-simulator [options]\n"
    "Plays the cash changer on a pseudo-terminal and/or the simulator pipe until SIGTERM or\n"
    "SIGINT.\n"
    "\n"
    "  --pty              serve a pseudo-terminal\n"
    "  --link PATH        also publish the pty's slave as a symlink at PATH (implies --pty)\n"
    "  --pipe             serve the pipe \\\\.\\pipe\\CmdSimulator\n"
    "  --pipe-name NAME   serve the pipe NAME instead (implies --pipe)\n"
    "  --status HEX       the status byte that answers ENQ (default 06, ACK)\n"
    "  --short-dispense   take STX, three digits, ETX, check byte as command '1'\n"
    "                     (without --model; a model takes it from its switch 50)\n"
    "  --model N          play a cash changer of model N (0 to 6, below) that answers\n"
    "                     every command from its cash; without it every command gets ACK\n"
    "  --inventory LIST   its starting cash, e.g. 10000:2,1000:20,100:50 (yen:count)\n"
    "  --switch B,N=HEX   set switch N (1 to 200) of bank B (0 or 1) before serving\n"
    "  --insert LIST      cash a customer puts in at the first deposit (yen:count), counted\n"
    "                     one denomination a poll once a deposit session is counting\n"
    "  --reply L=HEX      answer every command of letter L with the byte HEX (a refusal)\n"
    "  --reply L=silent   never answer a command of letter L (the machine falls silent)\n"
    "  --quiet            do not log the traffic to stderr\n"
    "  --help             show this text\n"
    "\n"
    "Once serving, prints \"PIPE <socket path>\" when serving the pipe, then\n"
    "\"READY <path>\": the pty's slave path, or the socket path when only the pipe is served.\n"
    "Without --model commands are answered with ACK. Exit status: 0 after a signal, 2 on bad\n"
    "options, 1 when a transport cannot start.\n"
    "\n"
    "The models by their device names: a device's registry value DeviceName must be one of\n"
    "them, and OpenService chooses the model by the device name it is called with:\n";

// Filled by ParseOptions and then read, unchanged, by Serve. The defaults here are the ones the
// usage text promises, so a change to one needs a change to the other.
struct Options {
  bool pty = false;
  std::string link;
  bool pipe = false;
  std::string pipe_name{sim::kSimulatorPipeName};
  uint8_t status = sim::kAck;
  bool short_dispense = false;
  bool quiet = false;
  // -1 means no --model was given. Serve then builds no cash machine, and the inventory, insert
  // and switch lists have no effect.
  int model = -1;
  sim::Counts inventory{};
  sim::Counts inserted{};
  // Answers that replace the machine's own for one command letter.
  std::vector<std::pair<char, sim::Reply>> replies;
  struct SwitchSetting {
    int bank;
    int number;
    uint8_t value;
  };
  // Kept as a list because the settings they belong to exist only once the model is known, and
  // --switch may come before --model on the command line.
  std::vector<SwitchSetting> switches;
};

// Rejects empty text (end has not moved) and trailing characters such as "3x". A number too large
// for long comes back as the largest or smallest long, so the range check catches it too.
bool ParseModel(const char* text, int* model) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v >= sim::kModelCount) return false;
  *model = static_cast<int>(v);
  return true;
}

// "yen:count" pairs separated by commas, each yen one of the ten denominations.
bool ParseInventory(const char* text, sim::Counts* counts) {
  std::stringstream list(text);
  std::string item;
  // Empty text yields no item and is accepted as no cash. A trailing comma is accepted as well,
  // but an empty item before a comma fails in the extraction below.
  while (std::getline(list, item, ',')) {
    int yen = 0;
    int count = 0;
    char colon = 0;
    std::stringstream pair(item);
    // Reading the count must run into the end of the item: "1000:20" sets eof, while "1000:20x"
    // stops at the x and is refused. A number too large for int fails the extraction.
    if (!(pair >> yen >> colon >> count) || colon != ':' || count < 0 || !pair.eof()) return false;
    bool known = false;
    for (int i = 0; i < sim::kDenominationCount; ++i) {
      // The count is stored, not added, so "100:5,100:7" leaves 7. Pairs before a bad one are
      // already stored when false is returned; the caller then gives up altogether.
      if (sim::kYen[static_cast<size_t>(i)] != yen) continue;
      (*counts)[static_cast<size_t>(i)] = count;
      known = true;
    }
    if (!known) return false;
  }
  return true;
}

bool ParseSwitch(const char* text, std::vector<Options::SwitchSetting>* out) {
  unsigned bank = 0;
  unsigned number = 0;
  unsigned value = 0;
  int used = 0;
  // %n does not count as a conversion, so a full match returns 3. It leaves in used the number of
  // characters read, 7 for "0,50=1F", where the text must end. The short-circuit matters: used is
  // still 0 when the match fails early. A negative bank or number wraps to a huge unsigned value
  // and fails its range check.
  if (std::sscanf(text, "%u,%u=%x%n", &bank, &number, &value, &used) != 3 ||
      text[used] != '\0' || bank > 1 || number < 1 || number > sim::kSwitchCount || value > 0xFF) {
    return false;
  }
  out->push_back({static_cast<int>(bank), static_cast<int>(number), static_cast<uint8_t>(value)});
  return true;
}

// Declared ahead of its definition because ParseReply below calls it.
bool ParseHexByte(const char* text, uint8_t* out);

// "L=HEX" or "L=silent".
bool ParseReply(const char* text, std::vector<std::pair<char, sim::Reply>>* out) {
  const std::string arg = text;
  // The shortest valid form is three characters, such as "1=6". The size test comes first so that
  // arg[1] exists and the substring is not empty.
  if (arg.size() < 3 || arg[1] != '=') return false;
  const std::string answer = arg.substr(2);
  if (answer == "silent") {
    out->emplace_back(arg[0], sim::Reply::Silent());
    return true;
  }
  uint8_t byte = 0;
  if (!ParseHexByte(answer.c_str(), &byte)) return false;
  out->emplace_back(arg[0], sim::Reply::Byte(byte));
  return true;
}

// Leaves *out alone on failure. Base 16 also takes a "0x" prefix, so "15" and "0x15" both give 21;
// "100" is refused because 256 does not fit a byte.
bool ParseHexByte(const char* text, uint8_t* out) {
  char* end = nullptr;
  // strtoul reports overflow through errno but never clears it, so an old error would otherwise
  // refuse a good value.
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 16);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFF) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// The models and their device names, one a line, for the help text and the messages.
std::string ModelList() {
  std::string list;
  for (int model = 0; model < sim::kModelCount; ++model) {
    list += "  " + std::to_string(model) + " " + std::string(sim::ModelName(model)) + "\n";
  }
  return list;
}

// Returns 0 to go on, -1 after --help, or the exit status to leave with after a message that
// names what was wrong.
int ParseOptions(int argc, char** argv, Options* o) {
  // Options that take a value, with what the value must be.
  struct Valued {
    const char* name;
    const char* want;
  };
  // An option added here also needs a branch in the chain below, or its value is accepted and
  // ignored. The empty texts belong to options that take any string, so their message is never
  // printed.
  static const Valued kValued[] = {
      {"--link", ""},
      {"--pipe-name", ""},
      {"--status", "not a byte in hexadecimal (00 to FF)"},
      {"--model", "not a model number; the models are:"},
      {"--inventory", "not a list of yen:count (yen 1, 5, 10, 50, 100, 500, 1000, 2000, 5000 or 10000)"},
      {"--insert", "not a list of yen:count (yen 1, 5, 10, 50, 100, 500, 1000, 2000, 5000 or 10000)"},
      {"--switch", "not B,N=HEX (bank 0 or 1, switch 1 to 200, value 00 to FF)"},
      {"--reply", "not L=HEX or L=silent (a command letter and a byte in hexadecimal)"},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(ModelList().c_str(), stdout);
      return -1;
    } else if (arg == "--pty") {
      o->pty = true;
      continue;
    } else if (arg == "--pipe") {
      o->pipe = true;
      continue;
    } else if (arg == "--short-dispense") {
      o->short_dispense = true;
      continue;
    } else if (arg == "--quiet") {
      o->quiet = true;
      continue;
    }
    // Looked up before the value is fetched, so an unknown option in last place is reported as
    // unknown and not as lacking a value.
    const Valued* valued = nullptr;
    for (const Valued& v : kValued) {
      if (arg == v.name) valued = &v;
    }
    if (valued == nullptr) {
      std::fprintf(stderr, "machine-simulator: unknown option %s (see machine-simulator --help)\n", arg.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "machine-simulator: %s needs a value (see machine-simulator --help)\n", arg.c_str());
      return 2;
    }
    // Takes the next argument whatever it looks like: "--link --pipe" makes "--pipe" the link
    // path. Advancing i keeps the loop from reading the value as an option.
    const char* value = argv[++i];
    bool ok = true;
    if (arg == "--link") {
      o->pty = true;
      o->link = value;
    } else if (arg == "--pipe-name") {
      o->pipe = true;
      o->pipe_name = value;
    } else if (arg == "--status") {
      ok = ParseHexByte(value, &o->status);
    } else if (arg == "--model") {
      ok = ParseModel(value, &o->model);
    } else if (arg == "--inventory") {
      ok = ParseInventory(value, &o->inventory);
    } else if (arg == "--insert") {
      ok = ParseInventory(value, &o->inserted);
    } else if (arg == "--switch") {
      ok = ParseSwitch(value, &o->switches);
    } else if (arg == "--reply") {
      ok = ParseReply(value, &o->replies);
    }
    if (!ok) {
      std::fprintf(stderr, "machine-simulator: %s %s: %s\n", arg.c_str(), value, valued->want);
      if (arg == "--model") std::fputs(ModelList().c_str(), stderr);
      return 2;
    }
  }
  // Checked after the loop because --link and --pipe-name turn their transport on as well.
  if (!o->pty && !o->pipe) {
    std::fprintf(stderr, "machine-simulator: give --pty and/or --pipe (see machine-simulator --help)\n");
    return 2;
  }
  return 0;
}

// The customer's cash goes in one denomination at a time, as a counting unit takes it.
void InsertByDenomination(sim::CashMachine& cash, const sim::Counts& inserted) {
  for (size_t i = 0; i < inserted.size(); ++i) {
    // Denominations without cash are skipped, so 1000:3,100:5 makes exactly two InsertCash calls,
    // one with three notes and one with five coins.
    if (inserted[i] == 0) continue;
    sim::Counts one{};
    one[i] = inserted[i];
    cash.InsertCash(one, 1);
  }
}

// Returns the exit status for a transport that cannot start, so that Serve can report and leave in
// one statement.
int Fail(const std::string& what, int error) {
  std::fprintf(stderr, "machine-simulator: cannot serve %s: %s\n", what.c_str(), std::strerror(error));
  return 1;
}

// Sets up the machine completely before a transport starts, so the first byte from a host already
// meets the chosen model, cash and replies. Blocks until a stop signal comes; the signals must
// already be blocked in the calling thread.
int Serve(const Options& o, const sigset_t& stop_signals) {
  sim::Machine machine;
  machine.SetStatus(o.status);
  machine.SetShortDispense(o.short_dispense);
  std::unique_ptr<sim::CashMachine> cash;
  if (o.model >= 0) {
    sim::MachineSettings settings = sim::MachineSettings::ForModel(o.model);
    // Applied before the cash machine is constructed from the settings, and in command-line order,
    // so the last of several values for one switch stands.
    for (const Options::SwitchSetting& s : o.switches) settings.SetSwitch(s.bank, s.number, s.value);
    cash = std::make_unique<sim::CashMachine>(machine, settings);
    cash->SetInventory(o.inventory);
    cash->SetSteadyStatus(o.status);
    InsertByDenomination(*cash, o.inserted);
  }
  for (const auto& [letter, reply] : o.replies) machine.SetReply(letter, reply);
  // Installed before the transports start, so no traffic goes by before the log is in place. It
  // writes to stderr, which leaves stdout to the PIPE and READY lines.
  if (!o.quiet) {
    machine.SetLogSink([](const sim::LogEntry& e) {
      std::fprintf(stderr, "%s\n", sim::Machine::FormatEntry(e).c_str());
    });
  }
  sim::PtyTransport pty(machine);
  sim::SocketTransport socket(machine);
  int error = 0;
  if (o.pty && !pty.Start(o.link, &error)) {
    return Fail(o.link.empty() ? std::string("a pseudo-terminal") : "the pty at " + o.link, error);
  }
  // If this fails after the pty has started, leaving the function still runs the pty's destructor,
  // which stops its threads and removes its link.
  if (o.pipe && !socket.Start(o.pipe_name, &error)) {
    return Fail("the pipe " + o.pipe_name + " (socket " + platform::PipeSocketPath(o.pipe_name) + ")", error);
  }
  if (o.pipe) std::printf("PIPE %s\n", socket.SocketPath().c_str());
  // READY comes last, once everything asked for is up. With both transports PIPE carries the
  // socket path and READY the pty's path; with the pipe alone both lines show the socket path.
  std::printf("READY %s\n", o.pty ? pty.SlavePath().c_str() : socket.SocketPath().c_str());
  // Stdout to a pipe or file is fully buffered, so without the flush a parent process waiting for
  // READY would wait on while this one sits in sigwait.
  std::fflush(stdout);
  int signal_number = 0;
  // sigwait returns an error number on failure and 0 once it has taken a signal; which of the two
  // signals came makes no difference.
  while (::sigwait(&stop_signals, &signal_number) != 0) {
  }
  machine.SetLogSink(nullptr);
  // The transports stop before the cash machine goes: they are declared after it.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, &options);
  // -1 stands for --help, which did what was asked and so exits with 0; a usage error passes its 2
  // on.
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // main thread's sigwait takes the stop signals.
  sigset_t stop_signals;
  // The same set serves as mask and as what sigwait waits for. Unblocked, either signal would end
  // the process by its default action, before the destructors could remove a published symlink.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return Serve(options, stop_signals);
}
