// Starts the simulated machine on a pseudo-terminal, opens the serial link on it at 7E1 and
// 9600 bit/s, and exchanges a status poll and a command with a data reply, printing the frames
// on both sides of the line.

#include <cstdio>
#include <cstring>
#include <string>

#include "machine-link/commands/common.h"
#include "machine-link/link/comm_trace_log.h"
#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "platform/text/text.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/pty_transport.h"

namespace {

// Builds a command frame by hand from a letter and its data, so that the demo can send a request
// without a dedicated command class.
class DemoCommand : public CCommon {
 public:
  DemoCommand(char letter, const std::string& data) {
    // The letter goes to index 1 and the data starts at index 4. The bytes are copied without a
    // terminator, so data_length alone tells where the data ends; it is 0 for poll_holder and 2
    // for "01".
    request[1] = static_cast<uint8_t>(letter);
    std::memcpy(request + 4, data.data(), data.size());
    data_length = static_cast<uint32_t>(data.size());
    time_out = 1500;
  }
};

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  // The separator goes in front of every byte but the first, so 02 and 30 give "02 30" and an
  // empty frame gives an empty string.
  for (size_t i = 0; i < n; ++i) text += platform::Format(i ? " %02X" : "%02X", bytes[i]);
  return text;
}

void PrintMachineLine(const sim::LogEntry& entry) {
  if (entry.direction == sim::LogEntry::Direction::kNote) return;
  // The arrows are seen from the machine: "<-" is a frame it received, "->" one it sent.
  const char* arrow = entry.direction == sim::LogEntry::Direction::kReceived ? "<-" : "->";
  std::printf("  machine %s %s\n", arrow, Hex(entry.bytes.data(), entry.bytes.size()).c_str());
  std::fflush(stdout);
}

int Run() {
  // Declared before the transport that refers to it, so it is destroyed after it.
  sim::Machine machine;
  machine.SetStatus(sim::kAck);
  // The status read with sub-code 1 answers 64 data characters.
  machine.SetReply(';', sim::Reply::Data(std::string(64, '0')));
  // Set before the transport starts, so that the first frame on the line is already printed.
  machine.SetLogSink(PrintMachineLine);
  sim::PtyTransport pty(machine);
  int error = 0;
  if (!pty.Start("", &error)) {
    std::fprintf(stderr, "cannot start the simulated machine: %s\n", std::strerror(error));
    return 1;
  }
  std::printf("simulated machine on %s\n", pty.SlavePath().c_str());

  Serial serial;
  serial.SetPortName(pty.SlavePath());
  serial.SetBaudRate(9600);
  if (!serial.Open()) {
    std::fprintf(stderr, "cannot open %s (error word 0x%08X)\n", pty.SlavePath().c_str(),
                 serial.ErrorWord());
    return 1;
  }
  sim::ObservedLine line;
  // Only informative: when the line settings cannot be read, the demo goes on without printing
  // them.
  if (pty.ObserveLine(&line, &error)) {
    std::printf("line as the machine sees it: %u bit/s, raw %s\n", line.baud_rate,
                line.raw ? "yes" : "no");
  }
  CCOMMTRACELOG trace;
  LineLink link(serial, trace);

  // The poll and the status read share one transaction, which ends only after the data reply has
  // been taken or given up.
  link.BeginTransaction();
  DemoCommand poll_holder('0', "");
  int32_t status = 0;
  link.PollStatus(&status, poll_holder);
  std::printf("host    <- status 0x%02X\n", status);
  std::printf("host    -> status read, sub-code 1\n");

  DemoCommand status_read(';', "01");
  // Matches the 64 characters scripted for ';' above; the two have to change together.
  status_read.expected_length = 64;
  const int32_t kind = link.Transact(status_read);
  std::printf("host    <- reply kind 0x%02X\n", kind);
  bool ok = false;
  // Transact gives only the kind of the answer. A data frame is fetched by ReceiveResponse, and
  // only after kDle; any other kind leaves ok false, and the exit status becomes 1.
  if (kind == kDle && link.ReceiveResponse(status_read)) {
    std::printf("host    <- data frame %s\n",
                Hex(serial.FrameCopy(), serial.FrameCopyLength()).c_str());
    std::printf("host       reply text: %s\n", status_read.GetReplyText().c_str());
    ok = true;
  }
  link.EndTransaction();
  serial.Close();
  pty.Stop();
  // The success text has no conversion, so printf ignores the extra result argument.
  std::printf(ok ? "exchange complete\n" : "exchange failed (result %d)\n", status_read.result);
  return ok ? 0 : 1;
}

}  // namespace

constexpr const char* kUsage =
    "Usage: link-demo [--help]\n"
    "Shows the serial link at work: starts a simulated machine on a pseudo-terminal, opens the\n"
    "link on it at 7E1 and 9600 bit/s, polls the status and reads the status with sub-code 1,\n"
    "printing the frames on both sides of the line. Takes no other argument. Exit status: 0\n"
    "when the exchange completed, 1 when it failed, 2 on a bad argument.\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Status 2 keeps a bad call apart from the 1 that Run returns for a failed exchange.
  if (argc > 1) {
    std::fprintf(stderr, "link-demo: unknown argument %s (link-demo takes none; see link-demo --help)\n", argv[1]);
    return 2;
  }
  return Run();
}
