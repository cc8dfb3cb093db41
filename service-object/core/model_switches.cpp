/*
 * Picks a row of flags by the model's number and turns its set flags into switch writes, some of
 * them depending on the registry settings. The rows must therefore follow the numbering of the
 * models.
 */
#include "service-object/core/model_switches.h"

#include <array>

namespace {

// F1 to F7 of each model's row.
constexpr std::array<std::array<bool, 7>, 7> kModelSwitchFlags = {{
    {1, 1, 0, 1, 1, 0, 0},
    {0, 1, 1, 1, 0, 1, 0},
    {1, 1, 1, 1, 1, 1, 0},
    {1, 1, 0, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1},
}};

}  // namespace

std::vector<SwitchWrite> ModelSwitchWrites(const MachineProfile& profile,
                                           const RegistrySettings& config) {
  const auto& f = kModelSwitchFlags[static_cast<size_t>(profile.Model())];
  const bool pause = config.begin_deposit_working == RegistrySettings::BeginDepositWorking::kPause;
  // Writes 4 to 6 serve the machine-log reading.
  const bool real_read = config.real_read;
  std::vector<SwitchWrite> writes;
  if (f[0]) writes.push_back({0, 50, 128, 192});
  // Without pause the write is still listed, with value 0 under mask 128, so that a bit left set
  // from before is cleared.
  if (f[1]) writes.push_back({0, 14, static_cast<uint8_t>(pause ? 128 : 0), 128});
  if (f[2]) writes.push_back({0, 49, static_cast<uint8_t>(pause ? 8 : 0), 8});
  if (f[3] && real_read) writes.push_back({0, 53, 255, 255});
  if (f[4] && real_read) writes.push_back({1, 28, 255, 255});
  if (f[5] && real_read) writes.push_back({0, 54, 8, 8});
  if (f[6]) writes.push_back({0, 50, 4, 4});
  return writes;
}
