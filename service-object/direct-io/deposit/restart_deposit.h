#pragma once
// CHAN_DI_RESTARTDEPOSIT: lets the machine count again after a pause; no wait.

#include "service-object/direct-io/direct_io_command.h"

class DirectIORestartDeposit final : public DirectIOCommand {
 public:
  DirectIORestartDeposit();

 protected:
  bool Execute(DirectIOCall& call) override;
};
