/*
 * Turns switch images into page texts and back, driven by a page's row table. RenderPage makes one
 * text per row, and the same row order indexes the texts that ApplyPage writes into the images and
 * EnabledControls judges. ApplyPage runs the rows first and lists the writes afterwards, so a
 * choice row can hold back switches that other rows fill. Two-byte numbers fall back to a
 * "high:low" text, which SwitchPair reads back, so unusual bytes survive a round trip.
 */
#include "download-tool/ssw/page_engine.h"

#include <algorithm>
#include <tuple>

#include "download-tool/ssw/shared_texts.h"
#include "platform/text/text.h"

namespace vosik::ssw {

namespace {

bool Holds(const SswImages& images, const BitField& field) {
  return (images.Byte(field.unit, field.ssw) & field.mask) == field.value;
}

// Display cases are tried in table order and the first that holds wins, so a case may rely on the
// earlier ones having failed.
std::string ChoiceText(const RowSpec& row, const SswImages& images) {
  if (row.shared != SharedRule::kNone) return SharedText(row.shared, images);
  for (const DisplayCase& c : row.display) {
    if (Holds(images, c.when)) return c.text;
  }
  return row.display_otherwise;
}

std::string RowText(const RowSpec& row, const SswImages& images, Unit unit) {
  // Choice rows leave here because they work through bit fields, not through `ssw`; the kChoice
  // case below just completes the switch.
  if (row.kind == RowKind::kChoice) return ChoiceText(row, images);
  const int high = images.Byte(unit, row.ssw);
  switch (row.kind) {
    case RowKind::kCount:
      return platform::Format("%d", high);
    case RowKind::kHundreds:
    case RowKind::kAmount:
      return TwoByteText(row, uint8_t(high), images.Byte(unit, row.ssw_low));
    case RowKind::kChoice:
      break;
  }
  return {};
}

bool Skipped(const PageSpec& page, const SswImages& images, Unit unit) {
  return images.coin_only && page.unit == Unit::kCoin && unit == Unit::kBill;
}

void ApplyChoice(const PageSpec& page, const RowSpec& row, const std::string& text, SswImages* images,
                 std::vector<int>* drops) {
  // A text that equals no branch text takes the `otherwise` branch.
  const ChoiceBranch* branch = &row.otherwise;
  for (const ChoiceBranch& b : row.branches) {
    if (b.text == text) branch = &b;
  }
  for (const BitField& f : branch->sets) {
    if (Skipped(page, *images, f.unit)) continue;
    uint8_t& byte = images->Byte(f.unit, f.ssw);
    // Bits outside the mask survive: with mask 0x7F and value 2, 0x81 becomes 0x82.
    byte = uint8_t((byte & ~f.mask) | (f.value & f.mask));
  }
  drops->insert(drops->end(), branch->drops.begin(), branch->drops.end());
}

void ApplyRow(const PageSpec& page, const RowSpec& row, const std::string& text, SswImages* images,
              std::vector<int>* drops) {
  switch (row.kind) {
    case RowKind::kCount:
      images->Byte(page.unit, row.ssw) = StrToUInt8(text);
      break;
    case RowKind::kHundreds:
    case RowKind::kAmount: {
      uint8_t& high = images->Byte(page.unit, row.ssw);
      uint8_t& low = images->Byte(page.unit, row.ssw_low);
      // The pair form is tried first, since the splits below would cut "2:150" up as plain
      // characters.
      if (const auto pair = SwitchPair(text)) {
        std::tie(high, low) = *pair;
      } else if (row.kind == RowKind::kHundreds) {
        std::tie(high, low) = HundredsSplit(text);
      } else {
        AmountSplit(text, &high, &low);
      }
      break;
    }
    case RowKind::kChoice:
      ApplyChoice(page, row, text, images, drops);
      break;
  }
}

bool ConditionHolds(const TextCondition& condition, const std::vector<std::string>& texts) {
  const std::string& text = texts[size_t(condition.row)];
  const bool inside = std::find(condition.texts.begin(), condition.texts.end(), text) != condition.texts.end();
  return inside == condition.inside;
}

}  // namespace

std::pair<uint8_t, uint8_t> HundredsSplit(std::string_view text) {
  // "47" gives 0 and 47, "105" gives 1 and 5.
  if (text.size() < 3) return {0, StrToUInt8(text)};
  return {StrToUInt8(text.substr(0, 1)), StrToUInt8(text.substr(1, 2))};
}

bool AmountSplit(std::string_view text, uint8_t* high, uint8_t* low) {
  if (text.empty() || text.size() > 4) return false;
  // "1700" splits into "17" and "00", "850" into "8" and "50".
  const size_t high_length = text.size() <= 2 ? 0 : text.size() - 2;
  *high = StrToUInt8(text.substr(0, high_length));
  *low = StrToUInt8(text.substr(high_length));
  return true;
}

std::string TwoByteText(const RowSpec& row, uint8_t high, uint8_t low) {
  std::string text;
  uint8_t back_high = high, back_low = low;
  if (row.kind == RowKind::kHundreds && row.form == HundredsForm::kPadded) {
    text = platform::Format("%d%02d", high, low);
  } else {
    text = platform::Format("%d", high * 100 + low);
  }
  // The text is split again just as ApplyRow would split it. On a kSum hundreds row, 2 and 150
  // show as "350", which comes back as 3 and 50, so "2:150" is returned instead.
  if (row.kind == RowKind::kHundreds) {
    std::tie(back_high, back_low) = HundredsSplit(text);
  } else {
    AmountSplit(text, &back_high, &back_low);  // a text it cannot split leaves both bytes as they are
  }
  if (back_high == high && back_low == low) return text;
  return platform::Format("%d:%d", high, low);
}

std::optional<std::pair<uint8_t, uint8_t>> SwitchPair(std::string_view text) {
  const auto byte = [](std::string_view digits) -> std::optional<uint8_t> {
    // At most three digits keep the value below 1000, so the 255 check sees the true number.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return uint8_t(value);
  };
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto high = byte(text.substr(0, colon)), low = byte(text.substr(colon + 1));
  if (!high || !low) return std::nullopt;
  return std::pair{*high, *low};
}

bool AcceptNumberText(const RowSpec& row, std::string* text) {
  // A count row has one byte, so a pair text gets no special treatment there.
  const auto pair = row.kind == RowKind::kCount ? std::nullopt : SwitchPair(*text);
  // Two bytes as they are show what the unit holds, so they stay; only an amount keeps its
  // limit, as a typed amount does.
  if (pair && (row.kind == RowKind::kHundreds || pair->first * 100 + pair->second <= row.maximum)) {
    *text = TwoByteText(row, pair->first, pair->second);
    return false;
  }
  if (row.kind != RowKind::kAmount) return ClampCountText(text, row.maximum);
  // Reached by a pair above the amount's limit: with maximum 1700, "17:1" counts as 1701 and
  // becomes "1700".
  if (pair) {
    *text = std::to_string(row.maximum);
    return true;
  }
  std::string accepted;
  return ClampNumberText(&accepted, text, row.maximum, 0);
}

std::vector<std::string> RenderPage(const PageSpec& page, const SswImages& images) {
  std::vector<std::string> texts;
  for (const RowSpec& row : page.rows) texts.push_back(RowText(row, images, page.unit));
  return texts;
}

std::vector<SswItem> ApplyPage(const PageSpec& page, const std::vector<std::string>& current, SswImages* images) {
  // Read before the rows change the image. Under write_only_if_changed each item is compared with
  // this first item's old byte, so the flag suits a page with a single item. The page must have at
  // least one item.
  const uint8_t kept = images->Byte(page.unit, page.items.front().ssw);
  std::vector<int> drops;
  for (size_t i = 0; i < page.rows.size(); ++i) ApplyRow(page, page.rows[i], current[i], images, &drops);

  std::vector<SswItem> items;
  for (const BitField& item : page.items) {
    if (Skipped(page, *images, item.unit)) continue;
    const uint8_t value = images->Byte(item.unit, item.ssw);
    // Drops are numbers of the page's own unit, so an item of the other unit isn't dropped when
    // its number happens to match.
    bool send = item.unit != page.unit || std::find(drops.begin(), drops.end(), item.ssw) == drops.end();
    if (page.write_only_if_changed && value == kept) send = false;
    items.push_back({TargetOf(item.unit), item.ssw, value, send});
  }
  return items;
}

std::vector<std::pair<int, bool>> EnabledControls(const PageSpec& page, const std::vector<std::string>& texts) {
  std::vector<std::pair<int, bool>> states;
  for (const EnableRule& rule : page.enable_rules) {
    // A rule without conditions enables its controls, as all_of is true for an empty range.
    const bool enabled = std::all_of(rule.conditions.begin(), rule.conditions.end(),
                                     [&](const TextCondition& c) { return ConditionHolds(c, texts); });
    for (int id : rule.controls) states.emplace_back(id, enabled);
  }
  return states;
}

}  // namespace vosik::ssw
