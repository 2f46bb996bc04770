#include <gtest/gtest.h>

#include "engine/map/MapAccess.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class MapCommandSideTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  engine::LiveMapAccess live;
  void SetUp() override {
    MapBuilder(20, 15).Event(MapBuilder::MakeEvent(4, 3, 2)).Event(MapBuilder::MakeEvent(9, 6, 6)).Install(TheMap());
  }
};

TEST_F(MapCommandSideTest, EraseFadesOrVanishesAtOnce) {
  struct Case {
    std::int32_t fade;
    std::int16_t opacity;
  };
  for (const Case& c : {Case{0, 0}, Case{12, 200}}) {
    engine::Game_Event& e = TheMap().events[1];
    e.opacity = 200;
    e.eraseRemaining = e.eraseLength = -1;
    ASSERT_TRUE(live.EraseMapEvent(9, c.fade));
    EXPECT_EQ(e.opacity, c.opacity);
    EXPECT_EQ(e.eraseRemaining, c.fade);
    EXPECT_EQ(e.eraseLength, c.fade);
    EXPECT_EQ(e.eraseOpacity, 200);
    EXPECT_TRUE(e.Erased());
  }
  EXPECT_FALSE(live.EraseMapEvent(5, 0));
  EXPECT_FALSE(TheMap().events[0].Erased());
}

TEST_F(MapCommandSideTest, PlacementTakesTilesOrHalfTiles) {
  engine::Game_Event& e = TheMap().events[0];
  live.PlaceCharacter(e, 5, 7, false);
  EXPECT_EQ(e.x, 10);
  EXPECT_EQ(e.y, 14);
  live.PlaceCharacter(e, 5, 7, true);
  EXPECT_EQ(e.x, 5);
  EXPECT_EQ(e.y, 7);
  EXPECT_EQ(live.CharacterId(e), 4);
}

TEST_F(MapCommandSideTest, PositionQueriesFindEventsAndPassability) {
  EXPECT_EQ(live.PositionQuery(1, 12, 12, false), 9);
  EXPECT_EQ(live.PositionQuery(1, 13, 12, false), -1);
  EXPECT_EQ(live.PositionQuery(2, 1, 1, false), 1);
  EXPECT_EQ(live.PositionQuery(12, 1, 1, false), -1);
}

TEST_F(MapCommandSideTest, PartySwitchesReachThePlayer) {
  live.SetTrailPause(true);
  EXPECT_EQ(engine::ThePlayer().parallelMode, 1);
  live.SetTrailPause(false);
  EXPECT_EQ(engine::ThePlayer().parallelMode, 0);
  live.SetPartyFollowing(true);
  EXPECT_EQ(engine::GetMapWorld().screen.partyLine, 1);
  live.SetViewLock(true);
  EXPECT_EQ(engine::GetMapWorld().screen.scrollLock, 1);
  live.StartScreenShake(3, 1, 1, 10);
  EXPECT_EQ(TheMap().shake.amplitudeX, 8);
  live.StopScreenShake();
  EXPECT_EQ(TheMap().shake.framesX, 0);
}

}  // namespace
