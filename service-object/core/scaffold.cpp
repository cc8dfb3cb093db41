// The methods this service object does not support, and the ones whose machine work is not
// built yet: each runs the call frame's refusals and otherwise answers 106. CheckHealth and
// DirectIO hand their calls on.

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/core/tassil.h"

int32_t CTassil::CompareFirmwareVersion(std::string file_name, int32_t /*result*/) {
  return scaffold_.NotSupported(kMethodCompareFirmwareVersion, std::move(file_name));
}

int32_t CTassil::ResetStatistics(std::string names) {
  return scaffold_.NotSupported(kMethodResetStatistics, std::move(names));
}

int32_t CTassil::RetrieveStatistics(std::string* statistics) {
  // The argument is read as it came and left as it is.
  return scaffold_.NotSupported(kMethodRetrieveStatistics,
                                statistics != nullptr ? *statistics : "");
}

int32_t CTassil::UpdateFirmware(std::string file_name) {
  return scaffold_.NotSupported(kMethodUpdateFirmware, std::move(file_name));
}

int32_t CTassil::UpdateStatistics(std::string statistics) {
  return scaffold_.NotSupported(kMethodUpdateStatistics, std::move(statistics));
}

int32_t CTassil::AdjustCashCounts(std::string cash_counts) {
  return scaffold_.NotSupported(kMethodAdjustCashCounts, std::move(cash_counts));
}

int32_t CTassil::CheckHealth(int32_t level) { return check_health_.CheckHealth(level); }

int32_t CTassil::DirectIO(int32_t command, int32_t* data, std::string* text) {
  return direct_io_.Dispatch(*this, {command, data, text});
}
