#pragma once
// CHAN_DI_SEISA: the machine's inventory, with the relay mode off so that the machine's own
// inventory command goes out; pString gets the reply's nibble text. Tried up to four times.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOSeisa final : public DirectIOCommand {
 public:
  DirectIOSeisa();

 protected:
  // 74 zeros when bank-1 switch 23 bit 7 selects the short inventory, else 98.
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
