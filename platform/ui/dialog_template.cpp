/*
 * Reads dialog templates from a UTF-8 text and answers lookups by id. ParseTemplates pulls logical
 * lines from LineReader, splits each into tokens and hands them to Parser, which collects one
 * dialog at a time between "dialog" and "end" and then moves it into the TemplateSet. Parser
 * reports a fault as a string, empty for success, and the first fault ends the reading. Captions,
 * control texts and entries are stored as CP932; font faces and image names stay UTF-8.
 */
#include "platform/ui/dialog_template.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/text/text.h"

namespace platform::ui {

const ControlTemplate* DialogTemplate::Find(int control_id) const {
  // Controls written without an id carry kNoId, so a search for it finds nothing instead of the
  // first of them.
  if (control_id == kNoId) return nullptr;
  for (const ControlTemplate& control : controls) {
    if (control.id == control_id) return &control;
  }
  return nullptr;
}

bool TemplateSet::Add(DialogTemplate dialog) {
  const int id = dialog.id;
  // emplace leaves an entry already stored under this id in place and yields false.
  return templates_.emplace(id, std::move(dialog)).second;
}

const DialogTemplate* TemplateSet::Find(int template_id) const {
  const auto it = templates_.find(template_id);
  return it == templates_.end() ? nullptr : &it->second;
}

// Orders by bytes with a-z folded to upper case, so "abc" and "ABC" are equal and '_' (0x5F) sorts
// after the ASCII letters. Compared as unsigned, bytes from 0x80 up come after ASCII whether or
// not char is signed.
bool EntryLess(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

namespace {

// One token of a line: a bare word or number, or a quoted text (unescaped, still UTF-8).
struct Token {
  std::string text;
  // Keeps a text such as "end" apart from the bare keyword.
  bool quoted = false;
};

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next logical line (continuations joined) with its first line number; false at the end.
  bool Next(std::string* line, int* number) {
    line->clear();
    if (pos_ >= text_.size()) return false;
    *number = line_ + 1;
    while (pos_ < text_.size()) {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view part = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      ++line_;
      // Removed before the backslash test, so that continuations work in CRLF files too.
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      if (part.empty() || part.back() != '\\') {
        line->append(part);
        return true;
      }
      part.remove_suffix(1);
      // The blank keeps words on both lines apart. Joining comes before tokenizing, so a comment
      // that ends in a backslash also takes in the next line.
      line->append(part).push_back(' ');
    }
    // Reached when the text ends in a continued line; what was joined still counts as a line.
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
};

// Entered with *i on the opening quote and left with it just past the closing one; false when the
// line ends first. \n gives CR LF, \t a tab, and another escaped character stands for itself,
// which is how a quote or a backslash gets into a text.
bool ReadQuoted(std::string_view line, size_t* i, std::string* out) {
  for (++*i; *i < line.size(); ++*i) {
    char c = line[*i];
    if (c == '"') {
      ++*i;
      return true;
    }
    if (c == '\\' && *i + 1 < line.size()) {
      c = line[++*i];
      if (c == 'n') {
        out->append("\r\n");
        continue;
      }
      if (c == 't') c = '\t';
    }
    out->push_back(c);
  }
  return false;
}

// Splits a line into tokens; a '#' outside quotes starts a comment. False on an open quote.
bool Tokenize(std::string_view line, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token token{"", true};
      if (!ReadQuoted(line, &i, &token.text)) return false;
      tokens->push_back(std::move(token));
    } else {
      // The character at i is none of these four, so stop is beyond i and the loop moves on.
      const size_t end = line.find_first_of(" \t\"#", i);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      tokens->push_back({std::string(line.substr(i, stop - i)), false});
      i = stop;
    }
  }
  return true;
}

// Takes a whole bare token or nothing: "-5" gives -5, while "12x", "+5" and a number beyond int
// give none.
std::optional<int> ToInt(const Token& token) {
  int value = 0;
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  if (token.quoted) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

const std::pair<const char*, ControlKind> kKinds[] = {
    {"static", ControlKind::kStatic},     {"group", ControlKind::kGroup},
    {"picture", ControlKind::kPicture},   {"button", ControlKind::kButton},
    {"check", ControlKind::kCheckBox},    {"radio", ControlKind::kRadio},
    {"edit", ControlKind::kEdit},         {"droplist", ControlKind::kDropList},
    {"dropfield", ControlKind::kDropField}, {"listbox", ControlKind::kListBox},
    {"progress", ControlKind::kProgress}, {"listview", ControlKind::kListView},
};

// "group" is also a control kind; the first word of a control line is looked up there, its options
// here.
const std::pair<const char*, Style> kFlags[] = {
    {"hidden", kHidden},       {"disabled", kDisabled},   {"group", kGroupStart},
    {"default", kDefault},     {"readonly", kReadOnly},   {"multiline", kMultiLine},
    {"right", kAlignRight},    {"centre", kAlignCentre},  {"sorted", kSorted},
    {"digits", kDigitsOnly},   {"scroll", kScrollBars},   {"border", kBorder},
};

std::optional<ControlKind> KindOf(const Token& token) {
  if (token.quoted) return std::nullopt;
  for (const auto& [name, kind] : kKinds) {
    if (token.text == name) return kind;
  }
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(TemplateSet* set) : set_(set) {}

  // Empty when the line was taken; else what is wrong with it.
  std::string Line(const std::vector<Token>& t) {
    if (t.empty()) return "";
    if (!open_) return t[0].text == "dialog" && !t[0].quoted ? Dialog(t) : "expected \"dialog\"";
    if (t[0].text == "end" && !t[0].quoted) return End(t);
    return Control(t);
  }

  std::string Finish() { return open_ ? "the last dialog has no \"end\"" : ""; }

 private:
  std::string Dialog(const std::vector<Token>& t) {
    DialogTemplate d;
    const std::optional<int> id = t.size() > 1 ? ToInt(t[1]) : std::nullopt;
    // The size test comes before the reads of t[2] to t[5], so a short line is refused without
    // touching them.
    if (!id || t.size() < 6 || !t[2].quoted || t[3].text != "size") return "expected: dialog ID \"Caption\" size W H";
    const std::optional<int> w = ToInt(t[4]), h = ToInt(t[5]);
    if (!w || !h) return "bad size";
    d.id = *id;
    d.caption = Utf8ToCp932(t[2].text);
    d.width = *w;
    d.height = *h;
    if (t.size() > 6) {
      // The font clause is exactly three tokens; anything shorter or longer is refused before
      // a token past the line is looked at.
      const bool font = t.size() == 9 && !t[6].quoted && t[6].text == "font" && t[7].quoted;
      const std::optional<int> points = font ? ToInt(t[8]) : std::nullopt;
      if (!points) return "expected: font \"Face\" POINTS";
      d.font_face = t[7].text;
      d.font_points = *points;
    }
    dialog_ = std::move(d);
    open_ = true;
    return "";
  }

  std::string End(const std::vector<Token>& t) {
    if (t.size() != 1) return "\"end\" stands alone";
    open_ = false;
    // The set sees a dialog here for the first time, so one with a fault inside it is not added.
    if (!set_->Add(std::move(dialog_))) return "a dialog of this id exists already";
    dialog_ = {};
    return "";
  }

  std::string Control(const std::vector<Token>& t) {
    ControlTemplate c;
    const std::optional<ControlKind> kind = KindOf(t[0]);
    if (!kind) return "unknown control kind \"" + t[0].text + "\"";
    c.kind = *kind;
    if (t.size() < 8 || !t[2].quoted || t[3].text != "at") return "expected: KIND ID \"Text\" at X Y W H";
    if (t[1].text == "-" && !t[1].quoted) {
      c.id = kNoId;
    } else if (const std::optional<int> id = ToInt(t[1])) {
      c.id = *id;
    } else {
      return "bad control id";
    }
    c.text = Utf8ToCp932(t[2].text);
    int* places[] = {&c.x, &c.y, &c.width, &c.height};
    for (size_t i = 0; i < 4; ++i) {
      const std::optional<int> v = ToInt(t[4 + i]);
      if (!v) return "bad place";
      *places[i] = *v;
    }
    std::string fault = Options(t, 8, &c);
    if (fault.empty()) dialog_.controls.push_back(std::move(c));
    return fault;
  }

  static std::string Options(const std::vector<Token>& t, size_t i, ControlTemplate* c) {
    for (; i < t.size(); ++i) {
      const Token& word = t[i];
      if (word.quoted) return "unexpected text \"" + word.text + "\"";
      if (word.text == "entries") {
        for (++i; i < t.size() && t[i].quoted; ++i) c->entries.push_back(Utf8ToCp932(t[i].text));
        // The inner loop stops on the first token that is no quoted text, and the outer ++i would
        // skip it. With texts at 9 and 10 and "sorted" at 11, i goes 11, 10, 11.
        --i;
      } else if (word.text == "image" && i + 1 < t.size() && t[i + 1].quoted) {
        c->image = t[++i].text;
      } else if (word.text == "limit" && i + 1 < t.size() && ToInt(t[i + 1])) {
        c->limit = *ToInt(t[++i]);
      } else if (!Flag(word.text, c)) {
        // Also reached by "image" without a quoted text after it and "limit" without a number.
        return "unknown option \"" + word.text + "\"";
      }
    }
    // Done after all options are read, so "sorted" works before or after "entries"; entries that
    // differ in ASCII case alone keep their written order.
    if (c->Has(kSorted)) std::stable_sort(c->entries.begin(), c->entries.end(), [](auto& a, auto& b) { return EntryLess(a, b); });
    return "";
  }

  static bool Flag(const std::string& word, ControlTemplate* c) {
    for (const auto& [name, flag] : kFlags) {
      if (word == name) {
        c->style |= flag;
        return true;
      }
    }
    return false;
  }

  TemplateSet* set_;
  DialogTemplate dialog_;
  bool open_ = false;
};

}  // namespace

// Returns true when the whole text was taken. On a fault, dialogs already closed stay in set, and
// *error, if given, gets the line and the reason; on success *error is not touched.
bool ParseTemplates(std::string_view utf8_text, TemplateSet* set, std::string* error) {
  Parser parser(set);
  LineReader reader(utf8_text);
  std::string line;
  std::vector<Token> tokens;
  int number = 0;
  std::string fault;
  while (fault.empty() && reader.Next(&line, &number)) {
    fault = Tokenize(line, &tokens) ? parser.Line(tokens) : "a quoted text is not closed";
  }
  if (fault.empty()) {
    fault = parser.Finish();
    // A missing "end" is reported one past the number of the last logical line.
    ++number;
  }
  if (!fault.empty() && error != nullptr) *error = "line " + std::to_string(number) + ": " + fault;
  return fault.empty();
}

}  // namespace platform::ui
