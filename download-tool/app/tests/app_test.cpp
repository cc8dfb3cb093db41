// CVosikApp in this process, where its windows can be driven: the help dialog, the second
// instance's error box, and the run log's lines.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download-tool/app/help_dialog.h"
#include "download-tool/app/vosik_app.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/testing/tool_fixture.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik {
namespace {

class VosikAppTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(platform::ui::Available());
    ASSERT_NE(::getcwd(old_dir_, sizeof old_dir_), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);  // the tool's logs go to its current directory
    ::setenv("OSTREL_LOCK_DIR", Path("locks").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_LOCK_DIR");
    ASSERT_EQ(::chdir(old_dir_), 0);
    ToolTest::TearDown();
  }
  char old_dir_[4096] = {};
};

TEST_F(VosikAppTest, HelpShowsTheHelpDialogWhateverElseIsWrong) {
  platform::ui::ScopedTestServices services;
  services.runner.Then([](platform::ui::Dialog& d) {
    EXPECT_NE(d.Text(kHelpTextId).find("/FORCE"), std::string::npos);
    EXPECT_TRUE(platform::ui::testing::Click(d, platform::ui::kIdOk));
  });
  EXPECT_EQ(CVosikApp().Run({"/h", "/COM:0", "/V", "/S"}), 0);
  EXPECT_EQ(services.runner.RunTemplates(), std::vector<int>{kHelpTemplate});
  EXPECT_NE(ReadFile("Vosik.Log").find(",CmdLine     ,/h /COM:0 /V /S\r\n"), std::string::npos);
  EXPECT_NE(ReadFile("Vosik.Log").find(",Exit        ,0x00000000,Success\r\n\r\n"), std::string::npos);
}

TEST_F(VosikAppTest, ASecondCopyShowsItsBoxOnlyInDialogMode) {
  platform::InstanceLock first;
  ASSERT_EQ(platform::InstanceLock::TryAcquire(kInstanceLockName, &first, nullptr),
            platform::InstanceLock::Outcome::kAcquired);
  platform::ui::ScopedTestServices services;
  EXPECT_EQ(CVosikApp().Run({}), 0x41);
  ASSERT_EQ(services.boxes.Shown().size(), 1u);
  EXPECT_EQ(services.boxes.Shown()[0].text, ErrorBoxText(0x41));
  EXPECT_EQ(services.boxes.Shown()[0].title, "Vosik");
  EXPECT_NE(ReadFile("Vosik.Log").find(",CmdLine     ,(EMPTY)\r\n"), std::string::npos);
  EXPECT_EQ(CVosikApp().Run({"/V", "/MODE:4"}), 0x41);
  EXPECT_EQ(services.boxes.Shown().size(), 1u);
  EXPECT_TRUE(services.runner.RunTemplates().empty());
}

}  // namespace
}  // namespace vosik
