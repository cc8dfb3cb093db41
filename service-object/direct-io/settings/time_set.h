#pragma once
// CHAN_DI_TIMESET: sets the machine's clock from the date and time digits in pString. Models 1,
// 2, 3, 5 and 6 take twelve digits (a text of ten gets "00" seconds), models 0 and 4 ten (a text
// of twelve loses its seconds); the command checks the digits.

#include <string>

#include "service-object/direct-io/direct_io_command.h"

// The clock text as the model takes it.
std::string ClockTextForModel(int32_t model, const std::string& text);

class DirectIOTimeSet final : public DirectIOCommand {
 public:
  DirectIOTimeSet();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
