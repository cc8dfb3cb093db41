#pragma once
// CHAN_DI_ENQ: one bare status poll. pString gets the answer byte as two hexadecimal digits
// ("06" ACK, "15" NAK), or "ff" when nothing came within the poll's time-out, which still counts
// as a poll done. Runs while the device is disabled; "ACK" in no-device mode.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOEnq final : public DirectIOCommand {
 public:
  DirectIOEnq();

 protected:
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
