#pragma once
// Dialog templates as data: a dialog's id, caption, size and font, and its controls, each with
// its id within the template, kind, text, place, style and initial list entries. Ids are scoped
// per template: two templates may use one id for different controls.
//
// Templates are written in a small text format kept in resources/ (ParseTemplates below says
// it line by line), or built in code where a dialog is regular enough to be generated. Files
// are UTF-8; once parsed every text is CP932, as every other text of the programs.
//
// Plain data: any thread may read a template. Nothing here touches a window system.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// The id of a control that nothing addresses (labels and frames without an id).
inline constexpr int kNoId = -1;

enum class ControlKind {
  kStatic,     // a label
  kGroup,      // a group frame, with or without a heading
  kPicture,    // an image from the image table (`image`), drawn at its own size
  kButton,     // a push button
  kCheckBox,   // an automatic check box
  kRadio,      // an automatic radio button (groups: see kGroupStart)
  kEdit,       // a text box: one line, or several with kMultiLine (rich-edit boxes too)
  kDropList,   // a drop-down list without a field
  kDropField,  // a drop-down list with an editable field
  kListBox,    // a list of lines, one selectable
  kProgress,   // a progress bar
  kListView,   // a report list with column headings (columns are set at run time)
};

// Style flags; each applies to the kinds named.
enum Style : uint32_t {
  kHidden = 1u << 0,      // any: not shown until shown
  kDisabled = 1u << 1,    // any: disabled until enabled
  kGroupStart = 1u << 2,  // any: a radio group runs from a control with this flag up to the next
  kDefault = 1u << 3,     // button: the default button, which Enter presses
  kReadOnly = 1u << 4,    // edit
  kMultiLine = 1u << 5,   // edit (and static: the text wraps)
  kAlignRight = 1u << 6,  // static, edit
  kAlignCentre = 1u << 7, // static, edit
  kSorted = 1u << 8,      // drop list, drop field, list box: entries kept in sorted order
  kDigitsOnly = 1u << 9,  // edit: the keyboard types only the digits 0 to 9
  kScrollBars = 1u << 10, // multi-line edit: lines do not wrap; both scroll bars
  kBorder = 1u << 11,     // static: a sunken frame around the text
};

struct ControlTemplate {
  int id = kNoId;
  ControlKind kind = ControlKind::kStatic;
  std::string text;  // CP932; "\r\n" breaks lines
  int x = 0, y = 0, width = 0, height = 0;  // pixels from the dialog's top-left corner
  uint32_t style = 0;
  std::vector<std::string> entries;  // initial entries of a list (CP932)
  std::string image;  // picture: the image's name in the image table
  int limit = 0;      // edit: most characters that can be typed (0: no limit)

  bool Has(Style s) const { return (style & s) != 0; }
};

struct DialogTemplate {
  int id = 0;
  std::string caption;  // CP932
  int width = 0, height = 0;  // client area in pixels
  std::string font_face;      // empty: the layer's font
  int font_points = 0;        // 0: the layer's size
  std::vector<ControlTemplate> controls;  // in tab and z order; group frames first

  // The first control with this id; nullptr when there is none (or id is kNoId).
  const ControlTemplate* Find(int control_id) const;
};

// The templates of one program (or library) by template id.
class TemplateSet {
 public:
  // Adds a template; false (and the set unchanged) when its id is taken.
  bool Add(DialogTemplate dialog);
  // nullptr when there is no template of that id.
  const DialogTemplate* Find(int template_id) const;
  size_t size() const { return templates_.size(); }

 private:
  std::map<int, DialogTemplate> templates_;
};

// Parses the template text format into *set (adding to what it holds). On a fault, *error (if
// given) says "line N: what", and the templates before the faulty one stay added.
//
//   # a comment; blank lines are skipped; a line ending in "\" goes on in the next line
//   dialog ID "Caption" size W H [font "Face" POINTS]
//     KIND ID "Text" at X Y W H [FLAG ...] [limit N] [image "name"] [entries "a" "b" ...]
//     ...
//   end
//
// KIND is static, group, picture, button, check, radio, edit, droplist, dropfield, listbox,
// progress or listview; ID a number, or "-" for kNoId. FLAGs: hidden, disabled, group,
// default, readonly, multiline, right, centre, sorted, digits, scroll, border. Quoted texts
// take the escapes \" \\ \n (a CR LF line break) and \t.
bool ParseTemplates(std::string_view utf8_text, TemplateSet* set, std::string* error = nullptr);

// The sorted order of list entries: CP932 bytes, ASCII letters compared without case, so that
// an order never depends on a locale.
bool EntryLess(std::string_view a, std::string_view b);

}  // namespace platform::ui
