#include "service-object/check-health/check_health.h"

// The dialog is not built yet: the interactive test ends as cancelled.
std::string AskCheckHealthCounts(std::string_view) { return {}; }
