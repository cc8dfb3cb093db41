#include "tools/unit-simulator/pty_unit_server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>

namespace unitsim {

PtyUnitServer::PtyUnitServer(UnitMachine& machine, FramingProbe probe)
    : machine_(machine), probe_(std::move(probe)) {}

PtyUnitServer::~PtyUnitServer() { Stop(); }

bool PtyUnitServer::Start() {
  if (!pty_.Ok()) return false;
  stopping_ = false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "unit-sim-pty");
    // Paced sleeps should end when asked, not up to the default slack later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    Run();
  });
  return true;
}

void PtyUnitServer::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

Line PtyUnitServer::CurrentLine() {
  const MasterView view = pty_.View();
  Line line;
  line.baud_rate = view.baud_rate;
  line.stop_bits = view.stop_bits;
  line.framing_known = probe_ && probe_(&line.data_bits, &line.parity);
  return line;
}

void PtyUnitServer::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point wire_free = Clock::now();
  while (!stopping_) {
    pollfd p{pty_.Master(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
    uint8_t buffer[512];
    const ssize_t got = ::read(pty_.Master(), buffer, sizeof buffer);
    if (got <= 0) continue;
    const Line line = CurrentLine();
    // Start bit, data bits, parity bit and stop bits of each character on the wire.
    const int bits = 1 + line.data_bits + (line.parity == 'N' ? 0 : 1) + line.stop_bits;
    const auto wire_time = [&](size_t n) {
      return line.baud_rate == 0 ? 0 : 1000000LL * bits * static_cast<long long>(n) / line.baud_rate;
    };
    wire_us_ += static_cast<uint64_t>(wire_time(static_cast<size_t>(got)));
    // The bytes are on the wire from when they were written until their character times have
    // passed; the answer then takes its own (one sleep for both keeps the pacing's own cost low).
    wire_free = std::max(wire_free, Clock::now()) + std::chrono::microseconds(wire_time(static_cast<size_t>(got)));
    std::vector<Chunk> answer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      answer = machine_.Receive(buffer, static_cast<size_t>(got), line);
    }
    for (const Chunk& chunk : answer) {
      if (chunk.delay_ms > 0) wire_free += std::chrono::milliseconds(chunk.delay_ms);
      wire_us_ += static_cast<uint64_t>(wire_time(chunk.bytes.size()));
      wire_free += std::chrono::microseconds(wire_time(chunk.bytes.size()));
      if (pacing_) {
        std::this_thread::sleep_until(wire_free);
      } else if (chunk.delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delay_ms));
      }
      size_t sent = 0;
      while (sent < chunk.bytes.size()) {
        const ssize_t w = ::write(pty_.Master(), chunk.bytes.data() + sent, chunk.bytes.size() - sent);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
      }
    }
  }
}

}  // namespace unitsim
