/*
 * Checks the direction a character takes when it turns, faces a place or steps toward a target.
 * Directions follow the number pad: 2 down, 4 left, 6 right, 8 up, with 1, 3, 7 and 9 between
 * them. A character's x and y count half tiles, while SetCharacterPosition takes tiles when its
 * unit argument is 0 and half tiles when it is 1. The fixture installs a 20 x 15 map before each
 * test, and a test that needs loops or events installs its own over it.
 */
#include <gtest/gtest.h>

#include "engine/map/GameCharacter.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::Game_Character;
using engine::ThePlayer;
using engine::TheMap;

class CharacterFacingTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  void SetUp() override { MapBuilder(20, 15).Install(TheMap()); }
};

TEST_F(CharacterFacingTest, DiagonalFacesAndTurns) {
  // In the rows with four directions, a diagonal stays on the axis the character already faces
  // along: from left (4), up-right gives right (6), and from down (2) it gives up (8). A clockwise
  // turn leaves the diagonal facing 1 as it is.
  struct Case {
    bool eight;
    int from;
    void (Game_Character::*turn)();
    int to;
  } cases[] = {
      {false, 4, &Game_Character::FaceUpRight, 6},   {false, 2, &Game_Character::FaceUpRight, 8},
      {true, 4, &Game_Character::FaceUpRight, 9},    {false, 6, &Game_Character::FaceDownLeft, 4},
      {true, 8, &Game_Character::TurnClockwise, 9},  {false, 8, &Game_Character::TurnClockwise, 6},
      {true, 1, &Game_Character::TurnClockwise, 4},  {false, 1, &Game_Character::TurnClockwise, 1},
      {true, 2, &Game_Character::TurnAnticlockwise, 3}, {false, 4, &Game_Character::TurnAnticlockwise, 2},
  };
  for (const Case& c : cases) {
    Game_Character ch;
    ch.eightDirections = c.eight;
    ch.direction = static_cast<std::int16_t>(c.from);
    (ch.*c.turn)();
    EXPECT_EQ(ch.direction, c.to) << c.eight << " from " << c.from;
  }
  Game_Character fixed;
  fixed.direction = 8;
  fixed.directionFix = 1;
  fixed.TurnClockwise();
  EXPECT_EQ(fixed.direction, 8);
}

TEST_F(CharacterFacingTest, FacingThePlayerAndAnOffset) {
  ThePlayer().x = 13;
  ThePlayer().y = 11;
  Game_Character c;
  c.x = 10;
  c.y = 10;
  c.FaceTowardPlayer();  // 3 right, 1 below: within 3:1
  EXPECT_EQ(c.direction, 3);
  ThePlayer().x = 14;
  c.FaceTowardPlayer();  // 4 right, 1 below
  EXPECT_EQ(c.direction, 6);
  struct Case {
    int dx, dy;
    bool eight;
    int to;
  } offsets[] = {{3, 0, true, 6}, {0, -5, true, 8}, {1, 1, true, 3}, {1, 1, false, 2}, {0, 0, false, 8}, {-4, 1, false, 4}};
  for (const Case& o : offsets) {
    Game_Character ch;
    ch.eightDirections = o.eight;
    // 5 is none of the expected directions, so a call that leaves the facing alone fails its row.
    ch.direction = 5;
    ch.FaceTowardOffset(o.dx, o.dy);
    EXPECT_EQ(ch.direction, o.to) << o.dx << "," << o.dy << " " << o.eight;
  }
}

TEST_F(CharacterFacingTest, PursuitTakesTheShortWayOnALoopingMap) {
  MapBuilder(40, 15).Loop(true, false).Install(TheMap());
  // 40 tiles are 80 half tiles: from 2 to 78 is 76 to the right, but only 4 to the left across the
  // edge.
  ThePlayer().SetCharacterPosition(78, 4, 1);
  Game_Character c;
  c.SetCharacterPosition(2, 4, 1);
  c.StepTowardPlayer();
  EXPECT_EQ(c.direction, 4);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(engine::LoopDistance(2 - 58, 60, true), 4);
  EXPECT_EQ(engine::LoopDistance(2 - 58, 60, false), -56);
}

TEST_F(CharacterFacingTest, FourDirectionTiesFollowTheDrawnParity) {
  engine::Rules().moveDirectionMode = 4;
  ThePlayer().SetCharacterPosition(12, 12, 1);
  for (int draw : {0, 1}) {
    scope.randoms = {draw};
    scope.drawn = 0;
    Game_Character c;
    // The player is 2 away on both axes, a tie that the drawn number settles.
    c.SetCharacterPosition(10, 10, 1);
    c.StepTowardPlayer();
    // Odd: the vertical distance counts one more, so the vertical step comes first.
    EXPECT_EQ(c.direction, draw ? 2 : 6) << draw;
  }
}

TEST_F(CharacterFacingTest, TargetsThatAreNotThereGiveNoStep) {
  MapBuilder(20, 15).Event(MapBuilder::MakeEvent(3, 8, 8)).Install(TheMap());
  engine::GetMapWorld().followers.clear();
  Game_Character c;
  c.SetCharacterPosition(4, 4, 0);
  EXPECT_FALSE(c.StepTowardTarget(true, 99, 0));  // no event 99 on this map
  EXPECT_FALSE(c.StepTowardTarget(true, -7, 0));  // no followers
  EXPECT_FALSE(c.StepTowardTarget(true, -1, 0));
  EXPECT_EQ(c.x, 8);
  // Tile (8, 8) is half tile (16, 16), so the step from (8, 8) goes down-right to (9, 9).
  EXPECT_TRUE(c.StepTowardTarget(true, 3, 0));
  EXPECT_EQ(c.x, 9);
  EXPECT_EQ(c.y, 9);
  EXPECT_TRUE(c.StepTowardTarget(false, 4, 6));  // by tile: one left, three below
  EXPECT_EQ(c.direction, 1);
}

// A target tile at the ends of int32 lies far on its side of the map: the step goes that way.
TEST_F(CharacterFacingTest, FarTargetTilesGiveStepsTowardTheirSide) {
  MapBuilder(20, 15).Install(TheMap());
  // 1 << 30 tiles are 2^31 half tiles, one past int32; wrapped to a negative number, they would
  // send the step left.
  const struct {
    std::int32_t tx, ty, direction;
  } cases[] = {{INT32_MAX, INT32_MIN, 9}, {INT32_MIN, INT32_MAX, 1}, {1 << 30, 4, 6}, {4, -(1 << 30), 8}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.tx << "," << k.ty);
    Game_Character c;
    c.SetCharacterPosition(4, 4, 0);
    EXPECT_TRUE(c.StepTowardTarget(false, k.tx, k.ty));
    EXPECT_EQ(c.direction, k.direction);
  }
}

}  // namespace
