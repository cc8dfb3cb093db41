#pragma once
// The display texts of the settings that both units hold. Outside coin-only mode a text follows
// the bits of both units, as the two pages of such a setting show one value; in coin-only mode
// it follows the coin unit's bits alone. Pure functions of the images (CP932 texts).

#include <string>

#include "download-tool/ssw/page_spec.h"
#include "download-tool/ssw/ssw_images.h"

namespace vosik::ssw {

std::string ResetText(const SswImages& images);
std::string ReplenishKeyText(const SswImages& images);
std::string PayoutKeyText(const SswImages& images);
std::string FullCollectKeyText(const SswImages& images);
std::string RemainCollectKeyText(const SswImages& images);
std::string ErrorRemainText(const SswImages& images);
std::string IndividualCollectText(const SswImages& images);
std::string ExchangeKeyText(const SswImages& images);
// The bill collection page's individual-collection destination.
std::string BillIndividualDestinationText(const SswImages& images);

std::string SharedText(SharedRule rule, const SswImages& images);

}  // namespace vosik::ssw
