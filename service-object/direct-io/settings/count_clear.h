#pragma once
// CHAN_DI_COUNTCLEAR: clears the machine's cumulative counters (models 1 and 6).

#include "service-object/direct-io/direct_io_command.h"

class DirectIOCountClear final : public DirectIOCommand {
 public:
  DirectIOCountClear();

 protected:
  bool Execute(DirectIOCall& call) override;
};
