#pragma once
// CHAN_DI_SSWSET: writes one software switch: pData the bank, pString the switch number and
// the hexadecimal value separated by a comma ("23,80"). The command checks the text for the
// model; after the machine's ACK the status monitor reads the switch back. Runs while the device
// is disabled.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOSSWSet final : public DirectIOCommand {
 public:
  DirectIOSSWSet();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
