#include <gtest/gtest.h>

#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class MapViewTest : public ::testing::Test {
 protected:
  MapTestScope scope;
};

TEST_F(MapViewTest, ScrollStepsFollowTheLineOfTheMove) {
  MapBuilder(40, 40).Install(TheMap());
  struct Case {
    int dx, dy, speed, stepX, stepY;
  } cases[] = {
      {300, 400, 3, 9, 12},  // len 500, base 16
      {0, 0, 5, 1, 1},
      {-128, 0, 0, 2, 1},
      {100, 0, 9, 512, 1},
      {50, 0, 8, 3200, 1},   // the whole distance at once: 2 x 32 x 50
  };
  for (const Case& c : cases) {
    TheMap().ScrollMap(c.dx, c.dy, c.speed);
    EXPECT_EQ(TheMap().scroll.stepX, c.stepX) << c.dx << "," << c.dy << " s" << c.speed;
    EXPECT_EQ(TheMap().scroll.stepY, c.stepY) << c.dx << "," << c.dy << " s" << c.speed;
  }
}

TEST_F(MapViewTest, ScrollLeftStopsAtTheEdgeWhileTheDistanceRunsOut) {
  MapBuilder(40, 40).Install(TheMap());
  TheMap().scrollX = 40;
  TheMap().ScrollMap(-128, 0, 0);
  for (int frame = 1; frame <= 64; ++frame) {
    TheMap().AdvanceScroll();
    if (frame == 19) {
      EXPECT_EQ(TheMap().scrollX, 2);
    }
    if (frame == 20) {
      EXPECT_EQ(TheMap().scrollX, 0);
    }
    if (frame == 63) {
      EXPECT_EQ(TheMap().scroll.remainingX, 2);
    }
  }
  EXPECT_EQ(TheMap().scroll.remainingX, 0);
  EXPECT_EQ(TheMap().scrollX, 0);
}

TEST_F(MapViewTest, LoopingAndNarrowMaps) {
  MapBuilder(20, 15).Loop(true, false).Install(TheMap());
  TheMap().scrollX = 4;
  TheMap().ScrollMapLeft(10);
  EXPECT_EQ(TheMap().scrollX, 2554);  // span 20 x 32 x 4 = 2560
  TheMap().ScrollMapRight(10);
  EXPECT_EQ(TheMap().scrollX, 2564);  // no wrap to the right
  MapBuilder(10, 15).Install(TheMap());  // 320 pixels, narrower than the 640 of the screen
  TheMap().scrollX = 0;
  TheMap().ScrollMapRight(100);
  EXPECT_EQ(TheMap().scrollX, 0);
}

TEST_F(MapViewTest, ZoomFromRestAndFromARunningZoom) {
  engine::MapManager& m = TheMap();
  m.StartMapZoom(160, 120, 200, 30);
  EXPECT_EQ(m.zoom.startX, 160);
  EXPECT_EQ(m.zoom.startY, 120);
  for (int i = 0; i < 15; ++i) m.AdvanceZoom();
  EXPECT_EQ(m.zoom.currentPercent, 150);
  EXPECT_EQ(m.zoom.currentX, 160);
  // A new zoom starts from what is shown now: 150 % around (160, 120).
  m.StartMapZoom(0, 0, 100, 10);
  EXPECT_EQ(m.zoom.startPercent, 150);
  EXPECT_EQ(m.zoom.startX, 160);
  for (int i = 0; i < 10; ++i) m.AdvanceZoom();
  EXPECT_EQ(m.zoom.currentPercent, 100);
  EXPECT_EQ(m.zoom.currentX, 0);
}

TEST_F(MapViewTest, ShakeOfNoFramesDoesNotMoveAndOneFrameSwingsBack) {
  engine::MapManager& m = TheMap();
  m.StartScreenShake(2, 3, 1, 0);
  for (int i = 0; i < 3; ++i) {
    m.UpdateScreenShake();
    m.UpdateShakeOffsets();
    EXPECT_EQ(m.shake.offsetX, 0);
    EXPECT_EQ(m.shakeOffsetX, 0);
  }
  // One frame: the offset grows by 4 x 8 x 64 / 10 = 204 per frame past 4 x 128, turns and
  // stops at the first step that would cross zero.
  m.StartScreenShake(2, 3, 1, 1);
  int largest = 0, frames = 0;
  do {
    m.UpdateScreenShake();
    largest = std::max(largest, m.shake.offsetX);
    ++frames;
  } while (m.shake.offsetX != 0 && frames < 100);
  EXPECT_EQ(largest, 612);
  EXPECT_LT(frames, 100);
}

TEST_F(MapViewTest, LargeShakeExponentsDoNotOverflow) {
  engine::MapManager& m = TheMap();
  m.StartScreenShake(20, 20, 0, 200000);
  m.UpdateScreenShake();
  EXPECT_GT(m.shake.offsetY, 0);
  EXPECT_EQ(m.shake.directionY, -1);
  EXPECT_EQ(m.shake.framesY, 200001);  // 100000 and more never counts down
}

}  // namespace

namespace {

TEST_F(MapViewTest, ScrollSystemValuesAreGamePixelsInsideTheRange) {
  MapBuilder(40, 40).Install(TheMap());  // 1280 pixels wide, the screen 640
  engine::MapManager& m = TheMap();
  m.SetScrollPixels(false, 5000);
  EXPECT_EQ(m.scrollX, 2560);
  EXPECT_EQ(m.ScrollPixels(false), 640);
  m.SetScrollPixels(true, -3);
  EXPECT_EQ(m.scrollY, 0);
  MapBuilder(20, 15).Loop(true, false).Install(TheMap());
  m.SetScrollPixels(false, -10);  // wraps on a looping axis: span 2560 units
  EXPECT_EQ(m.scrollX, 2520);
}

}  // namespace
