// The control object's script lines, as a person or a file types them: parsed, and every
// literal of a parsed line written back and parsed again to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/control-object/script.h"

namespace {

using control_object::Literal;

// A literal that the script writes must read back as the same literal.
void CheckRoundTrip(const Literal& literal) {
  const control_object::ParseResult again = control_object::ParseLine("expect " + FormatLiteral(literal));
  if (!again.statement || !(again.statement->expected == literal)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const control_object::ParseResult result = control_object::ParseLine(line);
  if (!result.statement) return 0;
  const control_object::Statement& statement = *result.statement;
  if (statement.kind == control_object::Statement::Kind::kExpect) CheckRoundTrip(statement.expected);
  for (const control_object::ScriptArgument& argument : statement.arguments) {
    if (argument.value) CheckRoundTrip(*argument.value);
  }
  return 0;
}
