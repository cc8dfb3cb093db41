// The DirectIO dispatcher: each command number reaches its own handler with the call's
// arguments, and a number without a handler answers as an unbuilt call.

#include "service-object/direct-io/direct_io_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine-link/records/direct_io_commands.h"
#include "service-object/core/service_core.h"

namespace {

class FakeService final : public DirectIOService {
 public:
  ServiceCore& Core() override { return core_; }
  void BeginMethod(CMethodRecord&) override {}
  bool CheckCallable(CMethodRecord&) override { return true; }
  bool BeginDeviceCall(CMethodRecord&, int32_t*) override { return true; }
  int32_t EndMethodResult(CMethodRecord& record) override { return record.ResultCode(); }
  int32_t Unavailable(int32_t method_id, std::string parameter_text) override {
    unavailable.push_back(std::to_string(method_id) + ":" + parameter_text);
    return 106;
  }

  std::vector<std::string> unavailable;

 private:
  platform::ManualClock clock_;
  ServiceCore core_{clock_};
};

class EchoHandler final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService&, const DirectIORequest& request) override {
    seen = request.command;
    if (request.text != nullptr) *request.text = "reply " + std::to_string(request.Data());
    return 0;
  }
  int32_t seen = 0;
};

TEST(DirectIODispatcherTest, ANumberWithoutItsHandlerAnswersAsAnUnbuiltCall) {
  FakeService service;
  DirectIODispatcher dispatcher;
  int32_t data = 5;
  std::string text = "kept";
  for (int32_t command : {CHAN_DI_ENQ, 0, -1, 32}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(dispatcher.Dispatch(service, {command, &data, &text}), 106);
  }
  EXPECT_EQ(dispatcher.Dispatch(service, {CHAN_DI_RESET, nullptr, nullptr}), 106);
  const std::vector<std::string> want = {"8:7,5", "8:0,5", "8:-1,5", "8:32,5", "8:1,0"};
  EXPECT_EQ(service.unavailable, want) << "logged as DirectIO with the command and pData";
  EXPECT_EQ(text, "kept");
}

TEST(DirectIODispatcherTest, EachNumberReachesItsOwnHandler) {
  FakeService service;
  DirectIODispatcher dispatcher;
  auto handler = std::make_unique<EchoHandler>();
  EchoHandler* echo = handler.get();
  dispatcher.Register(CHAN_DI_MEMREAD, std::move(handler));
  EXPECT_TRUE(dispatcher.Handles(CHAN_DI_MEMREAD));
  int32_t data = 0x4E07;
  std::string text;
  EXPECT_EQ(dispatcher.Dispatch(service, {CHAN_DI_MEMREAD, &data, &text}), 0);
  EXPECT_EQ(echo->seen, CHAN_DI_MEMREAD);
  EXPECT_EQ(text, "reply 19975");
  EXPECT_TRUE(service.unavailable.empty());
  EXPECT_EQ(dispatcher.Dispatch(service, {CHAN_DI_MEMCLR, &data, &text}), 106);
}

}  // namespace
