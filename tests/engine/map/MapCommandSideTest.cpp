#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReporter.h"
#include "engine/map/MapAccess.h"
#include "engine/map/MapWorld.h"
#include "engine/map/MoveRoutes.h"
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

// An event context as the reporter reads it, standing on a line.
struct StandingContext : engine::EventContextInfo {
  int map = -1, common = -1, line = 0;
  const EventContextInfo* parent = nullptr;
  const EventContextInfo* child = nullptr;
  int LineNumber() const override { return line; }
  int MapEventId() const override { return map; }
  int CommonEventId() const override { return common; }
  const EventContextInfo* Parent() const override { return parent; }
  const EventContextInfo* FirstChild() const override { return child; }
  // The interpreter's running context and processing point while it runs a command here.
  void Run() const {
    engine::EngineWorld& w = engine::World();
    w.runningContext = this;
    w.pointMapEventId = map;
    w.pointCommonEventId = common;
    w.pointLine = line;
  }
};

// A route a command gives runs on in later frames, while other events run: its reports (here
// read as the route plays a sound, where a missing file reports) name the command that gave
// it. In the command's own turn they name the running command with the events that called it;
// a map event's own route names the event.
TEST_F(MapCommandSideTest, RoutesReportAtTheCommandThatGaveThem) {
  StandingContext caller, command, other;
  caller.common = 2, caller.line = 8, caller.child = &command;
  command.map = 4, command.line = 6, command.parent = &caller;
  other.common = 9, other.line = 3;
  std::vector<std::string> points;
  engine::MapOutside& o = engine::Outside();
  o.processingPoint = [] { return engine::ProcessingPointText(); };
  o.playSound = [&](int, int, int) { points.push_back(engine::Outside().processingPoint()); };
  struct Row {
    const char* name;
    std::vector<MoveCommand> route;
    bool anotherEventRuns;  // before the frames of the route
    std::string expected;
  };
  const Row rows[] = {
      {"a sound in the command's own turn", {{46, {5}, ""}}, false,
       "処理地点:【マップEv 4 行 6 】       <=[ Common2 line7 ]"},
      {"a sound two frames later, after another event ran", {{47, {2}, ""}, {46, {5}, ""}}, true,
       "処理地点:【マップEv 4 行 6 】"},
  };
  engine::Game_Event& event = TheMap().events[0];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    points.clear();
    command.Run();
    MoveRouteRecord route;
    route.commands = row.route;
    live.GiveMoveRoute(event, route, false);
    if (row.anotherEventRuns) other.Run();
    for (int frame = 0; frame < 10 && points.empty(); ++frame) event.UpdateCharacter();
    EXPECT_EQ(points, std::vector<std::string>{row.expected});
    // The interpreter's own references are back as they were.
    EXPECT_EQ(engine::World().runningContext, row.anotherEventRuns ? &other : &command);
    EXPECT_EQ(engine::World().pointLine, row.anotherEventRuns ? 3 : 6);
  }
  // A map event's own route, run while another event runs.
  points.clear();
  engine::Game_Event& own = TheMap().events[1];
  own.runningRoute.commands = {{46, {5}, ""}};
  own.runningStep = 0;
  own.routeDriven = 0;
  other.Run();
  engine::RunEventCustomRoute(own);
  EXPECT_EQ(points, std::vector<std::string>{"処理地点:【マップEv 9 行 -1 】"});
  EXPECT_EQ(engine::World().runningContext, &other);
}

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
