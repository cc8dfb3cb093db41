#pragma once
// CHAN_DI_STRING: a request given as hexadecimal text in pString (two digits a byte: the command
// letter, the two length characters, the data) is sent through the unit frame as it is, with the
// reply time-out in pData. pString gets the reply: the data characters of a data reply as
// lower-case digits, or the one answer byte as upper-case digits ("06").
//
// The text is checked before anything is sent (106 otherwise): an even number of characters,
// more than five, the length characters' low digits at positions 3 and 5, and enough pairs for
// the length they give; a length beyond what the request buffer holds is refused too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service-object/direct-io/direct_io_command.h"

// The request bytes (letter, two length characters, data) of a hexadecimal request text; none
// when the text is refused.
std::optional<std::vector<uint8_t>> DecodeRawRequest(const std::string& text);

class DirectIOString final : public DirectIOCommand {
 public:
  DirectIOString();

 protected:
  std::string ParameterText(const DirectIORequest& request) const override;
  bool Execute(DirectIOCall& call) override;
};
