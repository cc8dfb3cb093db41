#pragma once
// CHAN_DI_DISPENSECASHOUTSIDE (models 5 and 6): pays the cash counts of the text in pString out
// of the change exit outside a transaction and follows it to its end. Only to exit 1.

#include "service-object/direct-io/direct_io_command.h"

class DirectIODispenseCashOutside final : public DirectIOCommand {
 public:
  DirectIODispenseCashOutside();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
