#pragma once
// The texts of the eighteen SSW pages: for every row a current text (what the menu read from
// the units, or what a page's OK accepted) and a new text (what the page's control holds).
// They live for the whole run of the tool, so a page keeps its texts from one opening of the
// menu to the next; all are empty at first. The bill collection page's remaining-collection
// key has no current text of its own: it is the coin collection page's.
//
// Dialog thread only.

#include <string>
#include <vector>

#include "download-tool/ssw/page_spec.h"

namespace vosik::ssw {

class SswTexts {
 public:
  SswTexts();

  std::string& Current(PageId page, int row);
  std::string& New(PageId page, int row);
  std::vector<std::string> CurrentTexts(PageId page);
  void SetCurrentTexts(PageId page, const std::vector<std::string>& texts);

 private:
  struct PageTexts {
    std::vector<std::string> current;
    std::vector<std::string> fresh;
  };
  std::vector<PageTexts> pages_;
};

}  // namespace vosik::ssw
