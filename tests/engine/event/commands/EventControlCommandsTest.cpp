#include <algorithm>
#include <array>

#include "engine/core/ProgramExit.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

// The defaulted comparison lets whole vectors of erasures be compared in one check.
struct Erase {
  std::int32_t id, fade;
  bool operator==(const Erase&) const = default;
};

class RecordingMap : public MapCommandAccess {
 public:
  std::vector<Erase> erased;
  std::vector<std::int32_t> present{4, 7};
  // Only events 4 and 7 exist. For another ID it records nothing and returns false, which is how
  // the tests reach the case of an event that is not there.
  bool EraseMapEvent(std::int32_t id, std::int32_t fade) override {
    if (std::find(present.begin(), present.end(), id) == present.end()) return false;
    erased.push_back({id, fade});
    return true;
  }
};

class CurrentMap : public EventMapAccess {
 public:
  std::int32_t id = 3;
  std::int32_t CurrentMapId() override { return id; }
};

class RecordingGraphics : public MapCommandServices {
 public:
  std::vector<std::array<std::int32_t, 3>> copies;
  std::int32_t CopyDrawScreenToGraph(std::int32_t w, std::int32_t h, std::int32_t graph) override {
    copies.push_back({w, h, graph});
    return 0;
  }
};

EventCommand EraseEvent(std::int32_t target, std::int32_t fade) {
  return MakeCommand(cmd::kEraseEvent, 0, {target, fade});
}
EventCommand SetV1(std::int32_t value) { return script::Operation(kVar + 1, value, 0, script::kSet, script::kPlus, script::kXLiteral); }

class EventControlTest : public DataCommandTest {
 protected:
  RecordingMap map;
  CurrentMap current;
  RecordingGraphics graphics;
  EventCommandList list;

  void SetUp() override {
    DataCommandTest::SetUp();
    SetMapCommandAccess(&map);
    SetEventMapAccess(&current);
    SetMapCommandServices(&graphics);
  }
  // The registered pointers lead to members of this fixture, so they are withdrawn before the
  // object goes away. The exit handler is cleared too, so that none outlives its test.
  void TearDown() override {
    SetMapCommandAccess(nullptr);
    SetEventMapAccess(nullptr);
    SetMapCommandServices(nullptr);
    engine::SetExitHandler(nullptr);
    DataCommandTest::TearDown();
  }

  // Runs the commands as the page of map event `eventId` started on map `mapId`: the
  // frames the context took to end, or -1.
  int RunAsMapEvent(std::vector<EventCommand> commands, std::int32_t eventId, std::int32_t mapId,
                    int frames = 5) {
    list = std::move(commands);
    list.push_back(script::End());
    EventContext context;
    context.active = 1;
    StartEventContext(context, &list, eventId, -1);
    // Set after the start so that this map number is the one in force. It decides whether the
    // event belongs to the current map, which is 3.
    context.mapId = mapId;
    for (int i = 0; i < frames; ++i) {
      // The count of commands is kept per frame, so each pass clears it to begin a new frame.
      engine::World().commandsThisFrame = 0;
      RunEventContext(context);
      if (context.Idle()) return i + 1;
    }
    return -1;
  }
};

TEST_F(EventControlTest, EndEventStopsBeforeTheNextLine) {
  Run({MakeCommand(cmd::kEndEvent), SetV1(5)});
  EXPECT_EQ(V(1), 0);
}

TEST_F(EventControlTest, EraseTheRunningEventTakesItsFadeAndEnds) {
  struct Case {
    std::int32_t fade;
    std::int32_t expectedFade;
  };
  // Target -1 means the running event, here 7. A negative fade is raised to 0, so -5 is recorded
  // as 0 while 12 passes unchanged.
  for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{12, 12}}) {
    map.erased.clear();
    SetV(1, 0);
    EXPECT_EQ(RunAsMapEvent({EraseEvent(-1, c.fade), SetV1(5)}, 7, 3), 1) << c.fade;
    EXPECT_EQ(map.erased, (std::vector<Erase>{{7, c.expectedFade}})) << c.fade;
    EXPECT_EQ(V(1), 0) << "the erased event runs nothing after the command";
  }
}

TEST_F(EventControlTest, EraseTheRunningEventOfAnotherMapOnlyEndsIt) {
  // The event was started on map 2 while map 3 is current. Event 7 exists on the current map too,
  // but it is a different one and must not be erased.
  EXPECT_EQ(RunAsMapEvent({EraseEvent(-1, 0), SetV1(5)}, 7, 2), 1);
  EXPECT_TRUE(map.erased.empty());
  EXPECT_EQ(V(1), 0);
}

TEST_F(EventControlTest, EraseAnotherEventGoesOnInTheNextFrame) {
  SetV(2, 4);
  // The first target comes from variable 2, which holds 4. Event 99 does not exist, yet its
  // command still ends the frame's turn: two erasures take two frames and the assignment runs in
  // the third.
  EventCommandList commands{EraseEvent(kVar + 2, -1), EraseEvent(99, 3), SetV1(5)};
  EXPECT_EQ(RunAsMapEvent(commands, 7, 3), 3);
  EXPECT_EQ(map.erased, (std::vector<Erase>{{4, 0}}));
  EXPECT_EQ(V(1), 5);
}

TEST_F(EventControlTest, EraseTheRunningCommonEventReportsOnceAndEnds) {
  Run({EraseEvent(-1, 0), SetV1(5)}, 3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
  EXPECT_EQ(V(1), 0);
  EXPECT_TRUE(map.erased.empty());
}

TEST_F(EventControlTest, ReturnToTitleSetsTheSceneAndTheReason) {
  // Starts at another value, so the 2 below can only come from the command.
  engine::TitleReturnReason() = 1;
  Run({MakeCommand(cmd::kReturnToTitle), SetV1(5)});
  EXPECT_EQ(engine::World().sceneIndex, 0);
  EXPECT_EQ(engine::TitleReturnReason(), 2);
  EXPECT_EQ(V(1), 0);
}

TEST_F(EventControlTest, EndGameShutsDown) {
  EventContext context;
  // The context is passed in so that it can still be examined after the exit: it has to be idle,
  // with the next line not run.
  EXPECT_EQ(RunUntilExit({MakeCommand(cmd::kEndGame), SetV1(5)}, context), 0);
  EXPECT_EQ(engine::World().sceneIndex, -1);
  EXPECT_TRUE(context.Idle());
  EXPECT_EQ(V(1), 0);
}

TEST_F(EventControlTest, FreezeCopiesTheScreenAndUnfreezeShowsTheMap) {
  // 42 marks the graph that the screen copy must be aimed at.
  engine::World().secondTransitionGraph = 42;
  Run({MakeCommand(cmd::kFreezeMapView), SetV1(5)});
  EXPECT_FALSE(engine::World().mapShown);
  // Unlike the commands that change the scene, a freeze lets the event go on.
  EXPECT_EQ(V(1), 5);
  const engine::StartUpGlobals& g = engine::StartUpState();
  ASSERT_EQ(graphics.copies.size(), 1u);
  EXPECT_EQ(graphics.copies[0], (std::array<std::int32_t, 3>{g.ScreenWidth, g.ScreenHeight, 42}));
  Run({MakeCommand(cmd::kUnfreezeMapView)});
  EXPECT_TRUE(engine::World().mapShown);
}

TEST_F(EventControlTest, WaitTakesItsValueAndNegativeAsNone) {
  struct Case {
    std::int32_t ticks;
    int frames;  // frames until the line after the wait has run
  };
  // With one tick per frame, ticks and frames are the same: a wait of 3 uses three frames and the
  // next line runs in the fourth. Waits of 0 and -3 take no frame at all.
  engine::StartUpState().FrameTicks = 1;
  for (const Case& c : {Case{3, 4}, Case{0, 1}, Case{-3, 1}}) {
    SetV(1, 0);
    EXPECT_EQ(RunAsMapEvent({script::Wait(c.ticks), SetV1(5)}, 7, 3, 10), c.frames) << c.ticks;
    EXPECT_EQ(V(1), 5);
  }
}

}  // namespace
}  // namespace datacmdtest
