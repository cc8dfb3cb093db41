#pragma once
// Helpers of the SSW tests: readable Japanese texts and the writes a page sends.

#include <string>
#include <vector>

#include "download-tool/ssw/page_engine.h"
#include "platform/text/text.h"

namespace vosik::ssw::testing {

inline std::string J(const char8_t* utf8) { return platform::Sjis(utf8); }

struct Write {
  int target, number, value;
  bool operator==(const Write&) const = default;
};
inline void PrintTo(const Write& w, std::ostream* os) {
  *os << "{" << w.target << ", " << w.number << ", " << w.value << "}";
}

inline std::vector<Write> Sent(PageId page, const std::vector<std::string>& texts, SswImages* images) {
  std::vector<Write> writes;
  for (const SswItem& item : ApplyPage(Page(page), texts, images)) {
    if (item.send) writes.push_back({item.target, item.number, item.value});
  }
  return writes;
}

inline std::vector<std::string> Shown(PageId page, const SswImages& images) { return RenderPage(Page(page), images); }

}  // namespace vosik::ssw::testing
