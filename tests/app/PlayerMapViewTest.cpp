#include "app/PlayerMapView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/PictureMemoryBudget.h"
#include "app/PlayerServices.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/data/BasicData.h"
#include "engine/map/ImageMapLayers.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/PngWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/images/PngWriter.h"

namespace {

namespace fs = std::filesystem;

TEST(PlayerGraphicCacheNames, OnlyRelativeNamesInsideTheDataFolderAreRead) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"MapChip/基本.png", true},      {"a..b/c.png", true},        {"CharaChip\\x.png", true},
      {"", false},                     {"/etc/passwd", false},      {"\\\\server\\x.png", false},
      {"C:\\Windows\\x.png", false},   {"c:x.png", false},          {"../Game.ini", false},
      {"MapChip/../../x.png", false},  {"MapChip\\..\\..\\x", false}, {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerGraphicCache::IsSafeName(c.name), c.safe) << c.name;
}

TEST(PlayerMapViewSprites, SpritesOutliveTheirCharactersSafelyAndFollowNewOnes) {
  engine::testing::CoreStateScope state;
  engine::RenewMapWorld();
  engine::TheMap().events.resize(2);
  {
    PlayerMapView view;
    view.DrawCharacterSprite(1);
    view.DrawCharacterSprite(-10);
    EXPECT_NE(engine::TheMap().events[1].sprite, nullptr);
    EXPECT_NE(engine::ThePlayer().sprite, nullptr);
    view.DrawCharacterSprite(7);  // no such event: nothing made
    // A new game replaces every character before the scene is reset.
    engine::RenewMapWorld();
    engine::TheMap().events.resize(1);
    view.LoadEventCharaChips();  // the old sprites' characters are gone: not touched
    view.DrawCharacterSprite(1);  // no event 1 any more
    view.DrawCharacterSprite(0);
    EXPECT_NE(engine::TheMap().events[0].sprite, nullptr);
    view.ResetCharacterSprites();
    EXPECT_EQ(engine::TheMap().events[0].sprite, nullptr);
    view.DrawCharacterSprite(0);
  }
  EXPECT_EQ(engine::TheMap().events[0].sprite, nullptr);
  engine::RenewMapWorld();
}

// The player's own services, with a look at the window at one frame and a close a few
// frames later, as the user closes it.
class ProbingPlayer : public zd_test::ScriptedPlayer {
 public:
  int probeAt = 12;
  int closeAfter = 16;
  zd_test::WindowPixels shown;
  std::function<void(int)> onFrame;  // run at the start of every frame's input
  int reportWaits = 0;                // error reports that waited for the confirm key

 protected:
  void OnFrame() override {
    if (onFrame) onFrame(frames);
    if (frames == probeAt) shown = zd_test::ReadWindowPixels(LibraryWindow());
    if (frames == closeAfter) CloseWindow();
  }
  // An error report waits for the confirm key: counted, and confirmed at once.
  engine::ReportWaitKeys OnReportWait(engine::ReportWaitKeys keys) override {
    ++reportWaits;
    return ScriptedPlayer::OnReportWait(keys);
  }
};

// A map of flat-coloured chips with one standing villager; the common events are left out so
// that nothing but the map is drawn.
constexpr int kVillagerX = 7, kVillagerY = 5;

int ChipAt(int x, int y) { return (x * 3 + y * 5) % 16; }

MapData FlatMap() {
  MapData map = SampleMap();
  for (int x = 0; x < map.header.width; ++x) {
    for (int y = 0; y < map.header.height; ++y) map.layers[0][x][y] = ChipAt(x, y);
  }
  MapEvent villager = map.events[1];
  villager.x = kVillagerX;
  villager.y = kVillagerY;
  villager.pages.resize(1);
  villager.pageCount = 1;
  villager.pages[0].moveRoute.moveType = 0;
  villager.pages[0].moveRoute.commands.clear();
  villager.pages[0].direction = 2;
  map.events = {villager};
  map.header.eventCount = 1;
  return map;
}

// What the standing villager puts at (x, y) over `ground`: its cell but for the transparent
// border and, under it while shadows are on, one cell of the sample's shadow chip stretched
// into the rectangle from (centre - half width, feet - cell height) to (centre + half width,
// feet): at height 0 it keeps its size, so the ellipse sits unscaled under the feet.
std::uint32_t VillagerOver(int x, int y, std::uint32_t ground, bool shadow) {
  const int vx = x - kVillagerX * 32, vy = y - kVillagerY * 32;
  if (vx >= kSampleVillagerBorder && vx < 32 - kSampleVillagerBorder &&
      vy >= kSampleVillagerBorder && vy < 32 - kSampleVillagerBorder) {
    return kSampleVillagerColour;
  }
  const int sx = x - (kVillagerX * 32 + 16 - gamedata::kSampleShadowCellWidth / 2);
  const int sy = y - ((kVillagerY + 1) * 32 - gamedata::kSampleShadowCellHeight);
  if (shadow && sx >= 0 && sx < gamedata::kSampleShadowCellWidth && sy >= 0 &&
      sy < gamedata::kSampleShadowCellHeight && gamedata::SampleShadowCovers(sx, sy)) {
    return gamedata::kSampleShadowColour;
  }
  return ground;
}

// Compares every pixel of the window with `expected`; the count of differing pixels and the
// first of them.
std::pair<int, std::string> CountWrongPixels(
    const zd_test::WindowPixels& shown, const std::function<std::uint32_t(int, int)>& expected) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint32_t want = expected(x, y);
      if (shown.At(x, y) != want && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d,%d) shows %06X, expected %06X", x, y, shown.At(x, y),
                      want);
        first = text;
      }
    }
  }
  return {wrong, first};
}

// The sample's Game.dat with the shadow setting (byte setting 5) replaced.
std::vector<std::uint8_t> GameDatWithShadowSetting(std::int8_t setting) {
  gamedata::GameDatContents game = gamedata::DefaultGameDat();
  game.bytes[5] = setting;
  return gamedata::WriteGameDat(game);
}

TEST(PlayerMapViewShadows, TheGameDatShadowSettingReachesTheView) {
  engine::testing::CoreStateScope state;
  struct Case {
    std::int8_t stored;
    std::int32_t seen;
  } cases[] = {{1, 1}, {0, 0}, {2, 2}, {-1, 255}};
  for (const Case& c : cases) {
    ASSERT_EQ(ReadGameDatBytes(GameDatWithShadowSetting(c.stored), "Game.dat", false), 1);
    engine::ViewValues().shadowSetting = -7;
    engine::RenewMapWorld();
    engine::TheMap().events.resize(1);
    {
      PlayerMapView view;
      view.DrawCharacterSprite(0);  // the sprite is made (and its chips loaded) here
      EXPECT_EQ(engine::ViewValues().shadowSetting, c.seen) << "stored " << int{c.stored};
      engine::ViewValues().shadowSetting = -7;
      view.LoadEventCharaChips();
      EXPECT_EQ(engine::ViewValues().shadowSetting, c.seen) << "stored " << int{c.stored};
    }
  }
  GetBasicData().ApplyDefaults();
  engine::ViewValues().shadowSetting = 0;
  engine::RenewMapWorld();
}

class PlayerMapViewRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zd_test::InstallPlayer(player);
  }
  void TearDown() override {
    zd_test::RemovePlayer();
  }
  bool MakeGame(const MapData& map = FlatMap(),
                const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& extra = {}) {
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    if (error) return false;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
      std::ofstream out(folder.Path() / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    };
    for (const auto& [name, bytes] : extra) {
      if (!write(name, bytes)) return false;
    }
    return write("Data/MapData/Map000.mps", WriteMapFileImage(map)) &&
           write("Data/BasicData/CommonEvent.dat", WriteCommonEventFileImage({}));
  }

  // Runs the sample with Game.dat's shadow setting replaced and checks the window.
  void ExpectShadowShownFor(std::int8_t setting);

  engine::testing::CoreStateScope state;
  engine::testing::ScratchGameFolder folder;
  ProbingPlayer player;
};

TEST_F(PlayerMapViewRun, FlatTilesAndOneSpriteShowInTheRealWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(MakeGame());
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
  ASSERT_EQ(player.shown.width, 640);
  ASSERT_EQ(player.shown.height, 480);
  zd_test::SaveShownPng(player.shown);
  // Expected: each 32-pixel tile in its chip's colour (the 20 x 15 map fills the screen, so
  // the view does not scroll); the villager's cell covers its tile but for a 4-pixel border,
  // and the sample's shadow shows under its feet.
  const std::vector<std::uint32_t> colours = SampleChipColours();
  const auto [wrong, first] = CountWrongPixels(player.shown, [&](int x, int y) {
    return VillagerOver(x, y, colours[static_cast<std::size_t>(ChipAt(x / 32, y / 32))], true);
  });
  EXPECT_EQ(wrong, 0) << first;
}

// The shadow setting of Game.dat decides whether the shadow chip shows under the villager:
// the whole screen is compared, and the shadow's own pixels are counted.
void PlayerMapViewRun::ExpectShadowShownFor(std::int8_t setting) {
  int ellipse = 0;
  for (int y = 0; y < gamedata::kSampleShadowCellHeight; ++y) {
    for (int x = 0; x < gamedata::kSampleShadowCellWidth; ++x)
      ellipse += gamedata::SampleShadowCovers(x, y);
  }
  // The shadow pixels the villager's cell leaves visible: outside its opaque inside.
  int visible = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x)
      visible += VillagerOver(x, y, 0, true) == gamedata::kSampleShadowColour;
  }
  ASSERT_GT(visible, 0);
  ASSERT_LT(visible, ellipse);
  ASSERT_TRUE(
      MakeGame(FlatMap(), {{"Data/BasicData/Game.dat", GameDatWithShadowSetting(setting)}}));
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
  GetBasicData().ApplyDefaults();
  ASSERT_EQ(player.shown.width, 640);
  ASSERT_EQ(player.shown.height, 480);
  if (setting == 1) zd_test::SaveShownPng(player.shown);
  const std::vector<std::uint32_t> colours = SampleChipColours();
  const auto [wrong, first] = CountWrongPixels(player.shown, [&](int x, int y) {
    return VillagerOver(x, y, colours[static_cast<std::size_t>(ChipAt(x / 32, y / 32))],
                        setting == 1);
  });
  EXPECT_EQ(wrong, 0) << first;
  int dark = 0;
  for (std::uint32_t p : player.shown.pixels)
    dark += (p & 0xFFFFFF) == gamedata::kSampleShadowColour;
  EXPECT_EQ(dark, setting == 1 ? visible : 0);
}

TEST_F(PlayerMapViewRun, TheShadowShowsUnderACharacterWhileGameDatSwitchesItOn) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ExpectShadowShownFor(1);
}

// The graphs' budget asks the map's cache for room: a sheet loaded and never drawn (an
// event's at the map's start, a character's off the screen) gives way first, though a sheet
// drawn longer ago could give way too.
TEST_F(PlayerMapViewRun, SheetsNeverDrawnGiveWayFirst) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  const auto square = [](int side) {
    return gamedata::EncodePngRgba(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0x7F));
  };
  ASSERT_TRUE(MakeGame(FlatMap(), {{"Data/Picture/drawn.png", square(64)}, {"Data/Picture/loaded.png", square(32)}}));
  std::int64_t freed = -1;
  player.closeAfter = 20;
  player.onFrame = [&](int frame) {
    auto* cache = dynamic_cast<PlayerGraphicCache*>(&engine::ViewHost());
    if (cache == nullptr) return;
    if (frame == 5) cache->Graphic(cache->LoadGraphic("Picture/drawn.png", 1, 1, 0));
    if (frame == 10) cache->LoadGraphic("Picture/loaded.png", 1, 1, 0);
    if (frame == 11) {
      const std::int64_t before = PlayerPictureBudget().Held();
      EXPECT_TRUE(cache->FreeLeastRecentlyUsed());
      freed = before - PlayerPictureBudget().Held();
    }
  };
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
  EXPECT_EQ(freed, 32 * 32 * 4);
}

// A shadow image that exists but does not decode is reported once, as a damaged image; the
// sprites ask for it every frame, but the map is drawn on without it.
TEST_F(PlayerMapViewRun, ABrokenShadowImageIsReportedOnceAndTheMapIsDrawnWithoutIt) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  const std::string junk = "\x89PNG\r\n\x1a\n but not an image";
  ASSERT_TRUE(MakeGame(FlatMap(), {{"Data/BasicData/Game.dat", GameDatWithShadowSetting(1)},
                                   {std::string("Data/") + gamedata::kSampleShadowFile,
                                    std::vector<std::uint8_t>(junk.begin(), junk.end())}}));
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
  GetBasicData().ApplyDefaults();
  EXPECT_EQ(player.reportWaits, 1);
  std::ifstream logFile(folder.Path() / "Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // The damaged-image message, in the system's language.
  EXPECT_TRUE(log.find("■LoadGraphic error:画像ファイルが破損しているか、読み込めない形式です") != std::string::npos ||
              log.find("■LoadGraphic error: the image file is damaged") != std::string::npos)
      << log;
  EXPECT_NE(log.find(gamedata::kSampleShadowFile), std::string::npos) << log;
  ASSERT_EQ(player.shown.width, 640);
  const std::vector<std::uint32_t> colours = SampleChipColours();
  const auto [wrong, first] = CountWrongPixels(player.shown, [&](int x, int y) {
    return VillagerOver(x, y, colours[static_cast<std::size_t>(ChipAt(x / 32, y / 32))], false);
  });
  EXPECT_EQ(wrong, 0) << first;
}

TEST_F(PlayerMapViewRun, NoShadowShowsWhileGameDatSwitchesItOff) {
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ExpectShadowShownFor(0);
}

// Image-map mode: the map's cells name whole images. Cell (2, 3) holds image 34 (value 1), a
// 32 x 32 block; cell (15, 10) image 35 (value 2), a 24 x 16 block moved by (4, 8); cell
// (19, 0), the map's last column, image 34 again. Everything else is empty and stays black.
constexpr std::uint32_t kImageMapColourA = 0xC03020, kImageMapColourB = 0x20A0E0;

MapData ImageMapSample() {
  MapData map = FlatMap();
  for (auto& layer : map.layers) {
    for (auto& column : layer) std::fill(column.begin(), column.end(), 100000);
  }
  map.layers[0][2][3] = 1;
  map.layers[1][15][10] = 2;
  map.layers[2][19][0] = 1;
  return map;
}

std::uint32_t ExpectedImageMapPixel(int x, int y) {
  auto inside = [&](int left, int top, int w, int h) { return x >= left && x < left + w && y >= top && y < top + h; };
  std::uint32_t ground = 0;
  if (inside(64, 96, 32, 32) || inside(608, 0, 32, 32)) ground = kImageMapColourA;
  if (inside(15 * 32 + 4, 10 * 32 + 8, 24, 16)) ground = kImageMapColourB;
  return VillagerOver(x, y, ground, true);
}

TEST_F(PlayerMapViewRun, ImageMapCellsShowTheirImagesInTheRealWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(MakeGame(ImageMapSample(), {{"Data/ImageA.png", EncodePng(RgbaImage(32, 32, 0xFF000000u | kImageMapColourA))},
                                          {"Data/ImageB.png", EncodePng(RgbaImage(24, 16, 0xFF000000u | kImageMapColourB))}}));
  engine::ImageMapLists& lists = engine::TheImageMapLists();
  lists.Clear();
  lists.Set(34, "ImageA.png", 0, 0, 1, 1);
  lists.Set(35, "ImageB.png", 4, 8, 1, 1);
  // The screen state is renewed by the new game: the mode is set once the game runs, and the
  // tileset refresh loads the lists.
  player.onFrame = [](int frame) {
    if (frame != 2) return;
    engine::TheScreenState().tileMode = 1;
    engine::World().tileFlagsRefreshRequest = true;
  };
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown(""), 0);
  lists.Clear();
  ASSERT_EQ(player.shown.width, 640);
  ASSERT_EQ(player.shown.height, 480);
  zd_test::SaveShownPng(player.shown);
  const auto [wrong, first] = CountWrongPixels(player.shown, ExpectedImageMapPixel);
  EXPECT_EQ(wrong, 0) << first;
}

}  // namespace
