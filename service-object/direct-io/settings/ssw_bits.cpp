/*
 * Brings chosen bits of one switch to a wanted value while keeping its other bits. It works from a
 * snapshot of the shared settings, sends a write only on a difference, and updates those settings
 * only after success.
 */
#include "service-object/direct-io/settings/ssw_bits.h"

#include <string>

#include "machine-link/records/direct_io_commands.h"
#include "platform/text/text.h"
#include "service-object/core/service_core.h"
#include "service-object/direct-io/settings/ssw_set.h"

int32_t SetSSWBits(DirectIOService& service, int32_t bank, int32_t number, uint8_t value,
                   uint8_t mask) {
  if (bank < 0 || bank > 1 || number < 1 || number > 200) return 111;
  SharedSettings& settings = service.Core().machine.settings;
  const CSSWInfo known = settings.Snapshot();
  const uint8_t current = bank == 0 ? known.Bank0Switch(number) : known.Bank1Switch(number);
  // The value must lie within the mask, otherwise this never matches and each call writes.
  if ((current & mask) == value) return 0;
  // With current 0x41, value 0x08 and mask 0x08 the result is 0x49.
  const auto written = static_cast<uint8_t>(value | (current & ~mask));
  int32_t data = bank;
  std::string text = platform::Format("%02d,%02X", number, written);
  DirectIORequest request{CHAN_DI_SSWSET, &data, &text};
  // The write is the service's own: its lines would only repeat the enable's.
  request.no_log = true;
  DirectIOSSWSet write;
  const int32_t result = write.Run(service, request);
  if (result == 0) {
    // SetSwitch gets two nibble characters: 0x49 becomes 0x34 0x39.
    const char chars[2] = {static_cast<char>(0x30 + (written >> 4)),
                           static_cast<char>(0x30 + (written & 0x0F))};
    settings.Update([&](CSSWInfo& info) {
      info.SetSwitch(bank, number, std::string_view(chars, 2));
      info.DeriveBank1();
      info.DeriveBank0();
    });
  }
  return result;
}
