/*
 * Feeds template text from memory to the parser and reads the result back through TemplateSet and
 * DialogTemplate, then checks the order of list entries on its own. Good input is compared field
 * by field; faulty input is compared by its exact message, so rewording a message or changing the
 * line it names means changing the table here.
 */
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "platform/ui/dialog_template.h"

namespace platform::ui {
namespace {

TEST(TemplateParse, ReadsDialogsControlsAndOptions) {
  const char* text = R"(# two dialogs
dialog 102 "設定" size 400 300 font "IPAGothic" 9
  static - "ラベル" at 10 10 100 20 right
  edit 1001 "" at 120 10 80 22 readonly limit 3 digits
  droplist 1003 "" at 10 40 100 24 sorted entries "b" "A" \
      "c"
  radio 1005 "一" at 10 70 60 20 group
  button 1 "OK" at 300 260 80 26 default
end
dialog 133 "Other \"quoted\"" size 100 50
  picture 10 "" at 0 0 32 32 image "logo"
end
)";
  TemplateSet set;
  std::string error;
  ASSERT_TRUE(ParseTemplates(text, &set, &error)) << error;
  ASSERT_EQ(set.size(), 2u);
  const DialogTemplate* d = set.Find(102);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->caption, Sjis(u8"設定"));
  EXPECT_EQ(d->font_face, "IPAGothic");
  EXPECT_EQ(d->font_points, 9);
  ASSERT_EQ(d->controls.size(), 5u);
  // A control written with "-" cannot be looked up with Find(), so it is reached by its position
  // in the template.
  EXPECT_EQ(d->controls[0].id, kNoId);
  EXPECT_TRUE(d->controls[0].Has(kAlignRight));
  const ControlTemplate* edit = d->Find(1001);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->kind, ControlKind::kEdit);
  EXPECT_EQ(edit->limit, 3);
  EXPECT_TRUE(edit->Has(kReadOnly) && edit->Has(kDigitsOnly));
  const ControlTemplate* list = d->Find(1003);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->entries, (std::vector<std::string>{"A", "b", "c"}));  // sorted, continued line
  EXPECT_TRUE(d->Find(1005)->Has(kGroupStart));
  EXPECT_TRUE(d->Find(1)->Has(kDefault));
  EXPECT_EQ(d->Find(1)->x, 300);
  EXPECT_EQ(set.Find(133)->caption, "Other \"quoted\"");
  EXPECT_EQ(set.Find(133)->Find(10)->image, "logo");
  EXPECT_EQ(set.Find(999), nullptr);
}

// The doubled backslash in the C++ literal leaves the two characters \n for the parser to turn
// into CR LF.
TEST(TemplateParse, LineBreakEscapeBecomesCrLf) {
  TemplateSet set;
  ASSERT_TRUE(ParseTemplates("dialog 1 \"\" size 1 1\n static 2 \"a\\nb\" at 0 0 1 1\nend\n", &set));
  EXPECT_EQ(set.Find(1)->Find(2)->text, "a\r\nb");
}

TEST(TemplateParse, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"static 1 \"x\" at 0 0 1 1\n", "line 1: expected \"dialog\""},
      {"dialog 1 \"x\" size 1 1\n  knob 2 \"\" at 0 0 1 1\nend\n", "line 2: unknown control kind \"knob\""},
      {"dialog 1 \"x\" size 1 1\n  edit 2 \"\" at 0 0 1\nend\n", "line 2: expected: KIND ID \"Text\" at X Y W H"},
      {"dialog 1 \"x\" size 1 1\n  edit 2 \"\" at 0 0 1 1 shiny\nend\n", "line 2: unknown option \"shiny\""},
      {"dialog 1 \"x\" size 1 1\n  edit 2 \"open at 0 0 1 1\nend\n", "line 2: a quoted text is not closed"},
      {"dialog 1 \"x\" size 1 1\nend\ndialog 1 \"y\" size 1 1\nend\n", "line 4: a dialog of this id exists already"},
      {"dialog 1 \"x\" size 1 1\n", "line 2: the last dialog has no \"end\""},
      {"dialog 1 \"x\" size 1 1 font\nend\n", "line 1: expected: font \"Face\" POINTS"},
      {"dialog 1 \"x\" size 1 1 font \"F\"\nend\n", "line 1: expected: font \"Face\" POINTS"},
      // Found by fuzzing: a quoted "font" as the line's seventh and last token.
      {"\n\ndialog\t1\"\"size\t0\t0\"font\"\n\n", "line 3: expected: font \"Face\" POINTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TemplateSet set;
    std::string error;
    EXPECT_FALSE(ParseTemplates(c.text, &set, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Plain byte order would give the opposite answer for both ASCII pairs: "B" is 0x42 and "a" is
// 0x61. In the Japanese pair both first characters start with byte 0x82, so the second byte
// decides, 0x51 before 0x54.
TEST(EntryOrder, ComparesBytesWithoutLetterCase) {
  EXPECT_TRUE(EntryLess("apple", "Banana"));
  EXPECT_FALSE(EntryLess("B", "a"));
  EXPECT_TRUE(EntryLess(Sjis(u8"２千券収納設定"), Sjis(u8"５千券収納設定")));
}

}  // namespace
}  // namespace platform::ui
