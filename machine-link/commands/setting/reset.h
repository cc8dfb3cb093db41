#pragma once
// CReset: resets the machine ('0'). Whether the machine answers a reset at all is a setting
// of the machine: when its switches say it stays silent, a reply that never comes is the
// normal outcome and is accepted, and the short time-out keeps the wait brief.
//
// Time-out and the missing-reply rule, from the command's settings copy (bank-0 switch 51
// bit 1, bank-1 switch 23 bit 2):
//   model 1:        1500 ms when switch 51 bit 1 is set, else 100 ms;
//                   silence accepted when switch 51 bit 1 is clear
//   model 6:        1500 ms; silence accepted when switch 51 bit 1 is clear
//   model 5:        1500 ms; silence accepted when either bit is clear
//   models 0 to 4:  1500 ms when both bits are set, else 100 ms;
//                   silence accepted when either bit is clear

#include <cstdint>

#include "machine-link/commands/common.h"

class CReset final : public CCommon {
 public:
  // Letter '0', no data, the time-out of the rule above.
  void Init();
  // Nothing to check; always true. A caller may shorten time_out afterwards.
  bool Prepare();
  // ENQ status: SOH, ACK, ETB, CAN, EM.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, ETB; no reply (result 107, a plain time-out) when the machine is set not to
  // answer. The accepted silence leaves result 107 in the command.
  bool CheckReply();
  // The machine is set not to answer a reset.
  bool SilenceAllowed() const;

 private:
  bool Switch51Bit1() const { return (settings.Bank0Switch(51) & 0x02) != 0; }
  bool Switch23Bit2() const { return (settings.Bank1Switch(23) & 0x04) != 0; }
};
