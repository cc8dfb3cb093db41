#pragma once
// CHAN_DI_SUPPLY (models 5 and 6): starts a replenishment. Once the machine took it the
// deposit figures start from zero (deposit_start.h).

#include "service-object/direct-io/direct_io_command.h"

class DirectIOSupply final : public DirectIOCommand {
 public:
  DirectIOSupply();

 protected:
  bool Execute(DirectIOCall& call) override;
};
