#include <gtest/gtest.h>

#include "engine/core/input/InputState.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/GamePlayer.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::Game_Event;
using engine::Game_Player;
using engine::GetMapWorld;
using engine::TheMap;
using engine::ThePlayer;

// An event on tile (tx, ty) with a graphic that blocks, the trigger given and pass-through off.
MapEvent SolidEvent(std::int32_t id, std::int32_t tx, std::int32_t ty, std::int32_t trigger,
                    std::vector<std::uint8_t> options = {0}) {
  MapEvent record = MapBuilder::MakeEvent(id, tx, ty);
  record.pages[0].startType = trigger;
  record.pages[0].graphicFile = "solid.png";
  record.pages[0].moveRoute.characterFlags = 0;
  record.pages[0].pageOptions = std::move(options);
  return record;
}

class GamePlayerTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  PlainScreenStateValues screen;
  ScreenStateValues* previousScreen = nullptr;

  void SetUp() override {
    previousScreen = GetRunningScreenState();
    SetRunningScreenState(&screen);
    engine::GetInputState() = engine::InputState();
    std::fill(std::begin(engine::GetInputState().playerEnabled), std::end(engine::GetInputState().playerEnabled), 1);
    GetEventSystemState() = EventSystemState();
    engine::Rules().editVersion = 330;
  }
  void TearDown() override {
    SetRunningScreenState(previousScreen);
    engine::GetInputState() = engine::InputState();
  }
  Game_Player& Player() { return ThePlayer(); }
  Game_Event& Event(std::size_t i) { return TheMap().events[i]; }

  // One frame of the player with a direction held (0: none) and the confirm key.
  void Frame(std::int32_t direction, bool confirm = false) {
    engine::InputState& input = engine::GetInputState();
    input.direction8 = input.direction4 = direction;
    input.buttonPressed[engine::kConfirm] = confirm ? 1 : 0;
    Player().UpdatePlayer(1, 1);
  }
  // Frames without keys until the player stands still (at most n).
  void Settle(int n = 60) {
    for (int i = 0; i < n && Player().CheckCharacterMoving(); ++i) Frame(0);
  }
};

TEST_F(GamePlayerTest, FollowersReplayTheTrailBySpacing) {
  MapBuilder(20, 15).Install(TheMap());
  screen.values[37] = 1;
  GetMapWorld().screen.partyLine = 1;
  Player().SetCharacterPosition(20, 14, 1);
  Player().GatherPartyFollowers();
  ASSERT_EQ(GetMapWorld().followers.size(), 5u);
  const std::int32_t steps[] = {6, 2, 4, 2, 6, 8};
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    std::vector<std::pair<std::int32_t, std::int32_t>> before;
    for (const auto& f : GetMapWorld().followers) before.push_back({f.x, f.y});
    Player().RecordPlayerStep(steps[k]);
    Player().UpdatePartyFollowers();
    for (std::size_t i = 1; i <= 5; ++i) {
      const auto& f = GetMapWorld().followers[i - 1];
      // Follower i takes the step of i steps ago; the gathered trail holds empty steps.
      const std::int32_t expected = k >= i ? steps[k - i] : 0;
      const std::int32_t dx = f.x - before[i - 1].first, dy = f.y - before[i - 1].second;
      EXPECT_EQ(dx, engine::DirectionDx(expected, 1)) << "step " << k << " follower " << i;
      EXPECT_EQ(dy, engine::DirectionDy(expected, 1)) << "step " << k << " follower " << i;
    }
  }
  EXPECT_EQ(Player().trail.size(), 100u) << "the trail keeps its length";
}

TEST_F(GamePlayerTest, FollowersStandStillWithoutThePartyLine) {
  MapBuilder(20, 15).Install(TheMap());
  Player().SetCharacterPosition(20, 14, 1);
  Player().GatherPartyFollowers();
  Player().RecordPlayerStep(6);
  Player().RecordPlayerStep(6);
  Player().UpdatePartyFollowers();
  EXPECT_EQ(GetMapWorld().followers[0].x, 20);
}

TEST_F(GamePlayerTest, BlockedStepIntoATouchEventStartsIt) {
  MapBuilder(20, 15).Event(SolidEvent(1, 6, 5, engine::kTriggerPlayerTouch)).Install(TheMap());
  Player().SetCharacterPosition(10, 10, 1);
  Frame(6);
  EXPECT_TRUE(Event(0).StartRequest());
  EXPECT_EQ(Player().x, 10) << "the step itself fails";
}

TEST_F(GamePlayerTest, RangeOneTouchStartsOnArrivalThoughTheStepIsPossible) {
  struct Case {
    std::vector<std::uint8_t> options;
    bool starts;
  };
  for (const Case& c : {Case{{0, 1, 0}, true}, Case{{0}, false}}) {
    // Without a graphic the event does not block the step to half tile 11 beside it.
    MapEvent record = MapBuilder::MakeEvent(1, 6, 5);
    record.pages[0].startType = engine::kTriggerPlayerTouch;
    record.pages[0].pageOptions = c.options;
    MapBuilder(20, 15).Event(record).Install(TheMap());
    Player().SetCharacterPosition(10, 10, 1);
    Frame(6);
    Settle();
    EXPECT_EQ(Player().x, 11);
    EXPECT_EQ(Event(0).StartRequest(), c.starts) << c.options.size();
  }
}

TEST_F(GamePlayerTest, ConfirmStartsTheEventUnderAndInFront) {
  MapEvent under = MapBuilder::MakeEvent(1, 5, 5);
  MapBuilder(20, 15).Event(under).Event(SolidEvent(2, 6, 5, engine::kTriggerConfirm)).Install(TheMap());
  Player().SetCharacterPosition(10, 10, 1);
  Player().direction = 6;
  Frame(0, true);
  EXPECT_TRUE(Event(0).StartRequest());
  EXPECT_TRUE(Event(1).StartRequest());
}

TEST_F(GamePlayerTest, NothingStartsWhileTheMainContextRuns) {
  MapBuilder(20, 15).Event(MapBuilder::MakeEvent(1, 5, 5)).Install(TheMap());
  Player().SetCharacterPosition(10, 10, 1);
  scope.mainBusy = true;
  Frame(0, true);
  EXPECT_FALSE(Event(0).StartRequest());
}

TEST_F(GamePlayerTest, ACounterReachesTwoHalfTilesOn) {
  for (bool counter : {true, false}) {
    MapBuilder builder(20, 15);
    builder.Tile(0, 5, 5, 3).Event(SolidEvent(1, 6, 5, engine::kTriggerConfirm));
    if (counter) builder.Flag(3 + 32, 0x80);
    builder.Install(TheMap());
    Player().SetCharacterPosition(9, 10, 1);
    Player().direction = 6;
    Frame(0, true);
    EXPECT_EQ(Event(0).StartRequest(), counter);
  }
}

TEST_F(GamePlayerTest, LeavingALoopingEdgeWrapsPlayerAndScroll) {
  MapBuilder(20, 15).Loop(true, false).Install(TheMap());
  Player().SetCharacterPosition(39, 10, 1);
  Game_Player::SetMapScrollCenter(39, 10);
  // Centred: (2 x 39 + 2) x 32 - 2 x 640 quarter pixels.
  ASSERT_EQ(TheMap().scrollX, 1280);
  Frame(6);
  Settle();
  EXPECT_EQ(Player().x, 0);
  EXPECT_EQ(Player().fineX, 0);
  // The view followed the 64 quarter pixels of the slide, then moved back by the map's width.
  EXPECT_EQ(TheMap().scrollX, 1280 + 64 - 20 * 32 * 4);
}

// A transfer's place outside the map centres the view on the cell the player is put on (the
// last tile's first half past the end): past the end of a looping axis (clamped there, never
// wrapped by the view) and at the ends of int32 in tiles (2^31 half tiles and more).
TEST_F(GamePlayerTest, TheViewCentresOnTheCellATransferPutsThePlayerOn) {
  struct Case {
    std::int64_t x, y;
    std::int32_t cellX, cellY;
  };
  const Case cases[] = {
      {45, 10, 38, 10},
      {2147483648LL, -4294967296LL, 38, 0},
      {-4294967296LL, 4294967294LL, 24, 28},  // x wraps round the loop: -2^32 = 24 - 40 x 107374183
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    MapBuilder(20, 15).Loop(true, false).Install(TheMap());
    Game_Player::SetMapScrollCenter(c.x, c.y);
    const std::int32_t sx = TheMap().scrollX, sy = TheMap().scrollY;
    Game_Player::SetMapScrollCenter(c.cellX, c.cellY);
    EXPECT_EQ(TheMap().scrollX, sx);
    EXPECT_EQ(TheMap().scrollY, sy);
    // The cell's own centre, (2 x cell + 2) x 32 - 2 x 640, as the view of the loop holds it.
    EXPECT_EQ(sx, (2 * c.cellX + 2) * 32 - 2 * 640);
  }
}

TEST_F(GamePlayerTest, GatherPutsFollowersOnThePlayerAndRefillsTheTrail) {
  MapBuilder(20, 15).Install(TheMap());
  Player().SetCharacterPosition(7, 9, 1);
  Player().shiftHistoryX = {1, 2};
  Player().GatherPartyFollowers();
  for (const auto& f : GetMapWorld().followers) {
    EXPECT_EQ(f.x, 7);
    EXPECT_EQ(f.y, 9);
    EXPECT_EQ(f.fineX, Player().fineX);
  }
  EXPECT_EQ(Player().trail, std::vector<std::int32_t>(100, 0));
  EXPECT_TRUE(Player().shiftHistoryX.empty());
}

TEST_F(GamePlayerTest, AFreshPlayerAndItsFollowers) {
  screen.values[36] = 0x1FF;
  engine::RenewMapWorld();
  EXPECT_EQ(Player().isPlayer, 1);
  EXPECT_EQ(Player().wallSlide, 1);
  EXPECT_EQ(Player().characterId, -2);
  EXPECT_EQ(Player().ShadowNumber(), 0xFF);
  ASSERT_EQ(GetMapWorld().followers.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(GetMapWorld().followers[i].characterId, -3 - static_cast<std::int32_t>(i));
    EXPECT_EQ(GetMapWorld().followers[i].ghost, 1);
    EXPECT_EQ(GetMapWorld().followers[i].passThrough, 1);
  }
}

}  // namespace
