#pragma once
// CHAN_DI_PAUSEDEPOSIT: stops the machine's counting ('G') and waits, in the caller's thread and
// without the line, until it has stopped. The call reports the command's result, not the wait's.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOPauseDeposit final : public DirectIOCommand {
 public:
  DirectIOPauseDeposit();

 protected:
  bool Execute(DirectIOCall& call) override;
};
