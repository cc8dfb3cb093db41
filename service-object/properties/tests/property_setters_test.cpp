/*
 * Runs the property setters against a real COPOSProperty and a fake host, and checks the stored
 * value, the result code, the wake requests and the logged call. Each case of the main table is
 * prepared in a given service state, sent through SetPropertyNumber, and read back from the store,
 * because the setters return nothing. Further tests cover method ids and parameter texts, ignored
 * indices, the hand-over of DeviceEnabled, and CurrencyCode.
 */
#include "service-object/properties/property_setters.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "machine-link/records/method_names.h"
#include "service-object/properties/tests/settings_fixture.h"

namespace {

// Filled when a call ends, so one entry stands for one call that ran through to EndMethod.
struct LoggedCall {
  int32_t method_id;
  std::string parameter_text;
  int32_t result_code;
};

// Plays the service object: its flags, its END step (the result into the store) and a log of
// what the setters asked of it.
class FakeHost final : public PropertySetterHost {
 public:
  // The host keeps a reference to the store, so each test declares the store first and it outlives
  // the host.
  explicit FakeHost(COPOSProperty& store) : store_(store) {}
  bool IsOpened() const override { return opened; }
  bool HoldsClaim() const override { return claim_flag; }
  // Counted apart from the calls logged at the end, so a START without its END would show as a
  // difference.
  void BeginMethod(CMethodRecord& record) override { ++begun; (void)record; }
  void EndMethod(CMethodRecord& record) override {
    // This copy is what the host contract asks of EndMethod; without it ResultCode would keep the
    // 999 that the tests preset.
    store_.SetNumber(PIDX_ResultCode, record.ResultCode());
    store_.SetNumber(PIDX_ResultCodeExtended, record.ResultCodeExtended());
    calls.push_back({record.Id(), record.ParameterText(), record.ResultCode()});
  }
  void WakeEventThread() override { ++wakes; }
  // Only the value is noted and the store stays untouched, so a changed DeviceEnabled property
  // could come only from the setters themselves.
  void SetDeviceEnabled(int32_t value) override { device_enabled_calls.push_back(value); }

  bool opened = false;
  bool claim_flag = false;
  int begun = 0;
  int wakes = 0;
  std::vector<LoggedCall> calls;
  std::vector<int32_t> device_enabled_calls;

 private:
  COPOSProperty& store_;
};

// The states build up from closed through open and claimed to enabled. In kClaimedPropertyOnly the
// Claimed property reads 1 but the object's own claim flag is false, as when the claim belongs to
// someone else.
enum Service { kClosedObject, kOpen, kOpenClaimed, kEnabled, kClaimedPropertyOnly };

struct SetterCase {
  const char* name;
  Service service;
  int32_t model;
  int32_t pidx;
  int32_t value;
  int32_t want_result;
  int32_t want_value;  // the property afterwards
  bool want_wake;
};

// Rows give state, model, index, value, then the expected result, property and wake.
// DataEventEnabled 5 on an open service is stored as 1 and wakes; -1 on a closed object is stored
// as 1 without a wake. An expected 7 means the write was refused and the preset value is still
// there.
const SetterCase kCases[] = {
    {"DataEventEnabled 5 open", kOpen, 0, 2, 5, 0, 1, true},
    {"DataEventEnabled -1 closed", kClosedObject, 0, 2, -1, 0, 1, false},
    {"DataEventEnabled 0", kOpen, 0, 2, 0, 0, 0, false},
    {"FreezeEvents 1", kOpen, 0, 4, 1, 0, 1, false},
    {"FreezeEvents 2 means 0", kOpen, 0, 4, 2, 0, 0, true},
    {"FreezeEvents 0 closed", kClosedObject, 0, 4, 0, 0, 0, false},
    {"BinaryConversion 0", kClosedObject, 0, 11, 0, 0, 0, false},
    {"BinaryConversion 1", kEnabled, 0, 11, 1, 106, 0, false},
    {"BinaryConversion -1", kOpen, 0, 11, -1, 106, 0, false},
    {"PowerNotify 1 open", kOpenClaimed, 0, 13, 1, 0, 1, true},
    {"PowerNotify 1 closed", kClosedObject, 0, 13, 1, 0, 1, false},
    {"PowerNotify 0", kOpen, 0, 13, 0, 0, 0, false},
    {"PowerNotify 5 disabled", kOpenClaimed, 0, 13, 5, 106, 0, false},
    {"PowerNotify 1 enabled", kEnabled, 0, 13, 1, 106, 0, false},
    {"AsyncMode 7", kClosedObject, 0, 13001, 7, 0, 1, false},
    {"AsyncMode 0", kEnabled, 0, 13001, 0, 0, 0, false},
    {"CurrentExit 2 model 0", kOpen, 0, 13004, 2, 0, 2, false},
    // Before the open no exit exists on model 0 (DeviceExits 0).
    {"CurrentExit 1 model 0 closed", kClosedObject, 0, 13004, 1, 106, 7, false},
    {"CurrentExit 1 model 1 closed", kClosedObject, 1, 13004, 1, 0, 1, false},
    {"CurrentExit 3 model 0", kOpen, 0, 13004, 3, 106, 7, false},
    {"CurrentExit 0 model 0", kOpen, 0, 13004, 0, 106, 7, false},
    {"CurrentExit -1 model 5", kOpen, 5, 13004, -1, 106, 7, false},
    {"CurrentExit 2 model 1", kOpen, 1, 13004, 2, 106, 7, false},
    {"CurrentExit 1 model 1", kOpen, 1, 13004, 1, 0, 1, false},
    {"CurrentExit 2 model 6 with two exits", kOpen, 6, 13004, 2, 0, 2, false},
    {"CurrentService 0 enabled", kEnabled, 0, 13010, 0, 0, 0, false},
    {"CurrentService 1 enabled", kEnabled, 0, 13010, 1, 106, 7, false},
    {"CurrentService 0 closed", kClosedObject, 0, 13010, 0, 101, 7, false},
    {"CurrentService 0 not claimed", kOpen, 0, 13010, 0, 103, 7, false},
    {"CurrentService 0 claimed elsewhere", kClaimedPropertyOnly, 0, 13010, 0, 103, 7, false},
    {"CurrentService 0 disabled", kOpenClaimed, 0, 13010, 0, 105, 7, false},
    {"RealTimeDataEnabled 0 enabled", kEnabled, 0, 13011, 0, 0, 0, false},
    {"RealTimeDataEnabled 1 enabled", kEnabled, 0, 13011, 1, 0, 1, false},
    {"RealTimeDataEnabled 2 enabled", kEnabled, 0, 13011, 2, 106, 7, false},
    {"RealTimeDataEnabled 1 closed", kClosedObject, 0, 13011, 1, 101, 7, false},
    {"RealTimeDataEnabled 1 not claimed", kOpen, 0, 13011, 1, 103, 7, false},
    {"RealTimeDataEnabled 1 disabled", kOpenClaimed, 0, 13011, 1, 105, 7, false},
};

class PropertySettersTest : public testing::Test {
 protected:
  ModelScope model_;

  // A store and host in the given service state; every writable property preset to 7 (and
  // to 0 where 7 would make the case meaningless), DeviceExits as an open service has it.
  void Prepare(COPOSProperty& store, FakeHost& host, const SetterCase& c) {
    // Built for closed objects too. The case of CurrentExit 1 on closed model 1 must pass although
    // DeviceExits is still 0, which is possible only through the machine profile's single-exit
    // branch.
    const CSSWInfo settings = MakeSettings(c.model, 0, 0);
    // Model 6 keeps the DeviceExits value it finds at the open, so the 2 has to be written before
    // InitAtOpen.
    if (c.model == 6) store.SetNumber(PIDXChan_DeviceExits, 2);
    if (c.service != kClosedObject) store.InitAtOpen(settings);
    host.opened = c.service != kClosedObject;
    host.claim_flag = c.service == kOpenClaimed || c.service == kEnabled;
    const bool claimed = host.claim_flag || c.service == kClaimedPropertyOnly;
    store.SetNumber(PIDX_Claimed, claimed ? 1 : 0);
    // The device is enabled in the foreign-claim state as well, which leaves the missing claim of
    // this object as the one reason for a refusal.
    store.SetNumber(PIDX_DeviceEnabled, c.service == kEnabled || c.service == kClaimedPropertyOnly);
    // Set after InitAtOpen, which would overwrite them. No case writes 7 to these three, so a 7
    // read back means nothing was stored.
    for (int32_t pidx : {13004, 13010, 13011}) store.SetNumber(pidx, 7);
    // No setter gives 999, so finding it afterwards would mean no result was written.
    store.SetNumber(PIDX_ResultCode, 999);
  }
};

TEST_F(PropertySettersTest, NumberSetterRules) {
  for (const SetterCase& c : kCases) {
    SCOPED_TRACE(c.name);
    COPOSProperty store;
    FakeHost host(store);
    Prepare(store, host, c);
    SetPropertyNumber(store, host, c.pidx, c.value);
    EXPECT_EQ(store.GetPropertyNumber(PIDX_ResultCode), c.want_result);
    EXPECT_EQ(store.GetPropertyNumber(PIDX_ResultCodeExtended), 0);
    EXPECT_EQ(store.GetPropertyNumber(c.pidx), c.want_value);
    EXPECT_EQ(host.wakes, c.want_wake ? 1 : 0);
    // A fatal check, because the lines below read calls[0].
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.calls[0].method_id, NumberSetterMethodId(c.pidx));
    EXPECT_EQ(host.calls[0].parameter_text, NumberSetterParameterText(c.pidx, c.value));
  }
}

TEST_F(PropertySettersTest, MethodIdsAndParameterTexts) {
  struct Case {
    int32_t pidx;
    int32_t value;
    int32_t method_id;
    const char* text;
  };
  // The BOOL-like setters lose the sign, so -5 becomes "5", while indices 11, 13 and 13004 keep
  // it. INT_MIN has no positive counterpart in 32 bits, hence the expected "2147483648".
  const Case cases[] = {
      {2, -5, 45, "5"},         {3, -1, 34, "1"},          {4, -2, 37, "2"},
      {11, -5, 38, "-5"},       {13, -3, 46, "-3"},        {13001, -4, 36, "4"},
      {13004, -2, 40, "-2"},    {13010, -9, 63, "9"},      {13011, 12, 62, "12"},
      {2, INT_MIN, 45, "2147483648"}, {13004, INT_MIN, 40, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pidx << " " << c.value);
    EXPECT_EQ(NumberSetterMethodId(c.pidx), c.method_id);
    EXPECT_EQ(NumberSetterParameterText(c.pidx, c.value), c.text);
  }
  // Ties two of the bare numbers above to their names, so a shifted id table is noticed.
  EXPECT_STREQ(MethodName(45), "DataEventEnabled");
  EXPECT_STREQ(MethodName(63), "CurrentService");
}

// Indices without a setter leave no trace at all: no record, no log line, no result.
TEST_F(PropertySettersTest, ReadOnlyAndUnknownIndicesAreIgnored) {
  COPOSProperty store;
  FakeHost host(store);
  host.opened = true;
  store.InitAtOpen(MakeSettings(0, 0, 0));
  store.SetNumber(PIDX_ResultCode, 999);
  // 1013002 is a string index, tried here on the number setter, just as the string loop below
  // tries the number index 13002.
  for (int32_t pidx : {0, 1, 5, 6, 7, 8, 9, 10, 12, 14, 501, 13002, 13005, 13006, 13008, 13012,
                       13506, 1013002}) {
    SCOPED_TRACE(pidx);
    const int32_t before = store.GetPropertyNumber(pidx);
    // Writing one more than the current value makes any store visible, whatever the property
    // holds.
    SetPropertyNumber(store, host, pidx, before + 1);
    EXPECT_EQ(store.GetPropertyNumber(pidx), before);
  }
  for (int32_t pidx : {13002, 1000001, 1000003, 1013001, 1013003, 1013006, 1013007}) {
    SCOPED_TRACE(pidx);
    const std::string before = store.GetPropertyString(pidx);
    // "USD" would give 106 on CurrencyCode; on these indices even the refusal must not be
    // recorded.
    SetPropertyString(store, host, pidx, "USD");
    EXPECT_EQ(store.GetPropertyString(pidx), before);
  }
  EXPECT_EQ(host.begun, 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(store.GetPropertyNumber(PIDX_ResultCode), 999);
}

TEST_F(PropertySettersTest, DeviceEnabledGoesToTheServiceObjectWhole) {
  COPOSProperty store;
  FakeHost host(store);
  SetPropertyNumber(store, host, PIDX_DeviceEnabled, 1);
  SetPropertyNumber(store, host, PIDX_DeviceEnabled, 0);
  // Both values arrive in call order and unchanged, and no record is begun here, because the
  // host's own setter makes one.
  EXPECT_EQ(host.device_enabled_calls, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(host.begun, 0);
  EXPECT_TRUE(host.calls.empty());
  // Called directly, with open and claim both true, the index is still refused: the 106 comes from
  // the missing case in the switch, not from the service state.
  EXPECT_EQ(ApplyNumberSetter(store, PIDX_DeviceEnabled, 1, true, true),
            (SetterOutcome{106, false}));
  EXPECT_EQ(store.GetPropertyNumber(PIDX_DeviceEnabled), 0);
}

TEST_F(PropertySettersTest, CurrencyCodeAcceptsOnlyJpy) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // The whole text must match, so a trailing blank, a shorter text and a longer one are each
  // refused.
  const Case cases[] = {{"JPY", 0}, {"jpy", 0}, {"jPy", 0}, {"USD", 106},
                        {"", 106},  {"JPY ", 106}, {"JP", 106}, {"JPYY", 106}};
  // The setter has no open check, so a closed object must give the same results.
  for (bool opened : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "'" << c.text << "' opened " << opened);
      COPOSProperty store;
      FakeHost host(store);
      host.opened = opened;
      SetPropertyString(store, host, PIDXChan_CurrencyCode, c.text);
      EXPECT_EQ(store.GetPropertyNumber(PIDX_ResultCode), c.want);
      // Accepting "jpy" does not store it: the property keeps its upper-case text.
      EXPECT_EQ(store.GetPropertyString(PIDXChan_CurrencyCode), "JPY");
      ASSERT_EQ(host.calls.size(), 1u);
      EXPECT_EQ(host.calls[0].method_id, kMethodCurrencyCode);
      // The record carries the text exactly as passed, even when it is refused or empty.
      EXPECT_EQ(host.calls[0].parameter_text, c.text);
    }
  }
}

}  // namespace
