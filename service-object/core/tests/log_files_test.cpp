// The files the service writes into its log directory, for a whole session over a
// pseudo-terminal: every log is for its owner and group only, whatever the umask, and a link
// planted at a log's name is never followed.

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "service-object/core/tests/cash_service_fixture.h"
#include "service-object/core/tests/pty_service_fixture.h"

namespace pty_test {
namespace {

// The daily file of a letter for today, or for a later day.
std::string DailyName(char letter, int days_from_now = 0) {
  const std::time_t when = std::time(nullptr) + days_from_now * 86400;
  std::tm t{};
  ::localtime_r(&when, &t);
  return platform::Format("%c%02d%02d%02d.log", letter, t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
}

using LogFilesTest = PtyServiceTest;

TEST_F(LogFilesTest, EveryLogIsForOwnerAndGroupOnlyAndNoPlantedLinkIsFollowed) {
  const mode_t old_umask = ::umask(0);

  // Links planted at the names of today's (and, near midnight, tomorrow's) trace and history.
  const std::string victim = (dir_ / "victim").string();
  ASSERT_TRUE(platform::AppendToFile(victim, "kept"));
  std::vector<std::string> planted;
  for (int day = 0; day < 2; ++day) {
    for (char letter : {'T', 'H'}) planted.push_back((Logs() / DailyName(letter, day)).string());
  }
  for (const std::string& link : planted) ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

  Start(2, {{"SerialLogFileName", "serial.log"}}, [](sim::CashMachine& cash) {
    cash.SetInventory(cash_test::CashServiceTest::DefaultCash());
  });
  EXPECT_EQ(tassil_->DispenseChange(1234), 0);
  EXPECT_EQ(tassil_->CloseService(), 0);
  tassil_.Reset();

  EXPECT_EQ(platform::ReadWholeFile(victim), "kept");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Logs())) {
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
}

}  // namespace
}  // namespace pty_test
