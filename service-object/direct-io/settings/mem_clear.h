#pragma once
// CHAN_DI_MEMCLR: clears the machine memory area named by pData.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOMemClear final : public DirectIOCommand {
 public:
  DirectIOMemClear();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
