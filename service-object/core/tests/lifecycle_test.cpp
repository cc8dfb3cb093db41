// Opening and enabling against a simulated changer: the software-switch writes of each model at
// the first enable, and the log line of an open that the registry refuses.

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {
namespace {

class LifecycleTest : public CashServiceTest {
 public:
  // The switch writes the machine received, as "bank:number=value" (value in hex).
  std::vector<std::string> SwitchWrites() {
    std::vector<std::string> writes;
    for (const sim::Request& r : machine_.Requests()) {
      if ((r.letter != ':' && r.letter != '?') || r.data.size() != 6) continue;
      const int bank = std::stoi(r.data.substr(0, 2));
      // '?' carries the number as two nibble characters, ':' as two decimal digits.
      const int number = r.letter == '?' ? ((r.data[2] & 0x0F) << 4) | (r.data[3] & 0x0F)
                                         : std::stoi(r.data.substr(2, 2));
      const int value = ((r.data[4] & 0x0F) << 4) | (r.data[5] & 0x0F);
      writes.push_back(platform::Format("%d:%d=%02X", bank, number, value));
    }
    return writes;
  }
};

// Sets the switches that the enable may write before the service first reads them: those named
// in `before` ("bank:number" to value) to their values, the others to 0.
std::function<void(sim::CashMachine&)> SwitchesBefore(int model,
                                                      std::map<std::string, uint8_t> before) {
  return [model, before](sim::CashMachine& cash) {
    for (const char* name : {"0:50", "0:14", "0:49", "0:53", "0:54", "1:28"}) {
      if (name[0] == '1' && MachineProfile::Of(model).CoinOnly()) continue;
      const auto found = before.find(name);
      cash.SetSwitch(name[0] - '0', std::stoi(name + 2), found != before.end() ? found->second : 0);
    }
  };
}

struct SwitchCase {
  const char* name;
  int model;
  CashServiceTest::Values values;
  // Switches of the machine before contact, "bank:number" to value; the others are 0.
  std::map<std::string, uint8_t> before;
  std::vector<std::string> writes;
};

TEST_F(LifecycleTest, TheFirstEnableWritesEachModelsSwitchesWhereTheirBitsDiffer) {
  const std::vector<SwitchCase> cases = {
      {"model 0", 0, {}, {}, {"0:50=80", "0:14=80"}},
      {"model 0 reading in real time, deposits starting at once", 0,
       {{"RealRead", "TRUE"}, {"BeginDepositWorking", "Start"}},
       {{"0:50", 0x45}, {"0:14", 0x80}, {"0:53", 0xFF}},
       {"0:50=85", "0:14=00", "1:28=FF"}},
      {"model 2 reading in real time", 2, {{"RealRead", "TRUE"}}, {},
       {"0:50=80", "0:14=80", "0:49=08", "0:53=FF", "1:28=FF", "0:54=08"}},
      {"model 2 without real-time reads", 2, {}, {}, {"0:50=80", "0:14=80", "0:49=08"}},
      {"model 1, coins only", 1, {{"RealRead", "TRUE"}}, {},
       {"0:14=80", "0:49=08", "0:53=FF", "0:54=08"}},
      {"model 3 with its bits already set", 3, {{"BeginDepositWorking", "Start"}},
       {{"0:50", 0x80}, {"0:14", 0x80}}, {"0:14=00"}},
      {"model 5 writes nothing", 5, {{"RealRead", "TRUE"}}, {}, {}},
      {"model 6 at most its own switch", 6, {{"RealRead", "TRUE"}}, {}, {"0:50=04"}},
      {"model 6 with the bit already set", 6, {}, {{"0:50", 0x04}}, {}},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    enable_hook_ = [this] { machine_.ClearLog(); };
    Open(c.model, c.values, DefaultCash(), SwitchesBefore(c.model, c.before));
    Enable();
    EXPECT_EQ(SwitchWrites(), c.writes);
    for (const std::string& write : c.writes) {
      const int bank = write[0] - '0';
      const int number = std::stoi(write.substr(2));
      const int value = std::stoi(write.substr(write.find('=') + 1), nullptr, 16);
      EXPECT_EQ(cash_->Settings().Switch(bank, number), value) << write;
    }
  }
}

// Every write is tried even after one was refused; the enable then fails, the writes that went
// through stay written, and the next enable writes only what is still missing.
TEST_F(LifecycleTest, AnEnableTriesEverySwitchWriteAndFailsWhenOneIsRefused) {
  Open(2, {{"RealRead", "TRUE"}}, DefaultCash(), SwitchesBefore(2, {}));
  machine_.ClearLog();
  machine_.PushReply(':', sim::Reply::Byte(sim::kCan));
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  EXPECT_EQ(Number(PIDX_ResultCode), 111);
  EXPECT_EQ(Number(PIDX_DeviceEnabled), 0);
  EXPECT_EQ(SwitchWrites(), (std::vector<std::string>{"0:50=80", "0:14=80", "0:49=08", "0:53=FF",
                                                      "1:28=FF", "0:54=08"}));
  EXPECT_EQ(cash_->Settings().Switch(0, 50), 0);
  EXPECT_EQ(cash_->Settings().Switch(1, 28), 0xFF);

  machine_.ClearLog();
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  EXPECT_EQ(Number(PIDX_ResultCode), 0);
  EXPECT_EQ(Number(PIDX_DeviceEnabled), 1);
  EXPECT_EQ(SwitchWrites(), std::vector<std::string>{"0:50=80"});
}

TEST_F(LifecycleTest, AnOpenRefusedByTheRegistryEndsItsLogLineAtItsEndTime) {
  struct RefusedValue {
    const char* name;
    const char* value;  // nullptr: the value is missing
  };
  for (const RefusedValue& c : {RefusedValue{"BaudRate", "1234"}, RefusedValue{"LogSaveDate", "99"},
                                RefusedValue{"DeviceName", "BelmiVEK-100"},
                                RefusedValue{"RealRead", nullptr}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    model_ = 0;
    WriteDeviceKey(c.value != nullptr ? Values{{c.name, c.value}} : Values{});
    if (c.value == nullptr) {
      platform::Registry registry((dir_ / "registry.reg").string());
      auto key = registry.CreateKey(platform::RegistryRoot::kLocalMachine,
                                    DeviceKeyPath(kDeviceNames[0]));
      ASSERT_TRUE(key);
      ASSERT_EQ(key->DeleteValue(c.name), platform::RegistryStatus::kOk);
    }
    clock_.SetLocalTime({2024, 1, 31, 9, 30, 15, 250, 3});
    tassil_ = new CTassil(module_, clock_);
    EXPECT_EQ(tassil_->OpenService("CashChanger", std::string(kDeviceNames[0]), sink_.Get()), 104);
    EXPECT_EQ(tassil_->GetOpenResult(), 403);
    const std::string log = LogText('J');
    EXPECT_NE(log.find("20240131,09:30:15.250,END  ,Open,OPOS_E_NOSERVICE"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("00:00:00.000"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace cash_test
