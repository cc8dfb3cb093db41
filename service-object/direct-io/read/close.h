#pragma once
// CHAN_DI_CLOSE (models 5 and 6): the closing command with the mode in pData (0 or 1) and the
// amount in pString (decimal, 0 to 99999999); pString gets the reply's nibble text (88 digits).
// Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOClose final : public DirectIOCommand {
 public:
  DirectIOClose();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
