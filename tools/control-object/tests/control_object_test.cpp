// The control object against a fake service loaded by ProgID through a registry file.

#include "tools/control-object/control_object.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/text/text.h"
#include "tools/control-object/script_runner.h"
#include "tools/control-object/tests/fake_service.h"
#include "tools/control-object/tests/temp_registry.h"

namespace control_object {
namespace {

using control_object_test::kEchoCommand;
using control_object_test::kFakeProgId;
using control_object_test::kDirectIOLeftProbe;
using control_object_test::kForeignCallProbe;
using control_object_test::kFreezeProbe;

// Generous: events come from a thread that sleeps 20 ms; only a failure waits this long.
constexpr uint32_t kEventTimeoutMs = 20000;
constexpr char kDeviceName[] = "BelmiVEK-90-E/QN-90";

// A file that cannot be opened reads as an empty string, so a search in it fails instead of
// crashing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test its own registry file, with the fake service registered and created but not yet
// opened. Tests that need an open service call Open themselves.
class ControlObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first, because Create looks the ProgID up in the registry.
    ASSERT_EQ(ControlObject::RegisterServerLibrary(FAKE_SERVICE_PATH), platform::S_OK);
    ASSERT_EQ(object_.Create(kFakeProgId), platform::S_OK);
  }

  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
  // service that is not open.
  void Open() {
    const CallResult open =
        object_.Call("OpenService", {Argument::Text("CashChanger"), Argument::Text(kDeviceName)});
    ASSERT_TRUE(open.Ok()) << open.hr;
    ASSERT_EQ(open.result, Value::Long(0));
  }

  // Also reads the fake's probes, which show what reached the service side.
  int32_t Number(int32_t index) {
    return object_.Call("GetPropertyNumber", {Argument::Long(index)}).result.number;
  }

  // Compares kind and number only; data and text are ignored.
  static bool Has(const std::vector<Event>& events, EventKind kind, int32_t number) {
    for (const Event& e : events) {
      if (e.kind == kind && e.number == number) return true;
    }
    return false;
  }

  // Declared before object_, so the registry file exists before the object and is removed after
  // it.
  control_object_test::TempRegistry registry_;
  ControlObject object_;
};

TEST_F(ControlObjectTest, CreatesByProgIdFromTheRegistryFileAndCallsByName) {
  // Finding the ProgID in the file shows that the registration went there.
  EXPECT_NE(ReadFile(registry_.Path()).find(kFakeProgId), std::string::npos);
  Open();

  const CallResult text = object_.Call("GetPropertyString", {Argument::Long(1)});
  ASSERT_TRUE(text.Ok());
  // Values carry CP932 text, so the expected string is converted from UTF-8 first.
  EXPECT_EQ(text.result, Value::Text(platform::Sjis(u8"釣銭機 CashChanger/") + kDeviceName));

  const CallResult set =
      object_.Call("SetPropertyNumber", {Argument::Long(13002), Argument::Long(5)});
  ASSERT_TRUE(set.Ok());
  // A method without a return value yields kNone, not a zero; reading the property back shows that
  // the call had its effect.
  EXPECT_EQ(set.result.kind, Value::Kind::kNone);
  EXPECT_EQ(Number(13002), 5);

  // A BOOL parameter takes a BOOL variant.
  ASSERT_TRUE(object_.Call("COFreezeEvents", {Argument::Bool(true)}).Ok());
  EXPECT_EQ(Number(kFreezeProbe), 1);
  ASSERT_TRUE(object_.Call("COFreezeEvents", {Argument::Bool(false)}).Ok());
  EXPECT_EQ(Number(kFreezeProbe), 0);
  EXPECT_EQ(Number(kForeignCallProbe), 0);
}

TEST_F(ControlObjectTest, WritesByReferenceValuesBackAndRecordsTheEventOfTheCall) {
  Open();
  const CallResult io = object_.Call(
      "DirectIO", {Argument::Long(kEchoCommand), Argument::LongRef("data", 41),
                   Argument::TextRef("text", platform::Sjis(u8"入"))});
  ASSERT_TRUE(io.Ok());
  EXPECT_EQ(io.result, Value::Long(0));
  // Find returns null for an unknown name, so this must hold before the result is dereferenced.
  ASSERT_NE(io.Find("data"), nullptr);
  // The fake adds one to the data, 41 to 42, and puts a prefix before the text, so both
  // by-reference values visibly change.
  EXPECT_EQ(io.Find("data")->value, Value::Long(42));
  EXPECT_EQ(io.Find("text")->value, Value::Text(platform::Sjis(u8"応答:入")));

  // The service posted SODirectIO during the call; the call pumped it before returning.
  const std::vector<Event> events = object_.Events();
  // Stops the test here if the event is missing, before events[0] is read.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::kDirectIO);
  EXPECT_EQ(events[0].number, kEchoCommand);
  EXPECT_EQ(events[0].data, 42);
  EXPECT_EQ(events[0].text, platform::Sjis(u8"応答:入"));
  // The event was delivered on the thread that made the call.
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());

  // Both arguments are given without a starting value, as pure out parameters.
  const CallResult counts =
      object_.Call("ReadCashCounts", {Argument::TextRef("counts"), Argument::BoolRef("disc")});
  ASSERT_TRUE(counts.Ok());
  EXPECT_EQ(counts.Find("counts")->value, Value::Text("1:10,5:3;1000:2"));
  EXPECT_EQ(counts.Find("disc")->value, Value::Bool(true));
}

TEST_F(ControlObjectTest, ADirectIOHandlerChangesWhatTheServiceGetsBack) {
  Open();
  // The handler gets pointers and may overwrite what the event brought; the service then reads the
  // changed values.
  object_.SetDirectIOHandler([](int32_t number, int32_t* data, std::string* text) {
    *data = number * 100 + *data;
    *text = "changed";
  });
  ASSERT_TRUE(object_.Call("DirectIO", {Argument::Long(kEchoCommand), Argument::LongRef("d", 4),
                                        Argument::TextRef("t")})
                  .Ok());
  // The call sends 4, the fake raises the event with 5, and the handler leaves kEchoCommand * 100
  // + 5, which the probe reports back.
  EXPECT_EQ(Number(kDirectIOLeftProbe), kEchoCommand * 100 + 5);
  // The event records what came, not what the handler left.
  EXPECT_EQ(object_.Events().at(0).data, 5);
}

TEST_F(ControlObjectTest, EventsRaisedOnOtherThreadsArriveOnTheOpeningThread) {
  Open();
  std::vector<Event> heard;
  // Installed after Open, so the count compared at the end matches only if opening recorded no
  // event.
  object_.SetEventListener([&](const Event& e) { heard.push_back(e); });
  // The result 0 comes back from the call itself; the status event 91 follows later from another
  // thread, which is why the test has to wait.
  ASSERT_EQ(object_.Call("DispenseChange", {Argument::Long(1230)}).result, Value::Long(0));
  ASSERT_EQ(object_.Call("BeginDeposit", {}).result, Value::Long(0));

  // Waits for both events together, because their order is not fixed.
  ASSERT_TRUE(object_.WaitForEvents(
      [](const std::vector<Event>& events) {
        return Has(events, EventKind::kStatusUpdate, 91) && Has(events, EventKind::kData, 0);
      },
      kEventTimeoutMs));
  for (const Event& e : object_.Events()) {
    EXPECT_EQ(e.thread, std::this_thread::get_id()) << EventMethodName(e.kind);
  }
  // The listener heard each recorded event exactly once.
  EXPECT_EQ(heard.size(), object_.EventCount());
  EXPECT_EQ(object_.Call("CloseService", {}).result, Value::Long(0));
}

TEST_F(ControlObjectTest, FailedCallsReportAndLeaveTheObjectUsable) {
  Open();
  const CallResult unknown = object_.Call("NoSuchMethod", {Argument::Long(1)});
  EXPECT_EQ(unknown.hr, platform::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(unknown.result.kind, Value::Kind::kNone);

  // The text "1230" is not converted to a number, although it looks like one.
  const CallResult wrong_type = object_.Call("DispenseChange", {Argument::Text("1230")});
  EXPECT_EQ(wrong_type.hr, platform::DISP_E_TYPEMISMATCH);
  // The index is zero-based here; only the script output counts from 1.
  EXPECT_EQ(wrong_type.failing_argument, 0u);
  EXPECT_EQ(object_.Call("DispenseChange", {}).hr, platform::DISP_E_BADPARAMCOUNT);

  // Here the call itself succeeds and the service refuses the amount through its result, unlike
  // the calls above, which fail with an HRESULT.
  EXPECT_EQ(object_.Call("DispenseChange", {Argument::Long(-1)}).result, Value::Long(106));
  object_.Release();
  // After Release a call fails with E_POINTER instead of reaching the service.
  EXPECT_EQ(object_.Call("GetOpenResult", {}).hr, platform::E_POINTER);
  // A ProgID that is not in the registry fails at the lookup.
  EXPECT_EQ(object_.Create("Ostrel.NotRegistered"), platform::CO_E_CLASSSTRING);
}

TEST_F(ControlObjectTest, AControlObjectWithoutAnEventMethodCannotOpen) {
  // Must come before OpenService, which is where the service finds the method missing.
  object_.WithholdEventMethod("sodirectio");
  const CallResult open =
      object_.Call("OpenService", {Argument::Text("CashChanger"), Argument::Text(kDeviceName)});
  // The refusal arrives as the result of OpenService, 104, and GetOpenResult then gives the
  // detailed code 452.
  EXPECT_EQ(open.result, Value::Long(104));
  EXPECT_EQ(object_.Call("GetOpenResult", {}).result, Value::Long(452));
}

// The script runner over the same fake: what it prints and what it answers.
class ScriptRunnerTest : public ControlObjectTest {
 protected:
  // Feeds a script line by line and stops at the first status other than kOk, like RunStream but
  // without echo or location, so messages carry no line number.
  ScriptRunner::Status Run(const std::string& script) {
    std::istringstream in(script);
    std::string line;
    ScriptRunner::Status status = ScriptRunner::Status::kOk;
    while (status == ScriptRunner::Status::kOk && std::getline(in, line)) {
      status = runner_.RunLine(line);
    }
    return status;
  }

  std::ostringstream out_;
  std::ostringstream err_;
  // Declared after the streams it refers to, so it is destroyed before them. It also goes before
  // object_ in the base fixture, which its destructor still uses to remove the listener.
  ScriptRunner runner_{object_, out_, err_};
};

TEST_F(ScriptRunnerTest, PrintsResultsByReferenceValuesAndEvents) {
  const auto status = Run(
      "OpenService \"CashChanger\" \"BelmiVEK-90-E/QN-90\"\n"
      "expect 0\n"
      "DirectIO 16 &data=16 &text=\"円\"\n"
      "expect &data 17\n"
      "expect &text \"応答:円\"\n"
      "ReadCashCounts &counts &discrepancy\n"
      "expect &discrepancy true\n"
      "SetPropertyNumber 13002 1\n"
      "GetPropertyString 13009\n"
      "DispenseChange 1230\n"
      "wait-for SOStatusUpdate 91 20000\n"
      "CloseService\n");
  EXPECT_EQ(status, ScriptRunner::Status::kOk) << err_.str();
  EXPECT_EQ(err_.str(), "");
  // Covers the output up to the result of DispenseChange, whose order is fixed. The expect lines
  // print nothing, and the SODirectIO event comes after the result and the by-reference values of
  // its call. The data is 17 because the fake adds one to 16.
  const std::string want_prefix =
      "-> 0\n"
      "-> 0\n"
      "   &data=17\n"
      "   &text=\"応答:円\"\n"
      "event SODirectIO 16 &data=17 &text=\"応答:円\"\n"
      "-> 0\n"
      "   &counts=\"1:10,5:3;1000:2\"\n"
      "   &discrepancy=true\n"
      "-> (no result)\n"
      "-> \"釣銭機 CashChanger/BelmiVEK-90-E/QN-90\"\n"
      "-> 0\n";
  const std::string out = out_.str();
  EXPECT_EQ(out.substr(0, want_prefix.size()), want_prefix);
  // Only searched for, since the event comes from another thread and its place after the dispense
  // result can vary.
  EXPECT_NE(out.find("event SOStatusUpdate 91\n"), std::string::npos) << out;
  // The last five characters, "-> 0" and the line end, are the result of CloseService.
  EXPECT_EQ(out.substr(out.size() - 5), "-> 0\n");
}

TEST_F(ScriptRunnerTest, FailuresStopWithTheirStatusAndAMessage) {
  struct Case {
    const char* script;
    ScriptRunner::Status want;
    const char* message_part;
  };
  // The cases share one runner, so their order matters: the first expects that no call has
  // succeeded yet, and later ones run with the state their predecessors left. In the quit case the
  // unknown method is never reached, or the status would be kError.
  const Case cases[] = {
      {"expect 0\n", ScriptRunner::Status::kError, "no call has succeeded"},
      {"GetOpenResult\nexpect 5\n", ScriptRunner::Status::kFailed,
       "expect failed: GetOpenResult -> 0, expected 5"},
      {"ReadCashCounts &c &d\nexpect &d false\n", ScriptRunner::Status::kFailed,
       "expect failed: ReadCashCounts &d = true, expected false"},
      {"ReadCashCounts &c &d\nexpect &e 1\n", ScriptRunner::Status::kError, "had no &e"},
      {"wait-for SOData 0 50\n", ScriptRunner::Status::kFailed,
       "wait-for failed: no SOData 0 within 50 ms"},
      {"NoSuchMethod 1\n", ScriptRunner::Status::kError,
       "NoSuchMethod: unknown method name (0x80020006)"},
      {"DispenseChange\n", ScriptRunner::Status::kError, "takes 1 arguments"},
      {"DispenseChange \"x\n", ScriptRunner::Status::kError, "syntax: unterminated string"},
      {"release\nClaimDevice 10\n", ScriptRunner::Status::kError, "no service object"},
      {"quit\nNoSuchMethod\n", ScriptRunner::Status::kQuit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Empties the error stream, so that a message from an earlier case cannot satisfy this one.
    err_.str("");
    // The release case drops the object, and the case after it needs a new one.
    if (!object_.HasObject()) {
      ASSERT_EQ(object_.Create(kFakeProgId), platform::S_OK);
    }
    EXPECT_EQ(Run(c.script), c.want);
    // An empty message_part is found in any text, so the quit case checks the status only.
    EXPECT_NE(err_.str().find(c.message_part), std::string::npos) << err_.str();
  }
}

TEST_F(ScriptRunnerTest, WaitForTakesEachEventOnce) {
  // The first wait-for takes the SOStatusUpdate 91 of the first dispense; the second needs the
  // one of the second dispense and fails after it was taken.
  EXPECT_EQ(Run("OpenService \"CashChanger\" \"BelmiVEK-90-E/QN-90\"\n"
                "DispenseChange 10\n"
                "wait-for SOStatusUpdate 91 20000\n"
                "DispenseChange 20\n"
                "wait-for SOStatusUpdate 91 20000\n"),
            ScriptRunner::Status::kOk)
      << err_.str();
  // The cursor lives in runner_ and carries over from the previous Run, so both events are already
  // used up. The short time-out is enough, as this wait is meant to expire.
  EXPECT_EQ(Run("wait-for SOStatusUpdate 91 50\n"), ScriptRunner::Status::kFailed);
}

}  // namespace
}  // namespace control_object
