#pragma once
// CloseDataRead, DirectIO 31 (models 5 and 6): the closing data of the hour in pData (0 to 23);
// pString gets the reply's nibble text (90 digits). Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOCloseDataRead final : public DirectIOCommand {
 public:
  DirectIOCloseDataRead();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
