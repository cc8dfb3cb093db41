#include "download-tool/app/command_line.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vosik {
namespace {

TEST(CommandLineSplit, OnlyTheBlankSeparatesAndQuotesAreOrdinary) {
  EXPECT_EQ(SplitCommandLine("  /S   /MODE:4 \"/INI:a b\"\t "),
            (std::vector<std::string>{"/S", "/MODE:4", "\"/INI:a", "b\""}));
  EXPECT_TRUE(SplitCommandLine("").empty());
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

CommandLineSettings Scan(const char* line) { return ScanOptions(SplitCommandLine(line)); }

TEST(CommandLineScan, OptionsAtTheStartOfATokenSetTheirValues) {
  CommandLineSettings want;
  want.port_number = 3;
  want.baud_rate = 4800;
  want.fw_type = 2;
  want.parameter_file = "Dl/Qn710.ini";
  want.force = true;
  want.silent = true;
  want.function = 1;
  want.image_file = "/home/u/QN_C1234.mot";
  want.log_number = 2;
  EXPECT_EQ(Scan("/com:3 /Baud:4800 /FW:2 /INI:Dl/Qn710.ini /force /s /MODE:1 "
                 "/FWFILE:/home/u/QN_C1234.mot /LOG:2 /CONSOLECALLTOEXE"),
            want);
  EXPECT_EQ(Scan(""), CommandLineSettings{});
}

TEST(CommandLineScan, TheScanFollowsItsRulesTokenByToken) {
  struct Case {
    const char* line;
    std::function<bool(const CommandLineSettings&)> holds;
  };
  const Case cases[] = {
      // "/COM:" needs its colon; a later token of the same option wins.
      {"/COM3", [](auto& s) { return s.port_number == 1; }},
      {"/COM:2 /COM:3", [](auto& s) { return s.port_number == 3; }},
      {"/COM:", [](auto& s) { return s.port_number == 0; }},
      {"/COM:12abc", [](auto& s) { return s.port_number == 12; }},
      {"/BAUD9600", [](auto& s) { return s.baud_rate == 9600; }},
      // Malformed value options: the option text inside the token, not at its start.
      {"X/COM:3 /BAUD:4800", [](auto& s) { return s.port_number == 0 && s.baud_rate == 4800; }},
      {"X/COM:3 /COM:5", [](auto& s) { return s.port_number == 5; }},
      {"X/BAUD:4800 /COM:7", [](auto& s) { return s.baud_rate == 0 && s.port_number == 1; }},
      {"Y/FW:2 /S", [](auto& s) { return s.fw_type == 0 && !s.silent; }},
      {"/FWFILE:a.mot Z/FWFILE:b.mot /V", [](auto& s) { return s.image_file.empty() && !s.verbose; }},
      {"/INI:a.ini C:/INI:b.ini /S",
       [](auto& s) { return s.parameter_file.empty() && s.parameter_file_malformed && !s.silent; }},
      // "/MODE:" and "/LOG:" with nothing behind them change nothing.
      {"/MODE:3 /MODE: /LOG:4 /LOG:", [](auto& s) { return s.function == 3 && s.log_number == 4; }},
      {"/MODE:x", [](auto& s) { return s.function == 0; }},
      // Flags are names at a token's start; paths holding them are not options.
      {"/VERBOSE", [](auto& s) { return s.verbose; }},
      {"/var/tmp/x.mot /srv/y /home/u", [](auto& s) { return !s.verbose && !s.silent && !s.help; }},
      {"/FWFILE:/srv/vosik/QN_A.mot /INI:/home/u/Vosik.ini",
       [](auto& s) {
         return s.image_file == "/srv/vosik/QN_A.mot" && s.parameter_file == "/home/u/Vosik.ini" && !s.silent &&
                !s.verbose && !s.help;
       }},
      {"x/V y/S z/H", [](auto& s) { return !s.verbose && !s.silent && !s.help; }},
      {"/h", [](auto& s) { return s.help; }},
      {"/?", [](auto& s) { return s.help; }},
      {"/HELP", [](auto& s) { return s.help; }},
      {"/WHO", [](auto& s) { return s == CommandLineSettings{}; }},
      {"QN_A.mot", [](auto& s) { return s.image_file.empty(); }},  // a bare path is not the image
      {"/FW:-1", [](auto& s) { return s.fw_type == -1; }},
      {"/COM:99999999999", [](auto& s) { return s.port_number == 2147483647; }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.holds(Scan(c.line))) << c.line;
}

TEST(CommandLineTargets, FwTypesMapToTargetCodes) {
  const int want[] = {kTargetNone, 6, 2, 3, 0, 1, 5, kTargetNone};
  for (int type = 0; type <= 7; ++type) EXPECT_EQ(TargetOfFwType(type), want[type]) << type;
}

struct StartCase {
  const char* line;
  bool second_instance;
  StartDecision::Action action;
  uint32_t error_word;
};

class StartRules : public ::testing::Test {
 protected:
  StartDecision Decide(const char* line, bool second_instance = false) {
    return DecideStart(Scan(line), second_instance, [this](const std::string& p) { return files_.count(p) > 0; });
  }
  std::set<std::string> files_{"dl/Qn710.ini", "dl/QN_C1234.mot", "dl"};
};

TEST_F(StartRules, TheFirstRuleThatAppliesDecides) {
  using A = StartDecision::Action;
  const StartCase cases[] = {
      // 1: a second instance, whatever else; 2: help beats every later error.
      {"/H /COM:0", true, A::kFail, 0x41},
      {"/H /COM:0 /V /S /MODE:9", false, A::kHelp, 0},
      // 3: verbose and silent.
      {"/V /S /COM:0", false, A::kFail, 1},
      // 5, 6: port and baud rate, also in dialog mode (no window is shown).
      {"/COM:0", false, A::kFail, 2},
      {"/COM:256", false, A::kFail, 2},
      {"/COM:255 /BAUD:19200", false, A::kFail, 3},
      {"X/BAUD:4800", false, A::kFail, 3},
      {"/BAUD:115200", false, A::kRun, 0},
      // 7: FW type outside the dialog, except for log collection and version check.
      {"/S /MODE:3 /INI:dl/Qn710.ini", false, A::kFail, 4},
      {"/S /MODE:3 /FW:7 /INI:dl/Qn710.ini", false, A::kFail, 4},
      {"/S /MODE:2 /INI:dl/Qn710.ini /LOG:1", false, A::kRun, 0},
      {"/V /MODE:4", false, A::kRun, 0},
      // 8, 9: the parameter file; a malformed "/INI:" is a parameter error, never a file read.
      {"/S /MODE:3 /FW:2 /INI:dl/missing.ini", false, A::kFail, 0x10},
      {"/S /MODE:3 /FW:2 /INI:dl", false, A::kRun, 0},  // a folder counts, as the rule says
      {"/S /MODE:3 /FW:2", false, A::kFail, 5},
      {"/S /MODE:3 /FW:2 X/INI:dl/Qn710.ini", false, A::kFail, 5},
      {"/S /MODE:4 /INI:dl/missing.ini", false, A::kFail, 0x10},
      // 10: the function.
      {"/S /MODE:5 /FW:2 /INI:dl/Qn710.ini", false, A::kFail, 1},
      {"/S /FW:2 /INI:dl/Qn710.ini", false, A::kFail, 1},
      // 11, 12: the image of an update.
      {"/S /MODE:1 /FW:2 /INI:dl/Qn710.ini", false, A::kFail, 6},
      {"/S /MODE:1 /FW:2 /INI:dl/Qn710.ini /FWFILE:dl/QN_C9999.mot", false, A::kFail, 0x11},
      {"/S /MODE:1 /FW:2 /INI:dl/Qn710.ini /FWFILE:dl/QN_C1234.mot", false, A::kRun, 0},
      {"/S /MODE:1 /FW:2 /INI:dl/Qn710.ini \"/FWFILE:dl/QN_C1234.mot\"", false, A::kFail, 6},
      // 13: the log number.
      {"/V /MODE:2 /INI:dl/Qn710.ini", false, A::kFail, 0x0D},
      {"/V /MODE:2 /INI:dl/Qn710.ini /LOG:0", false, A::kFail, 0x0D},
      // 14: a FW type not in the table, also in dialog mode.
      {"/FW:7", false, A::kFail, 4},
      {"/FW:0", false, A::kFail, 4},
      // Dialog mode leaves the rest to the main dialog.
      {"", false, A::kRun, 0},
      {"/MODE:9 /INI:dl/missing.ini", false, A::kRun, 0},
  };
  for (const StartCase& c : cases) {
    const StartDecision d = Decide(c.line, c.second_instance);
    EXPECT_EQ(d.action, c.action) << c.line;
    EXPECT_EQ(d.error_word, c.error_word) << c.line;
  }
}

TEST_F(StartRules, ASecondInstanceShowsItsBoxOnlyInDialogMode) {
  EXPECT_TRUE(Decide("", true).show_error_box);
  EXPECT_FALSE(Decide("/S /MODE:4", true).show_error_box);
  EXPECT_FALSE(Decide("/V", true).show_error_box);
  EXPECT_FALSE(Decide("/H").show_error_box);
}

TEST_F(StartRules, ARunCarriesItsSettings) {
  const StartDecision d = Decide("/s /com:4 /baud:2400 /fw:4 /INI:dl/Qn710.ini /mode:1 /fwfile:dl/QN_C1234.mot /force");
  ASSERT_EQ(d.action, StartDecision::Action::kRun);
  EXPECT_EQ(d.mode, RunMode::kSilent);
  EXPECT_EQ(d.port_name, "COM4");
  EXPECT_EQ(d.baud_rate, 2400);
  EXPECT_EQ(d.target, 0);
  EXPECT_EQ(d.parameter_file, "dl/Qn710.ini");
  EXPECT_EQ(d.image_file, "dl/QN_C1234.mot");
  EXPECT_TRUE(d.force);
  EXPECT_EQ(d.function, 1);

  const StartDecision verbose = Decide("/V /MODE:4");
  EXPECT_EQ(verbose.mode, RunMode::kVerbose);
  EXPECT_EQ(verbose.port_name, "COM1");
  EXPECT_EQ(verbose.baud_rate, 9600);
  EXPECT_EQ(verbose.target, kTargetNone);
  EXPECT_EQ(Decide("/MODE:2 /LOG:3").mode, RunMode::kDialog);
  EXPECT_EQ(Decide("/MODE:2 /LOG:3").log_number, 3);
}

}  // namespace
}  // namespace vosik
