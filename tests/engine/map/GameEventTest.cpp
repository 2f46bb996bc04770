#include <gtest/gtest.h>

#include "engine/event/EventCommandCodes.h"
#include "engine/map/GameEvent.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

using engine::Game_Event;
using engine::TheMap;

// A page shown while variable id is at least 1.
EventPage PageWhen(std::int32_t id) {
  EventPage page = MapBuilder::MakeEvent(0, 0, 0).pages[0];
  page.conditionFlags[0] = 0x11;
  page.conditionVariables[0] = id;
  page.conditionValues[0] = 1;
  return page;
}

class GameEventTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  void SetUp() override { MapBuilder(20, 15).Install(TheMap()); }
};

TEST_F(GameEventTest, TheHighestFittingPageWins) {
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages.push_back(PageWhen(2000005));
  record.pages.push_back(PageWhen(2000006));
  record.pages[2].graphicFile = "three.png";
  scope.variables[2000006] = 1;
  Game_Event e(0, record);
  EXPECT_EQ(e.currentPage, 2);
  EXPECT_EQ(e.graphicFile, "three.png");
  scope.variables[2000005] = 1;
  scope.variables[2000006] = 0;
  e.SetupEventPage(0);
  EXPECT_EQ(e.currentPage, 1);
  EXPECT_EQ(e.graphicFile, "");
}

TEST_F(GameEventTest, NoFittingPageLeavesNoGraphicTriggerOrCommands) {
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages = {PageWhen(2000005)};
  record.pages[0].graphicFile = "a.png";
  record.pages[0].startType = engine::kTriggerPlayerTouch;
  Game_Event never(0, record);
  EXPECT_EQ(never.currentPage, -1);
  EXPECT_EQ(never.graphicFile, "");
  EXPECT_EQ(never.trigger, 0);
  EXPECT_TRUE(never.commands.empty());
  EXPECT_EQ(never.passThrough, 1);  // built so, and never had a page
  scope.variables[2000005] = 1;
  Game_Event had(0, record);
  EXPECT_EQ(had.graphicFile, "a.png");
  EXPECT_EQ(had.trigger, engine::kTriggerPlayerTouch);
  scope.variables[2000005] = 0;
  had.SetupEventPage(0);
  EXPECT_EQ(had.currentPage, -1);
  EXPECT_EQ(had.graphicFile, "");
  EXPECT_TRUE(had.commands.empty());
  EXPECT_EQ(had.passThrough, 0);  // the last page's setting stays
}

TEST_F(GameEventTest, AnEraseFadeKeepsThePageFromVersion323) {
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages.push_back(PageWhen(2000005));
  for (int version : {322, 323}) {
    engine::Rules().editVersion = version;
    scope.variables[2000005] = 0;
    Game_Event e(0, record);
    e.eraseLength = e.eraseRemaining = 10;
    e.eraseOpacity = 255;
    scope.variables[2000005] = 1;
    e.SetupEventPage(0);
    EXPECT_EQ(e.currentPage, version >= 323 ? 0 : 1) << version;
  }
}

TEST_F(GameEventTest, AnEraseFadesThenLeavesTheEventPageless) {
  // The fade keeps the page while it runs (from 323 on), never once it has erased the event:
  // the erased event has no page, no trigger and no commands, before and from 323 alike.
  for (int version : {322, 323, 376}) {
    SCOPED_TRACE(version);
    engine::Rules().editVersion = version;
    Game_Event e(0, MapBuilder::MakeEvent(4, 3, 3));
    ASSERT_EQ(e.currentPage, 0);
    e.eraseLength = e.eraseRemaining = 4;
    e.eraseOpacity = 200;
    e.UpdateEvent();
    EXPECT_EQ(e.opacity, 150);
    EXPECT_EQ(e.currentPage, 0);
    for (int i = 0; i < 4; ++i) e.UpdateEvent();
    EXPECT_EQ(e.erased, 1);
    EXPECT_EQ(e.graphicFile, "");
    EXPECT_EQ(e.SetCharacterGraphic("again.png"), 0);
    EXPECT_EQ(e.currentPage, -1);
    EXPECT_EQ(e.appliedPage, -1);
    EXPECT_TRUE(e.commands.empty());
    // A later page refresh keeps it pageless.
    e.SetupEventPage(0);
    EXPECT_EQ(e.currentPage, -1);
  }
}

TEST_F(GameEventTest, AutorunRequestsItsStartEveryFrame) {
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages[0].startType = engine::kTriggerAutorun;
  Game_Event e(0, record);
  EXPECT_TRUE(e.StartRequest());
  for (int frame = 0; frame < 3; ++frame) {
    e.SetStartRequest(false);
    e.UpdateEvent();
    EXPECT_TRUE(e.StartRequest()) << frame;
  }
  // Nothing starts while the main context runs.
  scope.mainBusy = true;
  e.SetStartRequest(false);
  e.UpdateEvent();
  EXPECT_FALSE(e.StartRequest());
}

TEST_F(GameEventTest, AParallelPageRunsInTheFrameItApplies) {
  engine::World().sceneIndex = 1;
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages[0].startType = engine::kTriggerParallel;
  record.pages[0].commandList = {MakeCommand(cmd::kWait, 0, {30}), MakeCommand(cmd::kEmptyLine)};
  record.pages[0].commandList.back().args = {-1};
  Game_Event e(0, record);
  ASSERT_EQ(e.contexts.size(), 1u);
  EXPECT_EQ(e.contexts[0].parallel, 1);
  EXPECT_TRUE(e.contexts[0].Idle());
  e.UpdateEvent();
  EXPECT_FALSE(e.contexts[0].Idle());
  EXPECT_GT(e.contexts[0].waitTicks, 0);
}

// A page's commands go through the pre-compiler when the page is taken up, as common events
// do: the loop end knows its loop and a run of comments jumps to its end, while the event's
// page record keeps the commands as they were read. The page then runs its loop to the end.
TEST_F(GameEventTest, APagesCommandsAreCompiledWhenThePageIsTakenUp) {
  using namespace script;
  engine::World().sceneIndex = 1;
  MapEvent record = MapBuilder::MakeEvent(4, 3, 3);
  record.pages[0].startType = engine::kTriggerParallel;
  record.pages[0].commandList = {CountedLoop(3), Comment("a", 1), Comment("b", 1), Comment("c", 1),
                                 LoopEnd()};
  record.pages[0].commandList.emplace_back().args = {-1};
  Game_Event e(0, record);
  const EventCommandList& commands = e.Commands();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[1].code(), cmd::kCommentJump);
  EXPECT_EQ(commands[4].code(), cmd::kCountedLoopEnd);
  EXPECT_EQ(e.record.pages[0].commandList[1].code(), 103);  // the page as read
  EXPECT_EQ(e.record.pages[0].commandList[4].code(), 498);
  e.UpdateEvent();
  ASSERT_EQ(e.contexts.size(), 1u);
  EXPECT_TRUE(e.contexts[0].Idle());  // the loop ran out and the page ended
}

TEST_F(GameEventTest, RecordsWithoutPagesAndTheStartShift) {
  MapEvent bare = MapBuilder::MakeEvent(4, 3, 3);
  bare.pages.clear();
  Game_Event e(0, bare);  // no first page to read the shift from
  EXPECT_EQ(e.x, 6);
  EXPECT_EQ(e.currentPage, -1);
  Game_Event fromSave;
  EXPECT_EQ(fromSave.mapId, -1);
  EXPECT_EQ(fromSave.currentPage, -1);
  MapEvent shifted = MapBuilder::MakeEvent(4, 3, 3);
  shifted.pages[0].moveRoute.characterFlags = 0xC0;
  Game_Event s(0, shifted);
  EXPECT_EQ(s.x, 5);
  EXPECT_EQ(s.y, 5);
  EXPECT_EQ(s.fineX, 5 * 64);
  // A record's place at the ends of int32 is clamped into the 20 x 15 map (and reported), and
  // the shift goes half a tile from the cell it was given.
  MapEvent far = MapBuilder::MakeEvent(6, INT32_MAX, INT32_MIN);
  far.pages[0].moveRoute.characterFlags = 0xC0;
  const std::size_t before = scope.reports.size();
  Game_Event f(0, far);
  EXPECT_EQ(f.x, 37);
  EXPECT_EQ(f.y, -1);
  EXPECT_EQ(f.fineY, -64);
  EXPECT_EQ(scope.reports.size(), before + 1);
}

TEST_F(GameEventTest, EventTouchStartsWhenTheEventStepsTowardThePlayer) {
  MapEvent record = MapBuilder::MakeEvent(4, 5, 5);
  record.pages[0].startType = engine::kTriggerEventTouch;
  record.pages[0].graphicFile = "solid.png";
  record.pages[0].moveRoute.characterFlags = 0;
  record.pages[0].pageOptions = {255, 1, 0};  // range 1 in x
  MapBuilder(20, 15).Event(record).Install(TheMap());
  engine::ThePlayer().SetCharacterPosition(8, 11, 1);
  Game_Event& e = TheMap().events[0];
  EXPECT_FALSE(e.StartRequest());
  EXPECT_TRUE(e.EventMoveDown(true));  // the step is possible, the range reaches the player
  EXPECT_TRUE(e.StartRequest());
}

}  // namespace
