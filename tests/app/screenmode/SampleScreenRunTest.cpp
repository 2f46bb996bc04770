// The sample game while its opening message waits over the map, the pictures, the string
// picture and the movie: the full-screen key pressed twice from a full-screen start (window,
// then the maximised window), and the device made again from a poll on Direct3D 11 and lost
// on Direct3D 9. Each later read shows what the sample shows in its window at the same frame.
//
// The game's clock is a steady one (every frame takes exactly its time, as in the back-end
// frame test), so frame n is the same frame in every run; only the movie runs on the wall
// clock, and its corner is left out of the comparisons (it is checked to play).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "platform/gpu/Gpu.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/PlayerInProcess.h"
#include "tests/support/SampleGameShown.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/SampleEventData.h"

namespace sample_screen {

namespace fs = std::filesystem;
using zd_test::ChannelOf;

// The player on a steady clock; `onFrame` runs after each input poll (frame n), and the
// window is read at the frames asked for.
class SteadyPlayer : public zd_test::ScriptedPlayer {
 public:
  std::function<void(SteadyPlayer&)> onFrame;
  std::vector<int> readAt;
  std::vector<zd_test::WindowPixels> shown;
  int closeAt = 0;
  std::vector<int> apis;  // the graphics API in use at each read

  SteadyPlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    if (onFrame) onFrame(*this);
    if (std::find(readAt.begin(), readAt.end(), frames) != readAt.end()) {
      shown.push_back(zd_test::ReadWindowPixels(LibraryWindow()));
      apis.push_back(ZeDod::GetGraphicsApi());
    }
    if (frames == closeAt) CloseWindow();
  }

 private:
  zd_test::SteadyClock clock_{*this};
};

enum class Path { Direct3D11, Direct3D9, Software };
const char* PathName(Path p) { return p == Path::Direct3D11 ? "d3d11" : p == Path::Direct3D9 ? "d3d9" : "software"; }
int PathApi(Path p) { return p == Path::Direct3D11 ? 2 : p == Path::Direct3D9 ? 1 : 0; }

// The sample from a fresh copy on the path, windowed or in full screen, with fresh engine
// state; the reads in frame order (empty when the run never got to them).
std::vector<zd_test::WindowPixels> PlaySample(Path path, bool fullScreen, const std::vector<int>& readAt, int closeAt,
                                              const std::function<void(SteadyPlayer&)>& onFrame, const std::string& tag) {
  std::vector<zd_test::WindowPixels> shown;
  {
    engine::testing::CoreStateScope state;
    engine::testing::ScratchGameFolder folder;
    SteadyPlayer player;
    player.readAt = readAt;
    player.closeAt = closeAt;
    player.onFrame = onFrame;
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << error.message();
    std::string ini = std::string("[DEFAULT]\r\nStart=0\r\nWindowModeFlag=") + (fullScreen ? "0" : "1") + "\r\n";
    if (path == Path::Direct3D9) ini += "Old_DirectX_Use=1\r\n";
    if (path == Path::Software) ini += "SoftModeFlag=1\r\n";
    folder.WriteFile("Game.ini", ini);
    EXPECT_EQ(zd_test::RunPlayerInProcess(player), 0) << tag;
    for (std::size_t i = 0; i < player.apis.size(); ++i)
      EXPECT_EQ(player.apis[i], PathApi(path)) << tag << ": read " << i << " on another graphics API";
    shown = player.shown;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) zd_test::SaveShownPngAs(shown[i], tag + "-" + std::to_string(i));
  if (shown.size() != readAt.size()) ADD_FAILURE() << tag << ": " << shown.size() << " of " << readAt.size() << " reads";
  return shown;
}

// Pixels of a read more than 1 apart from the reference in some channel, outside the movie's
// corner; the first described in `first`.
int ApartFrom(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, std::string* first) {
  return zd_test::SamplePixelsApart(a, b, "the window before", first);
}

// White ink of the message band (below y 304), where the opening message's text stands.
int MessageInk(const zd_test::WindowPixels& pixels) {
  int ink = 0;
  for (int y = 304; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = pixels.At(x, y);
      ink += ChannelOf(p, 16) > 200 && ChannelOf(p, 8) > 200 && ChannelOf(p, 0) > 200;
    }
  return ink;
}

// What the sample shows at its probe frame: the map, the picture, the movie and text.
void ExpectSampleShown(const zd_test::WindowPixels& read, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(read.width, 640);
  ASSERT_EQ(read.height, 480);
  EXPECT_GE(zd_test::SampleTilesShown(read), 20 * 9 - 2);
  EXPECT_EQ(read.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  EXPECT_GE(zd_test::SampleMovieColours(read), 16u);
  EXPECT_GT(MessageInk(read), 100);
}

constexpr int kFirstRead = 20, kSecondRead = 40, kThirdRead = 60, kLastFrame = 70;

class SampleScreen : public zd_test::SampleWindowRun {};

// From a full-screen start the key goes to the window (the screen mode changes: the module
// starts again) and then to the maximised window; the window reads show the sample as its
// windowed start shows it, the message's text with it, on the path the game started on.
TEST_F(SampleScreen, TheFullScreenKeyPressedTwiceKeepsTheMessageText) {
  for (Path path : {Path::Direct3D11, Path::Direct3D9, Path::Software}) {
    if (path == Path::Direct3D9 && !ZdGpuAvailable()) continue;
    const std::string name = PathName(path);
    const std::vector<zd_test::WindowPixels> windowed =
        PlaySample(path, false, {kSecondRead}, kSecondRead + 1, nullptr, name + "-windowed");
    ASSERT_EQ(windowed.size(), 1u) << name;
    ExpectSampleShown(windowed[0], name + " windowed start");
    const auto pressF11 = [](SteadyPlayer& p) {
      zd_test::PushWindowFocus(p.LibraryWindow());
      if (p.frames == kFirstRead + 2 || p.frames == kSecondRead + 2)
        zd_test::PushWindowKey(p.LibraryWindow(), SDL_SCANCODE_F11, true);
      if (p.frames == kFirstRead + 3 || p.frames == kSecondRead + 3)
        zd_test::PushWindowKey(p.LibraryWindow(), SDL_SCANCODE_F11, false);
    };
    const std::vector<zd_test::WindowPixels> toggled =
        PlaySample(path, true, {kFirstRead, kSecondRead, kThirdRead}, kLastFrame, pressF11, name + "-f11");
    ASSERT_EQ(toggled.size(), 3u) << name;
    EXPECT_GT(toggled[0].width, 640) << name << ": the start is not in full screen";
    // After the first press: the window, as the windowed start shows it.
    std::string first;
    ExpectSampleShown(toggled[1], name + " after the first press");
    EXPECT_EQ(ApartFrom(toggled[1], windowed[0], &first), 0) << name << ": " << first;
    // After the second: the maximised window holds the same screen (on a display without a
    // window manager it may stay 640 x 480), its text still drawn.
    if (toggled[2].width == 640 && toggled[2].height == 480) {
      EXPECT_EQ(ApartFrom(toggled[2], windowed[0], &first), 0) << name << ": " << first;
    } else {
      int ink = 0;
      for (std::uint32_t p : toggled[2].pixels)
        ink += ChannelOf(p, 16) > 200 && ChannelOf(p, 8) > 200 && ChannelOf(p, 0) > 200;
      EXPECT_GT(ink, MessageInk(windowed[0])) << name << ": the maximised window shows no text";
    }
  }
}

// The device made again from a poll while the message waits and the movie plays: Direct3D 11
// through RecreateGraphicsDevice, Direct3D 9 through its lost device found at the check of
// the window's activation. The next reads show the map (not black), the pictures, the movie
// and the message's glyphs as a run without the re-creation shows them at the same frames.
TEST_F(SampleScreen, ADeviceMadeAgainFromAPollShowsTheMapTheMovieAndTheText) {
  if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  for (Path path : {Path::Direct3D11, Path::Direct3D9}) {
    const std::string name = PathName(path);
    const auto remake = [path](SteadyPlayer& p) {
      if (p.frames != kFirstRead + 2) return;
      if (path == Path::Direct3D11) {
        EXPECT_EQ(ZeDod::RecreateGraphicsDevice(), 0);
        return;
      }
      ZdGpuD3D9SetDeviceLostForTest(true);
      ZeDod::Graphics_Backend_Device_CheckLost();
      ZdGpuD3D9SetDeviceLostForTest(false);
    };
    const std::vector<int> readAt = {kFirstRead, kSecondRead, kThirdRead};
    const std::vector<zd_test::WindowPixels> kept = PlaySample(path, false, readAt, kLastFrame, nullptr, name + "-kept");
    const std::vector<zd_test::WindowPixels> reads = PlaySample(path, false, readAt, kLastFrame, remake, name + "-remade");
    ASSERT_EQ(kept.size(), 3u) << name;
    ASSERT_EQ(reads.size(), 3u) << name;
    for (std::size_t i = 0; i < 3; ++i) {
      ExpectSampleShown(reads[i], name + " read " + std::to_string(i) + (i == 0 ? " before" : " after the device came back"));
      std::string first;
      EXPECT_EQ(ApartFrom(reads[i], kept[i], &first), 0) << name << " read " << i << ": " << first;
    }
  }
}

}  // namespace sample_screen
