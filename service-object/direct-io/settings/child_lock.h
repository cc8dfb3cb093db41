#pragma once
// CHAN_DI_CHILDLOCK: switches the machine's local operation lock on (pData 1) or off (0), on
// models 1, 2, 5 and 6. Before its own refusals are checked it makes sure the switches that let
// the lock work are set (bank-0 switch 71 bit 0x08, bank-1 switch 29 bit 0x10, as the model
// needs); a switch write that fails ends the call with 106. On a disabled device nothing is
// written and the call is refused with 105. No status poll before the lock.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOChildLock final : public DirectIOCommand {
 public:
  DirectIOChildLock();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool PrepareBeforeChecks(DirectIOService& service, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
