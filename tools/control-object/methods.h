#pragma once
// The service object's 26 methods with the kinds of their parameters, so that a script can
// write 1 for a BOOL and leave an out parameter's kind unsaid. Read-only data; any thread.

#include <optional>
#include <string_view>
#include <vector>

namespace control_object {

enum class ParamKind { kLong, kBool, kString, kLongRef, kBoolRef, kStringRef };

struct MethodSignature {
  std::string_view name;
  std::vector<ParamKind> params;  // OpenService lists two: the control object adds itself
  bool has_result = true;         // SetPropertyNumber and SetPropertyString return nothing
};

// The signature of one of the 26 names (compared without regard to ASCII case), or null.
const MethodSignature* FindMethod(std::string_view name);
const std::vector<MethodSignature>& AllMethods();

bool IsByRef(ParamKind kind);

}  // namespace control_object
