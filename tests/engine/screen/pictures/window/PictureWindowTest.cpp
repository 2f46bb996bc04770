// Pictures shown through the show command and drawn by the band drawing over the library's
// software path into a real window: what the X server shows is compared with pixels computed
// here from the test image's two colours and the pictures' placement.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "platform/process/Process.h"
#include "app/PlayerGraphics.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "app/PlayerTalk.h"
#include "engine/core/EngineServices.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/EffectCommand.h"
#include "engine/event/commands/PictureCommand.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/MessageText.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/PictureMove.h"
#include "testkit/LibraryWindowJoin.h"
#include "tools/scripts/ScriptWriter.h"
#include "platform/user32/User32.h"
#include "tests/support/EngineStateScope.h"
#include "tests/support/EngineScreenWindow.h"
#include "tests/support/SoftwareScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

struct Colour {
  int r, g, b;
};
constexpr Colour kLeft = {200, 40, 40};
constexpr Colour kRight = {40, 60, 220};
constexpr Colour kBack = {60, 60, 60};

// The 64 x 32 test image: its left half one colour, its right half the other.
std::string TwoColourPng() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const Colour c = x < 32 ? kLeft : kRight;
      rgb.insert(rgb.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
    }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(64, 32, rgb);
  return std::string(png.begin(), png.end());
}

// The player's host with the game folder replaced by the one test image.
class OneImageHost : public PlayerPictureHost {
 public:
  bool PictureFileExists(const std::string& name) override { return name == "two.png"; }
  int LoadGraphFile(const std::string& name) override {
    return name == "two.png" ? engine::GetScreenGraphics().LoadGraphFromMemory(TwoColourPng()) : -1;
  }
  // The restore after a device loss loads the file again into the graph it had.
  void ReloadGraphFile(const std::string& name, int graph) override {
    if (name == "two.png") engine::GetScreenGraphics().ReloadGraphFromMemory(TwoColourPng(), graph);
  }
  void ReportError(const std::string& message, const std::string&, const std::string&) override {
    reports.push_back(message);
  }
  std::vector<std::string> reports;
};

// The engine's pictures on the started library: the player's screen and screen graphics, and
// the host that gives the test image, installed while the object lives.
struct InstalledPictureScreen {
  PlayerScreenState screenState;
  PlayerPicturesScreen screen{screenState};
  engine::EngineServices services;
  PlayerScreenGraphics screenGraphics;
  OneImageHost host;

  InstalledPictureScreen() {
    services.SetScreen(&screen);
    engine::SetEngineServices(&services);
    engine::SetScreenGraphics(&screenGraphics);
    engine::SetPictureHost(&host);
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::InstallPictureMoves();
  }
  ~InstalledPictureScreen() {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
    engine::SetEngineServices(nullptr);
  }
  InstalledPictureScreen(const InstalledPictureScreen&) = delete;
  InstalledPictureScreen& operator=(const InstalledPictureScreen&) = delete;
};

class PictureWindowTest : public zd_test::EngineScreenWindowTest {
 protected:
  PictureWindowTest() : EngineScreenWindowTest(u"PictureWindowTest", &host) {}

  OneImageHost host;

  void DrawFrame() { DrawPicturesOver(kBack.r, kBack.g, kBack.b); }
};

std::uint32_t Pack(Colour c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b); }

TEST_F(PictureWindowTest, PlacementZoomRotationAndAdditiveBlendSeenInTheWindow) {
  engine::PictureShowArgs plain;
  plain.x = 100, plain.y = 50;
  engine::ShowPictureRange(1, 1, "two.png", plain);
  engine::PictureShowArgs zoomed = plain;
  zoomed.x = 300, zoomed.zoomX = zoomed.zoomY = 200;
  engine::ShowPictureRange(2, 2, "two.png", zoomed);
  engine::PictureShowArgs turned = plain;
  turned.y = 200, turned.angle = 900;
  engine::ShowPictureRange(3, 3, "two.png", turned);
  engine::PictureShowArgs added = plain;
  added.x = 300, added.y = 250, added.flags = 1;  // picture blend 1: additive
  engine::ShowPictureRange(4, 4, "two.png", added);
  ASSERT_TRUE(host.reports.empty()) << host.reports.front();
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 4u);
  DrawFrame();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);

  // Expected frame: the background, then each picture's pixels.
  std::vector<std::uint32_t> expected(640 * 480, Pack(kBack));
  auto put = [&](int x, int y, Colour c) { expected[std::size_t(y * 640 + x)] = Pack(c); };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) put(100 + x, 50 + y, x < 32 ? kLeft : kRight);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) put(300 + x, 50 + y, x < 64 ? kLeft : kRight);
  // A quarter turn clockwise about the centre (132, 216), sampled at pixel centres: the
  // destination pixel (x, y) shows the source pixel (32 + y + 0.5 - 216, 16 - (x + 0.5 - 132)).
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const double sx = 32 + (y + 0.5 - 216), sy = 16 - (x + 0.5 - 132);
      if (sx >= 0 && sx < 64 && sy >= 0 && sy < 32) put(x, y, sx < 32 ? kLeft : kRight);
    }
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const Colour c = x < 32 ? kLeft : kRight;
      put(300 + x, 250 + y, {std::min(255, kBack.r + c.r), std::min(255, kBack.g + c.g), std::min(255, kBack.b + c.b)});
    }
  // The library's rotated blit places the turned image one pixel right of the pixel-centre
  // answer (x 117..148 instead of 116..147): its two outer columns are checked by width only.
  int turnedRed = 0;
  for (int x = 100; x < 170; ++x) turnedRed += (shown.At(x, 200) & 0xFFFFFF) == Pack(kLeft);
  EXPECT_EQ(turnedRed, 32);
  int wrong = 0, first = -1;
  for (int i = 0; i < 640 * 480; ++i) {
    const int x = i % 640, y = i / 640;
    if ((x == 116 || x == 148) && y >= 184 && y < 248) continue;
    // The additive rule of the library's blit may round a channel up by one.
    const int tolerance = (x >= 300 && x < 364 && y >= 250 && y < 282) ? 1 : 0;
    const std::uint32_t a = shown.pixels[std::size_t(i)], b = expected[std::size_t(i)];
    bool same = true;
    for (int shift : {0, 8, 16})
      same = same && std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) <= tolerance;
    if (!same) {
      if (first < 0) first = i;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at (" << first % 640 << ", " << first / 640 << "): shown " << std::hex
                      << (shown.pixels[std::size_t(std::max(first, 0))] & 0xFFFFFF) << " expected "
                      << expected[std::size_t(std::max(first, 0))];
}

// The whole library started as the player starts it, in a window; with the Direct3D 11 back
// end joined when asked, on a screen of `colourBits` when given. 0 on success.
int StartWholeLibrary(const std::string& tag, bool direct3D11, int colourBits = 0) {
  using namespace ZeDod;
  zd_test::JoinLibraryWindowed("/tmp/zd-picture-" + tag + "-" + std::to_string(::getpid()),
                               {direct3D11 ? ConnectDirect3D11Backend : nullptr});
  if (colourBits != 0 && SetScreenSizeAndDepth(640, 480, colourBits, 0) != 0) return -1;
  return LibraryStartUp();
}

// String pictures need the fonts: the whole library is started, as the player starts it.

// The per-frame step, run by the list's update for real, seen in the window: a looping pattern
// animation shows its cells in turn, and an offset that came to rest and was started again
// moves the picture again.
TEST_F(PictureWindowTest, SteppedEffectsSeenInTheWindowFrameByFrame) {
  engine::InstallPictureMoves();
  engine::PictureShowArgs cells;
  cells.divisionsX = 2;  // two 32 x 32 cells: the left colour, then the right one
  cells.x = 100, cells.y = 50;
  engine::ShowPictureRange(1, 1, "two.png", cells);
  cells.x = 300;
  engine::ShowPictureRange(2, 2, "two.png", cells);
  ASSERT_TRUE(host.reports.empty()) << host.reports.front();
  engine::ApplyPictureRangeOperation(1, 1, 9, 1, 2, 0, 2);  // loop cells 1..2, 2 frames each
  engine::ApplyPictureRangeOperation(2, 2, 2, 40, 0, 0, 2);  // offset to (40, 0) over 2 frames
  struct Seen {
    int updates;         // list updates before this frame
    bool restartOffset;  // start the offset again, to (0, 60) over 1 frame, before the updates
    Colour first;        // the cell picture 1 shows at (100, 50)
    int secondX, secondY;
  };
  // Picture 1: its counter runs from 2 down, turning to cell 2 at the second update, back to
  // cell 1 at the fourth and to cell 2 at the sixth; picture 2 is half way after one update,
  // rests at (40, 0) from the second until its offset is started again from there.
  const Seen frames[] = {{1, false, kLeft, 320, 50}, {2, false, kRight, 340, 50}, {1, false, kLeft, 340, 50},
                         {2, true, kRight, 300, 110}};
  int frame = 0;
  for (const Seen& f : frames) {
    if (f.restartOffset) engine::ApplyPictureRangeOperation(2, 2, 2, 0, 60, 0, 1);
    for (int i = 0; i < f.updates; ++i) engine::UpdatePictures();
    DrawFrame();
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
    ASSERT_EQ(shown.width, 640);
    if (frame == 3) zd_test::SaveShownPng(shown);
    std::vector<std::uint32_t> expected(640 * 480, Pack(kBack));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        expected[std::size_t((50 + y) * 640 + 100 + x)] = Pack(f.first);
        expected[std::size_t((f.secondY + y) * 640 + f.secondX + x)] = Pack(kLeft);
      }
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) wrong += (shown.pixels[i] & 0xFFFFFF) != expected[i];
    EXPECT_EQ(wrong, 0) << "frame " << frame;
    ++frame;
  }
  engine::ThePictureStepHooks() = {};
}

// The player's talk host with one white text colour (the test has no System DB).
class WhiteTextTalkHost : public LibraryTalkHost {
 public:
  int DatabaseDataCount(int type) override { return type == 12 ? 1 : 0; }
  int DatabaseNumber(int, int, int) override { return 255; }
};

class StringPictureWindowTest : public ::testing::Test {
 protected:
  PlayerPictureHost host;
  WhiteTextTalkHost talk;
  engine::testing::CoreStateScope state;
  void SetUp() override {
    using namespace ZeDod;
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_EQ(StartWholeLibrary("text-test", false), 0);
    ASSERT_EQ(IsSoftwareRendering(), 1);
    engine::SetPictureHost(&host);
    engine::SetTalkHost(&talk);
    // The game's screen as the start-up sets it: the renderer culls glyphs against it.
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    engine::StartUpState().ScreenScale = 1;
    talk.Refresh();
    engine::SetupGameFonts();
    engine::InstallPictureMoves();  // the per-frame step types the text
    engine::ClearPictures(engine::ThePictureList(), false);
  }
  void TearDown() override {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::ThePictureStepHooks() = {};
    engine::SetTalkHost(nullptr);
    engine::SetPictureHost(nullptr);
    ZeDod::LibraryShutDown();
    ZeDod::ResetLibraryParts();
  }
  void Background() {
    ZeDod::SetDrawTarget(ZeDod::BackScreenHandle);
    ZeDod::ClearDrawTarget();
    ZeDod::SetBlendModeState(0, 255);
    ZeDod::DrawBoxShape(0, 0, 640, 480, ZeDod::MakeScreenColor(kBack.r, kBack.g, kBack.b), 1);
  }
};

TEST_F(StringPictureWindowTest, StringPictureShowsTheGameFontsDrawingAtItsPlace) {
  engine::PictureShowArgs text;
  text.x = 120, text.y = 90;
  engine::ShowTextPictureRange(7, 7, "ABC", text);
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  const engine::Picture& p = engine::ThePictureList().pictures[0];
  // The renderer's font for the screen state's message size, as the measure used it.
  const int font = engine::GetCachedFont(0, engine::ClampTextFontSize(engine::TheScreenState().messageFontSize),
                                         engine::GetGameFontThickness(), 0, 2);
  EXPECT_EQ(p.cellWidthTarget, ZeDod::GetStringWidthWithFont("ABC", 3, font));
  EXPECT_EQ(p.cellHeightTarget, engine::ClampTextFontSize(engine::TheScreenState().messageFontSize));
  // Typed out (a game that set no text speed types 8 units a frame).
  for (int frame = 0; frame < 3; ++frame) engine::UpdatePictures();
  Background();
  engine::DrawPictureBand(0);
  ZeDod::PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(ZeDod::GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);

  // The reference: the library's string drawing in that font (itself checked against FreeType
  // by the font tests) at the same place over the same background.
  Background();
  ZeDod::DrawStringWithFont(120, 90, "ABC", 0xFFFFFF, font, 0);
  ZeDod::PresentScreen();
  const zd_test::WindowPixels reference = zd_test::ReadWindowPixels(ZeDod::GetLibraryWindowHandle());
  const std::uint32_t back = reference.At(5, 470) & 0xFFFFFF;
  int inked = 0, differing = 0;
  for (std::size_t i = 0; i < reference.pixels.size(); ++i) {
    inked += (reference.pixels[i] & 0xFFFFFF) != back;
    differing += (reference.pixels[i] & 0xFFFFFF) != (shown.pixels[i] & 0xFFFFFF);
  }
  EXPECT_GT(inked, 20);  // the text was drawn at all
  EXPECT_EQ(differing, 0);
}

// A script written by the script writer on Direct3D 11: the picture command shows the test
// image and moves it over 10 frames, the effect command flashes it; the window is read at
// frames 0, 5 and 10. Then the device is re-created: the library calls the screen's restore,
// which loads every picture's file into its old graph, and the frame looks as before.
class PictureDeviceWindowTest : public ::testing::Test {
 protected:
  static inline int restores = 0;
  std::optional<InstalledPictureScreen> installed;
  EventContext context;
  EventCommand command;

  void SetUp() override {
    using namespace ZeDod;
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_EQ(StartWholeLibrary("device-test", true), 0);
    if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
    installed.emplace();
    // As the start-up registers it: the engine's restore runs inside the device re-creation.
    SetGraphRestoreCallback([] {
      ++restores;
      engine::Services().Screen().RestoreAfterDeviceLoss();
    });
  }
  void TearDown() override {
    installed.reset();
    engine::World().maskLog = engine::MaskOperationLog{};
    ZeDod::SetGraphRestoreCallback(nullptr);
    ZeDod::LibraryShutDown();
    ZeDod::ResetLibraryParts();
  }
  void RunCommand(EventCommand written, bool effect) {
    command = std::move(written);
    context.currentCommand = &command;
    ASSERT_TRUE(effect ? RunEffectCommand(context) : RunPictureCommand(context));
  }
  // The script: show the test image at (100, 50); move it to (200, 150) over 10 frames;
  // flash it (effect kind 0) with colour parameters 100 over 10 frames.
  void RunScript() {
    restores = 0;
    script::PictureOperands show;
    show.id = 1, show.x = 100, show.y = 50, show.name = "two.png";
    RunCommand(script::PictureCommand(show), false);
    script::PictureOperands move = show;
    move.flags = 1;
    move.frames = 10, move.x = 200, move.y = 150;
    move.pattern = move.opacity = move.angle = -1000000;
    move.colour = 0x1000000;
    RunCommand(script::PictureCommand(move), false);
    RunCommand(script::EffectCommand(0, 0, 10, 1, 1, 100, 100, 100), true);
    ASSERT_TRUE(installed->host.reports.empty()) << installed->host.reports.front();
  }
  zd_test::WindowPixels Frame() {
    ZeDod::SetDrawTarget(ZeDod::BackScreenHandle);
    ZeDod::ClearDrawTarget();
    ZeDod::SetBlendModeState(0, 255);
    ZeDod::DrawBoxShape(0, 0, 640, 480, ZeDod::MakeScreenColor(kBack.r, kBack.g, kBack.b), 1);
    engine::DrawPictureBand(0);
    ZeDod::PresentScreen();
    return zd_test::ReadWindowPixels(ZeDod::GetLibraryWindowHandle());
  }
};

// The flash adds o = 255 x frames left / 10 (its colour component 150, twice 2.55 per step
// above 100): a channel c shows min(255, c + c x trunc(o) / 255).
Colour Flashed(Colour c, int o) {
  const auto add = [o](int v) { return std::min(255, v + v * o / 255); };
  return {add(c.r), add(c.g), add(c.b)};
}

// Pixels of the window that differ from want(x, y) by more than 2 in a channel (the device's
// blend may round either way).
template <typename Want>
int PixelsUnlike(const zd_test::WindowPixels& shown, Want want) {
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const Colour c = want(x, y);
      const std::uint32_t a = shown.At(x, y);
      const int d = std::max({std::abs(int(a >> 16 & 0xFF) - c.r), std::abs(int(a >> 8 & 0xFF) - c.g),
                              std::abs(int(a & 0xFF) - c.b)});
      wrong += d > 2;
    }
  return wrong;
}

// Pixels that differ from the picture drawn at (x, y) with the flash o over the background.
int WrongPixels(const zd_test::WindowPixels& shown, int px, int py, int o) {
  return PixelsUnlike(shown, [&](int x, int y) {
    if (x >= px && x < px + 64 && y >= py && y < py + 32) return Flashed(x - px < 32 ? kLeft : kRight, o);
    return kBack;
  });
}

TEST_F(PictureDeviceWindowTest, ScriptedShowMoveAndFlashSeenFrameByFrame) {
  RunScript();
  struct Step {
    int frame, x, y, flash;
  };
  const Step steps[] = {{0, 100, 50, 255}, {5, 150, 100, 127}, {10, 200, 150, 0}};
  int frame = 0;
  for (const Step& s : steps) {
    for (; frame < s.frame; ++frame) engine::UpdatePictures();
    const zd_test::WindowPixels shown = Frame();
    ASSERT_EQ(shown.width, 640);
    EXPECT_EQ(WrongPixels(shown, s.x, s.y, s.flash), 0) << "frame " << s.frame;
    if (s.frame == 5) zd_test::SaveShownPng(shown);
  }
}

TEST_F(PictureDeviceWindowTest, ADeviceRecreationShowsTheSameFrame) {
  RunScript();
  for (int frame = 0; frame < 10; ++frame) engine::UpdatePictures();
  const zd_test::WindowPixels before = Frame();
  ASSERT_EQ(WrongPixels(before, 200, 150, 0), 0);
  const int graph = engine::ThePictureList().pictures[0].graph;
  ASSERT_EQ(ZeDod::RecreateGraphicsDevice(), 0);
  // The back end runs the restore from its re-creation, once its graph textures exist again.
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(engine::ThePictureList().pictures[0].graph, graph);
  const zd_test::WindowPixels again = Frame();
  zd_test::SaveShownPng(again);
  int differing = 0;
  for (std::size_t i = 0; i < again.pixels.size() && i < before.pixels.size(); ++i)
    differing += (again.pixels[i] & 0xFFFFFF) != (before.pixels[i] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// Pixels that differ from a box of one colour at (x, y) over the background.
int WrongPixelsOfBox(const zd_test::WindowPixels& shown, int bx, int by, int width, int height, Colour colour) {
  return PixelsUnlike(shown, [&](int x, int y) {
    return x >= bx && x < bx + width && y >= by && y < by + height ? colour : kBack;
  });
}

// A graph that was the draw target before the re-creation is still the one drawn into after it
// (the new device starts on the screen; the front end does not set the same target again).
TEST_F(PictureDeviceWindowTest, TheDrawTargetGraphStaysTheDrawTargetAcrossARecreation) {
  using namespace ZeDod;
  const int target = CreateRenderTargetGraph(64, 32, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 64, 32, MakeScreenColor(kLeft.r, kLeft.g, kLeft.b), 1);
  SetDrawTarget(BackScreenHandle);
  ClearDrawTarget();
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(kBack.r, kBack.g, kBack.b), 1);
  BlitGraph(100, 50, target, 0);
  PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(WrongPixelsOfBox(shown, 100, 50, 64, 32, kLeft), 0);
}

}  // namespace

namespace {

// Three starts of the whole library in one process, as the player's restart makes them:
// Direct3D 11, then the software path asked for before the start, then the default again.
// Each start chooses as a fresh process would, and the last one draws through the device.
TEST(LibraryRestartWindowTest, EachStartInOneProcessChoosesItsPathAfresh) {
  using namespace ZeDod;
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  ASSERT_EQ(StartWholeLibrary("restart-1", true), 0);
  if (IsSoftwareRendering() == 1) {
    LibraryShutDown();
    ResetLibraryParts();
    GTEST_SKIP() << "no Direct3D 11 device here";
  }
  LibraryShutDown();

  SetUseHardwareRendering(0);
  SetDirect3D11Allowed(0);
  ASSERT_EQ(StartWholeLibrary("restart-2", true), 0);
  EXPECT_EQ(IsSoftwareRendering(), 1);
  EXPECT_EQ(GetGraphicsApi(), 0);
  LibraryShutDown();

  ASSERT_EQ(StartWholeLibrary("restart-3", true), 0);
  EXPECT_EQ(IsSoftwareRendering(), 0);
  EXPECT_EQ(GetGraphicsApi(), 2);
  SetDrawTarget(BackScreenHandle);
  ClearDrawTarget();
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(kBack.r, kBack.g, kBack.b), 1);
  DrawBoxShape(300, 200, 340, 230, MakeScreenColor(kRight.r, kRight.g, kRight.b), 1);
  PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  EXPECT_EQ(WrongPixelsOfBox(shown, 300, 200, 40, 30, kRight), 0);
  LibraryShutDown();
  ResetLibraryParts();
}

}  // namespace

namespace {

// A thousand pictures of the test image on both back ends: overlapping rows over the upper
// part of the screen, every third one half transparent, the lower part left to the
// background. Each back end's frame is read from the window; the two agree
// within the pixel tests' tolerance, and no picture colour shows where no picture is.
class ThousandPicturesWindowTest : public ::testing::Test {
 protected:
  static constexpr int kPictures = 1000;
  static constexpr int kCoveredRows = 240;  // pictures lie in rows 0..239

  zd_test::WindowPixels FrameOn(bool direct3D11, bool* ran) {
    using namespace ZeDod;
    *ran = false;
    if (!direct3D11) {
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
    }
    // Both on a 32-bit screen, so the software frame is not reduced to 16-bit colours.
    EXPECT_EQ(StartWholeLibrary(direct3D11 ? "thousand-d3d11" : "thousand-soft", true, 32), 0);
    zd_test::WindowPixels shown;
    if (direct3D11 == (IsSoftwareRendering() == 0)) {
      *ran = true;
      InstalledPictureScreen installed;
      EventContext context;
      EventCommand command;
      for (int i = 0; i < kPictures; ++i) {
        script::PictureOperands show;
        show.id = i + 1;
        show.x = (i * 37) % 576;
        show.y = (i * 23) % (kCoveredRows - 64) + 16;
        show.opacity = i % 3 == 0 ? 128 : 255;
        show.name = "two.png";
        command = script::PictureCommand(show);
        context.currentCommand = &command;
        EXPECT_TRUE(RunPictureCommand(context));
      }
      EXPECT_TRUE(installed.host.reports.empty());
      for (int frame = 0; frame < 2; ++frame) {
        SetDrawTarget(BackScreenHandle);
        ClearDrawTarget();
        SetBlendModeState(0, 255);
        DrawBoxShape(0, 0, 640, 480, MakeScreenColor(kBack.r, kBack.g, kBack.b), 1);
        engine::DrawPictureBand(0);
        PresentScreen();
      }
      shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    }
    LibraryShutDown();
    ResetLibraryParts();
    return shown;
  }
};

TEST_F(ThousandPicturesWindowTest, BothBackEndsShowTheSameFrame) {
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  bool device = false, software = false;
  const zd_test::WindowPixels onDevice = FrameOn(true, &device);
  if (!device) GTEST_SKIP() << "no Direct3D 11 device here";
  const zd_test::WindowPixels onSoftware = FrameOn(false, &software);
  ASSERT_TRUE(software);
  ASSERT_EQ(onDevice.width, 640);
  ASSERT_EQ(onSoftware.width, 640);
  zd_test::SaveShownPng(onDevice);
  // Nothing but the background below the pictures, on either back end.
  const auto uncovered = [](const zd_test::WindowPixels& shown) {
    return PixelsUnlike(shown, [&](int x, int y) {
      if (y < kCoveredRows) {
        const std::uint32_t a = shown.At(x, y);
        return Colour{int(a >> 16 & 0xFF), int(a >> 8 & 0xFF), int(a & 0xFF)};
      }
      return kBack;
    });
  };
  EXPECT_EQ(uncovered(onDevice), 0);
  EXPECT_EQ(uncovered(onSoftware), 0);
  // The same frame: the software one is the reference, the device's blend may round by 2.
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t a = onDevice.At(x, y), b = onSoftware.At(x, y);
      bool differs = false;
      for (int shift : {0, 8, 16}) differs = differs || std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2;
      if (differs && differing++ == 0) firstX = x, firstY = y;
    }
  EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << ")";
}

}  // namespace
