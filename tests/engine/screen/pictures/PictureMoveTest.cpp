/*
 * Checks how moving, erasing and delayed commands change a picture's start and target values, and
 * what the update step does with them afterwards. Some tests work on a loose Picture and read its
 * fields straight after the call; those about queues, fades and removal put it in the global list
 * through Listed and drive it with UpdatePictures. The fixture installs the move step after the
 * base set-up and puts the plain step back at the end. A resting picture has equal start and
 * target values, so a changed start shows where a transition begins.
 */
#include <gtest/gtest.h>

#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;
constexpr int kK = engine::kPictureKeep;
// One above 0xFFFFFF, so no 24-bit colour can be mistaken for it.
constexpr int kKeepColour = 0x1000000;

class PictureMoves : public picture_test::PictureFixture {
 protected:
  void SetUp() override {
    PictureFixture::SetUp();
    engine::InstallPictureMoves();
  }
  // The hook is global and outlives the fixture, so the plain step goes back in before another
  // test runs.
  void TearDown() override {
    engine::ThePictureStepHooks().updateQueue = &engine::PlainPictureStep;
    PictureFixture::TearDown();
  }
  // A shown, resting image picture of one cell.
  static Picture Resting(int x, int y, int w, int h, int anchor) {
    Picture p;
    p.id = 1;
    // Start and target are equal, so a position worked out between them is the same whatever the
    // frame count.
    p.xTarget = p.xStart = x, p.yTarget = p.yStart = y;
    p.cellWidthTarget = p.cellWidthStart = w, p.cellHeightTarget = p.cellHeightStart = h;
    p.anchorTarget = p.anchorStart = static_cast<std::int16_t>(anchor);
    p.opacityTarget = p.opacityStart = 255;
    p.erased = p.imagePending = false;
    p.framesLeft = -1;
    return p;
  }
  // Passes keep values for pattern, opacity, angle and colour, so a test sees the effect of
  // position, zoom and timing.
  static void Move(Picture& p, int x, int y, int frames, int delay = 0, int zoomX = kK, int zoomY = kK) {
    engine::MovePicture(p, x, y, kK, kK, 15, frames, zoomX, zoomY, kK, kKeepColour, delay, 0);
  }
  // The push_back goes straight into the list, so the index has to be rebuilt by hand. The
  // reference points into the list: fetch the entry again after an update that may remove
  // pictures.
  Picture& Listed(const Picture& p) {
    engine::ThePictureList().pictures.push_back(p);
    engine::RebuildPictureIndex(engine::ThePictureList());
    return engine::ThePictureList().pictures.back();
  }
};

TEST_F(PictureMoves, MovingAFourCornerPictureKeepsItsShape) {
  Picture p = Resting(0, 0, 10, 10, 0);
  p.fourCorner = true;
  const double xs[4] = {10, 50, 12, 48}, ys[4] = {20, 22, 60, 58};
  for (int i = 0; i < 4; ++i) p.cornerXTarget[i] = p.cornerXStart[i] = xs[i], p.cornerYTarget[i] = p.cornerYStart[i] = ys[i];
  // For a four-corner picture x and y are the destination of the corners' mean, so the first
  // corner goes from (10, 20) to (110, 120).
  Move(p, 130, 140, 0);
  // Mean of the starts: (120 / 4, 160 / 4) = (30, 40); every corner shifts by (100, 100).
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.cornerXTarget[i], xs[i] + 100);
    EXPECT_EQ(p.cornerYTarget[i], ys[i] + 100);
  }
}

TEST_F(PictureMoves, FourCornerMoveOfAStringMovesItToTheFirstCorner) {
  // The cell starts at 0 x 0, so the width of 24 checked below can only come from measuring the
  // text.
  Picture p = Resting(5, 5, 0, 0, 0);
  p.isString = true;
  p.text.source = "abc";
  const int corners[8] = {40, 60, 90, 60, 40, 90, 90, 90};
  engine::MovePictureEx(p, corners, kK, kK, 15, 0, kK, kK, kK, kKeepColour, 0, 0);
  EXPECT_FALSE(p.fourCorner);
  EXPECT_EQ(p.xTarget, 40);
  EXPECT_EQ(p.yTarget, 60);
  EXPECT_EQ(p.cellWidthTarget, 24);  // measured again: 3 characters x 8
}

TEST_F(PictureMoves, FourCornerMoveStartsFromTheCoveredRectangle) {
  struct Case {
    int scale;
    double right, bottom;
  };
  for (const Case c : {Case{2, 132, 66}, Case{1, 132, 66}}) {
    host.scale = c.scale;
    // Anchor 1 centres the 64 x 32 cell on (100, 50): left 100 - 32 = 68, top 50 - 16 = 34, right
    // 132, bottom 66. The expected corners are the same at both scales.
    Picture p = Resting(100, 50, 64, 32, 1);
    const int corners[8] = {0, 0, 10, 0, 0, 10, 10, 10};
    engine::MovePictureEx(p, corners, kK, kK, 15, 10, kK, kK, kK, kKeepColour, 0, 0);
    // x and y alternate, with the corners in the order top left, top right, bottom left, bottom
    // right.
    const double want[8] = {68, 34, c.right, 34, 68, c.bottom, c.right, c.bottom};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.cornerXStart[i], want[2 * i]) << "scale " << c.scale << " corner " << i;
      EXPECT_EQ(p.cornerYStart[i], want[2 * i + 1]) << "scale " << c.scale << " corner " << i;
    }
    EXPECT_TRUE(p.fourCorner);
    EXPECT_EQ(p.cornerXTarget[3], 10);
    EXPECT_EQ(p.framesLeft, 10);
  }
}

TEST_F(PictureMoves, KeptValuesAndZoomPairs) {
  Picture p = Resting(0, 0, 8, 8, 0);
  // A kept horizontal zoom keeps the pair: the 150 given for the vertical one is dropped and both
  // stay 100.
  Move(p, 0, 0, 0, 0, kK, 150);
  EXPECT_EQ(p.zoomXTarget, 100);
  EXPECT_EQ(p.zoomYTarget, 100);
  Move(p, 0, 0, 0, 0, 120, 150);
  EXPECT_EQ(p.zoomXTarget, 120);
  EXPECT_EQ(p.zoomYTarget, 150);
  // The colour holds 200, 0 and 100 in its three bytes, high byte first. 100 is neutral and
  // becomes 0, 200 becomes 255 and 0 becomes -255.
  engine::MovePicture(p, 0, 0, kK, 80, 3, 0, kK, kK, 45, 0x00C80000 + 100, 0, 0);
  EXPECT_EQ(p.opacityTarget, 80);
  EXPECT_EQ(p.blendTarget, 3);
  EXPECT_EQ(p.angleTarget, 45);
  EXPECT_EQ(p.colourTarget[0], 255);
  EXPECT_EQ(p.colourTarget[1], -255);
  EXPECT_EQ(p.colourTarget[2], 0);
}

TEST_F(PictureMoves, MoveMidwayStartsFromTheCurrentPosition) {
  Picture p = Resting(0, 0, 8, 8, 0);
  Move(p, 100, 0, 10);
  // Three frames pass (the move counts one frame down itself).
  p.framesLeft = 8;
  // The old transition is evaluated at 8 - 1 = 7 frames left of 10 and the result becomes the new
  // start; starting from the old target 100 would make the picture jump.
  Move(p, 0, 0, 4);
  EXPECT_EQ(p.xStart, 30);  // 100 + (0 - 100) x 7 / 10
  EXPECT_EQ(p.framesLeft, 4);
}

TEST_F(PictureMoves, PatternBeyondTheCellsIsReportedAndKeepsTheFrames) {
  Picture p = Resting(0, 0, 8, 8, 0);
  p.cellGraphs = {101, 102};
  p.framesLeft = p.framesTotal = 5;
  // Pattern 3 of two cells is refused, so the 20 frames are not taken over. The running transition
  // still loses the one frame a move counts down, 5 to 4.
  engine::MovePicture(p, 0, 0, 3, kK, 15, 20, kK, kK, kK, kKeepColour, 0, 0);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_NE(host.reports[0].find(">ID1 パターン3(Max2)"), std::string::npos);
  EXPECT_EQ(p.framesLeft, 4);
  EXPECT_EQ(p.framesTotal, 5);
}

TEST_F(PictureMoves, QueryTable) {
  Picture p = Resting(100, 50, 64, 32, 5);
  p.zoomXTarget = p.zoomXStart = 100, p.zoomYTarget = p.zoomYStart = 200;
  struct Case {
    int index;
    int want;
  };
  for (const Case c : {Case{0, 100}, Case{1, 50}, Case{2, 64}, Case{3, 32}, Case{5, 255}, Case{7, 200}, Case{9, 1},
                       Case{10, -1}, Case{12, 200}, Case{13, -1}, Case{24, 10}, Case{25, -1}})
    EXPECT_EQ(engine::GetPictureCurrentCoordinate(p, c.index), c.want) << "index " << c.index;
  p.zoomXTarget = p.zoomXStart = 150;
  // Index 7 answered the vertical zoom, 200, while the horizontal one was 100; with the horizontal
  // zoom at 150 it answers that instead.
  EXPECT_EQ(engine::GetPictureCurrentCoordinate(p, 7), 150);
  // Anchors 0..6 as two-digit codes.
  const int codes[7] = {0, 11, 2, 20, 22, 10, 12};
  for (int a = 0; a < 7; ++a) {
    p.anchorTarget = static_cast<std::int16_t>(a);
    EXPECT_EQ(engine::GetPictureCurrentCoordinate(p, 24), codes[a]);
  }
}

TEST_F(PictureMoves, EraseWithoutFramesIsGoneInTheSameUpdate) {
  Listed(Resting(0, 0, 8, 8, 0));
  // Zero frames mark the picture as erased at once, but its entry stays in the list until the next
  // update.
  engine::ErasePicture(engine::ThePictureList().pictures[0], 0, 0, kKeepColour);
  EXPECT_TRUE(engine::ThePictureList().pictures[0].erased);
  engine::UpdatePictures();
  EXPECT_TRUE(engine::ThePictureList().pictures.empty());
}

TEST_F(PictureMoves, FadeOutCountsByTheFrameStep) {
  // Each update takes 2 off the count, so it steps over 0 and removal cannot wait for exactly 0.
  host.step = 2;
  Picture& p = Listed(Resting(0, 0, 8, 8, 0));
  engine::ErasePicture(p, 5, 0, kKeepColour);
  EXPECT_EQ(engine::GetPictureCurrentCoordinate(p, 9), 1);
  engine::UpdatePictures();  // 3
  engine::UpdatePictures();  // 1
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  EXPECT_EQ(engine::GetPictureCurrentCoordinate(engine::ThePictureList().pictures[0], 9), 1);
  engine::UpdatePictures();  // -1: gone
  EXPECT_TRUE(engine::ThePictureList().pictures.empty());
}

TEST_F(PictureMoves, SecondEraseDoesNotChangeARunningFade) {
  Picture p = Resting(0, 0, 8, 8, 0);
  engine::ErasePicture(p, 10, 0, 0x00C8C8C8);
  // Had this call taken effect, its 0 frames would have erased the picture at once and its colour
  // 0 would have made the target -255.
  engine::ErasePicture(p, 0, 0, 0);
  EXPECT_FALSE(p.erased);
  EXPECT_EQ(p.framesLeft, 10);
  EXPECT_EQ(p.colourTarget[0], 255);
}

TEST_F(PictureMoves, QueuedCommandsRunInDelayThenIssueOrder) {
  struct Case {
    int delayA, xA, delayB, xB;
    int finalX;
    int updates;
  };
  // Delay d waits through d updates and runs in the next one.
  for (const Case c : {Case{3, 30, 1, 10, 30, 4}, Case{2, 20, 2, 50, 50, 3}}) {
    // Each case adds a picture with ID 1, so the one from the case before has to go first.
    engine::ClearPictures(engine::ThePictureList(), false);
    Picture& p = Listed(Resting(0, 0, 8, 8, 0));
    // In the first case the move issued second is due first and sets x to 10, then the one with
    // delay 3 overwrites it with 30. In the second the delays are equal, so the move issued last,
    // to 50, wins.
    Move(p, c.xA, 0, 0, c.delayA);
    Move(p, c.xB, 0, 0, c.delayB);
    // Stops one update short, to show that the last command does not run early.
    for (int i = 0; i < c.updates - 1; ++i) engine::UpdatePictures();
    EXPECT_FALSE(engine::ThePictureList().pictures[0].queue.empty());
    engine::UpdatePictures();
    const Picture& q = engine::ThePictureList().pictures[0];
    EXPECT_TRUE(q.queue.empty());
    EXPECT_EQ(q.xTarget, c.finalX);
  }
}

TEST_F(PictureMoves, DelayedEraseRunsWhenDue) {
  Picture& p = Listed(Resting(0, 0, 8, 8, 0));
  engine::ErasePicture(p, 0, 1, kKeepColour);
  ASSERT_EQ(p.queue.size(), 1u);
  engine::UpdatePictures();
  EXPECT_FALSE(engine::ThePictureList().pictures[0].erased);
  // The same update runs the due erase and removes the picture, so no erased entry is left to look
  // at.
  engine::UpdatePictures();
  EXPECT_TRUE(engine::ThePictureList().pictures.empty());
}

TEST_F(PictureMoves, ShakeRepeats) {
  Picture p = Resting(0, 0, 8, 8, 0);
  p.shake[2] = 100000, p.shake[3] = 2, p.shake[4] = 4;
  // A count of 100000 does not run down: after 1000 updates, 250 periods of 4 frames, it is still
  // not below its start.
  for (int i = 0; i < 1000; ++i) engine::UpdatePictureQueue(p);
  EXPECT_GE(p.shake[2], 100000);
  p.shake[2] = 3, p.shake[4] = 4;
  // The cap of 100 turns a count that fails to reach 0 into a failed check instead of an endless
  // loop.
  int frames = 0;
  while (p.shake[2] > 0 && frames < 100) engine::UpdatePictureQueue(p), ++frames;
  EXPECT_EQ(frames, 12);  // three periods of 2 x 2 frames
}

TEST_F(PictureMoves, PatternAnimationThereAndBack) {
  Picture p = Resting(0, 0, 8, 8, 0);
  // first 1, last 3, counter 1, interval 1, mode 2, current 1
  p.patternAnimation[0] = 1, p.patternAnimation[1] = 3, p.patternAnimation[2] = 1;
  p.patternAnimation[3] = 1, p.patternAnimation[4] = 2, p.patternAnimation[5] = 1;
  std::vector<int> seen = {p.patternAnimation[5]};
  // With an interval of 1 each update changes the pattern, and the turning points 3 and 1 are not
  // shown twice in a row.
  for (int i = 0; i < 5; ++i) engine::UpdatePictureQueue(p), seen.push_back(p.patternAnimation[5]);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 2, 1, 2}));
}

}  // namespace
