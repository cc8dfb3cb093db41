// This program links the dialog layer but not its window system: the layer loads Qt from beside
// the platform library when the first dialog runs, and not before.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/ui.h"

namespace platform::ui {
namespace {

bool QtLoaded() { return dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

TEST(UiLoading, QtLoadsWhenTheFirstDialogRunsAndNotBefore) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TemplateSet set;
  ASSERT_TRUE(ParseTemplates("dialog 5 \"x\" size 100 50\nend\n", &set));
  class EndsAtOnce : public Dialog {
   public:
    using Dialog::Dialog;

   protected:
    bool OnInitDialog() override {
      EndDialog(5);
      return true;
    }
  } dialog(*set.Find(5));
  PumpEvents();  // nothing to pump yet, and nothing loaded by it
  EXPECT_FALSE(HostApplicationHere()) << "a program without Qt has no application to show in";
  EXPECT_FALSE(QtLoaded());
  EXPECT_EQ(dialog.RunModal(), 5);
  EXPECT_TRUE(QtLoaded());
  EXPECT_TRUE(HostApplicationHere()) << "the application the first dialog made";
}

}  // namespace
}  // namespace platform::ui
