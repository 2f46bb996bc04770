// The sample game played by the whole player four times, once on each graphics back end it can
// end on: Direct3D 11 (Game.ini as the sample comes), Direct3D 9 (Old_DirectX_Use=1), Direct3D
// 9Ex (d3d11.dll missing) and the software path (SoftModeFlag=1). Each run reads the window at
// the same frame and again while the screenshot notice shows; the device frames must agree
// with Direct3D 11's pixel for pixel (within 1 per channel), the software one in what its
// rasterisers draw the same way.
//
// The game's clock is a steady one here: every frame takes exactly its time, so no frame's
// drawing is skipped however loaded the machine is, and frame 20 is the same frame in all four
// runs. Only the opening's movie runs on the wall clock, so its corner is left out of the
// comparison (it is checked to play).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/PlayerLibrary.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/PlayerInProcess.h"
#include "tests/support/SampleGameShown.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/SampleEventData.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"

namespace back_end_frames {

namespace fs = std::filesystem;
using zd_test::ChannelOf;
using engine::testing::ScratchGameFolder;

enum class BackEnd { Direct3D11, Direct3D9, Direct3D9Ex, Software };
const char* Name(BackEnd b) {
  switch (b) {
    case BackEnd::Direct3D11: return "d3d11";
    case BackEnd::Direct3D9: return "d3d9";
    case BackEnd::Direct3D9Ex: return "d3d9ex";
    case BackEnd::Software: return "software";
  }
  return "?";
}
// The graphics API a run must end on (0 software, 1 Direct3D 9, 2 Direct3D 11).
int ApiOf(BackEnd b) { return b == BackEnd::Direct3D11 ? 2 : b == BackEnd::Software ? 0 : 1; }

constexpr int kProbeFrame = 20, kShotFrame = 30, kCloseFrame = 40;
// The notice's band: rows 192 to 287 of the 640 x 480 window.
constexpr int kBandTop = 192, kBandBottom = 288;

// What one run showed.
struct Seen {
  int api = -1;   // the graphics API at the probe
  int isEx = -1;  // whether the Direct3D 9 object at the probe is the Ex one
  zd_test::WindowPixels frame;   // the window at the probe frame
  zd_test::WindowPixels notice;  // the window while the screenshot notice waits
  int notices = 0;
};

// The player with a steady clock: reads the window at the probe frame, presses Print Screen at
// the shot frame, reads the window while the notice waits and dismisses it with Escape, and
// closes the window as the user does.
class FramePlayer : public zd_test::ScriptedPlayer {
 public:
  Seen seen;

  // The steady clock (each frame lasts its 16.65 ms to the game) whose waits also drive the
  // screenshot notice while it shows.
  class SteadyClock : public zd_test::SteadyClock {
   public:
    explicit SteadyClock(FramePlayer& p) : zd_test::SteadyClock(p), p_(p) {}
    void WaitMilliseconds(int ms) override {
      if (engine::ScreenShotNoticeOpen()) p_.NoticeWait();
      zd_test::SteadyClock::WaitMilliseconds(ms);
    }

   private:
    FramePlayer& p_;
  };

  FramePlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    noticeWaits_ = 0;
    zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_ESCAPE, false);
    if (frames == kProbeFrame) {
      seen.frame = zd_test::ReadWindowPixels(LibraryWindow());
      seen.api = ZeDod::GetGraphicsApi();
      seen.isEx = ZeDod::D3D9_IsEx();
    }
    if (frames == kShotFrame) zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, true);
    if (frames == kCloseFrame) CloseWindow();
  }

 private:
  // The notice's waits: the first lets go of Print Screen (it comes before the notice is
  // shown), the second reads the window, and Escape is pressed and let go from then on until
  // the notice is gone (one press may be pumped with its release and never seen).
  void NoticeWait() {
    const int wait = ++noticeWaits_;
    if (wait == 1) {
      zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, false);
      return;
    }
    if (wait == 2) {
      ++seen.notices;
      seen.notice = zd_test::ReadWindowPixels(LibraryWindow());
    }
    zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_ESCAPE, wait % 2 == 0);
  }

  int noticeWaits_ = 0;
  SteadyClock clock_{*this};
};

// The sample played on one back end from a fresh copy, with fresh engine state.
Seen PlayOn(BackEnd backEnd) {
  Seen seen;
  {
    // Made first and ended last: fresh engine globals on both sides of the run.
    engine::testing::CoreStateScope state;
    ScratchGameFolder folder;
    FramePlayer player;
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << error.message();
    const std::string settings = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
    if (backEnd == BackEnd::Direct3D9) folder.WriteFile("Game.ini", settings + "Old_DirectX_Use=1\r\n");
    if (backEnd == BackEnd::Software) folder.WriteFile("Game.ini", settings + "SoftModeFlag=1\r\n");
    if (backEnd == BackEnd::Direct3D9Ex) ZdSetModuleMissingForTest("d3d11.dll");
    EXPECT_EQ(zd_test::RunPlayerInProcess(player), 0) << Name(backEnd);
    ZdSetModuleMissingForTest(nullptr);
    seen = player.seen;
  }
  zd_test::SaveShownPngAs(seen.frame, std::string(Name(backEnd)) + "-frame");
  zd_test::SaveShownPngAs(seen.notice, std::string(Name(backEnd)) + "-notice");
  return seen;
}

// The notice's band over the frame: dark green (the box of colour (0, 90, 0) laid over at 180 of
// 255) but for the two lines of white text, which ink some hundreds of pixels.
void ExpectNoticeBand(const zd_test::WindowPixels& notice, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(notice.width, 640);
  ASSERT_EQ(notice.height, 480);
  int green = 0, ink = 0, greyInk = 0;
  for (int y = kBandTop; y < kBandBottom; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = notice.At(x, y);
      green += ChannelOf(p, 16) < 0x30 && ChannelOf(p, 0) < 0x30 && ChannelOf(p, 8) > ChannelOf(p, 16);
      const bool inked = ChannelOf(p, 16) > 200 && ChannelOf(p, 8) > 200 && ChannelOf(p, 0) > 200;
      ink += inked;
      // The ink is the 16-bit cache's white: 255 in every channel, not 248.
      greyInk += inked && (p & 0xFFFFFFu) != 0xFFFFFFu;
    }
  EXPECT_GE(green, 640 * 96 * 9 / 10);
  EXPECT_GT(ink, 300);
  EXPECT_LT(ink, 1500);
  EXPECT_EQ(greyInk, 0);
}

class BackEndFrames : public zd_test::SampleWindowRun {};

TEST_F(BackEndFrames, EveryBackEndShowsTheSampleAsDirect3D11Does) {
  const BackEnd order[] = {BackEnd::Direct3D11, BackEnd::Direct3D9, BackEnd::Direct3D9Ex, BackEnd::Software};
  std::vector<Seen> seen;
  for (BackEnd b : order) {
    seen.push_back(PlayOn(b));
    const Seen& s = seen.back();
    // A run that fell back on another back end proves nothing about the one asked for.
    ASSERT_EQ(s.api, ApiOf(b)) << Name(b) << " ended on another graphics API";
    ASSERT_EQ(s.frame.width, 640) << Name(b);
    ASSERT_EQ(s.frame.height, 480) << Name(b);
    EXPECT_EQ(s.notices, 1) << Name(b);
  }
  EXPECT_EQ(seen[1].isEx, 0);
  EXPECT_EQ(seen[2].isEx, 1);

  const Seen& eleven = seen[0];
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(Name(order[i]));
    EXPECT_GE(zd_test::SampleTilesShown(seen[i].frame), 20 * 9 - 2);
    EXPECT_EQ(seen[i].frame.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
    EXPECT_GE(zd_test::SampleMovieColours(seen[i].frame), 16u);  // the movie plays in its corner
    ExpectNoticeBand(seen[i].notice, Name(order[i]));
  }
  // The two Direct3D 9 runs draw what Direct3D 11 draws: the whole frame, and the notice's band
  // with its text over the later frame.
  for (int i : {1, 2}) {
    SCOPED_TRACE(Name(order[i]));
    std::string first;
    EXPECT_EQ(zd_test::SamplePixelsApart(seen[i].frame, eleven.frame, "Direct3D 11", &first), 0) << first;
    ASSERT_EQ(seen[i].notice.width, 640);
    EXPECT_EQ(zd_test::SamplePixelsApart(seen[i].notice, eleven.notice, "Direct3D 11", &first), 0) << first;
  }
}

}  // namespace back_end_frames
