#pragma once
// CHAN_DI_CHGMODE: changes the machine's operating mode to pData (models 0, 2, 3, 4 and 5). Runs
// while the device is disabled; the status monitor repeats its first-contact reads afterwards.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOChgMode final : public DirectIOCommand {
 public:
  DirectIOChgMode();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
