/*
 * Pins the two numberings of the operation log: method ids to names, and DirectIO command numbers
 * to method ids. The expected values are written out as literals, so a shift in the name table,
 * the enum or the command table shows up as a wrong name.
 */
#include "machine-link/records/method_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "machine-link/records/direct_io_commands.h"

namespace {

TEST(MethodNamesTest, NamesByMethodId) {
  // Samples from both ends and the middle of the table; one inserted or missing name moves all the
  // later samples.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Open"},           {3, "Close"},
      {5, "CH_Internal"},    {8, "DirectIO"},
      {10, "CHAN_DI_RESET"}, {21, "CHAN_DI_SEISA"},
      {27, "DispenseCash"},  {28, "DispenseChange"},
      {35, "COFreezeEvents"}, {47, "CHAN_DI_DEPOSITMODE"},
      {49, "CHAN_DI_GETLOG"}, {50, "CHAN_DI_OPENDRAWER"},
      {51, "CHAN_DI_VERSIONREAD"}, {52, "CHAN_DI_ERRGUIDANCE"},
      {61, "CHAN_DI_BEGINCASHRETURN"}, {62, "RealTimeDataEnabled"},
      {69, "AdjustCashCounts"}, {70, "CloseDataRead"},
  };
  for (const auto& [id, name] : cases) {
    SCOPED_TRACE(id);
    EXPECT_STREQ(MethodName(id), name);
    EXPECT_STREQ(MethodNameTable[static_cast<size_t>(id)], name);
  }
  // The enum is checked apart from the table, because the two lists are kept in step by hand.
  EXPECT_EQ(kMethodDispenseChange, 28);
  EXPECT_EQ(kMethodDiVersionRead, 51);
  // The first id past the end and the first below zero.
  EXPECT_STREQ(MethodName(71), "");
  EXPECT_STREQ(MethodName(-1), "");
}

TEST(MethodNamesTest, EveryNameIsPresentAndUnique) {
  std::set<std::string> names;
  for (const char* name : MethodNameTable) {
    // A table with too few names ends in null pointers. ASSERT stops here, before a std::string is
    // built from null.
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name), "");
    // insert reports false in second when the name was already there, so a duplicate is printed by
    // name.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

// Each DirectIO command number with the name its call is logged under. The numbers are not the
// method ids: a command must be recorded under its own id, never under its number.
TEST(DirectIoCommandsTest, CommandNumbersMapToTheirOwnMethodIds) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "CHAN_DI_RESET"},         {2, "CHAN_DI_MEMREAD"},
      {3, "CHAN_DI_MEMCLR"},        {4, "CHAN_DI_CHGMODE"},
      {5, "CHAN_DI_SSWSET"},        {6, "CHAN_DI_TIMESET"},
      {7, "CHAN_DI_ENQ"},           {8, "CHAN_DI_STRING"},
      {9, "CHAN_DI_COLLECT"},       {10, "CHAN_DI_STATUSREAD"},
      {11, "CHAN_DI_SUPPLYCOUNT"},  {12, "CHAN_DI_SEISA"},
      {13, "CHAN_DI_DEPOSITDATAREAD"}, {14, "CHAN_DI_BEGINDEPOSIT"},
      {15, "CHAN_DI_ENDDEPOSIT"},   {16, "CHAN_DI_PAUSEDEPOSIT"},
      {17, "CHAN_DI_RESTARTDEPOSIT"}, {18, "CHAN_DI_DEPOSITMODE"},
      {19, "CHAN_DI_COUNTCLEAR"},   {20, "CHAN_DI_GETLOG"},
      {21, "CHAN_DI_OPENDRAWER"},   {22, "CHAN_DI_CHILDLOCK"},
      {23, "CHAN_DI_LOGREAD"},      {24, "CHAN_DI_SSWREAD"},
      {25, "CHAN_DI_CLOSE"},        {26, "CHAN_DI_SUPPLY"},
      {27, "CHAN_DI_BEGINDEPOSITOUTSIDE"}, {28, "CHAN_DI_DISPENSECHANGEOUTSIDE"},
      {29, "CHAN_DI_DISPENSECASHOUTSIDE"}, {30, "CHAN_DI_BEGINCASHRETURN"},
      {31, "CloseDataRead"},        {50, "CHAN_DI_VERSIONREAD"},
      {101, "CHAN_DI_ERRGUIDANCE"},
  };
  for (const auto& [number, name] : cases) {
    SCOPED_TRACE(number);
    const MethodId id = DirectIoMethodId(number);
    EXPECT_STREQ(MethodName(id), name);
    // Holds for each command in the list, so using a number directly as an id would always log a
    // wrong name. The nearest pair is number 50 with id 51.
    EXPECT_NE(static_cast<int32_t>(id), number);
  }
  // A command added to the table without a row above fails here.
  EXPECT_EQ(std::size(cases), DirectIoCommandTable.size());
  // The spots where mixing the two numberings goes unnoticed most easily.
  EXPECT_EQ(DirectIoMethodId(CHAN_DI_VERSIONREAD), 51);
  // Number 50 read as a method id gives the neighbouring name, and below number 20 does the same
  // with id 20: both are plausible names, just wrong ones.
  EXPECT_STREQ(MethodName(CHAN_DI_VERSIONREAD), "CHAN_DI_OPENDRAWER");
  EXPECT_EQ(DirectIoMethodId(CHAN_DI_GETLOG), 49);
  EXPECT_STREQ(MethodName(CHAN_DI_GETLOG), "CHAN_DI_SUPPLYCOUNT");
}

TEST(DirectIoCommandsTest, UnknownNumbersAreRecordedAsDirectIO) {
  // The values sit beside the used numbers: 0 and 32 around 1 to 31, 49 and 51 around 50, 100 and
  // 102 around 101, then negatives and the limits of int32_t.
  for (int32_t number : {0, 32, 49, 51, 100, 102, -1, -50, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(DirectIoMethodId(number), kMethodDirectIO);
  }
  EXPECT_STREQ(MethodName(kMethodDirectIO), "DirectIO");
}

}  // namespace
