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

std::string ChoiceText(const RowSpec& row, const SswImages& images) {
  if (row.shared != SharedRule::kNone) return SharedText(row.shared, images);
  for (const DisplayCase& c : row.display) {
    if (Holds(images, c.when)) return c.text;
  }
  return row.display_otherwise;
}

std::string RowText(const RowSpec& row, const SswImages& images, Unit unit) {
  if (row.kind == RowKind::kChoice) return ChoiceText(row, images);
  const int high = images.Byte(unit, row.ssw);
  switch (row.kind) {
    case RowKind::kCount:
      return platform::Format("%d", high);
    case RowKind::kHundreds:
      if (row.form == HundredsForm::kPadded) return platform::Format("%d%02d", high, images.Byte(unit, row.ssw_low));
      return platform::Format("%d", high * 100 + images.Byte(unit, row.ssw_low));
    case RowKind::kAmount:
      return platform::Format("%d", high * 100 + images.Byte(unit, row.ssw_low));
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
  const ChoiceBranch* branch = &row.otherwise;
  for (const ChoiceBranch& b : row.branches) {
    if (b.text == text) branch = &b;
  }
  for (const BitField& f : branch->sets) {
    if (Skipped(page, *images, f.unit)) continue;
    uint8_t& byte = images->Byte(f.unit, f.ssw);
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
      std::tie(images->Byte(page.unit, row.ssw), images->Byte(page.unit, row.ssw_low)) = HundredsSplit(text);
      break;
    case RowKind::kAmount:
      AmountSplit(text, &images->Byte(page.unit, row.ssw), &images->Byte(page.unit, row.ssw_low));
      break;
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
  if (text.size() < 3) return {0, StrToUInt8(text)};
  return {StrToUInt8(text.substr(0, 1)), StrToUInt8(text.substr(1, 2))};
}

bool AmountSplit(std::string_view text, uint8_t* high, uint8_t* low) {
  if (text.empty() || text.size() > 4) return false;
  const size_t high_length = text.size() <= 2 ? 0 : text.size() - 2;
  *high = StrToUInt8(text.substr(0, high_length));
  *low = StrToUInt8(text.substr(high_length));
  return true;
}

std::vector<std::string> RenderPage(const PageSpec& page, const SswImages& images) {
  std::vector<std::string> texts;
  for (const RowSpec& row : page.rows) texts.push_back(RowText(row, images, page.unit));
  return texts;
}

std::vector<SswItem> ApplyPage(const PageSpec& page, const std::vector<std::string>& current, SswImages* images) {
  const uint8_t kept = images->Byte(page.unit, page.items.front().ssw);
  std::vector<int> drops;
  for (size_t i = 0; i < page.rows.size(); ++i) ApplyRow(page, page.rows[i], current[i], images, &drops);

  std::vector<SswItem> items;
  for (const BitField& item : page.items) {
    if (Skipped(page, *images, item.unit)) continue;
    const uint8_t value = images->Byte(item.unit, item.ssw);
    bool send = item.unit != page.unit || std::find(drops.begin(), drops.end(), item.ssw) == drops.end();
    if (page.write_only_if_changed && value == kept) send = false;
    items.push_back({TargetOf(item.unit), item.ssw, value, send});
  }
  return items;
}

std::vector<std::pair<int, bool>> EnabledControls(const PageSpec& page, const std::vector<std::string>& texts) {
  std::vector<std::pair<int, bool>> states;
  for (const EnableRule& rule : page.enable_rules) {
    const bool enabled = std::all_of(rule.conditions.begin(), rule.conditions.end(),
                                     [&](const TextCondition& c) { return ConditionHolds(c, texts); });
    for (int id : rule.controls) states.emplace_back(id, enabled);
  }
  return states;
}

}  // namespace vosik::ssw
