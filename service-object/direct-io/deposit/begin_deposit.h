#pragma once
// CHAN_DI_BEGINDEPOSIT: starts the machine's deposit ('E'). Once the machine took it the
// deposit figures start from zero (deposit_start.h).

#include "service-object/direct-io/direct_io_command.h"

class DirectIOBeginDeposit final : public DirectIOCommand {
 public:
  DirectIOBeginDeposit();

 protected:
  bool Execute(DirectIOCall& call) override;
};
