#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/SaveBuffer.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tests/support/SavedBytes.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::Game_Character;
using engine::TheMap;

class GameCharacterTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  void SetUp() override { MapBuilder(10, 8).Install(TheMap()); }
};

TEST_F(GameCharacterTest, GraphicKindFromTheFileName) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"heroTX.png", 2}, {"npc$.png", -1}, {"boxT.PNG", 1}, {"chara.png", 0}, {"", 0}};
  Game_Character c;
  for (const Case& k : cases) {
    EXPECT_EQ(c.SetCharacterGraphic(k.name), -1);
    EXPECT_EQ(c.graphicKind, k.kind) << k.name;
  }
  c.erased = 1;
  EXPECT_EQ(c.SetCharacterGraphic("other.png"), 0);
  EXPECT_EQ(c.graphicFile, "");
}

TEST_F(GameCharacterTest, OverlaySlots) {
  Game_Character c;
  EXPECT_EQ(c.SetCharacterOverlayGraphic("a", 0), 1);
  EXPECT_EQ(c.overlayNames[0], "a");
  EXPECT_EQ(c.SetCharacterOverlayGraphic("e", 9), 5);
  EXPECT_EQ(c.overlayNames[4], "e");
  EXPECT_EQ(c.SetCharacterOverlayGraphic("", 5), 1);  // the empty names behind "a" go too
  EXPECT_EQ(c.SetCharacterOverlayGraphic("x", -1), 0);
}

TEST_F(GameCharacterTest, PlacingHalfTilesAndTheScreenPosition) {
  Game_Character c;
  c.SetCharacterPosition(3, 4, 1);  // half-tile cell (3, 4)
  EXPECT_EQ(c.fineX, 192);
  EXPECT_EQ(c.fineY, 256);
  TheMap().scrollX = 8;
  EXPECT_EQ(c.GetCharacterScreenX(false), (192 - 8) / 4 + 16);
  TheMap().scrollX = 9;  // rounds up: 183 / 4 is 45.75
  EXPECT_EQ(c.GetCharacterScreenX(false), 46 + 16);
  EXPECT_TRUE(scope.reports.empty());
}

// A place outside the 10 x 8 map is reported (the place as given, in the caller's unit) and
// clamped to the nearest column and row; on a looping axis a place before the map wraps
// round it without a report, one past its end is clamped as on a plain axis.
TEST_F(GameCharacterTest, PlacesOutsideTheMapAreClampedOrWrapped) {
  struct Case {
    std::int64_t x, y;
    std::int32_t unit;
    bool loopX, loopY;
    std::int32_t halfX, halfY;  // the place taken
    const char* report;         // the message's place, or none
  };
  const Case cases[] = {
      {10, 3, 0, false, false, 18, 6, "[X10 Y3]"},
      {-1, 0, 0, false, false, 0, 0, "[X-1 Y0]"},
      {4, -3, 0, false, false, 8, 0, "[X4 Y-3]"},
      {-1, 5, 1, false, false, 0, 5, "[X-1 Y5]"},
      {-30, 99, 0, false, false, 0, 14, "[X-30 Y99]"},
      {19, 15, 1, false, false, 19, 15, nullptr},  // the last half tiles
      {-1, 2, 0, true, false, 18, 4, nullptr},
      {-1, 2, 1, true, false, 19, 2, nullptr},
      {-21, -9, 0, true, true, 18, 14, nullptr},
      {3, -1, 0, true, false, 6, 0, "[X3 Y-1]"},   // the plain axis is still clamped
      {12, 1, 0, true, true, 18, 2, "[X12 Y1]"},   // past the end of a looping axis
      // The ends of int32 in tiles, doubled by a transfer into half tiles past int32: clamped,
      // and the place reported as asked for; a looping axis wraps them by their remainder.
      {2147483648LL, -4294967296LL, 1, false, false, 18, 0, "[X2147483648 Y-4294967296]"},
      {4294967294LL, -2147483648LL, 1, false, false, 18, 0, "[X4294967294 Y-2147483648]"},
      {-4294967296LL, 2147483647LL, 1, true, true, 4, 14, "[X-4294967296 Y2147483647]"},
      {-4294967296LL, -2147483648LL, 1, true, true, 4, 0, nullptr},  // -2^32 = 4 - 20 x 214748365
      {INT32_MIN, INT32_MAX, 0, false, false, 0, 14, "[X-2147483648 Y2147483647]"},
      {INT32_MIN, 0, 0, true, false, 4, 0, nullptr},  // -2^31 tiles = tile 2 - 10 x 214748365
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.x << "," << k.y << " unit " << k.unit << " loops " << k.loopX << k.loopY);
    MapBuilder(10, 8).Loop(k.loopX, k.loopY).Install(TheMap());
    scope.reports.clear();
    Game_Character c;
    c.characterId = 7;
    c.SetCharacterPosition(k.x, k.y, k.unit);
    EXPECT_EQ(c.x, k.halfX);
    EXPECT_EQ(c.y, k.halfY);
    EXPECT_EQ(c.fineX, k.halfX * 64);
    EXPECT_EQ(c.fineY, k.halfY * 64);
    if (k.report == nullptr) {
      EXPECT_TRUE(scope.reports.empty());
      continue;
    }
    ASSERT_EQ(scope.reports.size(), 1u);
    EXPECT_EQ(scope.reports[0].message,
              std::string("エラー：キャラクター7をマップ外") + k.report + "(Map0)に場所移動させようとしました");
    EXPECT_EQ(scope.reports[0].detail, "強制的にマップ内におさめます、このマップ最大位置は[9,7]です");
    EXPECT_EQ(scope.reports[0].point, "[point]");
  }
}

// A transfer carried out after its command names the command's place, not the running one.
TEST_F(GameCharacterTest, APlaceOutsideTheMapNamesTheGivenPoint) {
  Game_Character c;
  c.SetCharacterPosition(-4, 2, 1, "the transfer's line");
  ASSERT_EQ(scope.reports.size(), 1u);
  EXPECT_EQ(scope.reports[0].point, "the transfer's line");
  c.SetCharacterPosition(4, 2, 1, "the transfer's line");
  EXPECT_EQ(scope.reports.size(), 1u);
}

TEST_F(GameCharacterTest, SaveRecordAcrossFormatVersions) {
  Game_Character c;
  c.characterId = 4;
  c.x = 6;
  c.y = 8;
  c.SetCharacterGraphic("heroT.png");
  c.direction = 4;
  c.walkingAnimation = 0;
  c.steppingAnimation = 1;
  c.valueList = {7, 8, 9};
  c.cycle = {1, 2, 3, 0};
  c.step = 2;
  c.SetCharacterOverlayGraphic("hat.png", 2);
  c.pixelOffsetX = 3;
  c.animateStanding = 1;
  c.standingPattern = 2;
  c.pageDirection = 6;
  c.runningRoute.commands = {{3, {1, 2}, "t"}};
  const std::vector<std::uint8_t> bytes =
      zd_test::SavedBytes([&](SaveBuffer& out) { c.WriteCharacterToSave(out); });

  struct Case {
    int version;
    std::uint8_t walking, stepping;
    std::size_t overlays;
    int pixelOffsetX;
    std::int16_t pageDirection;
  } cases[] = {{111, 1, 0, 0, 0, 2}, {137, 0, 1, 0, 0, 2}, {140, 0, 1, 2, 3, 6}};
  for (const Case& k : cases) {
    SaveBuffer in;
    in.BeginReading(bytes);
    in.version = k.version;
    Game_Character r;
    ASSERT_TRUE(r.ReadCharacterFromSave(in)) << k.version;
    EXPECT_EQ(r.characterId, 4);
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.graphicKind, 1);
    EXPECT_EQ(r.direction, 4);
    EXPECT_EQ(r.valueList, c.valueList);
    EXPECT_EQ(r.runningRoute, c.runningRoute);
    EXPECT_EQ(r.walkingAnimation, k.walking) << k.version;
    EXPECT_EQ(r.steppingAnimation, k.stepping) << k.version;
    EXPECT_EQ(r.overlayNames.size(), k.overlays) << k.version;
    EXPECT_EQ(r.pixelOffsetX, k.pixelOffsetX) << k.version;
    EXPECT_EQ(r.fineX, 6 * 64 + 4 * k.pixelOffsetX) << k.version;
    EXPECT_EQ(r.pageDirection, k.pageDirection) << k.version;
  }
  // Every shorter piece of the full record is refused without a crash.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    SaveBuffer in;
    in.BeginReading(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    in.version = 140;
    Game_Character r;
    EXPECT_FALSE(r.ReadCharacterFromSave(in)) << n;
    EXPECT_EQ(in.overflow, 1) << n;
  }
}

TEST_F(GameCharacterTest, BrokenCountsAndLongOverlayNamesAreRefused) {
  Game_Character c;
  c.SetCharacterOverlayGraphic(std::string(300, 'a'), 1);
  std::vector<std::uint8_t> bytes =
      zd_test::SavedBytes([&](SaveBuffer& out) { c.WriteCharacterToSave(out); });
  // The writer keeps the name to what a reader takes.
  SaveBuffer in;
  in.BeginReading(bytes);
  in.version = 140;
  Game_Character r;
  ASSERT_TRUE(r.ReadCharacterFromSave(in));
  EXPECT_EQ(r.overlayNames[0].size(), 259u);
  // A stored name of 300 bytes is a broken save.
  // From the end: page direction, standing pattern, animate-standing, two pixel offsets, the
  // effect byte, the overlay effect, then the name's 260 bytes and its length.
  const std::size_t at = bytes.size() - (2 + 2 + 4 + 4 + 4 + 1 + 4) - 260 - 2;
  const std::uint16_t longName = 300;
  std::memcpy(bytes.data() + at, &longName, 2);
  SaveBuffer broken;
  broken.BeginReading(bytes);
  broken.version = 140;
  EXPECT_FALSE(Game_Character().ReadCharacterFromSave(broken));
}

TEST_F(GameCharacterTest, WalkingPatternsAndJumpLengths) {
  Game_Character c;
  c.SetCharacterPosition(5, 4, 0);
  c.x += 1;  // a step that has not been slid yet
  c.moveSpeed = 0;
  engine::Rules().animationIntervals[2] = 0;
  std::vector<int> seen = {c.pattern};
  for (int i = 0; i < 3; ++i) {
    c.UpdateCharacter();
    seen.push_back(c.pattern);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 0}));

  Game_Character j;
  j.SetCharacterPosition(5, 4, 0);
  j.step = 2;
  EXPECT_EQ(j.JumpCharacter(1, 0), 14);
  EXPECT_EQ(j.x, 12);
  EXPECT_EQ(j.direction, 6);
  Game_Character k;
  k.SetCharacterPosition(5, 4, 0);
  EXPECT_EQ(k.JumpCharacter(0, 0), 12);
}

// A jump by the ends of int32 (a route's values) lands on the cell a looping map gives it,
// near the map, and its length stays a count of frames; on a plain map it is refused.
TEST_F(GameCharacterTest, FarJumpsLandNearTheMap) {
  MapBuilder(10, 8).Loop(true, true).Install(TheMap());
  Game_Character c;
  c.passThrough = 1;
  c.step = 2;
  c.SetCharacterPosition(2, 2, 0);
  const std::int32_t length = c.JumpCharacter(INT32_MAX, INT32_MIN);
  EXPECT_GT(length, 0);
  EXPECT_EQ(c.jumpTicksLeft, length);
  // 4 + 2 x (2^31 - 1) and 4 - 2 x 2^31 half tiles, by their remainders of 20 and 16.
  EXPECT_EQ(((c.x % 20) + 20) % 20, 18);
  EXPECT_EQ(((c.y % 16) + 16) % 16, 4);
  EXPECT_GT(c.x, 20);
  EXPECT_LT(c.y, 0);

  MapBuilder(10, 8).Install(TheMap());
  Game_Character d;
  d.step = 2;
  d.SetCharacterPosition(2, 2, 0);
  EXPECT_EQ(d.JumpCharacter(INT32_MAX, 0), 0);
  EXPECT_EQ(d.x, 4);
}

// A character's place written through its variables is set as given (off the map too); the
// ends of int32 in tiles, doubled, are held near the map on their side and cell.
TEST_F(GameCharacterTest, FarPlacesWrittenThroughVariablesAreHeldNearTheMap) {
  Game_Character c;
  c.SetPositionX(-6);
  c.SetPositionY(40);
  EXPECT_EQ(c.x, -6);
  EXPECT_EQ(c.y, 40);
  c.SetPositionX(std::int64_t{INT32_MAX} * 2);
  c.SetPositionY(std::int64_t{INT32_MIN} * 2);
  EXPECT_GT(c.x, 20);
  EXPECT_LT(c.y, 0);
  EXPECT_EQ(((c.x % 20) + 20) % 20, 14);  // 2^32 - 2 = 14 + 20 x 214748364
  EXPECT_EQ(((c.y % 16) + 16) % 16, 0);
  EXPECT_EQ(c.fineX, c.x * 64);
  EXPECT_EQ(c.fineY, c.y * 64);
}

TEST_F(GameCharacterTest, PixelShiftCrossesCellsAndStopsAtWalls) {
  Game_Character c;
  c.SetCharacterPosition(3, 3, 0);
  c.ShiftCharacterPosition(20, 0);
  EXPECT_EQ(c.x, 7);
  EXPECT_EQ(c.pixelOffsetX, 4);
  EXPECT_EQ(c.fineX, 7 * 64 + 16);
  EXPECT_EQ(c.shiftDeltaX, 20);
  // A wall right of the new cell: the offset is dropped.
  MapBuilder(10, 8).Tile(0, 4, 3, 1).Flag(33, 0xF).Install(TheMap());
  Game_Character d;
  d.SetCharacterPosition(3, 3, 0);
  d.ShiftCharacterPosition(20, 0);
  EXPECT_EQ(d.x, 6);
  EXPECT_EQ(d.pixelOffsetX, 0);
  EXPECT_EQ(d.fineX, 6 * 64);
}

TEST_F(GameCharacterTest, DiagonalIntoACornerAndSlidingAlongAWall) {
  // Walls left of and above tile (3, 3).
  MapBuilder b(10, 8);
  b.Tile(0, 2, 3, 1).Tile(0, 3, 2, 1).Tile(0, 2, 2, 1).Flag(33, 0xF).Install(TheMap());
  Game_Character c;
  c.SetCharacterPosition(3, 3, 0);
  c.step = 2;
  c.wallSlide = 1;
  EXPECT_FALSE(c.MoveCharacterUpLeft(true));
  EXPECT_EQ(c.x, 6);
  EXPECT_EQ(c.y, 6);
  // Only the vertical part open: it moves up, then the horizontal part is tried first.
  MapBuilder(10, 8).Tile(0, 2, 3, 1).Tile(0, 2, 2, 1).Flag(33, 0xF).Install(TheMap());
  Game_Character d;
  d.SetCharacterPosition(3, 3, 0);
  d.step = 2;
  d.wallSlide = 1;
  EXPECT_TRUE(d.MoveCharacterUpLeft(true));
  EXPECT_EQ(d.x, 6);
  EXPECT_EQ(d.y, 4);
  EXPECT_EQ(d.lastStepDirection, 8);
}

}  // namespace
