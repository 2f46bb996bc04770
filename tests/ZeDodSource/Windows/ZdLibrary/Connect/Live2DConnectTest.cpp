// The Live2D part as the real library starts and ends it: the core library is never loaded
// (the module registry holds none), so the start ends the part quietly, handle type 20 stays
// unregistered, and the end's second run of the part's end and a screen-mode change are harmless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdLive2DCubism4Win/Live2DCore.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdLive2DCubism4/ZdLive2D.h"

using namespace ZeDod;

namespace {

std::vector<std::string> gLive2DConnectLog;
void (*gLive2DConnectLogNext)(const char*) = nullptr;

class Live2DConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdSetModuleFolder("/tmp/zd-live2d-connect-test-" + std::to_string(::getpid()));
    ZdIgnoreDisplayFocus(true);
    ResetLibraryParts();
    ConnectLibraryParts();
    gLive2DConnectLog.clear();
    gLive2DConnectLogNext = GetLibraryParts().Log.WriteLogText;
    GetLibraryParts().Log.WriteLogText = [](const char* text) {
      gLive2DConnectLog.emplace_back(text);
      gLive2DConnectLogNext(text);
    };
    ResetWindowSettings();
    StoreWindowModeFlag(1);
    SetWindowCaption("Live2D");
  }
  void TearDown() override { ResetLibraryParts(); }
};

TEST_F(Live2DConnect, TheStartEndsThePartQuietlyAndTheEndRunsItAgain) {
  ASSERT_EQ(GetLibraryParts().Models.InitializeLive2D, &InitializeLive2D);
  ASSERT_EQ(LibraryStartUp(), 0);
  for (const std::string& line : gLive2DConnectLog) EXPECT_EQ(line.find("Live2D"), std::string::npos) << line;
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag, 0);
  EXPECT_EQ(NewHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1), -1);
  EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
  EXPECT_EQ(GetLive2DState().Initialized, 0);
  // A screen-mode change deletes the (absent) Live2D models on its way.
  EXPECT_EQ(GetLibraryParts().Graphics.ChangeScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag, 0);
  // The end runs the part's end a second time; the sanitizers see any double free or leak.
  EXPECT_EQ(LibraryShutDown(), 0);
  for (const std::string& line : gLive2DConnectLog) EXPECT_EQ(line.find("Live2D"), std::string::npos) << line;
}

}  // namespace
