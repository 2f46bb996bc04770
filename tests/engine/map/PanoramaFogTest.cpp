/*
 * Checks how the panorama and the fog are loaded, scrolled and drawn, with a recording host in
 * place of the real graphics. A test writes the wanted image, speeds and divisor into the screen
 * state, calls a Change, Scroll, Draw or Apply function, and reads the result from the Panorama or
 * Fog object, the recorded draws or the scope's reports. Offsets count eighths of a pixel and wrap
 * at the image size, 640 x 8 = 5120 across. Changing the image already takes one scroll step,
 * which the expected offsets include.
 */
#include "engine/map/PanoramaFog.h"

#include <gtest/gtest.h>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tests/engine/map/RecordingViewHost.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class PanoramaFogTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  RecordingViewHost host;
  // The running screen state, where the view reads what to show.
  engine::ScreenState& screen = engine::TheScreenState();
  // A reference into the running screen state, so that a write here is what the engine reads next.
  std::array<std::int32_t, 8>& words = screen.panoramaFogWords;

  PanoramaFogTest() {
    engine::ResetEngineGlobals();
    MapBuilder b(40, 40);
    b.Install(TheMap());
    host.images["sky.png"] = {640, 480};
    host.images["mist.png"] = {640, 480};
  }
  // FrameTicks is changed by one of the tests and must not carry over to the next.
  ~PanoramaFogTest() override { engine::ResetEngineGlobals(); }

  void UseSpec(const std::string& spec) {
    // -2 takes the image named in the file field, while a number from 0 up is looked up in the
    // System DB and -1 shows none.
    words[engine::kPanoramaNumber] = -2;
    screen.panoramaFile = spec;
  }
};

TEST_F(PanoramaFogTest, SpeedTwoAdvancesAQuarterPixelAndWraps) {
  UseSpec("sky.png");
  engine::Panorama p;
  words[engine::kPanoramaSpeedX] = 2;
  engine::ChangePanorama(p);  // one step
  EXPECT_EQ(p.offsetX, 2);
  // Starts at 2 because the change above was the first of the 2560 steps.
  for (int frame = 2; frame <= 2560; ++frame) engine::ScrollPanorama(p);
  EXPECT_EQ(p.offsetX, 0);  // 2560 x 2 = 5120 wraps
  engine::ScrollPanorama(p);
  EXPECT_EQ(p.offsetX, 2);
  EXPECT_EQ(p.offsetY, 0);
}

TEST_F(PanoramaFogTest, FogDividesItsSpeedByTheFrameTicks) {
  for (int ticks : {1, 2}) {
    engine::StartUpState().FrameTicks = ticks;
    words[engine::kFogNumber] = -2;
    screen.fogFile = "mist.png";
    words[engine::kFogSpeedX] = 2;
    engine::Fog f;
    engine::ChangeFog(f);
    engine::ScrollFog(f);
    // Two steps have run, one in the change and one in the scroll: 2 x 2 / 1 = 4, or 2 x 2 / 2 =
    // 2.
    EXPECT_EQ(f.offsetX, 2 * 2 / ticks) << ticks;
  }
}

TEST_F(PanoramaFogTest, DivisorTwoLagsHalfTheMapScroll) {
  UseSpec("sky.png");
  screen.panoramaWord = 2;
  TheMap().scrollX = 400;  // 100 pixels
  engine::Panorama p;
  engine::ChangePanorama(p);
  // The map scroll counts quarter pixels. Half of 100 pixels is 50, or 400 eighths, and going
  // below zero wraps to 5120 - 400 = 4720.
  EXPECT_EQ(p.offsetX, 5120 - 400);  // 50 pixels behind, in 1/8 pixel
}

TEST_F(PanoramaFogTest, SpecLinesSetNameSpeedsAndAClampedDivisor) {
  engine::Panorama p;
  words[engine::kPanoramaSpeedX] = 7;
  words[engine::kPanoramaSpeedY] = 8;
  screen.panoramaFile = "sky.png";
  engine::World().PanoramaSpecPending = true;
  engine::ApplyPanoramaSpec(p);
  EXPECT_EQ(words[engine::kPanoramaSpeedX], 7);  // one line keeps the speeds
  EXPECT_EQ(words[engine::kPanoramaNumber], -2);
  // The lines are name, horizontal speed, vertical speed and divisor. The blank before the 4 is
  // accepted, the divisor 5000 is limited to 999, and the file field is left with the name alone.
  screen.panoramaFile = "sky.png\r\n 4\r\n-2\r\n5000";
  engine::ApplyPanoramaSpec(p);
  EXPECT_EQ(screen.panoramaFile, "sky.png");
  EXPECT_EQ(words[engine::kPanoramaSpeedX], 4);
  EXPECT_EQ(words[engine::kPanoramaSpeedY], -2);
  EXPECT_EQ(screen.panoramaWord, 999);
  EXPECT_FALSE(engine::World().PanoramaSpecPending);
  EXPECT_TRUE(scope.reports.empty());
}

TEST_F(PanoramaFogTest, MissingAndSmallImagesAreReported) {
  host.images["small.png"] = {100, 100};
  engine::Panorama p;
  screen.panoramaFile = "small.png";
  engine::ApplyPanoramaSpec(p);
  ASSERT_EQ(scope.reports.size(), 1u);
  EXPECT_NE(scope.reports[0].message.find("横100 縦100 (必須 640x480以上)"), std::string::npos);
  EXPECT_NE(p.slot, -1);  // used all the same
  screen.panoramaFile = "none.png";
  engine::ApplyPanoramaSpec(p);
  ASSERT_EQ(scope.reports.size(), 2u);
  EXPECT_EQ(scope.reports[1].detail, "none.png");
  EXPECT_EQ(p.slot, -1);
  // By number, the report names the System DB entry, and the number counts as loaded although its
  // image is missing.
  words[engine::kPanoramaNumber] = 4;
  scope.strings[4][0] = "gone.png";
  engine::ChangePanorama(p);
  ASSERT_EQ(scope.reports.size(), 3u);
  EXPECT_NE(scope.reports[2].message.find("4"), std::string::npos);
  EXPECT_EQ(p.loadedNumber, 4);
}

TEST_F(PanoramaFogTest, DrawCoversTheScreenWithFourWrappedPieces) {
  UseSpec("sky.png");
  words[engine::kPanoramaSpeedX] = 80;  // 10 pixels a frame
  words[engine::kPanoramaSpeedY] = 40;
  engine::Panorama p;
  engine::DrawPanorama(p);
  const std::vector<RecordedDraw> rects = host.DrawsOf("Rect");
  ASSERT_EQ(rects.size(), 4u);
  const int ox = 10, oy = 5, w = 640, h = 480;
  // Each row is the screen position, the source position and the size. The image sits 10 right and
  // 5 down, so a 630 x 475 piece fills most of the screen, and its right and bottom edges reappear
  // as the left strip, the top strip and the 10 x 5 corner.
  const int expected[4][6] = {{ox, oy, 0, 0, w - ox, h - oy},
                              {0, 0, w - ox, h - oy, ox, oy},
                              {0, oy, w - ox, 0, ox, h - oy},
                              {ox, 0, 0, h - oy, w - ox, oy}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((std::vector<int>{rects[i].x1, rects[i].y1, rects[i].sx, rects[i].sy, rects[i].w, rects[i].h}),
              std::vector<int>(expected[i], expected[i] + 6));
    EXPECT_FALSE(rects[i].transparent);
    EXPECT_EQ(rects[i].blend, engine::kBlendNone);
  }
}

TEST_F(PanoramaFogTest, ZoomedFogRoundsSmallOffsetsUpAndReleasesItsPieces) {
  words[engine::kFogNumber] = -2;
  screen.fogFile = "mist.png";
  words[engine::kFogSpeedX] = 5;
  words[engine::kFogBlend] = 1;
  words[engine::kFogOpacity] = 128;
  TheMap().zoom.currentPercent = 200;
  engine::Fog f;
  engine::DrawFog(f);
  // A speed of 5 is less than one pixel; while zoomed the offset becomes 8, one whole pixel.
  EXPECT_EQ(f.offsetX, 8);
  const std::vector<RecordedDraw> pieces = host.DrawsOf("Stretch");
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(host.DrawsOf("Cut").size(), 4u);
  // Each cut piece is a temporary image and has to be given back after it is drawn.
  EXPECT_EQ(host.released, 4);
  EXPECT_TRUE(pieces[0].transparent);
  EXPECT_EQ(pieces[0].blend, engine::kBlendAdd);
  EXPECT_EQ(pieces[0].blendParameter, 128);
}

TEST_F(PanoramaFogTest, ImageListNumberBringsNameSpeedsAndDivisor) {
  // Entry 3 holds the name in string field 0 and the two speeds and the divisor in number fields 1
  // to 3. The map is not scrolled, so the divisor does not shift the offsets.
  scope.strings[3][0] = "sky.png";
  scope.numbers[3][1] = 16;
  scope.numbers[3][2] = -8;
  scope.numbers[3][3] = 4;
  words[engine::kPanoramaNumber] = 3;
  engine::Panorama p;
  engine::DrawPanorama(p);
  EXPECT_EQ(p.loadedNumber, 3);
  EXPECT_EQ(screen.panoramaFile, "sky.png");
  EXPECT_EQ(words[engine::kPanoramaSpeedX], 16);
  EXPECT_EQ(words[engine::kPanoramaSpeedY], -8);
  EXPECT_EQ(screen.panoramaWord, 4);
  EXPECT_EQ(p.offsetX, 16);        // one step taken by the change
  // 3840 - 8 = 3832, since the height of 480 pixels is 3840 eighths.
  EXPECT_EQ(p.offsetY, 8 * 480 - 8);  // wrapped below zero
  EXPECT_EQ(host.DrawsOf("Rect").size(), 4u);
  // Switching to -1 must stop the drawing and also empty the file name that entry 3 had filled in.
  words[engine::kPanoramaNumber] = -1;
  host.draws.clear();
  engine::DrawPanorama(p);
  EXPECT_TRUE(host.draws.empty());
  EXPECT_EQ(screen.panoramaFile, "");
}

}  // namespace
