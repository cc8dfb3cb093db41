#pragma once
// CHAN_DI_MEMREAD: 32 bytes of machine memory from the address in pData; pString gets the
// reply's nibble text (64 digits). Tried up to four times; an address outside 16 bits is refused
// by the command without sending.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOMemRead final : public DirectIOCommand {
 public:
  DirectIOMemRead();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
