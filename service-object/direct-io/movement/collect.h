#pragma once
// CHAN_DI_COLLECT: moves cash into the collection by the mode word in pData (the bill unit's
// mode in the low 16 bits, the coin unit's in the high 16 bits) and follows it to its end.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOCollect final : public DirectIOCommand {
 public:
  DirectIOCollect();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
