/*
 * Checks the property store COPOSProperty through its public calls: the values of a new object,
 * what an open sets or keeps, the cash lists built from the settings, and the deposit data parsed
 * from a reply. Tables of expected values drive most tests, and the fixture supplies a fresh
 * store, while tests that vary the model build one store per case. The last tests cover shared
 * use, with several threads adding to DataCount and with deposit updates, list rebuilds and reads
 * running at once.
 */
#include "service-object/properties/opos_property.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "service-object/properties/tests/settings_fixture.h"

namespace {

// The value lies outside the 900 to 949 that the open test writes and is no expected value in the
// table, so it cannot be mistaken for a real expectation.
constexpr int32_t kKept = -12345;  // marks a value that opening leaves as it was

// One row serves two tests. For example {9, 1, 2} reads 1 on a new object and 2 after the open,
// while a row ending in kKept must still hold after the open whatever was written before it.
struct NumberRow {
  int32_t pidx;
  int32_t construction;
  int32_t open;  // kKept: unchanged by the open
};

// Every number property with the value of a new object and of an open service (DeviceExits
// depends on the model and has its own test).
const NumberRow kNumberRows[] = {
    {1, 0, 0},          {2, 0, 0},          {3, 0, 0},           {4, 0, 0},
    {6, 0, kKept},      {7, 0, kKept},      {8, 0, 1013001},     {9, 1, 2},
    {11, 0, 0},         {12, 0, 0},         {13, 0, 0},          {14, 2000, 2000},
    {501, 2, 2},        {502, 0, 0},        {503, 0, 0},         {504, 0, 0},
    {505, 0, 0},        {13001, 0, 0},      {13002, 0, 0},       {13003, 0, 0},
    {13004, 0, 1},      {13006, 0, kKept},  {13007, 0, kKept},   {13009, 0, kKept},
    {13010, 0, 0},      {13011, 1, 1},      {13012, 0, 0},       {13013, 0, 0},
    {13501, 1, 1},      {13502, 1, 1},      {13503, 1, 1},       {13504, 1, 1},
    {13505, 1, 1},      {13506, 0, 1},      {13507, 0, 1},       {13508, 0, 1},
    {13509, 0, 1},      {13510, 1, 1},      {13511, 1, 1},
};

// Indices next to real ones, and string indices, are no number properties.
const int32_t kNoNumber[] = {0, 5, 10, 15, 500, 506, 13000, 13014, 13500, 13512, 1000001, -1};

// A deposit-data reply text: two length characters, seven data characters, then the ten
// three-digit counts (10000 yen first).
std::string DepositReply(const std::array<int, 10>& counts) {
  // "37" is the number of characters that follow: 7 data characters plus 10 counts of 3 digits. A
  // count of 1 becomes "001"; counts must stay within 0 to 999, since a fourth digit would shift
  // the fields behind it.
  std::string reply = "37" + std::string(7, '1');
  for (int c : counts) reply += platform::Format("%03d", c);
  return reply;
}

class OposPropertyTest : public testing::Test {
 protected:
  // Declared before store_, so it is set up before the store and torn down after it.
  ModelScope model_;
  COPOSProperty store_;
};

TEST_F(OposPropertyTest, NewObjectReadsItsClosedValues) {
  for (const NumberRow& row : kNumberRows) {
    SCOPED_TRACE(row.pidx);
    EXPECT_EQ(store_.GetPropertyNumber(row.pidx), row.construction);
  }
  EXPECT_EQ(store_.GetPropertyNumber(PIDXChan_DeviceExits), 0);
  EXPECT_EQ(store_.GetPropertyNumber(PIDXChan_DepositAmount), 0);
  EXPECT_EQ(store_.OpenResult(), 0);
  EXPECT_FALSE(store_.ControlObjectFrozen());
  for (int32_t pidx : kNoNumber) {
    SCOPED_TRACE(pidx);
    // A write to an unknown index must vanish: the 77 may not come back, and the read gives 0
    // instead of failing.
    store_.SetNumber(pidx, 77);
    EXPECT_EQ(store_.GetPropertyNumber(pidx), 0);
  }
}

TEST_F(OposPropertyTest, OpenSetsItsValuesAndKeepsResultsStatusesAndDeposit) {
  // Each property gets a value no open would set, for instance 906 for index 13006 and 901 for
  // 501. A property the open forgets to set then shows up as 9xx, and one it should keep must
  // still read its 9xx.
  for (const NumberRow& row : kNumberRows) store_.SetNumber(row.pidx, 900 + row.pidx % 50);
  store_.SetOpenResult(403);
  // Two 1000-yen notes give an amount of 2000, which the open has to leave alone, unlike the open
  // result 403 set above, which must return to 0.
  ASSERT_TRUE(store_.SetDepositCounts(DepositReply({0, 0, 0, 2, 0, 0, 0, 0, 0, 0})));
  store_.InitAtOpen(MakeSettings(0, 1, 0));
  for (const NumberRow& row : kNumberRows) {
    SCOPED_TRACE(row.pidx);
    EXPECT_EQ(store_.GetPropertyNumber(row.pidx),
              row.open == kKept ? 900 + row.pidx % 50 : row.open);
  }
  EXPECT_EQ(store_.GetPropertyNumber(PIDXChan_DepositAmount), 2000);
  EXPECT_EQ(store_.OpenResult(), 0);
}

TEST_F(OposPropertyTest, DeviceExitsByModelAtOpen) {
  struct Case {
    int32_t model;
    int32_t before;  // what the registry reader left
    int32_t want;
  };
  // Model 1 ends with 1 exit even when 2 was there before, and models 0, 2, 3, 4 and 5 end with 2.
  // Model 6 keeps the earlier value, including 0, so for that model the value must be in the store
  // before InitAtOpen.
  const Case cases[] = {{0, 0, 2}, {1, 2, 1}, {2, 0, 2}, {3, 1, 2}, {4, 0, 2},
                        {5, 1, 2}, {6, 2, 2}, {6, 1, 1}, {6, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " before " << c.before);
    COPOSProperty store;
    const CSSWInfo settings = MakeSettings(c.model, 0, 0);
    store.SetNumber(PIDXChan_DeviceExits, c.before);
    store.InitAtOpen(settings);
    EXPECT_EQ(store.GetPropertyNumber(PIDXChan_DeviceExits), c.want);
  }
}

struct StringRow {
  int32_t pidx;
  const char* construction;
};

const StringRow kStringRows[] = {
    {1000001, ""},      {1000002, ""},    {1000003, "[Error]"}, {1000004, ""},
    {1013001, ""},      {1013002, "JPY"}, {1013003, "JPY"},     {1013004, ""},
    {1013005, ""},      {1013006, "[Error]"}, {1013007, "[Error]"},
};

TEST_F(OposPropertyTest, StringsOfANewObjectAndUnknownIndices) {
  for (const StringRow& row : kStringRows) {
    SCOPED_TRACE(row.pidx);
    EXPECT_EQ(store_.GetPropertyString(row.pidx), row.construction);
  }
  for (int32_t pidx : {0, 1, 13001, 1000000, 1000005, 1013000, 1013008, -1000001}) {
    SCOPED_TRACE(pidx);
    // Writing does not create the property: the index still reads "[Error]" afterwards. That text
    // alone does not prove an index unknown, as DepositCounts also reads "[Error]" until it has
    // data.
    store_.SetString(pidx, "x");
    EXPECT_EQ(store_.GetPropertyString(pidx), "[Error]");
  }
}

TEST_F(OposPropertyTest, OpenStringsPerModelAndSettings) {
  struct Case {
    int32_t model;
    uint8_t sw17, sw35;
    const char* currency;  // also the deposit list
    const char* exit;
  };
  // On model 0 the pair 1, 2 puts the 2000-yen note into both the currency and the exit list,
  // while 0, 0 on model 3 leaves it out of both. Models 1 and 6 get the coin list although their
  // switches are those of the first case.
  const Case cases[] = {
      {0, 1, 2, kFullList, "1,5,10,50,100,500;1000,2000,10000"},
      {3, 0, 0, kNo2000List, kNo2000List},
      {1, 1, 2, kCoinList, kCoinList},
      {6, 1, 2, kCoinList, kCoinList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model);
    COPOSProperty store;
    // Name and description are written before the open because they must survive it, while the old
    // health text must be emptied by it.
    store.SetString(PIDX_DeviceName, "BelmiQN-710");
    store.SetString(PIDX_DeviceDescription, "counter 3");
    store.SetString(PIDX_CheckHealthText, "left over");
    store.InitAtOpen(MakeSettings(c.model, c.sw17, c.sw35));
    EXPECT_EQ(store.GetPropertyString(PIDXChan_CurrencyCashList), c.currency);
    EXPECT_EQ(store.GetPropertyString(PIDXChan_DepositCashList), c.currency);
    EXPECT_EQ(store.GetPropertyString(PIDXChan_ExitCashList), c.exit);
    EXPECT_EQ(store.GetPropertyString(PIDX_DeviceName), "BelmiQN-710");
    EXPECT_EQ(store.GetPropertyString(PIDX_DeviceDescription), "counter 3");
    EXPECT_EQ(store.GetPropertyString(PIDX_CheckHealthText), "");
    EXPECT_EQ(store.GetPropertyString(PIDX_ServiceObjectDescription),
              COPOSProperty::kServiceObjectDescription);
    EXPECT_EQ(store.GetPropertyString(PIDXChan_CurrencyCode), "JPY");
    EXPECT_EQ(store.GetPropertyString(PIDXChan_CurrencyCodeList), "JPY");
    EXPECT_EQ(store.GetPropertyString(PIDXChan_DepositCodeList), "JPY");
    // An open does not produce deposit counts; the text stays "[Error]" until deposit data arrives
    // or the counts are cleared.
    EXPECT_EQ(store.GetPropertyString(PIDXChan_DepositCounts), "[Error]");
  }
}

// Only the deposit data sets DepositCounts and DepositAmount, and only the settings the lists:
// a plain write must not let them disagree.
TEST_F(OposPropertyTest, DerivedPropertiesRefusePlainWrites) {
  // With these settings the currency list holds the 2000-yen note and the exit list does not, so
  // the checks below can also tell the two lists apart.
  store_.InitAtOpen(MakeSettings(0, 1, 0));
  // Plain writes have no error return, so a refusal can be seen only by reading the old value
  // back.
  store_.SetNumber(PIDXChan_DepositAmount, 500);
  store_.SetString(PIDXChan_DepositCounts, "1:1");
  store_.SetString(PIDXChan_CurrencyCashList, "1");
  store_.SetString(PIDXChan_ExitCashList, "1");
  store_.SetString(PIDXChan_DepositCashList, "1");
  EXPECT_EQ(store_.GetPropertyNumber(PIDXChan_DepositAmount), 0);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCounts), "[Error]");
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_CurrencyCashList), kFullList);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_ExitCashList), kNo2000List);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCashList), kFullList);
}

TEST_F(OposPropertyTest, DepositCountsFromTheReplyOverTheDepositList) {
  struct Case {
    int32_t model;
    uint8_t sw17;
    std::array<int, 10> counts;
    const char* text;
    int32_t amount;
  };
  // The reply runs from the highest denomination down and the text from the lowest up, so in the
  // first case the leading 1 becomes "10000:1" and the final 10 becomes "1:10". A semicolon parts
  // coins from notes and is absent on the coin-only model. The second case uses the largest
  // three-digit count: 999 times 100 plus 1 gives 99901.
  const Case cases[] = {
      {0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 
       "1:10,5:9,10:8,50:7,100:6,500:5;1000:4,2000:3,5000:2,10000:1", 10000 + 10000 + 6000 +
       4000 + 2500 + 600 + 350 + 80 + 45 + 10},
      {0, 0, {0, 0, 0, 0, 0, 999, 0, 0, 0, 1}, "1:1,5:0,10:0,50:0,100:999,500:0;1000:0,5000:0,10000:0",
       99901},
      {1, 0, {0, 0, 0, 0, 2, 0, 0, 0, 0, 3}, "1:3,5:0,10:0,50:0,100:0,500:2", 1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    COPOSProperty store;
    store.InitAtOpen(MakeSettings(c.model, c.sw17, 0));
    ASSERT_TRUE(store.SetDepositCounts(DepositReply(c.counts)));
    EXPECT_EQ(store.GetPropertyString(PIDXChan_DepositCounts), c.text);
    EXPECT_EQ(store.GetPropertyNumber(PIDXChan_DepositAmount), c.amount);
    store.ClearDepositCounts();
    EXPECT_EQ(store.GetPropertyNumber(PIDXChan_DepositAmount), 0);
    const std::string zeros = store.GetPropertyString(PIDXChan_DepositCounts);
    // Allowing only digits and separators rules out "[Error]": cleared counts are a list of zeros,
    // not a missing value.
    EXPECT_EQ(zeros.find_first_not_of("0123456789:,;"), std::string::npos) << zeros;
    // The search for ":1" and ":9" finds counts left over from the first two cases, such as "1:10"
    // or "100:999". Denominations are never preceded by a colon, so "10:0" does not match.
    EXPECT_EQ(zeros.find(":1"), std::string::npos) << zeros;
    EXPECT_EQ(zeros.find(":9"), std::string::npos) << zeros;
  }
}

TEST_F(OposPropertyTest, ShortDepositReplyChangesNothing) {
  store_.InitAtOpen(MakeSettings(0, 1, 0));
  ASSERT_TRUE(store_.SetDepositCounts(DepositReply({0, 0, 0, 1, 0, 0, 0, 0, 0, 0})));
  const std::string before = store_.GetPropertyString(PIDXChan_DepositCounts);
  // All nines, so that storing even part of this reply would change the text or the amount.
  // Dropping one character leaves the last count with two digits, and the whole reply must be
  // refused.
  std::string shortened = DepositReply({9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  shortened.pop_back();
  EXPECT_FALSE(store_.SetDepositCounts(shortened));
  EXPECT_FALSE(store_.SetDepositCounts(""));
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCounts), before);
  // The one 1000-yen note of the earlier reply is still the whole amount.
  EXPECT_EQ(store_.GetPropertyNumber(PIDXChan_DepositAmount), 1000);
}

TEST_F(OposPropertyTest, RebuiltListsAndCallSnapshot) {
  store_.InitAtOpen(MakeSettings(0, 0, 0));
  store_.SetNumber(PIDXChan_AsyncMode, 1);
  store_.SetNumber(PIDXChan_CurrentExit, 2);
  // Rebuilding the lists is not an open: the async mode 1 and exit 2 set above must survive it,
  // though an open would reset them to 0 and 1. The first settings left the 2000-yen note out, so
  // its appearance proves the rebuild.
  store_.MakeCashLists(MakeSettings(0, 1, 2));
  const CallProperties p = store_.GetCallProperties();
  EXPECT_EQ(p.async_mode, 1);
  EXPECT_EQ(p.current_exit, 2);
  EXPECT_EQ(p.currency_cash_list, kFullList);
  EXPECT_EQ(p.exit_cash_list, "1,5,10,50,100,500;1000,2000,10000");
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCashList), kFullList);

  const CSSWInfo coins = MakeSettings(1, 0, 0);
  // Each list can be rebuilt alone. After this call the deposit list must still be the full one,
  // and it changes only with its own call.
  store_.MakeCurrencyCashList(coins);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_CurrencyCashList), kCoinList);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCashList), kFullList);
  store_.MakeDepositCashList(coins);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_DepositCashList), kCoinList);
  store_.MakeExitCashList(coins);
  EXPECT_EQ(store_.GetPropertyString(PIDXChan_ExitCashList), kCoinList);
}

TEST_F(OposPropertyTest, DataCountAddsInOneStep) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      // If the read and the write were separate steps, two threads could start from the same count
      // and lose an addition, leaving less than 4 times 1000.
      for (int i = 0; i < 1000; ++i) store_.AddDataCount(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(store_.GetPropertyNumber(PIDX_DataCount), 4000);
  // The return value is the count after the addition: 4000 minus 4000 gives 0.
  EXPECT_EQ(store_.AddDataCount(-4000), 0);
}

TEST_F(OposPropertyTest, CheckHealthTextNamesTheResult) {
  struct Case {
    int32_t code, extended;
    const char* suffix;
  };
  // The extended code counts only with some results: 212 means "Full" with 114 but "Successful"
  // with 0, and the 5 beside 101 changes nothing. Pairs without a name add no suffix at all. Texts
  // are compared letter by letter, so their spelling is fixed here too.
  const Case cases[] = {
      {0, 0, " Hcheck:Successful"},     {0, 209, " Hcheck:NearEmpty"},
      {0, 210, " Hcheck:Empty"},        {0, 211, " Hcheck:NearFull"},
      {0, 212, " Hcheck:Successful"},   {101, 5, " Hcheck:Closed"},
      {103, 0, " Hcheck:NotClaimed"},   {105, 0, " Hcheck:Disabled"},
      {106, 0, " Hcheck:Illegal"},      {107, 0, " Hcheck:NoHardWare"},
      {113, 0, " Hcheck:ControlBusy"},  {114, 201, " Hcheck:OverDispense"},
      {114, 205, " Hcheck:IFError"},    {114, 212, " Hcheck:Full"},
      {114, 218, " Hcheck:CollectWait"}, {114, 221, " Hcheck:Impossible"},
      {114, 224, " Hcheck:Neautral"},   {114, 226, " Hcheck:PauseDeposit"},
      {114, 219, ""},                   {114, 220, ""},
      {114, 227, ""},                   {114, 0, ""},
      {102, 0, ""},                     {111, 0, ""},
      {112, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.extended);
    // The same store serves all the cases, so the comparison also shows that each call replaces
    // the earlier text instead of adding to it.
    store_.SetCheckHealthText(c.code, c.extended, "Internal HCheck");
    EXPECT_EQ(store_.GetPropertyString(PIDX_CheckHealthText),
              std::string("Internal HCheck") + c.suffix);
  }
}

// The status monitor rebuilds the lists while deposit data arrives and the application reads.
// Building DepositCounts needs DepositCashList, so both paths take the string lock before the
// deposit lock; the thread sanitizer reports any path that takes them the other way round.
TEST_F(OposPropertyTest, DepositDataAndListRebuildsRunSideBySide) {
  const CSSWInfo with2000 = MakeSettings(0, 1, 0);
  const CSSWInfo without2000 = MakeSettings(0, 0, 0);
  store_.InitAtOpen(with2000);
  // Clearing first replaces the initial "[Error]" with zeros; the reader would otherwise count
  // that text as a bad read, since it is not in the allowed map.
  store_.ClearDepositCounts();
  // The amount is 10000 plus 2 times 2000 plus 3 times 100 plus 4, which is 14304. The two
  // 2000-yen notes stay in the amount even when the list, and so the text, leaves them out.
  const std::string reply = DepositReply({1, 0, 2, 0, 0, 3, 0, 0, 0, 4});
  // Each text with the amount it belongs to (the 2000-yen count is left out without the note).
  const std::map<std::string, int32_t> allowed = {
      {"1:4,5:0,10:0,50:0,100:3,500:0;1000:0,2000:2,5000:0,10000:1", 14304},
      {"1:4,5:0,10:0,50:0,100:3,500:0;1000:0,5000:0,10000:1", 14304},
      {"1:0,5:0,10:0,50:0,100:0,500:0;1000:0,2000:0,5000:0,10000:0", 0},
      {"1:0,5:0,10:0,50:0,100:0,500:0;1000:0,5000:0,10000:0", 0}};
  constexpr int kRounds = 2000;
  std::atomic<int> bad_reads{0};
  std::thread deposit([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Every third round clears, so the reader can meet both the zero state and the 14304 state.
      if (i % 3 == 0) {
        store_.ClearDepositCounts();
      } else {
        store_.SetDepositCounts(reply);
      }
    }
  });
  std::thread lists([&] {
    for (int i = 0; i < kRounds; ++i) store_.MakeCashLists(i % 2 == 0 ? without2000 : with2000);
  });
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Text and amount are fetched by separate calls here, and an update may fall between them,
      // so each is checked only by itself.
      if (allowed.count(store_.GetPropertyString(PIDXChan_DepositCounts)) == 0) ++bad_reads;
      const int32_t amount = store_.GetPropertyNumber(PIDXChan_DepositAmount);
      if (amount != 0 && amount != 14304) ++bad_reads;
      // GetDeposit returns both together, so here the amount must be the one that belongs to the
      // text.
      const COPOSProperty::Deposit pair = store_.GetDeposit();
      const auto it = allowed.find(pair.counts);
      if (it == allowed.end() || it->second != pair.amount) ++bad_reads;
      // An empty list would mean the reader saw a rebuild half done.
      if (store_.GetCallProperties().currency_cash_list.empty()) ++bad_reads;
    }
  });
  // The threads use locals of this test by reference, so they must end before it returns;
  // bad_reads is final only after the joins.
  deposit.join();
  lists.join();
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
}

}  // namespace
