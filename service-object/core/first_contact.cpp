/*
 * Fills the shared settings with what the machine reports about its switches, mode, identity,
 * version and information. Read works through these in a fixed order and gives up at the first
 * failure, leaving what was already stored in place. The banks and the mode are read on each call,
 * the rest only until they have succeeded once since Reset. Command replies reach the settings
 * only after their command succeeded.
 */
#include "service-object/core/first_contact.h"

#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/read/ssw_read.h"
#include "machine-link/commands/read/status_read.h"
#include "machine-link/commands/read/version_read.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"

FirstContactReader::Result FirstContactReader::Read() {
  Result result;
  if (!ReadBank1() || !ReadBank0() || !ReadMode()) return result;
  result.mode_read = true;
  // The flag covers identity and version together, so a failed version read makes the next call
  // read the identity again. A failure in the information below repeats neither.
  if (!identity_read_) {
    if (!ReadIdentityAndVersion()) return result;
    identity_read_ = true;
  }
  if (!information_read_) {
    if (!ReadInformation()) return result;
    information_read_ = true;
  }
  result.complete = true;
  return result;
}

void FirstContactReader::Reset() {
  identity_read_ = false;
  information_read_ = false;
}

bool FirstContactReader::ReadBank1() {
  const MachineProfile profile = MachineProfile::Current();
  // Counts as success without touching the stored bank 1, so that Read can go on to bank 0.
  if (profile.CoinOnly()) return true;
  std::string text;
  static constexpr int32_t kAddresses[3] = {0x9F70, 0x9F90, 0x9FB0};
  const bool ok =
      profile.Bank1ByPages() ? ReadSwitchPages(1, &text) : ReadMemoryBlocks(kAddresses, &text);
  if (ok) settings_.Update([&](CSSWInfo& info) { info.SetBank1(text); });
  return ok;
}

bool FirstContactReader::ReadBank0() {
  std::string text;
  static constexpr int32_t kAddresses[3] = {0x4E07, 0x4E27, 0x4E47};
  const bool ok = MachineProfile::Current().Bank0ByPages() ? ReadSwitchPages(0, &text)
                                                           : ReadMemoryBlocks(kAddresses, &text);
  if (ok) settings_.Update([&](CSSWInfo& info) { info.SetBank0(text); });
  return ok;
}

// Blocks are appended in the order of the addresses. After a failure `text` may hold only the
// first blocks, so callers must store it only on true.
bool FirstContactReader::ReadMemoryBlocks(const int32_t (&addresses)[3], std::string* text) {
  for (int32_t address : addresses) {
    CMemRead read;
    read.SetSSWInfo(settings_);
    if (!exec_.ExecMemRead(read, address)) return false;
    // The data starts after two reply characters and takes two characters per byte.
    text->append(reinterpret_cast<const char*>(read.reply) + 2, 2 * CMemRead::kBlockBytes);
  }
  return true;
}

bool FirstContactReader::ReadSwitchPages(int32_t bank, std::string* text) {
  for (const char* page : {"0", "1"}) {
    CSSWRead read;
    read.SetSSWInfo(settings_);
    read.SetIndex(bank);
    read.SetData(page);
    if (!exec_.ExecSSWRead(read)) return false;
    text->append(read.PageChars());
  }
  return true;
}

bool FirstContactReader::ReadMode() {
  // With no mode byte to read, the mode is set to 2 and no command is sent.
  if (!MachineProfile::Current().ReadsModeByte()) {
    settings_.Update([](CSSWInfo& info) { info.SetMode(2); });
    return true;
  }
  CStatusRead status;
  status.SetSSWInfo(settings_);
  if (!exec_.ExecStatusRead(status, 0x80)) return false;
  settings_.Update([&](CSSWInfo& info) { info.SetMode(status.GetModeBits()); });
  return true;
}

bool FirstContactReader::ReadIdentityAndVersion() {
  return ReadIdentity() && ReadVersion();
}

bool FirstContactReader::ReadIdentity() {
  const MachineProfile profile = MachineProfile::Current();
  CRelayData& relay = CRelayData::Instance();
  if (!profile.ReadsIdentityBlock()) {
    // Not read on these models: no relayed data, and a buzzer in every machine.
    relay.SetRelayMode(false);
    settings_.Update([](CSSWInfo& info) { info.SetIdentity({}); });
    return true;
  }
  CMemRead read;
  read.SetSSWInfo(settings_);
  if (!exec_.ExecMemRead(read, 0x0000)) return false;
  const std::string_view identity(reinterpret_cast<const char*>(read.reply) + 2,
                                  2 * CSSWInfo::kIdentitySize);
  // The identity has to be stored first, because the two checks after it ask the same `info`.
  // Relay mode needs all three conditions, and it is switched off again when a later identity
  // fails one.
  const bool relayed = settings_.Update([&](CSSWInfo& info) {
    info.SetIdentity(identity);
    return profile.RelayCapable() && info.IdentityHasRelay() && info.IdentityIsVek();
  });
  relay.SetRelayMode(relayed);
  if (relayed) relay.SetRequest(1);
  return true;
}

bool FirstContactReader::ReadVersion() {
  CVersionRead version;
  version.SetSSWInfo(settings_);
  if (!exec_.ExecVersionRead(version)) return false;
  settings_.Update([&](CSSWInfo& info) { info.SetVersion(version.VersionChars()); });
  return true;
}

bool FirstContactReader::ReadInformation() {
  CMemRead read;
  read.SetSSWInfo(settings_);
  if (!exec_.ExecMemRead(read, 0xFF00)) return false;
  const std::string_view information(reinterpret_cast<const char*>(read.reply) + 2,
                                     2 * CSSWInfo::kInformationSize);
  settings_.Update([&](CSSWInfo& info) { info.SetInformation(information); });
  return true;
}

bool FirstContactReader::ReadSwitch(int32_t bank, int32_t number) {
  // The coin-only models have no bank 1 to read back; there is nothing to wait for.
  if (bank == 1 && MachineProfile::Current().CoinOnly()) return true;
  CSSWRead read;
  read.SetSSWInfo(settings_);
  // Indexes 2 and 3 read a single switch of bank 0 or 1, while ReadSwitchPages uses 0 and 1 for
  // whole pages.
  read.SetIndex(2 + bank);
  read.SetNumber(number);
  if (!exec_.ExecSSWRead(read)) return false;
  // The result is StoreSwitch's own, so a command that succeeded can still end in false.
  return settings_.Update([&](CSSWInfo& info) { return read.StoreSwitch(info); });
}
