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
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/SampleEventData.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"

namespace back_end_frames {

namespace fs = std::filesystem;
using engine::testing::ProgramExited;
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

// A key event as the window system sends it to the window.
void PushKey(HWND window, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(ZdGetSdlWindow(window));
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  SDL_PushEvent(&e);
}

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

  // Time moves only by the waits the frame loop asks for (and a little per reading, so the
  // spin of the precise pacing ends): each frame lasts its 16.65 ms to the game. The waits
  // still process the window's messages.
  class SteadyClock : public PlayerClock {
   public:
    explicit SteadyClock(FramePlayer& p) : PlayerClock(p), p_(p) {}
    std::int32_t GetTimeMilliseconds() override {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs_ / 1000));
    }
    std::int64_t GetTimeMicroseconds() override { return nowUs_ += 50; }
    void WaitMilliseconds(int ms) override {
      if (engine::ScreenShotNoticeOpen()) p_.NoticeWait();
      if (ms > 0) nowUs_ += static_cast<std::int64_t>(ms) * 1000;
      PlayerClock::WaitMilliseconds(0);
    }
    void SleepMilliseconds(int ms) override {
      if (ms > 0) nowUs_ += static_cast<std::int64_t>(ms) * 1000;
    }

   private:
    FramePlayer& p_;
    std::int64_t nowUs_ = 1000000;
  };

  FramePlayer() { SetClock(&clock_); }

 protected:
  void OnFrame() override {
    noticeWaits_ = 0;
    PushKey(LibraryWindow(), SDL_SCANCODE_ESCAPE, false);
    if (frames == kProbeFrame) {
      seen.frame = zd_test::ReadWindowPixels(LibraryWindow());
      seen.api = ZeDod::GetGraphicsApi();
      seen.isEx = ZeDod::D3D9_IsEx();
    }
    if (frames == kShotFrame) PushKey(LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, true);
    if (frames == kCloseFrame) CloseWindow();
  }

 private:
  // The notice's waits: the first lets go of Print Screen (it comes before the notice is
  // shown), the second reads the window, and Escape is pressed and let go from then on until
  // the notice is gone (one press may be pumped with its release and never seen).
  void NoticeWait() {
    const int wait = ++noticeWaits_;
    if (wait == 1) {
      PushKey(LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, false);
      return;
    }
    if (wait == 2) {
      ++seen.notices;
      seen.notice = zd_test::ReadWindowPixels(LibraryWindow());
    }
    PushKey(LibraryWindow(), SDL_SCANCODE_ESCAPE, wait % 2 == 0);
  }

  int noticeWaits_ = 0;
  SteadyClock clock_{*this};
};

// Saves a window read-back as <ZD_SAVE_WINDOW_PNG>-<tag>.png when that variable is set, so a
// person can look at the frames.
void SaveFrame(const zd_test::WindowPixels& shown, const std::string& tag) {
  const char* base = std::getenv("ZD_SAVE_WINDOW_PNG");
  if (base == nullptr || shown.pixels.empty()) return;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : shown.pixels)
    rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(shown.width, shown.height, rgb);
  std::ofstream(std::string(base) + "-" + tag + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The sample played on one back end from a fresh copy, with fresh engine state.
Seen PlayOn(BackEnd backEnd) {
  Seen seen;
  {
    // Made first and ended last: fresh engine globals on both sides of the run.
    engine::testing::CoreStateScope state;
    ScratchGameFolder folder;
    FramePlayer player;
    engine::GameIni() = engine::GameIniSettings();
    engine::SetEngineServices(&player);
    engine::SetExitHandler([](int code) { throw ProgramExited{code}; });
    ZeDod::ResetLogFolder();
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << error.message();
    const std::string settings = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
    if (backEnd == BackEnd::Direct3D9) folder.WriteFile("Game.ini", settings + "Old_DirectX_Use=1\r\n");
    if (backEnd == BackEnd::Software) folder.WriteFile("Game.ini", settings + "SoftModeFlag=1\r\n");
    if (backEnd == BackEnd::Direct3D9Ex) ZdSetModuleMissingForTest("d3d11.dll");
    EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0) << Name(backEnd);
    ZdSetModuleMissingForTest(nullptr);
    engine::SetEngineServices(nullptr);
    engine::SetExitHandler(nullptr);
    seen = player.seen;
  }
  SaveFrame(seen.frame, std::string(Name(backEnd)) + "-frame");
  SaveFrame(seen.notice, std::string(Name(backEnd)) + "-notice");
  return seen;
}

int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

bool InMovie(int x, int y) {
  return x >= kSampleMovieX && x < kSampleMovieX + 160 * kSampleMovieZoom / 100 && y >= kSampleMovieY &&
         y < kSampleMovieY + 120 * kSampleMovieZoom / 100;
}

// Pixels of `a` more than 1 apart from `b` in some channel outside the movie's corner; the
// first of them described in `first`. The notice's small font is cached in 16 bits
// (X1R5G5B5): its white ink must read 255 on every back end, widened or sampled.
int PixelsApart(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, std::string* first) {
  int apart = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (InMovie(x, y)) continue;
      const std::uint32_t p = a.At(x, y), q = b.At(x, y);
      bool far = false;
      for (int shift : {0, 8, 16}) far |= std::abs(Channel(p, shift) - Channel(q, shift)) > 1;
      if (far && apart++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d,%d) shows %06X, Direct3D 11 %06X", x, y, p, q);
        *first = text;
      }
    }
  return apart;
}

// How many tile centres of the sample's first map, above the opening message (y 304 down), show
// the colour of their chip.
int TilesShown(const zd_test::WindowPixels& pixels) {
  const MapData sample = SampleMap();
  const std::vector<std::uint32_t> chipColours = SampleChipColours();
  int shown = 0;
  for (int tx = 0; tx < 20; ++tx)
    for (int ty = 0; ty * 32 + 16 < 304; ++ty) {
      const std::int32_t chip = sample.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
      shown += pixels.At(tx * 32 + 16, ty * 32 + 16) == chipColours[static_cast<std::size_t>(chip)];
    }
  return shown;
}

// The distinct colours of the movie's corner: its bars and ramps give dozens.
std::size_t MovieColours(const zd_test::WindowPixels& pixels) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (InMovie(x, y)) colours.insert(pixels.At(x, y));
  return colours.size();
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
      green += Channel(p, 16) < 0x30 && Channel(p, 0) < 0x30 && Channel(p, 8) > Channel(p, 16);
      const bool inked = Channel(p, 16) > 200 && Channel(p, 8) > 200 && Channel(p, 0) > 200;
      ink += inked;
      // The ink is the 16-bit cache's white: 255 in every channel, not 248.
      greyInk += inked && (p & 0xFFFFFFu) != 0xFFFFFFu;
    }
  EXPECT_GE(green, 640 * 96 * 9 / 10);
  EXPECT_GT(ink, 300);
  EXPECT_LT(ink, 1500);
  EXPECT_EQ(greyInk, 0);
}

class BackEndFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
    // The notice names the screenshot's file by the local time: the same name in every run.
    static const SYSTEMTIME fixed{2026, 12, 1, 14, 6, 0, 0, 0};
    ZdClockSetLocalTimeOverride(&fixed);
  }
  void TearDown() override { ZdClockSetLocalTimeOverride(nullptr); }
};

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
    EXPECT_GE(TilesShown(seen[i].frame), 20 * 9 - 2);
    EXPECT_EQ(seen[i].frame.At(kSamplePictureX + 8, kSamplePictureY + 8), kSamplePictureColour);
    EXPECT_GE(MovieColours(seen[i].frame), 16u);  // the movie plays in its corner
    ExpectNoticeBand(seen[i].notice, Name(order[i]));
  }
  // The two Direct3D 9 runs draw what Direct3D 11 draws: the whole frame, and the notice's band
  // with its text over the later frame.
  for (int i : {1, 2}) {
    SCOPED_TRACE(Name(order[i]));
    std::string first;
    EXPECT_EQ(PixelsApart(seen[i].frame, eleven.frame, &first), 0) << first;
    ASSERT_EQ(seen[i].notice.width, 640);
    EXPECT_EQ(PixelsApart(seen[i].notice, eleven.notice, &first), 0) << first;
  }
}

}  // namespace back_end_frames
