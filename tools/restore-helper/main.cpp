// A stand-in for the error-restore helper Sarnox, for tests and the demo: it plays the helper's
// side of the two pipes from a script and records what it was given. Written from the pipe
// protocol itself (28-byte messages in, 4-byte replies out, little-endian), not from the
// service object's code, so that a misreading on one side shows as a failing test.
//
// Started by the service object as ERR/Sarnox beside its library, with the arguments the
// service chose. It serves "Sarnox", connects to "Ostrel" and runs the script named by
// $OSTREL_RESTORE_HELPER_SCRIPT (without one: "ready", then "answer-all 1"). It appends to
// $OSTREL_RESTORE_HELPER_RECORD (when set), one line each:
//   args <argument> ...        the arguments after the program name, blank-separated
//   connected                  both pipes are up: its own is served, the service's reached
//   message <kind> <code> <unit> <state> <flags> <amount> <unit code> <unit flag> <zero>
//   refused                    a message of another size than 28 bytes
//   closed                     the service went away (its end of either pipe)
//   end                        the helper is leaving (always the last line)
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   ready                 reply 2
//   reply N               reply N (any 32-bit number)
//   raw N                 a message of N bytes (a wrong size) in place of a reply
//   sleep MS              pause
//   expect                wait (up to 60 s) for one message and record it
//   answer N              expect, then reply N
//   answer-all N          answer every message with N until the end message (kind 6)
//   close                 leave at once, without waiting for the end message
// When the script runs out the helper records messages until the end message, then leaves.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/pipe.h"

namespace {

constexpr uint32_t kMessageWaitMs = 60000;
// How often a wait for a message looks whether the service is still there.
constexpr uint32_t kServiceCheckMs = 100;
constexpr int kConnectTries = 1000;  // 10 ms apart
constexpr size_t kMessageSize = 28;

class Recorder {
 public:
  explicit Recorder(const char* path) {
    if (path != nullptr && *path != '\0') out_.open(path, std::ios::app);
  }
  void Line(const std::string& text) {
    if (!out_.is_open()) return;
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::ofstream out_;
};

int32_t Word(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

std::string Describe(const uint8_t* m) {
  std::ostringstream line;
  line << "message";
  for (int field = 0; field < 6; ++field) line << ' ' << Word(m + 4 * field);
  const int16_t unit_code = static_cast<int16_t>(m[24] | m[25] << 8);
  line << ' ' << unit_code << ' ' << static_cast<int>(m[26]) << ' ' << static_cast<int>(m[27]);
  return line.str();
}

class Helper {
 public:
  explicit Helper(Recorder& record) : record_(record) {}

  bool Start() {
    int error = 0;
    served_ = platform::ServeMessagePipe("\\\\.\\pipe\\Sarnox", &error);
    if (served_ == nullptr) return false;
    for (int i = 0; i < kConnectTries && service_ == nullptr; ++i) {
      service_ = platform::ConnectMessagePipe("\\\\.\\pipe\\Ostrel", &error);
      if (service_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return service_ != nullptr;
  }

  bool Reply(int32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 24)};
    int error = 0;
    return service_->Send(bytes, sizeof bytes, &error);
  }

  bool Raw(size_t size) {
    const std::vector<uint8_t> bytes(size, 3);
    int error = 0;
    return service_->Send(bytes.data(), bytes.size(), &error);
  }

  // Waits for the next message of the right size and records it; false when none came or the
  // service went away. *kind gets the message kind. The service may go before it ever wrote
  // into this helper's pipe, so its own pipe is watched as well.
  bool Expect(int32_t* kind) {
    for (uint32_t waited = 0; waited < kMessageWaitMs; waited += kServiceCheckMs) {
      switch (TakeMessage(kServiceCheckMs, kind)) {
        case platform::MessageResult::kMessage:
          return true;
        case platform::MessageResult::kNone:
          break;
        default:
          return false;
      }
      if (ServiceGone()) {
        // What it wrote before it went is still taken.
        if (TakeMessage(0, kind) == platform::MessageResult::kMessage) return true;
        record_.Line("closed");
        return false;
      }
    }
    return false;
  }

  // Waits up to wait_ms for a message of the right size and records what came: kMessage (its
  // kind in *kind), kNone when nothing came, or how the wait ended otherwise.
  platform::MessageResult TakeMessage(uint32_t wait_ms, int32_t* kind) {
    uint8_t message[kMessageSize] = {};
    for (;;) {
      int error = 0;
      const platform::MessageResult got =
          served_->Receive(message, kMessageSize, wait_ms, &error);
      if (got == platform::MessageResult::kRefused) {
        record_.Line("refused");
        continue;
      }
      if (got == platform::MessageResult::kMessage) {
        record_.Line(Describe(message));
        *kind = Word(message);
      } else if (got == platform::MessageResult::kClosed) {
        record_.Line("closed");
      }
      return got;
    }
  }

  // The service never writes into its own pipe: a closed end there means it has gone.
  bool ServiceGone() {
    uint8_t reply[4] = {};
    int error = 0;
    const platform::MessageResult got = service_->Receive(reply, sizeof reply, 0, &error);
    return got == platform::MessageResult::kClosed || got == platform::MessageResult::kError;
  }

  // Records messages until the end message; answers each with `reply` unless it is null.
  void UntilEnd(const int32_t* reply) {
    int32_t kind = 0;
    while (Expect(&kind) && kind != 6) {
      if (reply != nullptr) Reply(*reply);
    }
  }

 private:
  Recorder& record_;
  std::unique_ptr<platform::MessagePipeServer> served_;
  std::unique_ptr<platform::MessagePipe> service_;
};

std::vector<std::string> ReadScript() {
  std::vector<std::string> lines;
  const char* path = ::getenv("OSTREL_RESTORE_HELPER_SCRIPT");
  if (path == nullptr || *path == '\0') return {"ready", "answer-all 1"};
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// Runs one script line; false when the helper should leave now.
bool Step(Helper& helper, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  long long number = 0;
  words >> verb >> number;
  const int32_t value = static_cast<int32_t>(number);
  int32_t kind = 0;
  if (verb == "ready") return helper.Reply(2);
  if (verb == "reply") return helper.Reply(value);
  if (verb == "raw") return helper.Raw(static_cast<size_t>(number));
  if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(number));
    return true;
  }
  if (verb == "expect") return helper.Expect(&kind) && kind != 6;
  if (verb == "answer") return helper.Expect(&kind) && kind != 6 && helper.Reply(value);
  if (verb == "answer-all") {
    helper.UntilEnd(&value);
    return false;
  }
  if (verb == "close") return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Recorder record(::getenv("OSTREL_RESTORE_HELPER_RECORD"));
  std::string args = "args";
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  record.Line(args);
  Helper helper(record);
  if (!helper.Start()) {
    record.Line("end");
    return 1;
  }
  record.Line("connected");
  bool going = true;
  const std::vector<std::string> script = ReadScript();
  for (size_t i = 0; going && i < script.size(); ++i) going = Step(helper, script[i]);
  if (going) helper.UntilEnd(nullptr);
  record.Line("end");
  return 0;
}
