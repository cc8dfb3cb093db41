/*
 * Checks the result codes from three sides: their names, the packing of two codes into one value
 * and back, and the way a record keeps an outcome. The sampled codes include the first and last of
 * each range, where an off-by-one in the tables would show.
 */
#include "machine-link/records/results.h"

#include <gtest/gtest.h>

#include "machine-link/records/method_record.h"

namespace {

TEST(ResultsTest, EachCodeIsNamedAsTheLogsWriteIt) {
  const struct {
    Outcome outcome;
    const char* result;
    const char* extended;
  } cases[] = {
      {Outcome(), "OPOS_SUCCESS", "0"},
      {OposResult::kClosed, "OPOS_E_CLOSED", "0"},
      {OposResult::kIllegal, "OPOS_E_ILLEGAL", "0"},
      {OposResult::kNoHardware, "OPOS_E_NOHARDWARE", "0"},
      {OposResult::kFailure, "OPOS_E_FAILURE", "0"},
      {OposResult::kBusy, "OPOS_E_BUSY", "0"},
      {OposExtended::kOverDispense, "OPOS_E_EXTENDED", "OPOS_ECHAN_OVERDISPENSE"},
      {OposExtended::kIfError, "OPOS_E_EXTENDED", "OPOS_ECHAN_IFERROR"},
      {OposExtended::kFull, "OPOS_E_EXTENDED", "OPOS_ECHAN_FULL"},
      {OposExtended::kNeutral, "OPOS_E_EXTENDED", "OPOS_ECHAN_NEAUTRAL"},
      {OposExtended::kPauseDeposit, "OPOS_E_EXTENDED", "OPOS_ECHAN_PAUSEDEPOSIT"},
      {OposExtended::kDepositElseBill, "OPOS_E_EXTENDED", "OPOS_ECHAN_DEPOSIT_ELSE_BILL"},
      {OposExtended::kDepositResetCoin, "OPOS_E_EXTENDED", "OPOS_ECHAN_DEPOSIT_RESET_COIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extended);
    EXPECT_STREQ(ResultCodeName(c.outcome.ResultCode()), c.result);
    EXPECT_STREQ(ExtendedResultName(c.outcome.ExtendedCode()), c.extended);
  }
  // The nearest codes outside 101 to 114 and 201 to 241.
  EXPECT_STREQ(ResultCodeName(100), "");
  EXPECT_STREQ(ResultCodeName(115), "");
  EXPECT_STREQ(ExtendedResultName(200), "");
  EXPECT_STREQ(ExtendedResultName(242), "");
}

TEST(ResultsTest, ACommandsSingleCodeSplitsAtTwoHundred) {
  EXPECT_EQ(Outcome::FromCode(0), Outcome());
  EXPECT_TRUE(Outcome::FromCode(0));
  EXPECT_EQ(Outcome::FromCode(106), Outcome(OposResult::kIllegal));
  // 199 is the last value taken as a plain ResultCode, so its extended part stays 0.
  EXPECT_EQ(Outcome::FromCode(199).ExtendedCode(), 0);
  // The split is at 200 although the names begin at 201: 200 becomes 114 with extended code 200,
  // for which there is no name.
  EXPECT_EQ(Outcome::FromCode(200), Outcome::FromCodes(114, 200));
  EXPECT_EQ(Outcome::FromCode(212), Outcome(OposExtended::kFull));
  EXPECT_FALSE(Outcome::FromCode(212));
  EXPECT_EQ(Outcome(OposExtended::kFull).ResultCode(), 114);
  EXPECT_EQ(Outcome(OposExtended::kFull).ExtendedCode(), 212);
  EXPECT_EQ(Outcome(OposExtended::kFull).Code(), 212);
  EXPECT_EQ(Outcome(OposResult::kNoHardware).Code(), 107);
  // The result is 106, not 114, with 225 kept beside it. Code() would return 106 here, so only the
  // pair carries the refusal.
  EXPECT_EQ(Outcome::IllegalKeeping(OposExtended::kDeposit), Outcome::FromCodes(106, 225));
}

TEST(ResultsTest, ARecordTakesOnlyAFailedOutcome) {
  CMethodRecord record(kMethodDispenseCash);
  EXPECT_TRUE(record.Take(Outcome()));
  EXPECT_EQ(record.GetOutcome(), Outcome());
  // The extended code converts implicitly to an Outcome with result 114.
  EXPECT_FALSE(record.Take(OposExtended::kCannotPay));
  EXPECT_EQ(record.ResultCode(), 114);
  EXPECT_EQ(record.ResultCodeExtended(), 222);
  // A later success returns true but leaves the stored failure, so the first failure survives
  // further steps that succeed.
  EXPECT_TRUE(record.Take(Outcome()));
  EXPECT_EQ(record.GetOutcome(), Outcome(OposExtended::kCannotPay));
}

}  // namespace
