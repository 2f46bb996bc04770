// A game that switches the screen mode itself: it shows a string picture, an image picture
// and a message over its map, writes system value 138 (full screen, then window again) and
// shows the message after each switch, then reads the value back into a file and ends. Run on
// Direct3D 11, Direct3D 9 and the software path; the window is read while each message waits,
// and each later read shows what the first showed: the text, the pictures and the map.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tests/support/PlayerInProcess.h"

namespace {

using namespace picture_run;

// The variable the script raises to n just before its n-th message.
constexpr std::int32_t kMessageVariable = 2000030;
constexpr std::int32_t kModeValue = 9000138;  // system value 138, the screen mode
constexpr std::int32_t kModeRead = 2000031;
constexpr int kMessages = 3;

enum class Device { Direct3D11, Direct3D9 };

class ScreenModeRun : public PictureRunFixture {
 protected:
  // The game run on the back end of the parameter (and, on a device, of `device`): the window
  // read while each message waits, and after the game wrote its last file. Empty (after a
  // failure) when a read never came.
  std::vector<zd_test::WindowPixels> RunSwitchingGame(Device device) {
    GameSetup setup;
    setup.fontSmoothing = 1;
    setup.gameFont = "IPAGothic";
    if (!Software() && device == Device::Direct3D9) setup.extraIni = "Old_DirectX_Use=1\r\n";
    std::vector<EventCommand>& c = setup.script;
    c.push_back(Set(9000011, 9999));  // text typed out in the first frame
    script::PictureOperands text;
    text.flags = 0x20;  // a string picture
    text.id = 1;
    text.x = 100, text.y = 60;
    text.zoom = 100;
    text.name = "Start Game";
    c.push_back(script::PictureCommand(text));
    c.push_back(Show(2, "Picture/foe2.png", 300, 140));
    for (int n = 1; n <= kMessages; ++n) {
      if (n == 2) c.push_back(Set(kModeValue, 2));
      if (n == 3) c.push_back(Set(kModeValue, 0));
      c.push_back(Set(kMessageVariable, n));
      c.push_back(script::Message("Hello World"));
    }
    c.push_back(Set(kModeRead, kModeValue));
    Append(c, WriteFile("end.txt", "mode \\v[2000031]"));

    WriteGame(setup);
    if (::testing::Test::HasFatalFailure()) return {};
    std::vector<std::string> awaited;
    for (int n = 1; n <= kMessages; ++n) awaited.push_back("shot" + std::to_string(n) + ".txt");
    awaited.push_back("end.txt");
    for (const std::string& file : awaited) fs::remove(folder_.Path() / file);
    fs::remove(folder_.Path() / engine::kErrorLogName);

    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.awaited = awaited;
    player.folder = folder_.Path();
    // Each message: once it has waited 40 frames (typed out, the window settled) the test
    // leaves its file, the player reads the window four frames later, and then the confirm key
    // is pressed and let go until the script moves on.
    int shownAt = -1, shownFor = 0, pressedAt = -1;
    player.onPoll = [&](PictureRunPlayer& p) {
      zd_test::PushWindowFocus(p.Handle());
      const int n = GetVariable(kMessageVariable);
      if (n < 1 || n > kMessages) return;
      if (shownFor != n) shownFor = n, shownAt = p.frames, pressedAt = -1;
      if (p.frames == shownAt + 40) WriteBytesToFile((p.folder / awaited[n - 1]).string(), {});
      if (p.shown.size() < static_cast<std::size_t>(n)) return;
      if (pressedAt < 0 || p.frames >= pressedAt + 6) {
        zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_RETURN, true);
        pressedAt = p.frames;
      } else if (p.frames == pressedAt + 1) {
        zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_RETURN, false);
      }
    };
    ZdNlsSetLocaleName("en_US.UTF-8");
    zd_test::RunPlayerInProcess(player);
    ZdNlsSetLocaleName("");
    EXPECT_TRUE(player.reports.empty()) << "the game stopped at an error report";
    if (player.shown.size() != awaited.size()) {
      ADD_FAILURE() << "the window was read for " << player.shown.size() << " of " << awaited.size() << " files in "
                    << player.frames << " frames; the script stood at message " << GetVariable(kMessageVariable);
      return {};
    }
    const std::string tag = !Software() && device == Device::Direct3D9 ? "d3d9" : Tag();
    for (std::size_t i = 0; i < player.shown.size(); ++i)
      KeepShot(player.shown[i], "screen-mode-" + std::to_string(i + 1) + "-" + tag);
    return player.shown;
  }
};

// The 640 x 480 screen inside a window of any size, as the full-screen present scales it:
// the whole height or the whole width, centred.
struct ScreenPlace {
  int left = 0, top = 0, width = 640, height = 480;
};
ScreenPlace PlaceIn(int windowWidth, int windowHeight) {
  ScreenPlace p;
  const int scaledWidth = windowHeight * 640 / 480;
  if (scaledWidth < windowWidth) {
    p.width = scaledWidth, p.height = windowHeight;
  } else {
    p.width = windowWidth, p.height = windowWidth * 480 / 640;
  }
  p.left = (windowWidth - p.width) / 2;
  p.top = (windowHeight - p.height) / 2;
  return p;
}

// White ink of a 16-bit glyph cache reads 248 or 255 a channel by the back end's texture
// format (as in the back-end frame test): both are the same white.
constexpr int kSixteenBitWhite = 248;

bool Ink(std::uint32_t p) { return Channel(p, 16) > 200 && Channel(p, 8) > 200 && Channel(p, 0) > 200; }

// Pixels of the screen's rectangle whose colour in `shown` (scaled by the present) lies
// outside the colours of the 3 x 3 pixels around the same place in `before`, by more than 1 a
// channel: whatever filter scales the screen, it mixes only neighbouring pixels.
int UnlikeBefore(const zd_test::WindowPixels& shown, const zd_test::WindowPixels& before, int left, int top,
                 int right, int bottom, std::string* first) {
  const ScreenPlace place = PlaceIn(shown.width, shown.height);
  int unlike = 0;
  for (int wy = place.top; wy < place.top + place.height; ++wy)
    for (int wx = place.left; wx < place.left + place.width; ++wx) {
      const int x = (wx - place.left) * 640 / place.width, y = (wy - place.top) * 480 / place.height;
      if (x < left || x >= right || y < top || y >= bottom) continue;
      const std::uint32_t p = shown.At(wx, wy);
      bool inside = true;
      for (int shift : {16, 8, 0}) {
        int low = 255, high = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int c = Channel(before.At(std::clamp(x + dx, 0, 639), std::clamp(y + dy, 0, 479)), shift);
            low = std::min(low, c), high = std::max(high, c);
          }
        const int c = Channel(p, shift);
        inside = inside && ((c >= low - 1 && c <= high + 1) || (c >= kSixteenBitWhite && high >= kSixteenBitWhite));
      }
      if (!inside && unlike++ == 0) {
        char text[128];
        std::snprintf(text, sizeof text, "window (%d,%d) shows %06X where the screen (%d,%d) showed %06X", wx, wy, p, x,
                      y, before.At(x, y));
        *first = text;
      }
    }
  return unlike;
}

// White ink in the screen's rectangle, counted in screen pixels (window pixels over the scale).
int InkIn(const zd_test::WindowPixels& shown, int left, int top, int right, int bottom) {
  const ScreenPlace place = PlaceIn(shown.width, shown.height);
  int ink = 0;
  for (int wy = place.top; wy < place.top + place.height; ++wy)
    for (int wx = place.left; wx < place.left + place.width; ++wx) {
      const int x = (wx - place.left) * 640 / place.width, y = (wy - place.top) * 480 / place.height;
      if (x >= left && x < right && y >= top && y < bottom) ink += Ink(shown.At(wx, wy));
    }
  return ink * 640 / place.width * 480 / place.height;
}

void ExpectSameScreen(const std::vector<zd_test::WindowPixels>& shots, const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(shots.size(), static_cast<std::size_t>(kMessages + 1));
  const zd_test::WindowPixels& before = shots[0];
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 480);
  // What the first read shows: the string picture's and the message's white ink, the image
  // picture and the map's ground around them.
  const int textInk = InkIn(before, 60, 40, 400, 110);
  const int messageInk = InkIn(before, 0, 300, 640, 480);
  EXPECT_GT(textInk, 150);
  EXPECT_GT(messageInk, 100);
  EXPECT_EQ(Wrong(before, 300, 140, 40, 24, FoePixel, 2), 0);
  EXPECT_EQ(Rgb(before.At(20, 20)), kGround);
  // The full-screen read is the first scaled over the display; the window read after it is the
  // first again, pixel for pixel (within 1 a channel).
  const zd_test::WindowPixels& full = shots[1];
  EXPECT_GT(full.width, 640);
  std::string first;
  EXPECT_EQ(UnlikeBefore(full, before, 0, 0, 640, 480, &first), 0) << "full screen: " << first;
  EXPECT_GT(InkIn(full, 60, 40, 400, 110), textInk / 2) << "the string picture's text in full screen";
  EXPECT_GT(InkIn(full, 0, 300, 640, 480), messageInk / 2) << "the message's text in full screen";
  const zd_test::WindowPixels& back = shots[2];
  ASSERT_EQ(back.width, 640);
  ASSERT_EQ(back.height, 480);
  EXPECT_EQ(UnlikeBefore(back, before, 0, 0, 640, 480, &first), 0) << "back in the window: " << first;
  int apart = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = back.At(x, y), q = before.At(x, y);
      bool far = false, white = true;
      for (int shift : {16, 8, 0}) {
        far |= std::abs(Channel(p, shift) - Channel(q, shift)) > 1;
        white &= Channel(p, shift) >= kSixteenBitWhite && Channel(q, shift) >= kSixteenBitWhite;
      }
      apart += far && !white;
    }
  EXPECT_EQ(apart, 0) << "pixels of the window apart from the first read";
}

TEST_P(ScreenModeRun, TheGameKeepsItsTextPicturesAndMapAcrossBothSwitches) {
  const std::vector<Device> devices =
      Software() ? std::vector<Device>{Device::Direct3D11} : std::vector<Device>{Device::Direct3D11, Device::Direct3D9};
  for (Device device : devices) {
    const std::string name = Software() ? "software" : device == Device::Direct3D9 ? "d3d9" : "d3d11";
    const std::vector<zd_test::WindowPixels> shots = RunSwitchingGame(device);
    ASSERT_FALSE(shots.empty()) << name;
    // The game reached its end and read the window mode back.
    EXPECT_EQ(ReadGameFile("end.txt"), "mode 0") << name;
    ExpectSameScreen(shots, name);
  }
}

// The back end a game started on stays its back end through every change of the screen:
// system value 138 written (window, full screen, window: the screen mode changes twice), then
// the full-screen key pressed twice (the maximised window, the window again). The back end in
// use is read a few frames after each change.
constexpr std::int32_t kStepVariable = 2000040;  // the script's step, raised after each write
constexpr std::int32_t kKeysDone = 2000041;      // the test's: both key presses are over

struct ChangeRead {
  int api = -1;
  int clientWidth = 0;
};

class BackEndKeptRun : public PictureRunFixture {
 protected:
  // The reads after each change: the three writes, then the two key presses.
  std::vector<ChangeRead> RunChangingGame(const std::string& extraIni);
};

std::vector<ChangeRead> BackEndKeptRun::RunChangingGame(const std::string& extraIni) {
  const fs::path folder = folder_.Path();
  GameSetup setup;
  setup.extraIni = extraIni;
  setup.editGameDat = [](gamedata::GameDatContents& dat) { dat.bytes[25] = 1; };  // the full-screen key allowed
  std::vector<EventCommand>& c = setup.script;
  const std::int32_t writes[] = {0, 2, 0};
  for (int n = 0; n < 3; ++n) {
    c.push_back(Set(kModeValue, writes[n]));
    c.push_back(Set(kStepVariable, n + 1));
    c.push_back(script::Wait(20));
  }
  // Waits while the test presses the key, then ends the game's part.
  Append(c, WaitForVariable(kKeysDone, 1));
  Append(c, WriteFile("end.txt", "done"));
  WriteGame(setup);
  if (::testing::Test::HasFatalFailure()) return {};

  FreshRun run;
  PictureRunPlayer& player = run.player;
  player.folder = folder;
  player.awaited = {"end.txt"};
  player.lastPoll = 900;
  std::vector<ChangeRead> reads;
  const auto read = [&](PictureRunPlayer& p) {
    RECT client{};
    GetClientRect(p.Handle(), &client);
    reads.push_back({ZeDod::GetGraphicsApi(), static_cast<int>(client.right - client.left)});
  };
  int step = 0, stepAt = 0, keysFrom = -1;
  player.onPoll = [&](PictureRunPlayer& p) {
    zd_test::PushWindowFocus(p.Handle());
    const int now = GetVariable(kStepVariable);
    if (now != step) step = now, stepAt = p.frames;
    if (step >= 1 && step <= 3 && p.frames == stepAt + 12) read(p);
    if (step == 3 && p.frames == stepAt + 14) keysFrom = p.frames;
    if (keysFrom < 0) return;
    const int k = p.frames - keysFrom;
    if (k == 0 || k == 30) zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_F11, true);
    if (k == 1 || k == 31) zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_F11, false);
    if (k == 20 || k == 50) read(p);
    if (k == 51) SetVariable(kKeysDone, 1);
  };
  fs::remove(folder / "end.txt");
  ZdNlsSetLocaleName("en_US.UTF-8");
  zd_test::RunPlayerInProcess(player);
  ZdNlsSetLocaleName("");
  EXPECT_TRUE(player.reports.empty()) << "the game stopped at an error report";
  EXPECT_EQ(player.shown.size(), 1u) << "the game never reached its end (step " << step << ")";
  return reads;
}

// The three back ends a game can start on: Game.ini's lines for it, and the graphics API then
// in use.
struct PathCase {
  const char* name;
  bool software;
  const char* extraIni;
  int api;
};
const PathCase kPathCases[] = {{"d3d9", false, "Old_DirectX_Use=1\r\n", 1},
                               {"d3d11", false, "", 2},
                               {"software", true, "", 0}};

TEST_P(BackEndKeptRun, TheBackEndInUseStaysThroughModeChangesAndTheFullScreenKey) {
  for (const PathCase& pc : kPathCases) {
    SCOPED_TRACE(pc.name);
    runOn_ = pc.software ? 1 : 0;
    const std::vector<ChangeRead> reads = RunChangingGame(pc.extraIni);
    runOn_ = -1;
    ASSERT_EQ(reads.size(), 5u);
    // Window, full screen, window; then the maximised window and the window again (on a display
    // without a window manager the maximised window may stay 640 wide: not looked at).
    const char* const after[] = {"138 = 0", "138 = 2", "138 = 0 again", "the key", "the key again"};
    const bool full[] = {false, true, false};
    for (std::size_t i = 0; i < reads.size(); ++i) {
      SCOPED_TRACE(after[i]);
      EXPECT_EQ(reads[i].api, pc.api);
      if (i < 3) {
        EXPECT_EQ(reads[i].clientWidth > 640, full[i]) << "client width " << reads[i].clientWidth;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, BackEndKeptRun, ::testing::Values(false));

// A game that goes to full screen through system value 138 and a player who presses the
// full-screen key to get the window back. The key decides by Game.ini's window mode, which the
// write must have set to full screen: the key then returns the window (640 wide again, 138
// reads 0), and Game.ini at the end keeps the window.
struct KeyReturnRead {
  int fullWidth = 0, fullIniMode = 1;       // a few frames after the write
  int windowWidth = 0, windowIniMode = 0;   // a few frames after the key
};

class FullScreenKeyRun : public PictureRunFixture {
 protected:
  KeyReturnRead RunKeyAfterWrite(const std::string& extraIni) {
    const fs::path folder = folder_.Path();
    GameSetup setup;
    setup.extraIni = extraIni;
    setup.editGameDat = [](gamedata::GameDatContents& dat) { dat.bytes[25] = 1; };  // the full-screen key allowed
    std::vector<EventCommand>& c = setup.script;
    c.push_back(Set(kModeValue, 2));
    c.push_back(Set(kStepVariable, 1));
    Append(c, WaitForVariable(kKeysDone, 1));
    c.push_back(Set(kModeRead, kModeValue));
    Append(c, WriteFile("end.txt", "mode \\v[2000031]"));
    // Then only waits: the event starts again when it ends.
    c.push_back(script::Loop());
    c.push_back(script::Wait(1, 1));
    c.push_back(script::LoopEnd());
    WriteGame(setup);
    KeyReturnRead result;
    if (::testing::Test::HasFatalFailure()) return result;

    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.folder = folder;
    player.awaited = {"end.txt"};
    player.lastPoll = 900;
    const auto clientWidth = [](PictureRunPlayer& p) {
      RECT client{};
      GetClientRect(p.Handle(), &client);
      return static_cast<int>(client.right - client.left);
    };
    int stepAt = -1;
    player.onPoll = [&](PictureRunPlayer& p) {
      zd_test::PushWindowFocus(p.Handle());
      if (stepAt < 0 && GetVariable(kStepVariable) == 1) stepAt = p.frames;
      if (stepAt < 0) return;
      const int k = p.frames - stepAt;
      if (k == 12) result.fullWidth = clientWidth(p), result.fullIniMode = engine::GameIni().WindowModeFlag;
      if (k == 14) zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_F11, true);
      if (k == 15) zd_test::PushWindowKey(p.Handle(), SDL_SCANCODE_F11, false);
      if (k == 35) result.windowWidth = clientWidth(p), result.windowIniMode = engine::GameIni().WindowModeFlag;
      if (k == 36) SetVariable(kKeysDone, 1);
    };
    fs::remove(folder / "end.txt");
    fs::remove(folder / engine::kErrorLogName);
    ZdNlsSetLocaleName("en_US.UTF-8");
    zd_test::RunPlayerInProcess(player);
    ZdNlsSetLocaleName("");
    EXPECT_TRUE(player.reports.empty()) << "the game stopped at an error report: " << ReadGameFile(engine::kErrorLogName);
    EXPECT_EQ(player.shown.size(), 1u) << "the game never reached its end";
    return result;
  }
};

TEST_P(FullScreenKeyRun, TheKeyReturnsTheWindowAfterTheGamesFullScreen) {
  for (const PathCase& pc : kPathCases) {
    SCOPED_TRACE(pc.name);
    runOn_ = pc.software ? 1 : 0;
    const KeyReturnRead read = RunKeyAfterWrite(pc.extraIni);
    runOn_ = -1;
    EXPECT_GT(read.fullWidth, 640) << "138 = 2 went to full screen";
    EXPECT_EQ(read.fullIniMode, 0) << "Game.ini's window mode in full screen";
    EXPECT_EQ(read.windowWidth, 640) << "the key returned the window";
    EXPECT_EQ(read.windowIniMode, 1);
    EXPECT_EQ(ReadGameFile("end.txt"), "mode 0");
    const std::string ini = ReadGameFile("Game.ini");
    EXPECT_NE(ini.find("\nWindowModeFlag=1\n"), std::string::npos) << ini;
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, FullScreenKeyRun, ::testing::Values(false));

INSTANTIATE_TEST_SUITE_P(SoftwareAndDevices, ScreenModeRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11AndDirect3D9";
                         });

}  // namespace
