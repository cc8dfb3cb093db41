#pragma once
// CHAN_DI_ENDDEPOSIT: ends the machine's deposit ('F') and waits, in the caller's thread and
// without the line, until the machine has ended it. A deposit ended clears the mark that keeps
// a deposit error from being reported twice.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOEndDeposit final : public DirectIOCommand {
 public:
  DirectIOEndDeposit();

 protected:
  bool Execute(DirectIOCall& call) override;
};
