#pragma once
// Switches the library's relay mode off for one scope, so that the machine's own inventory and
// status commands go out instead of the relay request, and puts it back on every path. Used by
// the caller's thread while it holds the line lock.

#include "machine-link/relay/relay_data.h"

class RelayModeOff {
 public:
  RelayModeOff() : was_on_(CRelayData::Instance().RelayMode()) {
    CRelayData::Instance().SetRelayMode(false);
  }
  ~RelayModeOff() { CRelayData::Instance().SetRelayMode(was_on_); }
  RelayModeOff(const RelayModeOff&) = delete;
  RelayModeOff& operator=(const RelayModeOff&) = delete;

 private:
  bool was_on_;
};
