/*
 * Keeps two texts per table row and hands them out by reference, so callers change them in place.
 * An aliased row borrows its current text from another page, but keeps its own new text.
 */
#include "download-tool/ssw/ssw_texts.h"

namespace vosik::ssw {

SswTexts::SswTexts() {
  // Pages are later looked up by PageId, so Pages() must list them in that order.
  for (const PageSpec& page : Pages()) pages_.push_back({std::vector<std::string>(page.rows.size()),
                                                         std::vector<std::string>(page.rows.size())});
}

std::string& SswTexts::Current(PageId page, int row) {
  const RowSpec& spec = Page(page).rows[size_t(row)];
  // Followed one step only: the target must hold its own text.
  if (spec.alias_page >= 0) return pages_[size_t(spec.alias_page)].current[size_t(spec.alias_row)];
  return pages_[size_t(page)].current[size_t(row)];
}

std::string& SswTexts::New(PageId page, int row) { return pages_[size_t(page)].fresh[size_t(row)]; }

std::vector<std::string> SswTexts::CurrentTexts(PageId page) {
  std::vector<std::string> texts;
  for (int row = 0; row < int(Page(page).rows.size()); ++row) texts.push_back(Current(page, row));
  return texts;
}

void SswTexts::SetCurrentTexts(PageId page, const std::vector<std::string>& texts) {
  for (int row = 0; row < int(texts.size()); ++row) Current(page, row) = texts[size_t(row)];
}

}  // namespace vosik::ssw
