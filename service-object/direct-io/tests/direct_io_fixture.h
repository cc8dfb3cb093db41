#pragma once
// The DirectIO commands against a simulated changer in the test process (the cash fixture of the
// service object): a call with pData and pString, and the END line the call left in the
// operation log.

#include <string>

#include "machine-link/records/direct_io_commands.h"
#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {

class DirectIOTest : public CashServiceTest {
 public:
  struct Outcome {
    int32_t code;
    std::string text;
  };

  // One DirectIO call; the result code and what pString holds after it.
  Outcome Call(int32_t command, int32_t data, std::string text = "kept") {
    const int32_t code = tassil_->DirectIO(command, &data, &text);
    return {code, text};
  }

  // What the last END line of the method carries after its name: the result names and the
  // parameter text ("OPOS_SUCCESS,0,OPOS_SUCCESS,0,<text>"); empty when there is none.
  std::string EndLine(const std::string& method) {
    const std::string log = LogText('J');
    const std::string mark = ",END  ," + method + ",";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return "";
    const size_t from = at + mark.size();
    return log.substr(from, log.find("\r\n", from) - from);
  }
  // Every START line of the method, with its parameter text.
  int CountLines(const std::string& kind, const std::string& method) {
    const std::string log = LogText('J');
    const std::string mark = "," + kind + "," + method + ",";
    int n = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
  }

  // The requests of one letter the machine received.
  std::vector<sim::Request> RequestsOf(char letter) {
    std::vector<sim::Request> out;
    for (const sim::Request& r : machine_.Requests()) {
      if (r.letter == letter) out.push_back(r);
    }
    return out;
  }

  // A service object in no-device mode (Port "NULL") of `model`, claimed and enabled.
  void StartWithoutMachine(int model) {
    model_ = model;
    model_scope_.Set(model);
    // Compatibility 1: the claim does not wait for a first contact that never comes.
    WriteDeviceKey({{"Port", "NULL"}, {"Compatibility", "1"}});
    tassil_ = new CTassil(module_, clock_);
    ASSERT_EQ(tassil_->OpenService("CashChanger", std::string(kDeviceNames[model]), sink_.Get()),
              0);
    ASSERT_EQ(tassil_->ClaimDevice(0), 0);
    tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
    // The monitor loads the default settings of a machine that is not there.
    ASSERT_TRUE(Eventually([&] { return !Text(PIDXChan_CurrencyCashList).empty(); }));
  }
};

// The data characters of a reply that carries `bytes`, two nibble characters a byte.
inline std::string NibbleChars(const std::string& bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

}  // namespace cash_test
