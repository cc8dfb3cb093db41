// The machine-log collector stepped as the status monitor steps it, against a machine whose
// every answer comes from the input: the collector must take any reply (a short or long block,
// characters out of range, a refusal, silence) without harm and keep its files to itself.
//
// Input: one byte that picks the model (its low seven bits, modulo the number of models) and a
// maintenance run (bit 7), then answers, each a tag byte and what it needs:
//   tag < 0xF0          a data reply of `tag` characters (the next bytes; fewer at the end)
//   0xF0 to 0xF7        one reply byte, the next input byte (a refusal, busy, anything)
//   0xF8 to 0xFF        no answer at all
// When the collector ends a run the next one starts, as the monitor starts them (the operation
// log's first run only marks the machine's position, so its data come in a later run); the
// input ends when its answers are used up.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/scratch_folder.h"
#include "machine-link/executors/executors.h"
#include "machine-link/link/tests/sim_device.h"
#include "machine-link/machine-log/kq_machine_log.h"
#include "machine-link/machine-log/log_collection_step.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/clock/clock.h"
#include "tools/machine-simulator/machine.h"

namespace {

constexpr int kModels = 7;
constexpr int kMaxSteps = 400;

// The answers of the input, handed out one per command.
class Answers {
 public:
  explicit Answers(std::string_view data) : data_(data) {}
  bool Done() const { return data_.empty(); }
  sim::Reply Next() {
    if (data_.empty()) return sim::Reply::Silent();
    const uint8_t tag = static_cast<uint8_t>(data_.front());
    data_.remove_prefix(1);
    if (tag >= 0xF8) return sim::Reply::Silent();
    if (tag >= 0xF0) {
      const uint8_t byte = data_.empty() ? 0x15 : static_cast<uint8_t>(data_.front());
      if (!data_.empty()) data_.remove_prefix(1);
      return sim::Reply::Byte(byte);
    }
    const size_t n = std::min<size_t>(tag, data_.size());
    const sim::Reply reply = sim::Reply::Data(data_.substr(0, n));
    data_.remove_prefix(n);
    return reply;
  }

 private:
  std::string_view data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int model = (data[0] & 0x7F) % kModels;
  const bool maintenance = (data[0] & 0x80) != 0;
  Answers answers(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  const std::string& dir = fuzz::ScratchFolder();
  fuzz::EmptyScratchFolder();
  SetMachineModel(model);
  CRelayData::Instance().SetRelayMode(false);

  platform::ManualClock clock{platform::LocalTime{2024, 1, 31, 12, 5, 9, 7, 3}};
  sim::Machine machine{clock};
  machine.SetFallbackHandler([&answers](const sim::Request&) { return answers.Next(); });
  Serial serial{clock};
  serial.SetDeviceOpener([&](const std::string&, int*) { return std::make_unique<SimDevice>(machine, clock); });
  serial.SetPortName("COM1");
  if (!serial.Open()) std::abort();
  CCOMMTRACELOG trace;
  LineLink link{serial, trace, clock};
  MachineContext context;
  CommandExecutors exec{link, context, clock};

  CKQMACHINELOG log(clock);
  log.Configure(dir + "/", 1, maintenance ? 1 : 0, MachineProfile::Of(model));
  link.BeginTransaction();
  for (int i = 0; i < kMaxSteps && !answers.Done(); ++i) {
    if (log.Step() == 0) log.StartLogCollect();
    RunLogCollectionStep(log, exec, context.settings.Snapshot());
    clock.Advance(1000);
  }
  link.EndTransaction();

  // Whatever came, the collector wrote only into its own folder.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (!entry.is_regular_file()) std::abort();
  }
  return 0;
}
