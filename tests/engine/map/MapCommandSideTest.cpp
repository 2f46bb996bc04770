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

namespace {

// The effect command's record lands in the character's own fields and reads back whole.
TEST_F(MapCommandSideTest, EffectSettingsLandInTheCharacterAndReadBack) {
  engine::Game_Event& e = TheMap().events[1];
  CharacterEffectSettings s;
  ASSERT_TRUE(live.ReadCharacterEffects(e, s));
  EXPECT_EQ(s.moveSpeed, e.moveSpeed);
  s.tint[0] = 0x10203, s.tint[1] = 7, s.tint[2] = 6;
  s.flash[0] = 0x646464, s.flash[1] = 9, s.flash[3] = 1;
  s.shake[0] = 4, s.shake[3] = 3, s.shake[4] = 6;
  s.opacityFade[0] = -40, s.opacityFade[3] = 12;
  s.fixedPattern = 2, s.height = 24, s.animateStanding = 1, s.direction = 7;
  s.routeSwitches = 0b10101;
  s.moveSpeed = 5, s.moveFrequency = 1, s.animationSpeed = 0, s.stepsPerMove = 2, s.maskFlag = 1;
  live.WriteCharacterEffects(e, s);
  EXPECT_EQ(e.effects[2], 0x10203);  // the tint: ints 3 to 5
  EXPECT_EQ(e.effects[4], 6);
  EXPECT_EQ(e.cycle[3], 1);  // the flash: the colour cycle
  EXPECT_EQ(e.shakeTimer, 6);
  EXPECT_EQ(e.effects2[0], -40);  // the opacity fade: ints 6 to 9
  EXPECT_EQ(e.overlayEffect, 2);
  EXPECT_EQ(e.height, 24);
  EXPECT_EQ(e.direction, 7);
  EXPECT_EQ(e.steppingAnimation, 1);
  EXPECT_EQ(e.walkingAnimation, 0);
  EXPECT_EQ(e.directionFix, 1);
  EXPECT_EQ(e.passThrough, 0);
  EXPECT_EQ(e.displayOption, 1);
  EXPECT_EQ(e.step, 2);
  EXPECT_EQ(e.effectByte, 1);
  CharacterEffectSettings back;
  ASSERT_TRUE(live.ReadCharacterEffects(e, back));
  EXPECT_EQ(back.routeSwitches, 0b10101);
  EXPECT_EQ(back.opacityFade[3], 12);
  EXPECT_EQ(back.stepsPerMove, 2);
  EXPECT_EQ(live.CharacterIdOf(e), 9);
  EXPECT_EQ(live.MapEventIds(), (std::vector<std::int32_t>{4, 9}));
}

}  // namespace
