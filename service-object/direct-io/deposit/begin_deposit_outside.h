#pragma once
// CHAN_DI_BEGINDEPOSITOUTSIDE (models 5 and 6): starts a deposit outside a transaction ('T').
// Once the machine took it the deposit figures start from zero (deposit_start.h).

#include "service-object/direct-io/direct_io_command.h"

class DirectIOBeginDepositOutside final : public DirectIOCommand {
 public:
  DirectIOBeginDepositOutside();

 protected:
  bool Execute(DirectIOCall& call) override;
};
