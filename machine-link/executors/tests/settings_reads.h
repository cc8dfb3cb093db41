#pragma once
// For tests that play the status monitor's first contact themselves: both switch banks read
// from the machine into the settings record, as the monitor reads them (pages of switches on the
// models that have them, three memory blocks on the others), then the inventory layout they
// set. The caller holds the line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/read/ssw_read.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/executors/executors.h"
#include "machine-link/records/method_names.h"
#include "machine-link/records/method_record.h"
#include "machine-link/settings/machine_profile.h"
#include "machine-link/settings/shared_settings.h"
#include "platform/clock/clock.h"

class SettingsReads {
 public:
  SettingsReads(CommandExecutors& exec, SharedSettings& settings, platform::Clock& clock)
      : exec_(exec), settings_(settings), clock_(clock) {}

  // Reads the banks of `model` into the settings record and sets the inventory layout; returns
  // the settings as read.
  CSSWInfo Read(int model) {
    const MachineProfile profile = MachineProfile::Of(model);
    const bool paged = profile.Series710();
    const std::string bank1 =
        profile.CoinOnly() ? "" : paged ? SwitchPages(1) : MemoryBlocks(0x9F70);
    const std::string bank0 = paged ? SwitchPages(0) : MemoryBlocks(0x4E07);
    const CSSWInfo settings = settings_.Update([&](CSSWInfo& info) {
      if (!bank1.empty()) info.SetBank1(bank1);
      info.SetBank0(bank0);
      info.UpdateFlags();
      return info;
    });
    SetInventoryLayout(profile.CoinOnly() ? settings.CoinUnitLayout()
                                          : settings.BillUnitLayout());
    return settings;
  }

 private:
  // Three 32-byte memory blocks from `address`, as reply characters.
  std::string MemoryBlocks(int32_t address) {
    std::string text;
    for (int block = 0; block < 3; ++block) {
      CMemRead read;
      read.SetSSWInfo(settings_);
      CMethodRecord record(kMethodDiMemRead, clock_);
      EXPECT_TRUE(exec_.ExecMemRead(read, address + 32 * block, record));
      text += std::string(ReplyData(read));
    }
    return text;
  }

  std::string SwitchPages(int32_t bank) {
    std::string text;
    for (int page = 0; page < 2; ++page) {
      CSSWRead read;
      read.SetSSWInfo(settings_);
      read.SetIndex(bank);
      read.SetData(std::to_string(page));
      CMethodRecord record(kMethodDiSswRead, clock_);
      EXPECT_TRUE(exec_.ExecSSWRead(read, record)) << "bank " << bank << " page " << page;
      text += std::string(read.PageChars());
    }
    return text;
  }

  CommandExecutors& exec_;
  SharedSettings& settings_;
  platform::Clock& clock_;
};
