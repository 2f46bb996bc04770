#include "app/PlayerMapView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/PlayerServices.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/map/MapWorld.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"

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
class ProbingPlayer : public PlayerServices {
 public:
  int frames = 0;
  int probeAt = 12;
  int closeAfter = 16;
  zd_test::WindowPixels shown;

  class ProbingInput : public PlayerInput {
   public:
    explicit ProbingInput(ProbingPlayer& p) : p_(p) {}
    void PollInput() override {
      PlayerInput::PollInput();
      ++p_.frames;
      if (p_.frames == p_.probeAt) p_.shown = zd_test::ReadWindowPixels(p_.Window());
      if (p_.frames == p_.closeAfter) PostMessageW(p_.Window(), WM_CLOSE, 0, 0);
    }

   private:
    ProbingPlayer& p_;
  };

  ProbingPlayer() { SetInput(&input_); }
  HWND Window() { return static_cast<HWND>(engine::Services().Window().GetLibraryWindowHandle()); }

 private:
  ProbingInput input_{*this};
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

class PlayerMapViewRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
    engine::GameIni() = engine::GameIniSettings();
    engine::SetEngineServices(&player);
    engine::SetExitHandler([](int code) { throw engine::testing::ProgramExited{code}; });
  }
  void TearDown() override {
    engine::SetEngineServices(nullptr);
    engine::SetExitHandler(nullptr);
  }
  bool MakeGame() {
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    if (error) return false;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
      std::ofstream out(folder.Path() / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    };
    return write("Data/MapData/Map000.mps", WriteMapFileImage(FlatMap())) &&
           write("Data/BasicData/CommonEvent.dat", WriteCommonEventFileImage({}));
  }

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
  // the view does not scroll); the villager's cell covers its tile but for a 4-pixel border.
  const std::vector<std::uint32_t> colours = SampleChipColours();
  int wrong = 0;
  std::string first;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      std::uint32_t expected = colours[static_cast<std::size_t>(ChipAt(x / 32, y / 32))];
      const int cx = x - kVillagerX * 32, cy = y - kVillagerY * 32;
      if (cx >= kSampleVillagerBorder && cx < 32 - kSampleVillagerBorder && cy >= kSampleVillagerBorder &&
          cy < 32 - kSampleVillagerBorder) {
        expected = kSampleVillagerColour;
      }
      if (player.shown.At(x, y) != expected) {
        if (wrong++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d,%d) shows %06X, expected %06X", x, y, player.shown.At(x, y), expected);
          first = text;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << first;
}

}  // namespace
