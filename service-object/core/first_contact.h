#pragma once
// The status monitor's first contact with the machine: the two switch banks and the mode byte,
// and, once in the reader's life, the identity block with the version and the information block.
// Each model reads them its own way (memory blocks or pages of switches, a mode byte or a fixed
// mode, an identity or none), as the machine profile says. The results go into the service's
// settings record, each in one locked step once it has been read; the identity also decides the
// relay mode.
//
// Used by the monitor's thread with the line held; the reads are bounded by the line's
// time-outs.

#include <cstdint>
#include <string>

#include "machine-link/executors/executors.h"
#include "machine-link/settings/shared_settings.h"

class FirstContactReader {
 public:
  FirstContactReader(CommandExecutors& exec, SharedSettings& settings)
      : exec_(exec), settings_(settings) {}

  struct Result {
    // The banks and the mode byte were read (the mode read brought the extended status along).
    bool mode_read = false;
    // Everything was read; the settings record is complete.
    bool complete = false;
  };
  // Reads what is still missing, stopping at the first read that fails.
  Result Read();
  // The identity and information blocks are read again by the next Read.
  void Reset();
  // Reads one switch back into the settings record. Bank 1 of a model without a bill unit has
  // nothing to read and succeeds.
  bool ReadSwitch(int32_t bank, int32_t number);

 private:
  bool ReadBank1();
  bool ReadBank0();
  bool ReadMemoryBlocks(const int32_t (&addresses)[3], std::string* text);
  bool ReadSwitchPages(int32_t bank, std::string* text);
  bool ReadMode();
  bool ReadIdentityAndVersion();
  bool ReadIdentity();
  bool ReadVersion();
  bool ReadInformation();

  CommandExecutors& exec_;
  SharedSettings& settings_;
  bool identity_read_ = false;
  bool information_read_ = false;
};
