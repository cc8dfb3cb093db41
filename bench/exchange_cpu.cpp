// Host CPU time per exchange, as a share of the time the exchange's bytes take on a 9600 bit/s
// line. An exchange is a status poll (ENQ and its status byte) followed by a status read with a
// data reply (command frame, DLE, reply frame), through the serial link to the simulated
// machine on a pseudo-terminal. The machine runs on its own threads, so the host thread's CPU
// clock counts the link's work only.
//
// Usage: exchange-cpu [EXCHANGES]   (default 2000)

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "machine-link/commands/common.h"
#include "machine-link/link/comm_trace_log.h"
#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/pty_transport.h"

namespace {

constexpr int kDefaultExchanges = 2000;
constexpr int kMaxExchanges = 100000;
constexpr double kBitsPerByte = 10;  // start bit, seven data bits, parity, stop bit
constexpr double kBitRate = 9600;
constexpr double kGoalPercent = 5;
constexpr double kMaxWallSeconds = 60;  // a slow host stops early and reports what it did
constexpr size_t kReplyData = 64;     // the status read with sub-code 1 answers 64 characters
constexpr char kRequestData[] = "01";

class StatusReadCommand : public CCommon {
 public:
  StatusReadCommand() {
    request[1] = ';';
    std::memcpy(request + 4, kRequestData, 2);
    data_length = 2;
    time_out = 1500;
    expected_length = kReplyData;
  }
};

// Bytes on the wire for one exchange: ENQ and the status byte; STX, DC1, letter, two length
// characters, the data, ETX and the check byte; DLE; STX, two length characters, the reply
// data, ETX and the check byte.
size_t WireBytesPerExchange() {
  const size_t poll = 2;
  const size_t command = 7 + std::strlen(kRequestData);
  const size_t reply = 1 + 5 + kReplyData;
  return poll + command + reply;
}

bool OneExchange(LineLink& link) {
  link.BeginTransaction();
  StatusReadCommand poll_holder;
  int32_t status = 0;
  bool ok = link.PollStatus(&status, poll_holder) && status == kAck;
  StatusReadCommand read;
  ok = ok && link.Transact(read) == kDle && link.ReceiveResponse(read);
  link.EndTransaction();
  return ok;
}

int ParseCount(int argc, char** argv) {
  if (argc < 2) return kDefaultExchanges;
  const int count = std::atoi(argv[1]);
  return count > 0 && count <= kMaxExchanges ? count : kDefaultExchanges;
}

void Report(double cpu_seconds, int exchanges, double wall_seconds) {
  const double line_seconds = WireBytesPerExchange() * kBitsPerByte / kBitRate;
  const double per_exchange = cpu_seconds / exchanges;
  const double share = 100.0 * per_exchange / line_seconds;
  std::fprintf(stderr,
               "exchange-cpu: %d exchanges of %zu bytes (%.1f ms line time each at 9600 bit/s), "
               "host thread CPU %.3f s in all, %.1f us each; %.1f s wall on the pty\n",
               exchanges, WireBytesPerExchange(), line_seconds * 1000, cpu_seconds,
               per_exchange * 1e6, wall_seconds);
  bench::PrintRow("host CPU per exchange / line time at 9600 bit/s",
                  bench::Fixed(share, 2) + " % (" + bench::Fixed(per_exchange * 1e6, 0) +
                      " us of " + bench::Fixed(line_seconds * 1000, 1) + " ms)",
                  "< 5 %", bench::Met(share < kGoalPercent));
}

int Run(int exchanges) {
  sim::Machine machine;
  machine.SetStatus(sim::kAck);
  machine.SetReply(';', sim::Reply::Data(std::string(kReplyData, '0')));
  sim::PtyTransport pty(machine);
  int error = 0;
  if (!pty.Start("", &error)) {
    std::fprintf(stderr, "cannot start the simulated machine: %s\n", std::strerror(error));
    return 1;
  }
  Serial serial;
  serial.SetPortName(pty.SlavePath());
  serial.SetBaudRate(9600);
  if (!serial.Open()) {
    std::fprintf(stderr, "cannot open %s (error word 0x%08X)\n", pty.SlavePath().c_str(),
                 serial.ErrorWord());
    return 1;
  }
  CCOMMTRACELOG trace;
  LineLink link(serial, trace);
  const double wall_start = bench::MonotonicSeconds();
  const double cpu_start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  int done = 0;
  for (; done < exchanges && bench::MonotonicSeconds() - wall_start < kMaxWallSeconds; ++done) {
    if (!OneExchange(link)) {
      std::fprintf(stderr, "exchange %d failed\n", done);
      bench::PrintRow("host CPU per exchange / line time at 9600 bit/s", "not measured",
                      "< 5 %", "-");
      return 1;
    }
  }
  const double cpu = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
  if (serial.FrameCopyLength() != 5 + kReplyData) {
    std::fprintf(stderr, "the reply frame had %zu bytes, not %zu: the line time is off\n",
                 serial.FrameCopyLength(), 5 + kReplyData);
  }
  Report(cpu, done, bench::MonotonicSeconds() - wall_start);
  serial.Close();
  pty.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(ParseCount(argc, argv)); }
