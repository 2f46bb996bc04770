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
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/SampleEventData.h"

namespace sample_screen {

namespace fs = std::filesystem;

void PushSampleKey(HWND window, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(ZdGetSdlWindow(window));
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  SDL_PushEvent(&e);
}

// The window's activation as the window system reports it: keys count only while the game's
// window is active, and a window made after another in the same process may not have been
// told it is.
void PushSampleKeyFocus(HWND window) {
  if (ZeDod::IsAppActive()) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(ZdGetSdlWindow(window));
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
}

// The player on a steady clock; `onFrame` runs after each input poll (frame n), and the
// window is read at the frames asked for.
class SteadyPlayer : public zd_test::ScriptedPlayer {
 public:
  std::function<void(SteadyPlayer&)> onFrame;
  std::vector<int> readAt;
  std::vector<zd_test::WindowPixels> shown;
  int closeAt = 0;
  int api = -1;

  class SteadyClock : public PlayerClock {
   public:
    explicit SteadyClock(SteadyPlayer& p) : PlayerClock(p) {}
    std::int32_t GetTimeMilliseconds() override {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs_ / 1000));
    }
    std::int64_t GetTimeMicroseconds() override { return nowUs_ += 50; }
    void WaitMilliseconds(int ms) override {
      if (ms > 0) nowUs_ += static_cast<std::int64_t>(ms) * 1000;
      PlayerClock::WaitMilliseconds(0);
    }
    void SleepMilliseconds(int ms) override {
      if (ms > 0) nowUs_ += static_cast<std::int64_t>(ms) * 1000;
    }

   private:
    std::int64_t nowUs_ = 1000000;
  };

  SteadyPlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    if (onFrame) onFrame(*this);
    if (std::find(readAt.begin(), readAt.end(), frames) != readAt.end()) {
      shown.push_back(zd_test::ReadWindowPixels(LibraryWindow()));
      api = ZeDod::GetGraphicsApi();
    }
    if (frames == closeAt) CloseWindow();
  }

 private:
  SteadyClock clock_{*this};
};

enum class Path { Direct3D11, Direct3D9, Software };
const char* PathName(Path p) { return p == Path::Direct3D11 ? "d3d11" : p == Path::Direct3D9 ? "d3d9" : "software"; }
int PathApi(Path p) { return p == Path::Direct3D11 ? 2 : p == Path::Direct3D9 ? 1 : 0; }

// Saves a read as <ZD_SAVE_WINDOW_PNG>-<tag>.png when that variable is set.
void KeepSampleShot(const zd_test::WindowPixels& shown, const std::string& tag) {
  const char* base = std::getenv("ZD_SAVE_WINDOW_PNG");
  if (base == nullptr || shown.pixels.empty()) return;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : shown.pixels) rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(shown.width, shown.height, rgb);
  std::ofstream(std::string(base) + "-" + tag + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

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
    engine::GameIni() = engine::GameIniSettings();
    engine::SetEngineServices(&player);
    engine::SetExitHandler([](int code) { throw engine::testing::ProgramExited{code}; });
    ZeDod::ResetLogFolder();
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << error.message();
    std::string ini = std::string("[DEFAULT]\r\nStart=0\r\nWindowModeFlag=") + (fullScreen ? "0" : "1") + "\r\n";
    if (path == Path::Direct3D9) ini += "Old_DirectX_Use=1\r\n";
    if (path == Path::Software) ini += "SoftModeFlag=1\r\n";
    folder.WriteFile("Game.ini", ini);
    EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0) << tag;
    engine::SetEngineServices(nullptr);
    engine::SetExitHandler(nullptr);
    EXPECT_EQ(player.api, PathApi(path)) << tag << " ended on another graphics API";
    shown = player.shown;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) KeepSampleShot(shown[i], tag + "-" + std::to_string(i));
  if (shown.size() != readAt.size()) ADD_FAILURE() << tag << ": " << shown.size() << " of " << readAt.size() << " reads";
  return shown;
}

int SampleChannel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

bool InMovieCorner(int x, int y) {
  return x >= kSampleMovieX && x < kSampleMovieX + 160 * kSampleMovieZoom / 100 && y >= kSampleMovieY &&
         y < kSampleMovieY + 120 * kSampleMovieZoom / 100;
}

// Pixels of a 640 x 480 read more than 1 apart from the reference in some channel, outside the
// movie's corner; the first described in `first`.
int ApartFrom(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, std::string* first) {
  *first = "";
  if (a.width != 640 || a.height != 480 || b.width != 640 || b.height != 480) {
    *first = "a read is " + std::to_string(a.width) + " x " + std::to_string(a.height);
    return -1;
  }
  int apart = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (InMovieCorner(x, y)) continue;
      bool far = false;
      for (int shift : {0, 8, 16}) far |= std::abs(SampleChannel(a.At(x, y), shift) - SampleChannel(b.At(x, y), shift)) > 1;
      if (far && apart++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d,%d) shows %06X, the window before %06X", x, y, a.At(x, y), b.At(x, y));
        *first = text;
      }
    }
  return apart;
}

// Tile centres of the sample's first map above the opening message that show their chip's colour.
int MapTilesShown(const zd_test::WindowPixels& pixels) {
  const MapData sample = SampleMap();
  const std::vector<std::uint32_t> colours = SampleChipColours();
  int shown = 0;
  for (int tx = 0; tx < 20; ++tx)
    for (int ty = 0; ty * 32 + 16 < 304; ++ty) {
      const std::int32_t chip = sample.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
      shown += pixels.At(tx * 32 + 16, ty * 32 + 16) == colours[static_cast<std::size_t>(chip)];
    }
  return shown;
}

std::size_t MovieCornerColours(const zd_test::WindowPixels& pixels) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (InMovieCorner(x, y)) colours.insert(pixels.At(x, y));
  return colours.size();
}

// White ink of the message band (below y 304), where the opening message's text stands.
int MessageInk(const zd_test::WindowPixels& pixels) {
  int ink = 0;
  for (int y = 304; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = pixels.At(x, y);
      ink += SampleChannel(p, 16) > 200 && SampleChannel(p, 8) > 200 && SampleChannel(p, 0) > 200;
    }
  return ink;
}

// What the sample shows at its probe frame: the map, the picture, the movie and text.
void ExpectSampleShown(const zd_test::WindowPixels& read, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(read.width, 640);
  ASSERT_EQ(read.height, 480);
  EXPECT_GE(MapTilesShown(read), 20 * 9 - 2);
  EXPECT_EQ(read.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
  EXPECT_GE(MovieCornerColours(read), 16u);
  EXPECT_GT(MessageInk(read), 100);
}

constexpr int kFirstRead = 20, kSecondRead = 40, kThirdRead = 60, kLastFrame = 70;

class SampleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
    static const SYSTEMTIME fixed{2026, 12, 1, 14, 6, 0, 0, 0};
    ZdClockSetLocalTimeOverride(&fixed);
  }
  void TearDown() override { ZdClockSetLocalTimeOverride(nullptr); }
};

// From a full-screen start the key goes to the window (the screen mode changes: the module
// starts again) and then to the maximised window; the window reads show the sample as its
// windowed start shows it, the message's text with it.
TEST_F(SampleScreen, TheFullScreenKeyPressedTwiceKeepsTheMessageText) {
  for (Path path : {Path::Direct3D11, Path::Software}) {
    const std::string name = PathName(path);
    const std::vector<zd_test::WindowPixels> windowed =
        PlaySample(path, false, {kSecondRead}, kSecondRead + 1, nullptr, name + "-windowed");
    ASSERT_EQ(windowed.size(), 1u) << name;
    ExpectSampleShown(windowed[0], name + " windowed start");
    const auto pressF11 = [](SteadyPlayer& p) {
      PushSampleKeyFocus(p.LibraryWindow());
      if (p.frames == kFirstRead + 2 || p.frames == kSecondRead + 2) PushSampleKey(p.LibraryWindow(), SDL_SCANCODE_F11, true);
      if (p.frames == kFirstRead + 3 || p.frames == kSecondRead + 3) PushSampleKey(p.LibraryWindow(), SDL_SCANCODE_F11, false);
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
        ink += SampleChannel(p, 16) > 200 && SampleChannel(p, 8) > 200 && SampleChannel(p, 0) > 200;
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
