#pragma once
// CHAN_DI_DEPOSITMODE: changes the machine's counting mode to the word in pData; pString gets
// the reply's nibble text (4 digits). Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIODepositMode final : public DirectIOCommand {
 public:
  DirectIODepositMode();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
