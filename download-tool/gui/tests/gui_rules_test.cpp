// The main dialog's rules: port order, target codes, function groups, direct input, log texts.
#include <gtest/gtest.h>

#include "download-tool/gui/gui_rules.h"

namespace vosik::gui {
namespace {

TEST(PortList, SortsByTheNumberAfterCom) {
  // Plain text order would put COM10 before COM2. Names without a number count as 0 and come
  // first, as the empty name does in the next line.
  EXPECT_EQ(SortedPortNames({"COM1", "COM10", "COM2"}), (std::vector<std::string>{"COM1", "COM2", "COM10"}));
  EXPECT_EQ(SortedPortNames({"COM3", "", "XYCOM2"}), (std::vector<std::string>{"", "XYCOM2", "COM3"}));
  struct Case {
    const char* name;
    // The number is not just any trailing digits: "/dev/ttyS3" gives 0, while "ab7" gives 7
    // without COM and "xxCOM4x" gives 4 despite the text around it.
    int number;
  } cases[] = {{"COM12", 12}, {"COM", 0}, {"ab7", 7}, {"ab", 0}, {"", 0}, {"/dev/ttyS3", 0}, {"xxCOM4x", 4}};
  for (const Case& c : cases) EXPECT_EQ(ComNumber(c.name), c.number) << c.name;
}

TEST(TargetList, SkipsTargetCodeFour) {
  // List items are consecutive but codes are not, so items 4 and 5 stand for codes 5 and 6.
  // kTargetTexts is indexed by item, not by code: element 5 is code 6. Both conversions answer -1
  // when there is no counterpart.
  const int codes[] = {0, 1, 2, 3, 5, 6};
  for (int item = 0; item < 6; ++item) {
    EXPECT_EQ(TargetCodeOfItem(item), codes[item]);
    EXPECT_EQ(ItemOfTargetCode(codes[item]), item);
  }
  EXPECT_EQ(TargetCodeOfItem(-1), -1);
  EXPECT_EQ(ItemOfTargetCode(4), -1);
  EXPECT_EQ(ItemOfTargetCode(-1), -1);
  EXPECT_STREQ(kTargetTexts[5], "MAIN CPU");
  EXPECT_STREQ(kTargetTexts[4], "COIN DRAWER");
}

TEST(Functions, EnableTheirGroups) {
  // Functions count from 1 and radio buttons from 0. Numbers outside the functions, such as 0 and
  // 7, fall back to the first button.
  EXPECT_EQ(RadioOfFunction(1), 0);
  EXPECT_EQ(RadioOfFunction(4), 3);
  EXPECT_EQ(RadioOfFunction(0), 0);
  EXPECT_EQ(RadioOfFunction(7), 0);
  // ini, target, image, log, ssw
  EXPECT_EQ(GroupsOf(kUpdate), (GroupStates{true, true, true, false, false}));
  EXPECT_EQ(GroupsOf(kLogCollection), (GroupStates{true, false, false, true, false}));
  EXPECT_EQ(GroupsOf(kSswSetting), (GroupStates{true, true, false, false, true}));
  EXPECT_EQ(GroupsOf(kVersionCheck), (GroupStates{false, false, false, false, false}));
}

TEST(DirectInput, TakesSwitchesOneToTwoHundredAndTwoHexDigits) {
  // Blanks around a number are accepted, but a sign is refused even when the number itself would
  // be in range, as with "+5".
  struct Number {
    const char* text;
    std::optional<int> want;
  } numbers[] = {{"1", 1},   {"199", 199}, {"200", 200},         {" 12 ", 12},        {"0", std::nullopt},
                 {"201", std::nullopt}, {"1A", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
                 {"+5", std::nullopt}};
  for (const Number& n : numbers) EXPECT_EQ(ParseSswNumber(n.text), n.want) << n.text;
  // An empty value means 0 and is not an error, unlike an empty switch number.
  struct Value {
    const char* text;
    std::optional<int> want;
  } values[] = {{"", 0}, {"FF", 0xFF}, {"ff", 0xFF}, {" 0a", 0x0A}, {"7", 7}, {"100", std::nullopt},
                {"G1", std::nullopt}, {"-1", std::nullopt}, {"0x", std::nullopt}};
  for (const Value& v : values) EXPECT_EQ(ParseSswValue(v.text), v.want) << v.text;
  // Two digits are the minimum width of the switch number, not a limit: 5 becomes 05 and 150 keeps
  // three.
  EXPECT_EQ(SswListLine(5, 0x3F), "SSW05 = 3F");
  EXPECT_EQ(SswListLine(150, 0), "SSW150 = 00");
}

TEST(ExecuteEvents, ListTheirFields) {
  EXPECT_EQ(UpdateEventText("COIN MAIN", "COM1", "9600", "a.ini", "b.mot", true),
            "Target=COIN MAIN,Port=COM1,BaudRate=9600,Domain=ALL,INI=a.ini,MOT=b.mot,OverWrite=TRUE");
  // The title is written twice, as a field and again at the end, and an empty target still keeps
  // its field.
  EXPECT_EQ(LogEventText("", "COM2", "4800", "l.ini", "Error log"),
            "Target=,Port=COM2,BaudRate=4800,INI=l.ini,TITLE=Error log,Error log");
  EXPECT_EQ(SswEventText("BILL MAIN", "COM1", "9600", "s.ini", true, "12", "3f"),
            "Target=BILL MAIN,Port=COM1,BaudRate=9600,INI=s.ini,DIRECT=TRUE,SSWNO=12,VALUE=3f");
  // Without direct input the number and value are dropped, even though the caller passes them.
  EXPECT_EQ(SswEventText("BILL MAIN", "COM1", "9600", "s.ini", false, "12", "3f"),
            "Target=BILL MAIN,Port=COM1,BaudRate=9600,INI=s.ini,DIRECT=FALSE");
  EXPECT_EQ(VersionEventText("MAIN CPU", "COM1", "9600"), "Target=MAIN CPU,Port=COM1,BaudRate=9600");
}

}  // namespace
}  // namespace vosik::gui
