#pragma once
// CHAN_DI_BEGINCASHRETURN (models 5 and 6): starts a cash return. Once the machine took it the
// deposit figures start from zero (deposit_start.h).

#include "service-object/direct-io/direct_io_command.h"

class DirectIOBeginCashReturn final : public DirectIOCommand {
 public:
  DirectIOBeginCashReturn();

 protected:
  bool Execute(DirectIOCall& call) override;
};
