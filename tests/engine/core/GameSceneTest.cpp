/*
 * Checks the order in which characters and upper layer rows are drawn, and what a scene resets
 * when it is built, reset and destroyed. The list takes its input from the shared StartUpState()
 * and World(), so a test fills those first, then builds the order, then takes items until -1. An
 * item of 0 or more is an index into the map's events, -10 is the player, and values from -20 down
 * are upper layer rows.
 */
#include "engine/core/GameScene.h"

#include <gtest/gtest.h>

#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using testing::RecordingServices;
using testing::ServicesScope;

// The unit times the rows per tile gives the tile size: 5 * 8 = 40, but 4 * 12 = 48. Bytes such as
// 24, 0 and 255 fall back to 8 rows per tile.
TEST(DrawOrderListTest, RowUnitFollowsTheTileSize) {
  const struct {
    int byte, tileSize, unit, rowsPerTile;
  } cases[] = {{16, 16, 2, 8}, {32, 32, 4, 8}, {40, 40, 5, 8}, {48, 48, 4, 12},
               {24, 32, 4, 8}, {0, 32, 4, 8},  {255, 16, 2, 8}};
  for (const auto& c : cases) {
    DrawOrderList list;
    list.SetTileSize(c.byte, c.tileSize);
    EXPECT_EQ(list.RowUnit(), c.unit) << c.byte;
    EXPECT_EQ(list.RowsPerTile(), c.rowsPerTile) << c.byte;
  }
}

class DrawOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartUpState().TileSize = 32;
    // With 32 pixel tiles, a height of 480 makes 15 tile rows on the screen, the count that later
    // checks rely on.
    StartUpState().ScreenHeight = 480;
    World().mapHeight = 20;
    list.SetTileSize(32, 32);
  }
  // Builds the order anew and drains it. The cap of 10000 items ends the loop even if -1 never
  // comes.
  std::vector<int> Sequence(int y0) {
    list.BuildDrawOrder();
    std::vector<int> items;
    for (int item = list.NextDrawItem(y0); item != -1 && items.size() < 10000; item = list.NextDrawItem(y0)) {
      items.push_back(item);
    }
    return items;
  }
  static int IndexOf(const std::vector<int>& v, int item) {
    auto it = std::find(v.begin(), v.end(), item);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
  }
  RecordingServices services;
  ServicesScope scope{services};
  DrawOrderList list;
};

TEST_F(DrawOrderTest, CharactersLowerOnTheScreenComeLater) {
  // The last two events have positions that contradict their flags: 300 is the lowest on the
  // screen yet drawn first, and 20 the highest yet drawn last.
  World().events = {{100, 0, false, false}, {100, 0, false, false}, {140, 0, false, false},
                    {300, 0, true, false},  {20, 0, false, true}};
  World().player = {120, 0, false, false};
  const auto items = Sequence(0);
  // Same row: in the map's event order; one row lower: after both.
  EXPECT_LT(IndexOf(items, 0), IndexOf(items, 1));
  EXPECT_LT(IndexOf(items, 1), IndexOf(items, -10));
  EXPECT_LT(IndexOf(items, -10), IndexOf(items, 2));
  // The below-flag event precedes every upper layer row; the above-flag event follows them all.
  int firstLayer = -1, lastLayer = -1;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    if (items[i] <= -20) {
      if (firstLayer < 0) firstLayer = i;
      lastLayer = i;
    }
  }
  ASSERT_GE(firstLayer, 0);
  EXPECT_LT(IndexOf(items, 3), firstLayer);
  EXPECT_GT(IndexOf(items, 4), lastLayer);
  // Upper layer rows come one per tile, in row order.
  std::vector<int> rows;
  for (int item : items) {
    // A layer row is stored as -1000 minus its number, so -1005 stands for row 5.
    if (item <= -20) rows.push_back(-1000 - item);
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  EXPECT_GE(rows.size(), 15u);
}

TEST_F(DrawOrderTest, PlayerIsAlwaysEnteredButFarEventsAreNot) {
  World().events = {{100000, 0, false, false}};
  World().player = {100000, 0, false, false};
  // 4000 rows of 32 pixels reach 128000, so position 100000 lies within the map and only its
  // distance from the screen can exclude the event.
  World().mapHeight = 4000;
  list.BuildDrawOrder();
  int events = 0, players = 0;
  for (const auto& row : list.List(1)) {
    events += static_cast<int>(std::count(row.begin(), row.end(), 0));
    players += static_cast<int>(std::count(row.begin(), row.end(), -10));
  }
  EXPECT_EQ(events, 0);
  EXPECT_EQ(players, 1);
}

TEST_F(DrawOrderTest, ShortMapStillHasBucketsBelowIt) {
  World().mapHeight = 3;  // shorter than the 15 rows of the screen
  // The map ends at 3 * 32 = 96; the event stands at 136, 40 pixels below it.
  World().events = {{3 * 32 + 40, 0, false, false}};
  const auto items = Sequence(0);
  EXPECT_NE(IndexOf(items, 0), -1);
}

TEST_F(DrawOrderTest, BrokenMapValuesStayBounded) {
  World().mapHeight = 0x7FFFFFFF;
  World().zoomActive = true;
  World().zoomPercent = 0;
  World().mapDrawTopRow = -0x7FFFFFFF - 1;
  World().events = {{0x7FFFFFFF, 0x7FFFFFFF, false, false}, {-0x7FFFFFFF - 1, 0, false, true}};
  World().player = {-0x7FFFFFFF - 1, 0, true, true};
  const auto items = Sequence(-0x7FFFFFFF);
  // Staying under the cap in Sequence shows that the order ended by itself.
  EXPECT_LT(items.size(), 10000u);
  EXPECT_LT(list.List(0).size(), 400000u);
}

TEST(GameSceneTest, BuildResetsSpritesAndViews) {
  RecordingServices services;
  ServicesScope scope(services);
  {
    GameScene scene;
    scene.panorama.graphs[0] = 7;
    scene.Reset();
    EXPECT_EQ(scene.panorama.graphs[0], -1);
    EXPECT_FALSE(scene.catchUpLatch);
    EXPECT_EQ(scene.threeFrameTimeMs, 49);
  }
  EXPECT_EQ(services.calls, (std::vector<std::string>{"ResetCharacterSprites", "ResetTilesetView",
                                                      "ResetCharacterSprites", "ResetTilesetView",
                                                      "ReleaseSceneViews"}));
}

}  // namespace
}  // namespace engine
