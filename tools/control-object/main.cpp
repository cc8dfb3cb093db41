// control-object [--gui] [--register LIB] [--progid NAME] [SCRIPT]
// Plays the point-of-sale application's control object: creates the service object by ProgID and
// runs a script file, or statements from standard input (a prompt on a terminal).

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "platform/messages/messages.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tools/control-object/control_object.h"
#include "tools/control-object/script_runner.h"

namespace {

using control_object::ScriptRunner;

constexpr char kDefaultProgId[] = "Ostrel.CashChanger";
constexpr char kUsage[] =
    "usage: control-object [--gui] [--register LIB] [--progid NAME] [SCRIPT]\n"
    "  --gui           run a window-system application on this thread, so that the service\n"
    "                  object can show its dialogs (needs a display, or QT_QPA_PLATFORM)\n"
    "  --register LIB  register the server library LIB in the registry file first\n"
    "  --progid NAME   the ProgID to create (default Ostrel.CashChanger)\n"
    "  SCRIPT          statements to run; without it, standard input\n"
    "The registry file is $OSTREL_REGISTRY when set. Exit codes: 0 ran through, 1 an expect or\n"
    "wait-for failed, 2 an error (syntax, a failed call, no service object).\n";

struct Options {
  std::optional<std::string> library;
  std::string prog_id = kDefaultProgId;
  std::optional<std::string> script;
  bool help = false;
  bool gui = false;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--gui") {
      options.gui = true;
    } else if (arg == "--register" && has_value) {
      options.library = argv[++i];
    } else if (arg == "--progid" && has_value) {
      options.prog_id = argv[++i];
    } else if (arg.starts_with("-") || options.script) {
      return std::nullopt;
    } else {
      options.script = arg;
    }
  }
  return options;
}

std::string HexResult(platform::HRESULT hr) {
  return platform::Format("0x%08X", static_cast<uint32_t>(hr));
}

// Why a registration failed, where the path says it: the registry file keeps the library's path
// as CP932 text, which cannot hold every name. "" otherwise.
std::string WhyNotRegistered(const std::string& library) {
  std::error_code error;
  const std::string path = std::filesystem::canonical(library, error).string();
  if (error || platform::Cp932NameOf(path)) return "";
  return ": the registry file keeps the library's path as CP932 text, which cannot hold " + path +
         " exactly; put the library in a folder whose path CP932 can hold (ASCII and Japanese "
         "names)";
}

// Reads standard input line by line while pumping the thread's messages, so that events are
// printed while the prompt waits. On a terminal a failed statement does not end the run.
class InputLoop {
 public:
  InputLoop(ScriptRunner& runner, bool interactive) : runner_(runner), interactive_(interactive) {}

  int Run() {
    Prompt();
    while (true) {
      const std::optional<int> ended = Step();
      if (ended) return *ended;
    }
  }

 private:
  void Prompt() {
    if (interactive_) std::cout << "> ";
    std::cout.flush();
  }

  // One wait for input or messages; the exit code once the run is over.
  std::optional<int> Step() {
    platform::MessageQueue& queue = platform::MessageQueue::Current();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {queue.WakeFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd < 0 ? 1 : 2;
    if (::poll(fds, count, -1) < 0 && errno != EINTR) return control_object::kExitError;
    if (fds[1].revents != 0) PumpWhilePrompting(queue);
    if (fds[0].revents == 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n <= 0) return Finish();
    pending_.append(chunk, static_cast<size_t>(n));
    return RunCompleteLines();
  }

  // Events that come while the prompt waits write over it, and the prompt follows them.
  void PumpWhilePrompting(platform::MessageQueue& queue) {
    if (!interactive_) {
      queue.PumpPending();
      return;
    }
    runner_.SetEventPrefix("\r");
    if (queue.PumpPending() > 0) Prompt();
    runner_.SetEventPrefix("");
  }

  std::optional<int> RunCompleteLines() {
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (const std::optional<int> ended = RunOne(line)) return ended;
    }
    return std::nullopt;
  }

  std::optional<int> RunOne(const std::string& line) {
    runner_.SetLocation(interactive_ ? "" : "stdin:" + std::to_string(++line_number_) + ": ");
    const ScriptRunner::Status status = runner_.RunLine(line);
    if (status == ScriptRunner::Status::kQuit) return control_object::kExitOk;
    if (status != ScriptRunner::Status::kOk && !interactive_) return ScriptRunner::ExitCode(status);
    Prompt();
    return std::nullopt;
  }

  // End of input: a last line without its line end still runs.
  std::optional<int> Finish() {
    if (interactive_) std::cout << "\n";
    if (pending_.empty()) return control_object::kExitOk;
    const std::string line = std::move(pending_);
    pending_.clear();
    return RunOne(line).value_or(control_object::kExitOk);
  }

  ScriptRunner& runner_;
  const bool interactive_;
  std::string pending_;
  int line_number_ = 0;
};

int RunScriptFile(ScriptRunner& runner, const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << "error: cannot read " << path << "\n";
    return control_object::kExitError;
  }
  return runner.RunStream(file, path, true);
}

int Run(const Options& options) {
  // Made before the service object, on this thread: the one the service's dialogs run on.
  if (options.gui && !platform::ui::Available()) {
    std::cerr << "error: no window system (set DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n";
    return control_object::kExitError;
  }
  control_object::ControlObject object;
  if (options.library) {
    const platform::HRESULT hr =
        control_object::ControlObject::RegisterServerLibrary(*options.library);
    if (platform::Failed(hr)) {
      std::cerr << "error: cannot register " << *options.library << " (" << HexResult(hr) << ")"
                << WhyNotRegistered(*options.library) << "\n";
      return control_object::kExitError;
    }
  }
  const platform::HRESULT hr = object.Create(options.prog_id);
  if (platform::Failed(hr)) {
    std::cerr << "error: cannot create " << options.prog_id << " (" << HexResult(hr) << ")\n";
    return control_object::kExitError;
  }
  ScriptRunner runner(object, std::cout, std::cerr);
  if (options.script) return RunScriptFile(runner, *options.script);
  return InputLoop(runner, ::isatty(STDIN_FILENO) == 1).Run();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options || options->help) {
    (options ? std::cout : std::cerr) << kUsage;
    return options ? control_object::kExitOk : control_object::kExitError;
  }
  const int code = Run(*options);
  std::cout.flush();
  return code;
}
