#pragma once
// CHAN_DI_DEPOSITDATAREAD: the machine's deposit data; pString gets the reply's nibble text
// (39 digits). Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIODepositDataRead final : public DirectIOCommand {
 public:
  DirectIODepositDataRead();

 protected:
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
