// The fog, the panorama and the smooth map zoom as a game's common events set them through
// the system values and strings, run by the whole player on a game folder of its own and read
// back from the real window: once with the software renderer, once with Direct3D 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/screen/ScreenState.h"
#include "engine/text/Language.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/images/PngWriter.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

// The variable the test sets to start one step of the game's events.
constexpr std::int32_t kStep = 2000000;
constexpr std::int32_t kValue = 9000000, kString = 9900000;

// The player's own services: a step of the game started at chosen frames, the window read
// back at the first present of a frame drawn at or after each chosen frame, error reports
// confirmed at once and the window closed as the user closes it.
class FogProbePlayer : public zd_test::ScriptedPlayer {
 public:
  int closeAt = 40;
  std::map<int, std::int32_t> steps;  // frame -> step
  std::vector<int> wanted;            // in increasing order
  struct Shot {
    int frame = -1;  // the frame whose drawing the window shows
    zd_test::WindowPixels pixels;
  };
  std::vector<Shot> shots;
  std::function<void(int)> onFrame;

 protected:
  void OnFrame() override {
    if (const auto it = steps.find(frames); it != steps.end()) {
      // As an event command's write does: the conditions are looked at again.
      SetVariable(kStep, it->second);
      EventMap().SetPageRefreshFlag(true);
    }
    if (onFrame) onFrame(frames);
    if (frames == closeAt) CloseWindow();
  }
  // A present shows the drawing of the frame whose input was polled last.
  void OnPresent() override {
    if (shots.size() < wanted.size() && frames >= wanted[shots.size()]) {
      shots.push_back({frames, zd_test::ReadWindowPixels(LibraryWindow())});
    }
  }
};

// Colours and rules --------------------------------------------------------------------------

constexpr std::uint32_t kMapColour = 0x282828;  // (40, 40, 40)
// The fog image's four 32-pixel quadrants of every 64-pixel square: [lower][right].
constexpr std::uint32_t kQuadrants[2][2] = {{0xC82800, 0x00B43C}, {0x1E5ADC, 0xFAFAFA}};
// The panoramas: the map's own (row 1), row 3, and the file the setting string names.
constexpr std::uint32_t kPanoramaOwn = 0x3070A0, kPanoramaRow3 = 0xA05030, kPanoramaFile = 0x40A040;
constexpr const char* kPanoramaFileName = "Picture/pano_b.png";
constexpr int kScreenW = 640, kScreenH = 480;

int Channel(std::uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

std::uint32_t QuadrantAt(int x, int y) {
  const int u = (x % 64 + 64) % 64, v = (y % 64 + 64) % 64;
  return kQuadrants[v >= 32 ? 1 : 0][u >= 32 ? 1 : 0];
}

// The software renderer's additive rule on 32-bit pixels: each source channel weakened to
// c x p / 255 (truncated), then the packed saturating add onto the destination.
std::uint32_t SoftwareAdd(std::uint32_t destination, std::uint32_t source, int p) {
  std::uint32_t t = 0;
  for (int shift : {0, 8, 16}) t |= static_cast<std::uint32_t>(Channel(source, shift) * p / 255) << shift;
  const std::uint32_t w = (t & 0x00FEFEFF) + (destination & 0x00FEFEFF);
  const std::uint32_t k = w & 0x01010100;
  return ((k - (k >> 8)) | w | ((t | destination) & 0x00010100)) & 0xFFFFFF;
}

// The device's additive blend: destination + source x p / 255 per channel, at most 255.
std::uint32_t DeviceAdd(std::uint32_t destination, std::uint32_t source, int p) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int c = std::min(255, Channel(destination, shift) + (Channel(source, shift) * p + 127) / 255);
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  }
  return true;
}

// The pixels of the window that differ from `expected` (more than `tolerance` per channel):
// their count and the first of them.
std::pair<int, std::string> WrongPixels(const zd_test::WindowPixels& shown,
                                         const std::function<std::uint32_t(int, int)>& expected, int tolerance) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint32_t want = expected(x, y);
      if (!Near(shown.At(x, y), want, tolerance) && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d,%d) shows %06X, expected %06X", x, y, shown.At(x, y), want);
        first = text;
      }
    }
  }
  return {wrong, first};
}

void KeepShot(const zd_test::WindowPixels& shown, const std::string& name) {
  const char* folder = std::getenv("ZD_SAVE_SHOTS_DIR");
  if (folder == nullptr || shown.pixels.empty()) return;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : shown.pixels) {
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                           static_cast<std::uint8_t>(p)});
  }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(shown.width, shown.height, rgb);
  std::ofstream(fs::path(folder) / (name + ".png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The game ---------------------------------------------------------------------------------

// A common event that runs once when the step variable takes its number (while the variable
// equals it; the first command ends that): in parallel, or in the main context, where a load
// must run.
CommonEvent StepEvent(std::int32_t step, std::vector<EventCommand> commands, bool parallel = true) {
  commands.insert(commands.begin(), script::Operation(kStep, 0, 0, script::kSet));
  CommonEvent event = script::MakeCommonEvent(std::move(commands));
  event.startByte = parallel ? 0x22 : 0x21;
  event.conditionVariable = kStep;
  event.conditionValue = step;
  return event;
}

EventCommand SetValue(std::int32_t kind, std::int32_t value) {
  return script::Operation(kValue + kind, value, 0, script::kSet);
}

EventCommand SetString(std::int32_t kind, const std::string& text) {
  return MakeCommand(cmd::kStringOperation, 0, {kString + kind, 0x000, 0}, {text});
}

// The fog of row 2, added at half strength: blend kind 1, opacity 128, then the number.
std::vector<EventCommand> QuadrantFogOn() { return {SetValue(64, 1), SetValue(65, 128), SetValue(61, 2)}; }

struct GameSpec {
  bool software = true;
  std::vector<std::uint32_t> chipColours{kMapColour};
  std::function<std::int32_t(int, int)> tile = [](int, int) { return 0; };  // layer 0 of a cell
  std::int32_t mapPanorama = -1;  // the map's own panorama (its settings' field 4)
  std::vector<CommonEvent> events;
};

// A copy of the sample game run by the player: the fixture installs the player and the
// throwing exit handler, writes the folder's Game.ini and files, and runs the game until the
// window closes.
class SampleCopyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zd_test::InstallPlayer(player);
  }
  void TearDown() override {
    zd_test::RemovePlayer();
  }

  // The sample game, drawn in software or by Direct3D 11.
  bool CopySample(bool software) {
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    folder.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\n") +
                                     (software ? "SoftModeFlag=1\r\n" : ""));
    return !error;
  }
  bool Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return gamedata::WriteFileBytes((folder.Path() / name).string(), bytes);
  }
  // The base tileset's chips in these colours and a 20 x 15 map whose layer 0 holds `tile`'s
  // values; the common events replaced by these.
  bool WriteMapAndEvents(const std::vector<std::uint32_t>& chipColours,
                         const std::function<std::int32_t(int, int)>& tile, const std::vector<CommonEvent>& events) {
    MapBuilder map(20, 15);
    for (int x = 0; x < 20; ++x) {
      for (int y = 0; y < 15; ++y) map.Tile(0, x, y, tile(x, y));
    }
    return Write("Data/MapChip/基本.png", EncodePng(FlatTileset(32, chipColours))) &&
           Write("Data/MapData/Map000.mps", WriteMapFileImage(map.map)) &&
           Write("Data/BasicData/CommonEvent.dat", WriteCommonEventFileImage(events));
  }

  // Runs the game until the window closes; false when a capture is missing or has another size.
  bool Run() {
    EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
    if (player.shots.size() != player.wanted.size()) return false;
    for (const FogProbePlayer::Shot& shot : player.shots) {
      if (shot.pixels.width != kScreenW || shot.pixels.height != kScreenH) return false;
    }
    return true;
  }

  engine::testing::CoreStateScope state;
  engine::testing::ScratchGameFolder folder;
  FogProbePlayer player;
};

class PanoramaFogRun : public SampleCopyRun, public ::testing::WithParamInterface<bool> {
 protected:
  // The spec's game; the System DB's image list (type 13) holds the map's own panorama in
  // row 1, the fog quadrants in row 2, a panorama in row 3 and a file that does not exist in
  // row 7.
  bool MakeGame(const GameSpec& spec) {
    gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
    system.types[0].records[0].numbers[3] = spec.mapPanorama;
    gamedata::DatabaseTypeContents images = gamedata::SimpleType("遠景・フォグ画像", {2000, 1000, 1001, 1002}, 8);
    images.records[1].strings = {"Picture/pano_a.png"};
    images.records[2].strings = {"Picture/fog_quad.png"};
    images.records[3].strings = {"Picture/pano_c.png"};
    images.records[7].strings = {"Picture/none.png"};
    system.types[13] = images;
    // One screen of the 64-pixel quadrant squares: the fog covers the screen with one copy.
    RgbaImage fog(kScreenW, kScreenH);
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) fog.At(x, y) = 0xFF000000u | QuadrantAt(x, y);
    }
    const auto flat = [](std::uint32_t colour) { return EncodePng(RgbaImage(kScreenW, kScreenH, 0xFF000000u | colour)); };
    return CopySample(spec.software) && WriteMapAndEvents(spec.chipColours, spec.tile, spec.events) &&
           Write("Data/BasicData/SysDataBase.dat", gamedata::WriteDatabaseDat(system)) &&
           Write("Data/BasicData/SysDataBase.project", gamedata::WriteDatabaseProject(system)) &&
           Write("Data/Picture/fog_quad.png", EncodePng(fog)) && Write("Data/Picture/pano_a.png", flat(kPanoramaOwn)) &&
           Write("Data/Picture/pano_c.png", flat(kPanoramaRow3)) &&
           Write("Data/" + std::string(kPanoramaFileName), flat(kPanoramaFile));
  }

  std::string Mode() const { return GetParam() ? "software" : "direct3d11"; }
  // Exact in software; the device's blending may round otherwise.
  int Tolerance() const { return GetParam() ? 0 : 3; }
};

// The fog added over a flat map: before it nothing but the map; from the frame after the
// write every pixel is the map plus the quadrant at half strength, the pattern repeating every
// 64 pixels from the top-left; with speed x 16 it moves 16 / 8 = 2 pixels a frame. Writing
// the same number again takes the row afresh: its speeds (0) and the scroll from the start.
TEST_P(PanoramaFogRun, FogAddsItsQuadrantsOverTheMapAndScrollsTwoPixelsAFrame) {
  GameSpec spec;
  spec.software = GetParam();
  spec.events = {StepEvent(1, QuadrantFogOn()), StepEvent(2, {SetValue(62, 16)}), StepEvent(3, {SetValue(61, 2)})};
  ASSERT_TRUE(MakeGame(spec));
  player.steps = {{10, 1}, {20, 2}, {58, 3}};
  player.wanted = {6, 13, 26, 27, 56, 62, 66};
  player.closeAt = 68;
  std::int32_t speedAfterRewrite = -1;
  player.onFrame = [&](int frame) {
    if (frame == 60) speedAfterRewrite = GetVariable(kValue + 62);
  };
  ASSERT_TRUE(Run());
  const std::vector<FogProbePlayer::Shot>& shots = player.shots;
  KeepShot(shots[1].pixels, "fog-" + Mode());

  auto [wrong, first] = WrongPixels(shots[0].pixels, [](int, int) { return kMapColour; }, 0);
  EXPECT_EQ(wrong, 0) << "before the fog: " << first;
  const auto fogged = [this](int phase) {
    return [this, phase](int x, int y) {
      const std::uint32_t q = QuadrantAt(x - phase, y);
      return GetParam() ? SoftwareAdd(kMapColour, q, 128) : DeviceAdd(kMapColour, q, 128);
    };
  };
  std::tie(wrong, first) = WrongPixels(shots[1].pixels, fogged(0), Tolerance());
  EXPECT_EQ(wrong, 0) << "with the fog: " << first;

  // The moving fog: each capture shows the pattern moved right by some phase; the phases
  // grow by 2 pixels a frame (60 pixels over the 30 frames from 26 to 56, 64-periodic; a
  // loaded machine that skips a drawing shows the next frame, counted as it is).
  std::vector<int> phases;
  for (std::size_t i = 2; i < 5; ++i) {
    int found = -1;
    for (int phase = 0; phase < 64 && found < 0; ++phase) {
      if (WrongPixels(shots[i].pixels, fogged(phase), Tolerance()).first == 0) found = phase;
    }
    ASSERT_GE(found, 0) << "capture of frame " << shots[i].frame << " is no shifted copy of the pattern";
    phases.push_back(found);
  }
  for (std::size_t i = 1; i < phases.size(); ++i) {
    const int frames = shots[i + 2].frame - shots[2].frame;
    EXPECT_EQ(phases[i], (phases[0] + 2 * frames) % 64) << "after " << frames << " frames";
  }

  EXPECT_EQ(speedAfterRewrite, 0);
  for (std::size_t i = 5; i < shots.size(); ++i) {
    std::tie(wrong, first) = WrongPixels(shots[i].pixels, fogged(0), Tolerance());
    EXPECT_EQ(wrong, 0) << "after the number was written again, frame " << shots[i].frame << ": " << first;
  }
}

// The panorama follows its number and its setting string; a fog whose image is missing is
// reported and draws nothing; a save keeps both layers, which draw again after the load.
TEST_P(PanoramaFogRun, PanoramaChangesAndASaveKeepsBothLayers) {
  GameSpec spec;
  spec.software = GetParam();
  spec.tile = [](int, int) { return kNoTile; };  // nothing covers the panorama
  spec.mapPanorama = 1;
  std::vector<EventCommand> fogAndPanorama = QuadrantFogOn();
  fogAndPanorama.insert(fogAndPanorama.begin(), SetValue(66, 3));
  spec.events = {StepEvent(1, {SetValue(66, 3)}),
                 StepEvent(2, {SetString(30, kPanoramaFileName)}),
                 StepEvent(3, {SetValue(61, 7)}),
                 StepEvent(4, fogAndPanorama),
                 StepEvent(5, {MakeCommand(cmd::kSaveLoad, 0, {0, 1})}),
                 StepEvent(6, {SetValue(61, -1), SetValue(66, -1)}),
                 StepEvent(7, {MakeCommand(cmd::kSaveLoad, 0, {1, 1})}, false)};
  ASSERT_TRUE(MakeGame(spec));
  player.steps = {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {56, 6}, {64, 7}};
  player.wanted = {6, 12, 23, 37, 45, 60, 78};
  player.closeAt = 84;
  std::map<int, std::vector<std::int32_t>> values;  // frame -> 61, 66, 122
  std::string panoramaString;
  std::int32_t uiLanguage = -1;
  player.onFrame = [&](int frame) {
    uiLanguage = UiLanguage;
    if (frame == 14 || frame == 26 || frame == 38 || frame == 62 || frame == 80) {
      values[frame] = {GetVariable(kValue + 61), GetVariable(kValue + 66)};
    }
    if (frame == 26) panoramaString = GetStringVariable(kString + 30);
  };
  ASSERT_TRUE(Run());
  const std::vector<FogProbePlayer::Shot>& shots = player.shots;
  // The panorama is drawn opaque by the device and at 254 of 255 in software.
  const int panoramaTolerance = GetParam() ? 3 : 0;
  const auto flat = [](std::uint32_t colour) { return [colour](int, int) { return colour; }; };
  auto [wrong, first] = WrongPixels(shots[0].pixels, flat(kPanoramaOwn), panoramaTolerance);
  EXPECT_EQ(wrong, 0) << "the map's own panorama: " << first;
  std::tie(wrong, first) = WrongPixels(shots[1].pixels, flat(kPanoramaRow3), panoramaTolerance);
  EXPECT_EQ(wrong, 0) << "row 3 after 66 := 3: " << first;
  std::tie(wrong, first) = WrongPixels(shots[2].pixels, flat(kPanoramaFile), panoramaTolerance);
  EXPECT_EQ(wrong, 0) << "the file of string 30: " << first;
  EXPECT_EQ(values[14], (std::vector<std::int32_t>{-1, 3}));
  EXPECT_EQ(values[26], (std::vector<std::int32_t>{-1, -2}));
  EXPECT_EQ(panoramaString, kPanoramaFileName);

  // Fog 7 has no image: reported with its number (through the UI table, Japanese here) and
  // the file, and nothing more is drawn.
  EXPECT_EQ(values[38], (std::vector<std::int32_t>{7, -2}));
  std::tie(wrong, first) = WrongPixels(shots[3].pixels, [&](int x, int y) { return shots[2].pixels.At(x, y); }, 0);
  EXPECT_EQ(wrong, 0) << "no fog drawn: " << first;
  // (The graphic cache reports the missing file first.)
  const std::string log = folder.ReadFile("Game_ErrorLog.txt");
  const std::string reported = uiLanguage == 0 ? "フォグ画像7番に変更されましたが、画像がありません！"
                                                       : "Changed to fog image 7, but the image does not exist!";
  // (Each line as a text stream writes the line and its CR LF.)
  EXPECT_NE(log.find("--------------------\r\r\n" + reported + "\r\r\nPicture/none.png\r\r\n"), std::string::npos) << ::testing::PrintToString(log) << " language " << uiLanguage;

  // Fog 2 over panorama 3 before the save; both gone; both back after the load.
  const zd_test::WindowPixels& saved = shots[4].pixels;
  KeepShot(saved, "panorama-fog-" + Mode());
  std::tie(wrong, first) = WrongPixels(saved, [&](int x, int y) {
    const std::uint32_t under = shots[1].pixels.At(x, y);
    return GetParam() ? SoftwareAdd(under, QuadrantAt(x, y), 128) : DeviceAdd(under, QuadrantAt(x, y), 128);
  }, Tolerance());
  EXPECT_EQ(wrong, 0) << "fog 2 over panorama 3: " << first;
  EXPECT_EQ(values[62], (std::vector<std::int32_t>{-1, -1}));
  std::tie(wrong, first) = WrongPixels(shots[5].pixels, flat(0), 0);
  EXPECT_EQ(wrong, 0) << "neither layer: " << first;
  EXPECT_EQ(values[80], (std::vector<std::int32_t>{2, 3}));
  std::tie(wrong, first) = WrongPixels(shots[6].pixels, [&](int x, int y) { return saved.At(x, y); }, Tolerance());
  EXPECT_EQ(wrong, 0) << "after the load: " << first;
}

INSTANTIATE_TEST_SUITE_P(Renderers, PanoramaFogRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11";
                         });

// Smooth map zoom on Direct3D 11: a checkerboard of two chips zoomed to 150 %. With value 122
// at 1 the tiles are filtered, so pixels at tile borders mix the two colours; at 0 every pixel
// is one of them.
constexpr std::uint32_t kChipA = 0xC83C3C, kChipB = 0x2878DC;

TEST_F(SampleCopyRun, SmoothMapZoomMixesTheTwoTilesAtBordersOnlyWhileItIsOn) {
  // Chips alternate in the tileset image too, so that a filter reaching past a chip's edge
  // only ever meets the other colour.
  std::vector<std::uint32_t> chips(16);
  for (int c = 0; c < 16; ++c) chips[static_cast<std::size_t>(c)] = (c % 8 + c / 8) % 2 == 0 ? kChipA : kChipB;
  const std::vector<CommonEvent> events = {
      StepEvent(1, {script::EffectCommand(2, 0, 0, 0, 0, 320, 240, 150), SetValue(122, 1)}),
      StepEvent(2, {SetValue(122, 0)})};
  ASSERT_TRUE(CopySample(false) && WriteMapAndEvents(chips, [](int x, int y) { return (x + y) % 2; }, events));
  player.steps = {{6, 1}, {20, 2}};
  player.wanted = {14, 27};
  player.closeAt = 32;
  std::vector<std::int32_t> readBack;
  player.onFrame = [&](int frame) {
    if (frame == 16 || frame == 29) readBack.push_back(GetVariable(kValue + 122));
  };
  ASSERT_TRUE(Run());
  EXPECT_EQ(readBack, (std::vector<std::int32_t>{1, 0}));
  const zd_test::WindowPixels& smooth = player.shots[0].pixels;
  const zd_test::WindowPixels& sharp = player.shots[1].pixels;
  KeepShot(smooth, "zoom-smooth");
  KeepShot(sharp, "zoom-sharp");

  const auto between = [](std::uint32_t p) {
    for (int shift : {0, 8, 16}) {
      const int lo = std::min(Channel(kChipA, shift), Channel(kChipB, shift));
      const int hi = std::max(Channel(kChipA, shift), Channel(kChipB, shift));
      if (Channel(p, shift) < lo - 1 || Channel(p, shift) > hi + 1) return false;
    }
    return true;
  };
  // Map pixel X shows at screen x = X + (X - 320) x 0.5: the tile borders X = 32k lie at
  // x = 48k - 160, the same for rows around 240 (y = 48k - 120).
  int outside = 0, mixedAtBorders = 0, mixedInside = 0, sharpOther = 0;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const std::uint32_t p = smooth.At(x, y);
      outside += between(p) ? 0 : 1;
      const bool mixed = p != kChipA && p != kChipB;
      const int dx = ((x + 160) % 48 + 48) % 48, dy = ((y + 120) % 48 + 48) % 48;
      const bool nearBorder = dx <= 2 || dx >= 46 || dy <= 2 || dy >= 46;
      (nearBorder ? mixedAtBorders : mixedInside) += mixed ? 1 : 0;
      const std::uint32_t q = sharp.At(x, y);
      sharpOther += q == kChipA || q == kChipB ? 0 : 1;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(mixedAtBorders, kScreenW * 4);  // along every border line
  EXPECT_EQ(mixedInside, 0);
  EXPECT_EQ(sharpOther, 0);
}

// The sample game: once its opening is over the player walks, and cloud shadows (the System
// DB's image list, row 0, multiplied over the map) drift over the map. Before them every tile
// centre shows its chip's colour; with them some tiles are darker than their chips and none
// lighter (the multiply only darkens), bar the two characters.
TEST_F(SampleCopyRun, CloudShadowsDarkenTheSampleMapFromTheWalkOn) {
  ASSERT_TRUE(CopySample(true));
  player.wanted = {20};
  player.closeAt = 900;  // at the latest
  int fogFrame = -1;
  player.onFrame = [&](int frame) {
    if (fogFrame < 0 && GetVariable(kValue + 61) == 0) {
      fogFrame = frame;
      player.wanted.push_back(frame + 3);
      player.closeAt = frame + 6;
    }
  };
  ASSERT_TRUE(Run());
  ASSERT_GT(fogFrame, 0) << "the fog never came";
  KeepShot(player.shots[1].pixels, "sample-fog");
  const MapData map = SampleMap();
  const std::vector<std::uint32_t> colours = SampleChipColours();
  int plainBefore = 0, darker = 0, lighter = 0;
  for (int tx = 0; tx < 20; ++tx) {
    for (int ty = 0; ty < 15; ++ty) {
      const std::uint32_t chip =
          colours[static_cast<std::size_t>(map.layers[0][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)])];
      const int x = tx * 32 + 16, y = ty * 32 + 16;
      if (y < 288) plainBefore += player.shots[0].pixels.At(x, y) == chip ? 1 : 0;
      const std::uint32_t p = player.shots[1].pixels.At(x, y);
      bool below = true, some = false;
      for (int shift : {0, 8, 16}) {
        below = below && Channel(p, shift) <= Channel(chip, shift);
        some = some || Channel(p, shift) + 8 < Channel(chip, shift);
      }
      darker += below && some ? 1 : 0;
      lighter += below ? 0 : 1;
    }
  }
  EXPECT_GE(plainBefore, 20 * 9 - 2);  // the villager covers at most two tiles
  EXPECT_GE(darker, 20);
  EXPECT_LE(lighter, 4);  // the villager and the player
}

}  // namespace
