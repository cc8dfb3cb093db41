// The DirectIO dispatcher: each command number reaches its own handler with the call's
// arguments, and a number outside the table answers 106 without any check.

#include "service-object/direct-io/direct_io_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine-link/records/direct_io_commands.h"
#include "service-object/core/movement_runner.h"
#include "service-object/core/service_core.h"

namespace {

// Stands in for the service and writes down the order in which its START, check and END steps are
// called. A test compares that list to see which steps a dispatch took. The core, clock and
// movement runner are real members, there to satisfy the interface.
class FakeService final : public DirectIOService {
 public:
  ServiceCore& Core() override { return core_; }
  MovementRunner& Movements() override { return movements_; }
  void BeginMethod(CMethodRecord& record) override {
    calls.push_back("START " + std::to_string(record.Id()) + ":" + record.ParameterText());
  }
  // Leaves a mark in the list, so a test that expects no check fails if one is made.
  bool CheckCallable(CMethodRecord&) override {
    calls.push_back("checked");
    return true;
  }
  bool BeginDeviceCall(CMethodRecord& record, int32_t*) override {
    BeginMethod(record);
    return CheckCallable(record);
  }
  int32_t EndMethodResult(CMethodRecord& record) override {
    calls.push_back("END " + std::to_string(record.ResultCode()));
    return record.ResultCode();
  }
  std::vector<std::string> calls;

 private:
  // The declaration order matters: the core is built on the clock and the runner on the core.
  platform::ManualClock clock_;
  ServiceCore core_{clock_};
  MovementRunner movements_{core_, [](CMethodRecord&) {}};
};

// Shows that a call arrived with its arguments intact: it keeps the command number and answers
// with pData as decimal text.
class EchoHandler final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService&, const DirectIORequest& request) override {
    seen = request.command;
    if (request.text != nullptr) *request.text = "reply " + std::to_string(request.Data());
    return 0;
  }
  int32_t seen = 0;
};

TEST(DirectIODispatcherTest, ANumberOutsideTheTableAnswers106WithoutAnyCheck) {
  DirectIODispatcher dispatcher;
  for (int32_t command : {0, 32, 49, 51, 100, 102, -1, -50}) {
    SCOPED_TRACE(command);
    // A new service for each number keeps the call list from carrying over.
    FakeService service;
    int32_t data = -7;
    std::string text = "kept";
    EXPECT_EQ(dispatcher.Dispatch(service, {command, &data, &text}), 106);
    // The 8 is the method id of the record and -7 the pData; an extra "checked" entry would break
    // the match.
    const std::vector<std::string> want = {"START 8:-7", "END 106"};
    EXPECT_EQ(service.calls, want) << "logged as DirectIO with pData, no refusal checked";
    EXPECT_EQ(text, "kept");
  }
}

TEST(DirectIODispatcherTest, EveryNumberOfTheTableHasItsHandler) {
  DirectIODispatcher dispatcher;
  for (const DirectIoCommand& entry : DirectIoCommandTable) {
    EXPECT_TRUE(dispatcher.Handles(entry.number)) << entry.number;
  }
}

TEST(DirectIODispatcherTest, EachNumberReachesItsOwnHandler) {
  FakeService service;
  DirectIODispatcher dispatcher;
  auto handler = std::make_unique<EchoHandler>();
  // The raw pointer is taken before the move, since the dispatcher owns the handler afterwards; it
  // is used only while the dispatcher lives.
  EchoHandler* echo = handler.get();
  dispatcher.Register(CHAN_DI_GETLOG, std::move(handler));
  EXPECT_TRUE(dispatcher.Handles(CHAN_DI_GETLOG));
  int32_t data = 0x4E07;
  std::string text;
  EXPECT_EQ(dispatcher.Dispatch(service, {CHAN_DI_GETLOG, &data, &text}), 0);
  EXPECT_EQ(echo->seen, CHAN_DI_GETLOG);
  // 0x4E07 is 19975 in decimal, so the reply proves that pData reached the handler.
  EXPECT_EQ(text, "reply 19975");
}

}  // namespace
