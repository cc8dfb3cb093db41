// A firmware update of a 256 KiB image (coin main unit, 'W' blocks of 128 bytes) through the
// download tool's engine against the unit simulator on a pseudo-terminal, the simulator pacing
// every byte at the line's character time (115200 bit/s, 8 data bits, even parity, one stop bit
// in the boot loader's fast phase). Two figures:
// - wall time against the wire time of what crossed the line plus the fixed waits the update
//   prescribes (goal: within 5 %);
// - the tool's CPU time per block against the block's line time (goal: under 2 %).

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/update/firmware_update.h"
#include "tools/unit-simulator/pty_unit_server.h"

namespace {

constexpr uint32_t kImageSize = 256 * 1024;

// The waits of a successful update that are not line time: after 'J' the pause and the 15 ms
// of silence that end the drain, two port changes (15 ms settle and 15 ms of silence each), the
// 3 s pause before the boot loader and the 400 ms after 'U'.
constexpr double kFixedWaitsMs = 2000 + 15 + 2 * 30 + 3000 + 400;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool FramingOfThePort(int* bits, char* parity) {
  const platform::LineSettings s = vosik::g_CommPort.Requested();
  *bits = s.data_bits;
  *parity = "NOEMS"[static_cast<int>(s.parity)];
  return true;
}

}  // namespace

int main() {
  using namespace vosik;
  char dir[] = "/tmp/firmware_update_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  g_LogDir = dir;

  unitsim::UnitMachine machine;
  unitsim::UnitConfig& c = machine.Config();
  c.target = kTargetCoinMain;
  c.program_size = kImageSize;
  c.id_text = "QN710C";
  c.versions[kTargetCoinMain] = "0100";
  unitsim::PtyUnitServer server(machine, FramingOfThePort);
  if (!server.Start()) {
    bench::PrintRow("firmware update wall time", "not measured: no pty", "within 5 %", "-");
    return 1;
  }
  server.SetPacing(true);

  g_Target = kTargetCoinMain;
  g_PortName = server.SlavePath();
  g_BaudRate = 9600;
  DownloadParameters& p = g_DownloadParams;
  p.program_size = kImageSize;
  p.block1 = 1;
  p.check_data = "QN710C";
  g_ImageBuf.assign(kImageBufferSize, 0xFF);
  for (uint32_t a = 0; a < kImageSize; ++a) g_ImageBuf[a] = static_cast<uint8_t>(a * 13 + a / 509);
  g_ImageSum = SumBytes16(g_ImageBuf.data(), kImageSize);
  std::strcpy(g_TargetVersion, "0101");

  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = ThreadCpuMs();
  DownloadFirmware(nullptr);
  const double cpu_ms = ThreadCpuMs() - cpu_start;
  const double wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  server.Stop();
  if (g_ErrorCode != 0) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "not measured: error word %06X", g_ErrorCode.load());
    bench::PrintRow("firmware update wall time", reason, "within 5 %", "-");
    return 1;
  }

  const double wire_ms = server.WireMicroseconds() / 1000.0;
  const double prescribed_ms = wire_ms + kFixedWaitsMs;
  const double over = (wall_ms / prescribed_ms - 1) * 100;
  const size_t blocks = machine.BlocksWritten().size();
  const double block_line_ms = (133 + 1) * 11 * 1000.0 / 115200;
  const double cpu_share = cpu_ms / blocks / block_line_ms * 100;
  std::fprintf(stderr,
               "firmware-update: %zu blocks; wall %.0f ms, wire %.0f ms + fixed waits %.0f ms = "
               "%.0f ms; tool CPU %.1f ms (%.3f ms per block of %.2f ms line time)\n",
               blocks, wall_ms, wire_ms, kFixedWaitsMs, prescribed_ms, cpu_ms, cpu_ms / blocks,
               block_line_ms);
  char figure[96];
  std::snprintf(figure, sizeof figure, "%.1f s for %.1f s prescribed (%+.1f %%)", wall_ms / 1000,
                prescribed_ms / 1000, over);
  bench::PrintRow("firmware update of 256 KiB at 115200 8E1, wall time", figure,
                  "within 5 % of wire time and fixed waits", bench::Met(over <= 5));
  std::snprintf(figure, sizeof figure, "%.2f %% of a block's line time", cpu_share);
  bench::PrintRow("firmware update, tool CPU per block", figure, "< 2 %", bench::Met(cpu_share < 2));
  return 0;
}
