#pragma once
// CHAN_DI_SUPPLYCOUNT: the counts of the last replenishment, for the one-byte argument in pData;
// pString gets the replenished-counts text. Tried up to four times. It has no no-device answer:
// it always runs on the link.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOSupplyCount final : public DirectIOCommand {
 public:
  DirectIOSupplyCount();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
