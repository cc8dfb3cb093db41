/*
 * Checks how an error word is packed and what is derived from it: the exit text, the error box
 * text and the exit status. The cases are literal words, so the tests need no files or shared
 * state.
 */
#include "download-tool/core/error_word.h"

#include <gtest/gtest.h>

namespace vosik {
namespace {

TEST(ErrorWord, UnitComesFromTheTargetCode) {
  // Targets 4, -1 and 7 must give unit 0. The expected 0x0D21 is step 0x0D00 joined with cause
  // 0x21.
  const struct { int target; uint32_t unit; } cases[] = {
      {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {5, 6}, {6, 7}, {-1, 0}, {7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(MakeErrorCode(c.target, kStepSswWrite, kCausePortOpen),
              (c.unit << 16) | 0x0D21u);
  }
}

TEST(ErrorWord, ExitResultTexts) {
  // 0x70524 reads as unit 7, step 5, cause 0x24. The cause text of 0x10D21 contains a line feed,
  // so that case also covers its change into a blank.
  const struct { uint32_t word; const char* want; } cases[] = {
      {0, "Success"},
      {0x41, "ERROR=It is already under starting.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {0x10D21,
       "ERROR=Failed in initializing the communication port.,BLOCK=Bill CPU,"
       "STEP=When SSW setting"},
      {0x1000E, "ERROR=(EMPTY),BLOCK=Bill CPU,STEP=(EMPTY)"},
      {0x70524, "ERROR=Machine responded with \"busy\" to command. ,BLOCK=Main CPU,"
                "STEP=When block is specifi"},
      {0x5001A, "ERROR=Input for MACAdressField time over,BLOCK=(EMPTY),STEP=(EMPTY)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ExitResultText(c.word), c.want);
  }
}

TEST(ErrorWord, ErrorBoxKeepsEmptyTextsEmpty) {
  // Cause 0x0E has no text, so the box starts with the two line feeds.
  EXPECT_EQ(ErrorBoxText(0x3070E), "\n\nBLOCK\t: Coin CPU\nSTEP\t: When block is deleted\n"
                                   "ErrorCode\t: 0003070EH\n");
  EXPECT_EQ(ErrorBoxText(0x40116),
            "Check-code of firmware object file does\nnot match.\n\n"
            "BLOCK\t: Coin validation of coin unit\nSTEP\t: When file is opened\n"
            "ErrorCode\t: 00040116H\n");
}

TEST(ErrorWord, ExitStatusKeepsTheCauseAndNeverTurnsAFailureIntoSuccess) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(0x10D21), 0x21);
  EXPECT_EQ(ExitStatusOf(0x31000), 255);  // a port failure of a rate switch has cause 0
  EXPECT_EQ(ExitStatusOf(0x41), 0x41);
}

}  // namespace
}  // namespace vosik
