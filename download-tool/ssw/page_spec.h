#pragma once
// The eighteen SSW setting pages as data. Every page is a list of rows; each row is a setting
// with a current text (shown read-only) and a new text (a choice box or an edit box). A row's
// kind says how its current text is made from the switch images and how it is turned back into
// switch bits and bytes. The few settings that both units hold take their text from a named
// shared rule (shared_texts.h); everything else is in these tables.
//
// The tables are built once, on first use, and are read-only afterwards (any thread).

#include <cstdint>
#include <string>
#include <vector>

#include "download-tool/ssw/ssw_images.h"

namespace vosik::ssw {

// The pages in the order in which the menu shows them after reading the units, which is also
// the order in which a Set writes them back.
enum class PageId {
  kBillNearEmpty, kBillNearFull, kBillReset, kBillHojyu, kBillSyukkin, kBillKaisyu, kBillSyunou,
  kBillZanchi,
  kCoinNearEmpty, kCoinNearFull, kCoinReset, kCoinHojyu, kCoinSyukkin, kCoinKaisyuKobetsu,
  kCoinKaisyuAll, kCoinChange, kCoinZanchi, kCoinKaisyuKani,
};
inline constexpr int kPageCount = 18;
inline constexpr int kBillPageCount = 8;

enum class RowKind {
  kCount,     // one byte, shown "%d", written as the text's number
  kHundreds,  // a 1000-yen count over two bytes: hundreds in `ssw`, the last two digits in `ssw_low`
  kAmount,    // a remaining amount over two bytes (`ssw` x 100 + `ssw_low`)
  kChoice,    // a choice text that sets and clears bits
};

// How a hundreds split is shown: "%d%02d" of the two bytes, or "%d" of high x 100 + low.
enum class HundredsForm { kPadded, kSum };

// A test or a change of the bits `mask` of one switch: the bits equal `value`, or become it.
struct BitField {
  Unit unit = Unit::kBill;
  int ssw = 0;
  uint8_t mask = 0;
  uint8_t value = 0;
};

// One branch of a choice row's write: the bits it changes and the page's items it drops (SSW
// numbers of the page's own unit). A bill field on a coin page is skipped in coin-only mode.
struct ChoiceBranch {
  std::string text;  // matched exactly; the row's `otherwise` branch has none
  std::vector<BitField> sets;
  std::vector<int> drops;
};

// The display texts that both units' bits decide, and the one display rule that needs one.
enum class SharedRule {
  kNone,
  kReset, kReplenishKey, kPayoutKey, kFullCollectKey, kRemainCollectKey, kErrorRemain,
  kIndividualCollect, kExchangeKey,
  kBillIndividualDestination,  // "個別回収無効" unless individual collection is on, else by bill 30.3
};

struct DisplayCase {
  BitField when;
  std::string text;
};

struct RowSpec {
  std::string label;  // CP932, as every text of the tables
  std::string group;  // the group frame the row lies in; empty for none
  int current_id = 0;
  int new_id = 0;
  RowKind kind = RowKind::kCount;
  int ssw = 0;      // count: its switch; hundreds and amount: the high byte
  int ssw_low = 0;  // hundreds and amount: the low byte
  HundredsForm form = HundredsForm::kSum;
  // Number rows: the largest value a text accepted on OK may hold (the smallest is 0): what
  // the byte holds, what the hundreds split can write, or the amount's limit.
  int maximum = 0;
  int yen_scale = 0;  // amount: yen per unit of the text, for the clamp's message
  std::string suffix;  // a label after both boxes ("，000 円")
  // Choice rows.
  std::vector<std::string> choices;  // the choice box's entries (the box sorts them)
  SharedRule shared = SharedRule::kNone;
  std::vector<DisplayCase> display;  // the first case that holds gives the text
  std::string display_otherwise;
  std::vector<ChoiceBranch> branches;
  ChoiceBranch otherwise;
  // The current text is another page's (page, row); its new text is this row's own.
  int alias_page = -1;
  int alias_row = -1;
};

// "These controls are enabled only while every condition holds", judged on the choice rows'
// texts: the current texts when a page opens, the chosen entries afterwards.
struct TextCondition {
  int row = 0;
  std::vector<std::string> texts;
  bool inside = true;  // holds when the row's text is one of `texts` (false: none of them)
};
struct EnableRule {
  std::vector<int> controls;
  std::vector<TextCondition> conditions;
};

struct PageSpec {
  PageId id{};
  const char* class_name = "";  // the page's dialog class
  int template_id = 0;
  std::string title;
  int menu_button = 0;
  std::string menu_label;  // the menu row's label
  Unit unit = Unit::kBill;
  std::vector<BitField> items;  // the switches written, in order (mask unused)
  std::vector<RowSpec> rows;
  std::vector<EnableRule> enable_rules;
  std::string failure_message;  // shown when one of its writes fails
  // The storing page alone writes its byte only when the write changes it.
  bool write_only_if_changed = false;
};

// The eighteen pages, indexed by PageId.
const std::vector<PageSpec>& Pages();
const PageSpec& Page(PageId id);

}  // namespace vosik::ssw
