// The player run in this process on a game that reads the first pad's name and kind and the
// first touch point: a virtual SDL joystick stands for the pad, a touch frame is handed to the
// input layer on a window scaled to 200 %.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "tests/support/SdlSubsystem.h"
#include "ZeDodSource/Windows/ZdInputWin/InputParts.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/data/VariableStore.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

using namespace probe_game;

constexpr const char* kPadName = "ZeDod Probe Pad";

// Every frame: the pad's name and kind (strings 70 and 71) into string variables 10 and 11,
// touch point 0's x and y (key input on the touch device) into variables 60 and 61.
std::vector<CommonEvent> PadTouchEvents() {
  std::vector<EventCommand> main;
  Append(main, script::Loop());
  Append(main, SetText(3000010, "\\sysS[70]", 1));
  Append(main, SetText(3000011, "\\sysS[71]", 1));
  Append(main, Cmd(cmd::kKeyInput, 1, {2000060, 0x1000 | 0x600 | 1, 0}));
  Append(main, Cmd(cmd::kKeyInput, 1, {2000061, 0x1000 | 0x600 | 2, 0}));
  Append(main, Wait(1, 1));
  Append(main, script::LoopEnd());
  return {Event("main", 0x21, 2000001, 0, main)};
}

// The player with a scripted frame: scales the window, hands over a touch, reads the game.
class PadTouchPlayer : public zd_test::ScriptedPlayer {
 public:
  std::string padName, padKind;
  int touchX = -99, touchY = -99, touchBefore = -99;

 protected:
  void OnFrame() override {
    if (frames == 20) {
      touchBefore = GetVariable(2000060);
      Window().SetWindowScaleFactors(2.0, 2.0);
      ZeDod::TouchFrame frame{};
      frame.PointCount = 1;
      frame.Points[0] = {1, 5, 200, 100};
      ZeDod::OnTouchFrame(&frame);
    }
    if (frames == 40) {
      padName = GetStringVariable(3000010);
      padKind = GetStringVariable(3000011);
      touchX = GetVariable(2000060);
      touchY = GetVariable(2000061);
      CloseWindow();
    }
  }
};

TEST(PadTouchRun, TheFirstPadsNameAndKindAndATouchOnAScaledWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // A pad of the DualShock 4's vendor and product, which the pad input reports as kind 4.
  ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = 4;
  desc.vendor_id = 0x054C;
  desc.product_id = 0x05C4;
  desc.name = kPadName;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  {
    engine::testing::CoreStateScope state;
    engine::testing::ScratchGameFolder folder;
    ASSERT_TRUE(WriteProbeGame(folder.Path(), PadTouchEvents()));
    folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n");
    PadTouchPlayer player;
    zd_test::InstallPlayer(player);
    EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
    zd_test::RemovePlayer();

    ASSERT_GE(player.frames, 40);
    EXPECT_EQ(player.padName, kPadName);
    EXPECT_EQ(player.padKind, "PS_DUAL_SHOCK_4");
    // No touch yet: -1; then (200, 100) of the window at 200 % is (100, 50) of the game.
    EXPECT_EQ(player.touchBefore, -1);
    EXPECT_EQ(player.touchX, 100);
    EXPECT_EQ(player.touchY, 50);
  }
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
