#pragma once
// CHAN_DI_SSWREAD (models 5 and 6): reads a page of 100 software switches or a single switch.
// pData is 2 × kind + bank (kind 0 a page, 1 a switch); pString the page or switch number, read
// with automatic base ("16", "0x10", "020"). pString gets the reply's nibble text (204 digits for
// a page, 6 for a switch), or 64 zeros when the read failed. Runs while the device is disabled.

#include "service-object/direct-io/direct_io_command.h"

class DirectIOSSWRead final : public DirectIOCommand {
 public:
  DirectIOSSWRead();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  void AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) override;
  bool Execute(DirectIOCall& call) override;
};
