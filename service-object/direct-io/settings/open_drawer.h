#pragma once
// CHAN_DI_OPENDRAWER: opens the cash drawer numbered pData (0 to 255), where the machine's
// settings say a drawer is attached; otherwise 106 and nothing is sent. No status poll first.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOOpenDrawer final : public DirectIOCommand {
 public:
  DirectIOOpenDrawer();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
