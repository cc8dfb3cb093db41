#pragma once
// CHAN_DI_DISPENSECHANGEOUTSIDE (models 5 and 6): pays the amount in pData out of the change
// exit outside a transaction and follows it to its end. Only to exit 1.

#include "service-object/direct-io/direct_io_command.h"

class DirectIODispenseChangeOutside final : public DirectIOCommand {
 public:
  DirectIODispenseChangeOutside();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
