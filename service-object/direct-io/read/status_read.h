#pragma once
// CHAN_DI_STATUSREAD: the machine's detailed status for the sub-code in pData's low byte, with
// the relay mode off so that the machine's own status command goes out; pString gets the
// reply's nibble text. Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOStatusRead final : public DirectIOCommand {
 public:
  DirectIOStatusRead();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
