/*
 * Provides the menu's template by parsing a built-in resource once, and computes a page's template
 * from its row table. PageTemplate walks the rows with one running y, while AddRow sets each row's
 * controls on fixed columns, so only the vertical position depends on the table. Group frames are
 * collected apart from the other controls, because a frame's height is known only after its last
 * row.
 */
#include "download-tool/ssw/ssw_templates.h"

#include <cstdio>
#include <cstdlib>

#include "VosikSswResources.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace vosik::ssw {

namespace {

using platform::Sjis;
using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kNoId;

// Columns of a page, in pixels.
constexpr int kMargin = 12;
constexpr int kLabelWidth = 200;
constexpr int kCurrentX = 224;
constexpr int kBoxWidth = 250;
// The columns build on each other: the arrow starts at 224 + 250 + 6 = 480, the new text at 480 +
// 50 + 6 = 536, and the page is 536 + 250 + 12 = 798 wide.
constexpr int kArrowX = kCurrentX + kBoxWidth + 6;
constexpr int kArrowWidth = 50;
constexpr int kNewX = kArrowX + kArrowWidth + 6;
constexpr int kPageWidth = kNewX + kBoxWidth + kMargin;
constexpr int kSuffixWidth = 64;
constexpr int kRowHeight = 30;
constexpr int kGroupIndent = 12;

ControlTemplate Control(int id, ControlKind kind, std::string text, int x, int y, int width, int height,
                        uint32_t style = 0) {
  ControlTemplate control;
  control.id = id;
  control.kind = kind;
  control.text = std::move(text);
  control.x = x;
  control.y = y;
  control.width = width;
  control.height = height;
  control.style = style;
  return control;
}

void AddRow(const RowSpec& row, int y, int indent, std::vector<ControlTemplate>* controls) {
  using namespace platform::ui;
  // The indent is taken off the width too, so every label ends at x = 212, clear of the current
  // box at 224.
  controls->push_back(Control(kNoId, ControlKind::kStatic, row.label, kMargin + indent, y + 3, kLabelWidth - indent, 22));
  const bool choice = row.kind == RowKind::kChoice;
  // A suffix takes its room from the box: 250 - 64 = 186, then a gap of 4 and 60 for the suffix,
  // which ends where a full box would.
  const int box = row.suffix.empty() ? kBoxWidth : kBoxWidth - kSuffixWidth;
  const uint32_t align = choice ? 0u : uint32_t(kAlignRight);
  controls->push_back(Control(row.current_id, ControlKind::kEdit, "", kCurrentX, y + 2, box, 24, kReadOnly | align));
  controls->push_back(Control(kNoId, ControlKind::kStatic, Sjis(u8"……>"), kArrowX, y + 4, kArrowWidth, 22, kAlignCentre));
  if (choice) {
    controls->push_back(Control(row.new_id, ControlKind::kDropList, "", kNewX, y + 1, box, 26, kSorted));
  } else {
    controls->push_back(Control(row.new_id, ControlKind::kEdit, "", kNewX, y + 2, box, 24, kAlignRight));
  }
  if (!row.suffix.empty()) {
    controls->push_back(Control(kNoId, ControlKind::kStatic, row.suffix, kCurrentX + box + 4, y + 4, kSuffixWidth - 4, 22));
    controls->push_back(Control(kNoId, ControlKind::kStatic, row.suffix, kNewX + box + 4, y + 4, kSuffixWidth - 4, 22));
  }
}

}  // namespace

const DialogTemplate& MenuTemplate() {
  // Parsed on the first call only. The set is static, so the reference returned below stays valid
  // after the call.
  static const platform::ui::TemplateSet set = [] {
    platform::ui::TemplateSet templates;
    std::string error;
    if (!platform::ui::ParseTemplates(VosikSswResources("vosik-ssw.dlg"), &templates, &error)) {
      std::fprintf(stderr, "VOSIK: vosik-ssw.dlg %s\n", error.c_str());
      std::abort();
    }
    return templates;
  }();
  const DialogTemplate* menu = set.Find(136);
  if (menu == nullptr) {
    std::fprintf(stderr, "VOSIK: no dialog template 136\n");
    std::abort();
  }
  return *menu;
}

DialogTemplate PageTemplate(const PageSpec& page) {
  DialogTemplate dialog;
  dialog.id = page.template_id;
  dialog.caption = page.title;
  std::vector<ControlTemplate> frames, controls;
  controls.push_back(Control(kNoId, ControlKind::kStatic, Sjis(u8"現在の設定値"), kCurrentX, 10, kBoxWidth, 20,
                             platform::ui::kAlignCentre));
  controls.push_back(Control(kNoId, ControlKind::kStatic, Sjis(u8"登録する設定値"), kNewX, 10, kBoxWidth, 20,
                             platform::ui::kAlignCentre));
  int y = 36;
  for (size_t i = 0; i < page.rows.size(); ++i) {
    const RowSpec& row = page.rows[i];
    const bool grouped = !row.group.empty();
    // A group is a run of neighbouring rows with the same name; the same name after a gap opens a
    // second frame.
    const bool opens = grouped && (i == 0 || page.rows[i - 1].group != row.group);
    const bool closes = grouped && (i + 1 == page.rows.size() || page.rows[i + 1].group != row.group);
    if (opens) {
      y += 4;
      // The height stays 0 until the group's last row has been placed.
      frames.push_back(Control(kNoId, ControlKind::kGroup, row.group, kMargin - 4, y, kPageWidth - 2 * kMargin + 8, 0));
      y += 22;
    }
    AddRow(row, y, grouped ? kGroupIndent : 0, &controls);
    y += kRowHeight;
    if (closes) {
      // The last frame is the open one, since a group closes before the next opens. With a single
      // grouped row at the top, the frame starts at 40, the row at 62 and y moves to 92, giving a
      // height of 58; the next row then starts 6 below the frame.
      frames.back().height = y + 6 - frames.back().y;
      y += 12;
    }
  }
  y += 10;
  // The 208 covers two buttons of 100 and a gap of 8: OK starts at 578 and Cancel at 686, which
  // ends at the right margin, 786.
  controls.push_back(Control(platform::ui::kIdOk, ControlKind::kButton, "OK", kPageWidth - kMargin - 208, y, 100, 30,
                             platform::ui::kDefault));
  controls.push_back(Control(platform::ui::kIdCancel, ControlKind::kButton, Sjis(u8"ｷｬﾝｾﾙ"), kPageWidth - kMargin - 100, y,
                             100, 30));
  dialog.width = kPageWidth;
  dialog.height = y + 30 + kMargin;
  dialog.controls = frames;
  dialog.controls.insert(dialog.controls.end(), controls.begin(), controls.end());
  return dialog;
}

}  // namespace vosik::ssw
