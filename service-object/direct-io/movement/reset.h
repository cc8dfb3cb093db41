#pragma once
// CHAN_DI_RESET: resets the machine (after a status poll) and follows the reset to its end.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOReset final : public DirectIOCommand {
 public:
  DirectIOReset();

 protected:
  bool Execute(DirectIOCall& call) override;
};
