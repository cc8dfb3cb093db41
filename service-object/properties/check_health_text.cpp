// The result names that CheckHealthText appends to the level word of a check-health call.
#include "service-object/properties/opos_property.h"

namespace {

struct ResultName {
  int32_t code;
  int32_t extended;  // kAnyExtended: the code alone decides
  const char* name;
};

constexpr int32_t kAnyExtended = -1;

// Searched in order; the first row that fits names the result. A success names a warning only
// through its extended code (near empty, empty, near full).
constexpr ResultName kNames[] = {
    {0, 209, " Hcheck:NearEmpty"},
    {0, 210, " Hcheck:Empty"},
    {0, 211, " Hcheck:NearFull"},
    {0, kAnyExtended, " Hcheck:Successful"},
    {101, kAnyExtended, " Hcheck:Closed"},
    {103, kAnyExtended, " Hcheck:NotClaimed"},
    {105, kAnyExtended, " Hcheck:Disabled"},
    {106, kAnyExtended, " Hcheck:Illegal"},
    {107, kAnyExtended, " Hcheck:NoHardWare"},
    {113, kAnyExtended, " Hcheck:ControlBusy"},
    {114, 201, " Hcheck:OverDispense"},
    {114, 202, " Hcheck:TotalOver"},
    {114, 203, " Hcheck:ChangeError"},
    {114, 204, " Hcheck:Over"},
    {114, 205, " Hcheck:IFError"},
    {114, 206, " Hcheck:SetError"},
    {114, 207, " Hcheck:Error"},
    {114, 208, " Hcheck:Charging"},
    {114, 209, " Hcheck:NearEmpty"},
    {114, 210, " Hcheck:Empty"},
    {114, 211, " Hcheck:NearFull"},
    {114, 212, " Hcheck:Full"},
    {114, 213, " Hcheck:OverFlow"},
    {114, 214, " Hcheck:Reject"},
    {114, 215, " Hcheck:Busy"},
    {114, 216, " Hcheck:AsyncBusy"},
    {114, 217, " Hcheck:CassetteWait"},
    {114, 218, " Hcheck:CollectWait"},
    {114, 221, " Hcheck:Impossible"},
    {114, 222, " Hcheck:CannotPay"},
    {114, 223, " Hcheck:NotStore"},
    {114, 224, " Hcheck:Neautral"},
    {114, 225, " Hcheck:Deposit"},
    {114, 226, " Hcheck:PauseDeposit"},
};

}  // namespace

const char* CheckHealthResultName(int32_t result_code, int32_t result_code_extended) {
  for (const ResultName& row : kNames) {
    if (row.code != result_code) continue;
    if (row.extended == kAnyExtended || row.extended == result_code_extended) return row.name;
  }
  return "";
}
