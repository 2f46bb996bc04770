#include "app/PlayerMapCommandServices.h"

#include <gtest/gtest.h>

#include "app/PlayerServices.h"
#include "engine/event/commands/MapCommands.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/event/commands/MapCommandTestSupport.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

constexpr int kKeepArg = engine::kPictureKeep;
constexpr int kKeepTint = 0x1000000;

// The interpreter's fixture with the player's own services in place of the field fake, over
// the engine's picture list and a recording picture host. Three pictures:
//   3: "a.png" 64 x 32 shown at (100, 50), anchor 5, zoom 100 x 200, at rest;
//   5: a size-mode square shown at (0, 0), then moved to (100, 40), opacity 55, zoom 200 x 300
//      over 10 frames, of which 4 have passed;
//   7: a square erased at once (still listed until the next update).
class PlayerPictureQueries : public datacmdtest::MapCommandTest {
 protected:
  picture_test::RecordingPictureHost host;
  PlayerMapCommandServices player;

  void SetUp() override {
    MapCommandTest::SetUp();
    SetMapCommandServices(&player);
    engine::SetPictureHost(&host);
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::InstallPictureMoves();

    host.files["a.png"] = {64, 32};
    engine::PictureShowArgs image;
    image.x = 100, image.y = 50, image.anchor = 5, image.zoomY = 200;
    engine::ShowPictureRange(3, 3, "a.png", image);

    engine::PictureShowArgs square;
    square.kind = 4;
    square.divisionsX = square.divisionsY = 10;
    engine::ShowPictureRange(5, 5, "<SQUARE>", square);
    engine::ShowPictureRange(7, 7, "<SQUARE>", square);
    engine::MovePicture(Listed(5), 100, 40, kKeepArg, 55, 15, 10, 200, 300, kKeepArg, kKeepTint, 0, 0);
    for (int frame = 0; frame < 4; ++frame) engine::UpdatePictures();
    engine::ErasePicture(Listed(7), 0, 0, kKeepTint);
    ASSERT_TRUE(host.reports.empty()) << host.reports.front();
  }
  void TearDown() override {
    engine::ThePictureStepHooks().updateQueue = &engine::PlainPictureStep;
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::SetPictureHost(nullptr);
    MapCommandTest::TearDown();
  }
  static engine::Picture& Listed(int id) {
    engine::PictureList& list = engine::ThePictureList();
    const int i = engine::FindPictureIndex(list, id);
    return list.pictures.at(static_cast<std::size_t>(i));
  }
};

struct PictureQueryCase {
  std::int32_t id, coordinate;
  bool found;
  std::int32_t value;
};

TEST_F(PlayerPictureQueries, AnswersFromTheLivePictureList) {
  // Expected values by hand from the current-value rule T + (S - T) x L / N, here L = 6 of
  // N = 10 frames left: x 100 + (0 - 100) x 6 / 10 = 40, y 40 - 24 = 16, opacity
  // 55 + 200 x 0.6 = 175, zoom x 200 - 60 = 140, zoom y 300 - 120 = 180.
  const PictureQueryCase cases[] = {
      // The resting image.
      {3, 0, true, 100}, {3, 1, true, 50}, {3, 2, true, 64}, {3, 3, true, 32}, {3, 5, true, 255},
      {3, 7, true, 200},  // zoom x exactly 100: the zoom y
      {3, 9, true, 1}, {3, 10, true, -1}, {3, 13, true, -1}, {3, 24, true, 10}, {3, 25, true, -1},
      // The picture mid-move.
      {5, 0, true, 40}, {5, 1, true, 16}, {5, 5, true, 175}, {5, 7, true, 140}, {5, 11, true, 140},
      {5, 12, true, 180}, {5, 9, true, 1},
      // Erased but still listed: it no longer exists for query 9.
      {7, 9, true, 0},
      // No picture with exactly that ID, though the lookup lands on a neighbour or past the end.
      {4, 0, false, 0}, {4, 9, false, 0}, {6, 24, false, 0}, {8, 0, false, 0}, {-1, 0, false, 0},
      {100000, 0, false, 0},
  };
  for (const PictureQueryCase& c : cases) {
    std::int32_t value = -12345;
    EXPECT_EQ(player.PictureCoordinate(c.id, c.coordinate, value), c.found)
        << "picture " << c.id << " coordinate " << c.coordinate;
    if (c.found) {
      EXPECT_EQ(value, c.value) << "picture " << c.id << " coordinate " << c.coordinate;
    }
  }
  // The next update removes the erased picture: from then on it is missing.
  engine::UpdatePictures();
  std::int32_t value = 0;
  EXPECT_FALSE(player.PictureCoordinate(7, 9, value));
  ASSERT_TRUE(player.PictureCoordinate(5, 0, value));
  EXPECT_EQ(value, 50);  // one frame further: 100 - 100 x 5 / 10
}

// Option word of a picture query: operator in bits 8-11, category 4, normal-variable target.
std::int32_t PictureQueryOptions(std::int32_t op) { return 0x10 | (op << 8) | (4 << 12); }
EventCommand PictureQuery(std::int32_t target, std::int32_t op, std::int32_t id, std::int32_t coordinate) {
  return MakeCommand(cmd::kVariableOperationPlus, 0, {target, PictureQueryOptions(op), id, coordinate});
}

TEST_F(PlayerPictureQueries, TheCommandStoresThePlayersAnswers) {
  SetV(10, 3);      // the picture ID read from a variable
  SetV(2, 1000);    // added to
  SetV(3, 77);
  SetV(4, 77);
  SetV(5, 77);
  Run({PictureQuery(1, 0, 5, 0), PictureQuery(2, 1, 2000010, 24), PictureQuery(3, 0, 4, 0),
       PictureQuery(4, 0, 4, 9), PictureQuery(5, 0, 7, 9), PictureQuery(6, 0, 5, 5)});
  EXPECT_EQ(V(1), 40);
  EXPECT_EQ(V(2), 1010);
  EXPECT_EQ(V(3), -1);  // missing picture
  EXPECT_EQ(V(4), 0);   // missing picture, existence query
  EXPECT_EQ(V(5), 0);   // erased picture
  EXPECT_EQ(V(6), 175);
}

}  // namespace

namespace {

TEST(PlayerMapCommandServicesWiring, ThePlayerInstallsItsServicesAndTakesThemBack) {
  {
    PlayerServices services;
    EXPECT_NE(dynamic_cast<PlayerMapCommandServices*>(&GetMapCommandServices()), nullptr);
  }
  EXPECT_EQ(dynamic_cast<PlayerMapCommandServices*>(&GetMapCommandServices()), nullptr);
}

}  // namespace
