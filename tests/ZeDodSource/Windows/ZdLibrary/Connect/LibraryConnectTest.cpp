// The library started with the real input and text-input layers: a typed character and a
// wheel notch from the display reach them through the window procedure.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace ZeDod;

namespace {

TEST(LibraryConnect, TypedTextAndWheelReachTheInputLayers) {
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  ZdSetModuleFolder("/tmp/zd-library-connect-test-" + std::to_string(::getpid()));
  ZdIgnoreDisplayFocus(true);
  GetLibraryParts() = LibraryParts{};
  ConnectLibraryParts();
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  SetWindowCaption("接続");
  ASSERT_EQ(LibraryStartUp(), 0);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  ResetInputCharBuffer();
  Uint32 id = SDL_GetWindowID(ZdGetSdlWindow(GetLibraryWindowHandle()));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = id;
  SDL_strlcpy(text.text.text, "z", sizeof(text.text.text));
  SDL_PushEvent(&text);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  wheel.wheel.y = 1;
  SDL_PushEvent(&wheel);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  WCHAR units[2] = {};
  ASSERT_EQ(PopInputChar(units), 1);
  EXPECT_EQ(units[0], u'z');
  EXPECT_EQ(GetMouseWheelSteps(), 1);
  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_FALSE(IsWindow(GetLibraryWindowHandle()));
  // The end released the function table; later calls load it again and find no window.
  EXPECT_EQ(SetWindowScaleFactors(2.0, 0), 0);
  EXPECT_EQ(SetWindowCaption("後"), 0);
  EXPECT_EQ(LibraryProcessMessages(), -1);
}

}  // namespace
