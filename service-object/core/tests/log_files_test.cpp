// The files the service writes into its log directory, for a whole session over a
// pseudo-terminal: every log is for its owner and group only, whatever the umask, and a link
// planted at a log's name is never followed.

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "service-object/config/registry_config.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/test_control_object.h"
#include "tools/machine-simulator/pty_transport.h"

namespace cash_test {
namespace {

// The daily file of a letter for today, or for a later day.
std::string DailyName(char letter, int days_from_now = 0) {
  const std::time_t when = std::time(nullptr) + days_from_now * 86400;
  std::tm t{};
  ::localtime_r(&when, &t);
  return platform::Format("%c%02d%02d%02d.log", letter, t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
}

TEST(LogFilesTest, EveryLogIsForOwnerAndGroupOnlyAndNoPlantedLinkIsFollowed) {
  ModelScope model;
  const fs::path dir = fs::temp_directory_path() / ("ostrel-log-files-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  ::setenv("OSTREL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  const mode_t old_umask = ::umask(0);
  CRelayData::Instance().SetRelayMode(false);

  // Links planted at the names of today's (and, near midnight, tomorrow's) trace and history.
  const std::string victim = (dir / "victim").string();
  ASSERT_TRUE(platform::AppendToFile(victim, "kept"));
  std::vector<std::string> planted;
  for (int day = 0; day < 2; ++day) {
    for (char letter : {'T', 'H'}) planted.push_back((dir / "logs" / DailyName(letter, day)).string());
  }
  for (const std::string& link : planted) ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

  sim::Machine machine;
  sim::MachineSettings settings = sim::MachineSettings::ForModel(2);
  sim::CashMachine cash(machine, settings);
  cash.SetInventory(CashServiceTest::DefaultCash());
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error)) << error;
  WriteSessionDeviceKey(dir, pty.SlavePath(), {{"SerialLogFileName", "serial.log"}});

  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  ASSERT_EQ(tassil->OpenService("CashChanger", std::string(kDeviceNames[2]), sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(15000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  EXPECT_EQ(tassil->DispenseChange(1234), 0);
  EXPECT_EQ(tassil->CloseService(), 0);
  tassil.Reset();

  EXPECT_EQ(platform::ReadWholeFile(victim), "kept");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir / "logs")) {
    const std::string path = entry.path().string();
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) {
      EXPECT_NE(std::find(planted.begin(), planted.end(), path), planted.end()) << path;
      continue;
    }
    files.push_back(entry.path().filename().string());
    EXPECT_EQ(st.st_mode & 07777, 0640u) << path;
  }
  const auto has = [&files](const std::string& prefix) {
    return std::any_of(files.begin(), files.end(),
                       [&prefix](const std::string& name) { return name.starts_with(prefix); });
  };
  for (const char* name : {"BELMI.log", "LogCount.txt", "serial.log", "J", "R"}) {
    EXPECT_TRUE(has(name)) << name;
  }

  ::umask(old_umask);
  ::unsetenv("OSTREL_REGISTRY");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
