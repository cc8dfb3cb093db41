/*
 * Keeps a table of method signatures, built on first use, and finds one by name with a linear
 * search that ignores case. An entry without a third value takes has_result's default, true; the
 * two property setters give false.
 */
#include "tools/control-object/methods.h"

#include "platform/text/text.h"

namespace control_object {

const std::vector<MethodSignature>& AllMethods() {
  using enum ParamKind;
  static const std::vector<MethodSignature> kMethods = {
      {"OpenService", {kString, kString}},
      {"CheckHealth", {kLong}},
      {"ClearInput", {}},
      {"COFreezeEvents", {kBool}},
      {"DirectIO", {kLong, kLongRef, kStringRef}},
      {"GetPropertyNumber", {kLong}},
      {"GetPropertyString", {kLong}},
      {"SetPropertyNumber", {kLong, kLong}, false},
      {"SetPropertyString", {kLong, kString}, false},
      {"ReadCashCounts", {kStringRef, kBoolRef}},
      {"BeginDeposit", {}},
      {"PauseDeposit", {kLong}},
      {"FixDeposit", {}},
      {"EndDeposit", {kLong}},
      {"ReleaseDevice", {}},
      {"DispenseChange", {kLong}},
      {"DispenseCash", {kString}},
      {"ClaimDevice", {kLong}},
      {"CloseService", {}},
      {"GetOpenResult", {}},
      {"CompareFirmwareVersion", {kString, kLong}},
      {"ResetStatistics", {kString}},
      {"RetrieveStatistics", {kStringRef}},
      {"UpdateFirmware", {kString}},
      {"UpdateStatistics", {kString}},
      {"AdjustCashCounts", {kString}},
  };
  return kMethods;
}

// The pointer goes into the static table, so callers may keep it without copying the signature.
const MethodSignature* FindMethod(std::string_view name) {
  for (const MethodSignature& method : AllMethods()) {
    if (platform::EqualsIgnoreCase(method.name, name)) return &method;
  }
  return nullptr;
}

// A new by-reference kind must be added here too, as a kind not named counts as by value.
bool IsByRef(ParamKind kind) {
  return kind == ParamKind::kLongRef || kind == ParamKind::kBoolRef ||
         kind == ParamKind::kStringRef;
}

}  // namespace control_object
