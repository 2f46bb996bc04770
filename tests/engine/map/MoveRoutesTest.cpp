/*
 * Drives a character through move routes one call at a time and checks where it stands, which way
 * it faces and which step comes next. Most of the routes are put straight into runningRoute and
 * run with ExecuteMoveRouteStep; the others go through SetMoveRoute, which sets the character's
 * own route aside until the given one has ended. Positions are set in tiles but read back in half
 * tiles, so column 5 shows as x = 10.
 */
#include <gtest/gtest.h>

#include "engine/map/GameCharacter.h"
#include "engine/map/GameEvent.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::Game_Character;
using engine::TheMap;

// In flags, 1 makes the route start again at its end and 2 makes it skip a step that is blocked.
MoveRouteRecord Route(std::vector<MoveCommand> commands, std::uint8_t flags = 0) {
  MoveRouteRecord r;
  r.routeFlags = flags;
  r.commands = std::move(commands);
  return r;
}

class MoveRoutesTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  Game_Character c;
  void SetUp() override {
    MapBuilder(20, 15).Install(TheMap());
    c.characterId = 0;
    c.SetCharacterPosition(5, 5, 0);
  }
  // Slides the character onto its cell.
  void Arrive() {
    for (int i = 0; i < 200 && c.CheckCharacterMoving(); ++i) c.UpdateCharacter();
  }
};

TEST_F(MoveRoutesTest, SettingsRunInOneCallAndARepeatingRouteStartsAgain) {
  // Commands that only change settings do not end a call, so all four run at once. The opacity 300
  // is limited to 255, and 2000005 cut to 16 bits is 33925, which reads as -31611 when signed.
  c.runningRoute = Route({{32, {}, ""}, {45, {300}, ""}, {58, {7}, ""}, {29, {2000005}, ""}}, 1);
  c.routeDriven = 1;
  engine::ExecuteMoveRouteStep(c);
  EXPECT_EQ(c.steppingAnimation, 1);
  EXPECT_EQ(c.opacity, 255);
  EXPECT_EQ(c.height, 7);
  EXPECT_EQ(c.moveSpeed, static_cast<std::int16_t>(2000005));  // the low 16 bits, not a variable
  // The end of a repeating route is reached in the same call: the next call runs it all again.
  EXPECT_EQ(c.runningStep, 0);
  // Cleared so that the 7 can only come from a second run of the route.
  c.height = 0;
  engine::ExecuteMoveRouteStep(c);
  EXPECT_EQ(c.height, 7);
  EXPECT_EQ(c.runningStep, 0);
  c.runningRoute = Route({{45, {-4}, ""}});
  c.runningStep = 0;
  engine::ExecuteMoveRouteStep(c);
  EXPECT_EQ(c.opacity, 0);
}

TEST_F(MoveRoutesTest, BlockedStepsWaitUnlessSkipped) {
  MapBuilder(20, 15).Tile(0, 4, 5, 1).Flag(33, 0xF).Install(TheMap());
  // Without the flag the character turns to the wall and stays at step 0 through all three calls.
  // With it the step is passed over, the turn right follows, and the route rests at its end, step
  // 2.
  for (std::uint8_t flags : {0, 2}) {
    c.SetCharacterPosition(5, 5, 0);
    c.runningRoute = Route({{1, {}, ""}, {10, {}, ""}}, flags);  // left into the wall, face right
    c.runningStep = 0;
    for (int call = 0; call < 3; ++call) engine::ExecuteMoveRouteStep(c);
    EXPECT_EQ(c.x, 10) << int(flags);
    EXPECT_EQ(c.runningStep, flags ? 2 : 0) << int(flags);
    EXPECT_EQ(c.direction, flags ? 6 : 4) << int(flags);
  }
}

TEST_F(MoveRoutesTest, DirectionFixStillAdvancesTheTurn) {
  c.directionFix = 1;
  c.direction = 2;
  c.runningRoute = Route({{9, {}, ""}});
  engine::ExecuteMoveRouteStep(c);
  EXPECT_EQ(c.direction, 2);
  EXPECT_EQ(c.runningStep, 1);
}

TEST_F(MoveRoutesTest, CommandRouteGivesWayToTheAutonomousRoute) {
  c.runningRoute = Route({{2, {}, ""}, {3, {}, ""}, {0, {}, ""}}, 1);
  c.runningStep = 2;
  // SetMoveRoute already runs the first command, the turn down, so the next step is 1.
  ASSERT_TRUE(c.SetMoveRoute(Route({{8, {}, ""}, {11, {}, ""}})));
  EXPECT_EQ(c.direction, 2);
  EXPECT_EQ(c.runningStep, 1);
  engine::ExecuteMoveRouteStep(c);
  engine::ExecuteMoveRouteStep(c);  // the end: back to the saved route at its step
  EXPECT_EQ(c.routeDriven, 0);
  EXPECT_EQ(c.runningStep, 2);
  EXPECT_EQ(c.runningRoute.commands.size(), 3u);
  EXPECT_TRUE(c.savedRoute.commands.empty());
}

TEST_F(MoveRoutesTest, TooLongRoutesAreRefusedWhenSet) {
  engine::Rules().testPlay = 1;
  // One command more than the largest signed 16-bit number, 32767.
  MoveRouteRecord longRoute = Route(std::vector<MoveCommand>(32768, MoveCommand{48, {}, ""}));
  EXPECT_FALSE(c.SetMoveRoute(longRoute));
  EXPECT_EQ(scope.reports.size(), 1u);
  EXPECT_EQ(c.routeDriven, 0);
  // The longest route the step indexes can walk: its settings all run, then the character
  // goes back to its own route.
  longRoute.commands.pop_back();
  // Only the last command sets the height, so a 9 proves that the whole route was walked.
  longRoute.commands.back().code = 58;
  longRoute.commands.back().args = {9};
  EXPECT_TRUE(c.SetMoveRoute(longRoute));
  EXPECT_EQ(c.height, 9);
  EXPECT_EQ(c.routeDriven, 0);
}

TEST_F(MoveRoutesTest, VariablesAndSelfVariables) {
  c.characterId = 3;
  scope.variables[2000010] = 4;
  c.runningRoute = Route({{28, {2000001, 2000010}, ""}, {55, {2000001, 1100002}, ""}});
  // Number 1100002 in a route is resolved for the running event: 1000000 + 10 x 3 + 2 = 1000032.
  // The route first stores 4 in 2000001, then adds this 5, which gives 9.
  scope.variables[1000032] = 5;  // self variable 2 of event 3
  engine::ExecuteMoveRouteStep(c);
  EXPECT_EQ(scope.variables[2000001], 9);
  EXPECT_EQ(TheMap().pageRefreshRequest, 1);
}

TEST_F(MoveRoutesTest, CheckerReportsSelfVariablesOfThePlayerAndCommonSelfVariables) {
  Game_Character player;
  player.isPlayer = 1;
  // Both arguments of the one command are faulty, and the reports come in argument order.
  player.runningRoute = Route({{28, {1100001, 1600001}, ""}});
  engine::CheckMoveRoute(player);
  ASSERT_EQ(scope.reports.size(), 2u);
  EXPECT_NE(scope.reports[0].message.find("セルフ変数"), std::string::npos);
  EXPECT_NE(scope.reports[1].message.find("コモンセルフ変数"), std::string::npos);
}

TEST_F(MoveRoutesTest, ApproachFarAwayMakesARandomStep) {
  MapBuilder(30, 15).Event(MapBuilder::MakeEvent(1, 10, 5)).Install(TheMap());
  engine::Game_Event& e = TheMap().events[0];
  engine::ThePlayer().SetCharacterPosition(0, 5, 0);  // 10 tiles: 20 half tiles
  scope.randoms = {0, 5, 5};
  engine::ApproachPlayer(e);
  EXPECT_EQ(scope.drawn, 1u);  // only the random step's draw
  EXPECT_EQ(e.y, 11);          // 0 & 7 selects down
  // Now 8 tiles or 16 half tiles apart, near enough for the draw to choose the approach. The event
  // is put back because its random step moved it.
  engine::ThePlayer().SetCharacterPosition(2, 5, 0);
  e.SetCharacterPosition(10, 5, 0);
  scope.randoms = {0};
  scope.drawn = 0;
  engine::ApproachPlayer(e);   // r = 0: toward the player
  EXPECT_EQ(e.x, 19);
}

}  // namespace
