#include <gtest/gtest.h>

#include <cmath>

#include "engine/screen/PictureRenderer.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;

class PictureRendering : public picture_test::PictureFixture {
 protected:
  void SetUp() override {
    PictureFixture::SetUp();
    host.files["img.png"] = {64, 32};
  }
  Picture Shown(int x, int y, int frames = 0) {
    engine::PictureShowArgs a;
    a.x = x, a.y = y, a.frames = frames;
    Picture p;
    p.id = 1;
    engine::SetUpPicture(p, a, "img.png");
    return p;
  }
};

TEST_F(PictureRendering, TotalZeroDrawsAtTheTargetsInOnePass) {
  Picture p = Shown(100, 50);
  p.framesTotal = 0;
  p.framesLeft = 0;
  engine::DrawPicture(p, true);
  const auto blits = host.Named("Stretched");
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].values, (std::vector<double>{100, 50, 164, 82}));
  EXPECT_EQ(blits[0].graph, p.cellGraphs[0]);
  // Neutral colour: brightness 255 and the picture's blend mode 0 (library mode 1) at full opacity.
  EXPECT_EQ(host.Named("Bright")[0].values, (std::vector<double>{255, 255, 255}));
  EXPECT_EQ(host.Named("Blend")[0].values, (std::vector<double>{1, 255}));
  // Restored afterwards.
  EXPECT_EQ(host.calls.back().name, "Bright");
  EXPECT_EQ(host.Named("Blend").back().values, (std::vector<double>{0, 255}));
  EXPECT_EQ(p.drawnBox[0], 100);
  EXPECT_EQ(p.drawnBox[3], 82);
}

TEST_F(PictureRendering, TransitionsInterpolateTheBoxAndOpacity) {
  Picture p = Shown(0, 0);
  engine::PictureShowArgs a;
  a.x = 100, a.frames = 10;
  engine::SetUpPicture(p, a, "img.png");
  p.framesLeft = 5;
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched")[0].values[0], 50);
}

TEST_F(PictureRendering, WholeTurnsDrawUnrotatedAndOtherAnglesRotated) {
  struct Case {
    int angle;
    const char* call;
  };
  for (const Case& c : {Case{3600, "Stretched"}, Case{0, "Stretched"}, Case{10, "Transformed"}, Case{900, "Transformed"}}) {
    host.calls.clear();
    Picture p = Shown(100, 50);
    p.angleTarget = p.angleStart = c.angle;
    engine::DrawPicture(p, true);
    EXPECT_EQ(host.Named(c.call).size(), 1u) << c.angle;
  }
  // Rotated: drawn about the image centre, pivot at the half cell.
  host.calls.clear();
  Picture p = Shown(100, 50);
  p.angleTarget = p.angleStart = 900;
  engine::DrawPicture(p, true);
  const auto t = host.Named("Transformed")[0].values;
  EXPECT_EQ(t[0], 132);
  EXPECT_EQ(t[1], 66);
  EXPECT_EQ(t[2], 32);
  EXPECT_EQ(t[3], 16);
  EXPECT_NEAR(t[6], 3.14159265 / 2, 1e-6);
}

TEST_F(PictureRendering, CullingKeepsABottomEdgeJustAboveTheScreen) {
  Picture p = Shown(10, -35);  // bottom at -3
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched").size(), 1u);
  host.calls.clear();
  p = Shown(10, -45);  // bottom at -13
  engine::DrawPicture(p, true);
  EXPECT_TRUE(host.Named("Stretched").empty());
  p = Shown(-70, 10);  // right edge left of 0
  engine::DrawPicture(p, true);
  EXPECT_TRUE(host.Named("Stretched").empty());
}

TEST_F(PictureRendering, BrighterColoursAddAnAdditivePass) {
  Picture p = Shown(0, 0);
  p.colourTarget[0] = p.colourStart[0] = 100;
  p.colourTarget[1] = p.colourStart[1] = -55;
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched").size(), 2u);
  const auto bright = host.Named("Bright");
  EXPECT_EQ(bright[0].values, (std::vector<double>{255, 200, 255}));
  EXPECT_EQ(bright[1].values, (std::vector<double>{100, 0, 0}));
  EXPECT_EQ(host.Named("Blend")[1].values[0], 2);
}

TEST_F(PictureRendering, NothingIsDrawnForPatternOrOpacityZero) {
  Picture p = Shown(0, 0);
  p.patternTarget = 0;
  engine::DrawPicture(p, true);
  p = Shown(0, 0);
  p.opacityTarget = p.opacityStart = 0;
  p.drawnBox[0] = -1;
  engine::DrawPicture(p, true);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(p.drawnBox[0], 0);  // the box is still stored
  // A pattern past the cells draws the last one.
  p = Shown(0, 0);
  p.patternTarget = 9;
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched").size(), 1u);
}

TEST_F(PictureRendering, MapLinkedPicturesWrapAroundALoopingMap) {
  host.loop[0] = true;
  host.mapSize[0] = 800;
  Picture p = Shown(900, 10);
  p.mapLinked = true;
  engine::DrawPicture(p, true);
  ASSERT_EQ(host.Named("Stretched").size(), 1u);
  EXPECT_EQ(host.Named("Stretched")[0].values[0], 100);
  EXPECT_EQ(p.loopShiftX, -800);
  // The scroll (quarter pixels) is subtracted.
  host.calls.clear();
  host.loop[0] = false;
  host.mapScroll[0] = 40 * 4;
  p = Shown(100, 10);
  p.mapLinked = true;
  engine::DrawPicture(p, true);
  ASSERT_EQ(host.Named("Stretched").size(), 1u);
  EXPECT_EQ(host.Named("Stretched")[0].values[0], 60);
}

TEST_F(PictureRendering, EffectTermsWithoutADivisorAreSkipped) {
  Picture p = Shown(0, 0);
  p.flash[0] = 200 << 16, p.flash[1] = 0, p.flash[2] = 3;
  p.pulse[0] = 200 << 16, p.pulse[1] = 1, p.pulse[2] = 1;
  p.zoomPulse[0] = 50, p.zoomPulse[3] = 0, p.zoomPulse[2] = 4;
  p.shake[0] = 9, p.shake[3] = 0, p.shake[4] = 2;
  engine::DrawPicture(p, true);
  const auto blits = host.Named("Stretched");
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].values, (std::vector<double>{0, 0, 64, 32}));
  // A running flash with frames adds its colour.
  host.calls.clear();
  p.flash[1] = 4, p.flash[2] = 2;
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched").size(), 2u);
}

TEST_F(PictureRendering, ShapesAreDrawnWhiteOnTheirRectangle) {
  engine::PictureShowArgs a;
  a.kind = 4, a.divisionsX = 30, a.divisionsY = 20, a.x = 5, a.y = 6;
  Picture p;
  engine::SetUpPicture(p, a, "<SQUARE>");
  engine::DrawPicture(p, true);
  const auto boxes = host.Named("Box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].values, (std::vector<double>{5, 6, 35, 26, double(0xFFFFFF), 1}));
}

// Shapes zoomed or slid far past the screen reach the draw entries with their whole
// coordinates in software mode too: the rasterisers clip them, where a clamp of the rectangle
// would bend a line's slope, move an oval's centre or squeeze a triangle.
TEST_F(PictureRendering, FarShapesKeepTheirWholeCoordinatesInSoftwareMode) {
  struct Case {
    const char* source;
    int width, height, x, y;
    const char* call;
    std::vector<double> values;
  };
  const int far = 50000000;
  const Case cases[] = {
      {"<LINE>", 999999, 999999, -499999, -499999, "Line", {-499999, -499999, 500000, 500000, 1}},
      {"<LINE-5>", 999999, 999999, -499999, -499999, "Line", {-499999, -499999, 500000, 500000, 5}},
      {"<CIRCLE>", 2 * far, 2 * far, 320 - far, 240, "Oval", {320, 240 + far, far, far, 1}},
      {"<TRI-UP>", 1000000, 1000000, 320 - 500000, 1000 - 1000000, "Triangle",
       {320 - 500000, 1000, 320 + 500000, 1000, 320, 1000 - 1000000, 1}},
      {"<SQUARE>", 100000, 100000, -50000, -50000, "Box", {-50000, -50000, 50000, 50000, double(0xFFFFFF), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    host.calls.clear();
    engine::PictureShowArgs a;
    a.kind = 4, a.divisionsX = c.width, a.divisionsY = c.height, a.x = c.x, a.y = c.y;
    Picture p;
    engine::SetUpPicture(p, a, c.source);
    engine::DrawPicture(p, true);
    const auto drawn = host.Named(c.call);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].values, c.values);
  }
}

// Images zoomed or placed far past the screen reach the draw entries with their whole
// coordinates in software mode too, as on the devices: the blits clip to the draw area, where a
// clamp of the rectangle squeezed the image and moved a turned one's centre.
TEST_F(PictureRendering, FarImagesKeepTheirWholeCoordinatesInSoftwareMode) {
  struct Case {
    const char* what;
    int x, y, zoomX, zoomY, angle, editVersion;
    const char* call;
    std::vector<double> values;
  };
  const Case cases[] = {
      // 64 x 32 at 103125 % x 206250 %: 66000 a side.
      {"66000 a side from past -16000", -16180, -16260, 103125, 206250, 0, 312, "Stretched",
       {-16180, -16260, 49820, 49740}},
      {"mirrored", 40000, 30000, -103125, -206250, 0, 312, "Stretched", {40000, 30000, -26000, -36000}},
      {"turned, its centre past 20000", 30000, -18000, 100, 100, 300, 312, "Transformed",
       {30032, -17984, 32, 16, 1, 1, 300 * M_PI / 1800}},
      {"turned at 5000 %, old data", 30000, -18000, 5000, 5000, 300, 229, "Rotated", {31600, -17200, 50, 300 * M_PI / 1800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.calls.clear();
    host.editVersion = c.editVersion;
    engine::PictureShowArgs a;
    a.x = c.x, a.y = c.y, a.zoomX = c.zoomX, a.zoomY = c.zoomY, a.angle = c.angle;
    Picture p;
    engine::SetUpPicture(p, a, "img.png");
    engine::DrawPicture(p, true);
    const auto drawn = host.Named(c.call);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(drawn[0].values[i], c.values[i], 1e-5) << i;
  }
}

// A gradient a million columns (rows) long sends boxes only for the columns (rows) that reach
// the 640 x 480 screen, each of the colour its place in the whole gradient gives it, and
// neighbours of one colour as one box.
TEST_F(PictureRendering, GradientsDrawOnlyTheirShownColumns) {
  struct Case {
    const char* source;
    int width, height, x, y;
    std::size_t boxes;
    std::vector<double> first, last;
  };
  const Case cases[] = {
      // Columns 0..999999 from x = -498000: columns 498000..498639 are shown, of colour
      // 255 - trunc(255 i / 1000000): 129 up to i = 498039, 128 from 498040 (where 255 i
      // reaches 127000000).
      {"<GRADX-999-000>", 1000000, 200, -498000, 100, 2, {0, 100, 40, 300, double(0x818181), 1},
       {40, 100, 640, 300, double(0x808080), 1}},
      // Rows from y = 400: rows 0..79 are shown, colour 255 - 255 i / 999999 = 255.
      {"<GRADY-999-000>", 200, 999999, 10, 400, 1, {10, 400, 210, 480, double(0xFFFFFF), 1},
       {10, 400, 210, 480, double(0xFFFFFF), 1}},
      // 999999 x 2 at 10000 %: 99,999,900 columns of one pixel from x = 0, the first 640 shown.
      {"<GRADX-999-000>", 999999, 2, 0, 100, 1, {0, 100, 640, 300, double(0xFFFFFF), 1},
       {0, 100, 640, 300, double(0xFFFFFF), 1}},
      // Five columns, each its own colour: 255, 204, 153, 102, 51.
      {"<GRADX-999-000>", 5, 20, 0, 100, 5, {0, 100, 1, 120, double(0xFFFFFF), 1},
       {4, 100, 5, 120, double(0x333333), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    host.calls.clear();
    engine::PictureShowArgs a;
    a.kind = 4, a.divisionsX = c.width, a.divisionsY = c.height, a.x = c.x, a.y = c.y;
    if (c.height == 2) a.zoomX = a.zoomY = 10000;
    Picture p;
    engine::SetUpPicture(p, a, c.source);
    engine::DrawPicture(p, true);
    const auto boxes = host.Named("Box");
    ASSERT_EQ(boxes.size(), c.boxes);
    EXPECT_EQ(boxes.front().values, c.first);
    EXPECT_EQ(boxes.back().values, c.last);
  }
}

// A gradient mirrored by its zoom or given a negative size covers the box of the square with
// the same arguments, its colours running from the edge it is placed by: five columns (rows)
// of 255, 204, 153, 102 and 51 from column (row) 9 down to 5.
TEST_F(PictureRendering, MirroredAndNegativeGradientsCoverTheirSquaresBox) {
  struct Case {
    const char* what;
    const char* source;
    int width, height, zoomX, zoomY;
    std::vector<double> square, first, last;
  };
  const Case cases[] = {
      {"mirrored across", "<GRADX-999-000>", 5, 20, -100, 100, {10, 10, 5, 30}, {9, 10, 10, 30}, {5, 10, 6, 30}},
      {"negative width", "<GRADX-999-000>", -5, 20, 100, 100, {10, 10, 5, 30}, {9, 10, 10, 30}, {5, 10, 6, 30}},
      {"mirrored down", "<GRADY-999-000>", 20, 5, 100, -100, {10, 10, 30, 5}, {10, 9, 30, 10}, {10, 5, 30, 6}},
      {"negative height", "<GRADY-999-000>", 20, -5, 100, 100, {10, 10, 30, 5}, {10, 9, 30, 10}, {10, 5, 30, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::PictureShowArgs a;
    a.kind = 4, a.divisionsX = c.width, a.divisionsY = c.height, a.x = 10, a.y = 10;
    a.zoomX = c.zoomX, a.zoomY = c.zoomY;
    host.calls.clear();
    Picture square;
    engine::SetUpPicture(square, a, "<SQUARE>");
    engine::DrawPicture(square, true);
    ASSERT_EQ(host.Named("Box").size(), 1u);
    std::vector<double> squareBox = host.Named("Box")[0].values;
    squareBox.resize(4);
    EXPECT_EQ(squareBox, c.square);
    host.calls.clear();
    Picture gradient;
    engine::SetUpPicture(gradient, a, c.source);
    engine::DrawPicture(gradient, true);
    const auto boxes = host.Named("Box");
    ASSERT_EQ(boxes.size(), 5u);
    const std::vector<double> colours = {0xFFFFFF, 0xCCCCCC, 0x999999, 0x666666, 0x333333};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(boxes[i].values[4], colours[i]) << "box " << i;
    EXPECT_EQ(std::vector<double>(boxes.front().values.begin(), boxes.front().values.begin() + 4), c.first);
    EXPECT_EQ(std::vector<double>(boxes.back().values.begin(), boxes.back().values.begin() + 4), c.last);
  }
}

TEST_F(PictureRendering, StringPicturesDrawThroughTheTextRenderer) {
  engine::PictureShowArgs a;
  a.x = 10, a.y = 20;
  Picture p;
  engine::SetUpStringPicture(p, a, "ABC");
  engine::DrawPicture(p, true);
  const auto text = host.Named("Text");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].values[0], 10);
  EXPECT_EQ(text[0].values[1], 20);
  EXPECT_EQ(text[0].values[3], 1.0);
  // Text shown on the ID of a picture on four corners, far from them: drawn at its own place.
  const int corners[8] = {-30000, -20000, 40000, -20000, -30000, 30000, 40000, 30000};
  engine::PictureShowArgs image;
  engine::SetUpPictureFourCorner(p, image, corners, "img.png");
  ASSERT_TRUE(p.fourCorner);
  a.x = 300, a.y = 200;
  engine::SetUpStringPicture(p, a, "ABC");
  host.calls.clear();
  engine::DrawPicture(p, true);
  const auto again = host.Named("Text");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].values[0], 300);
  EXPECT_EQ(again[0].values[1], 200);
}

}  // namespace

namespace {

class WindowGraphicPictures : public picture_test::PictureFixture {};

TEST_F(WindowGraphicPictures, NineCellsStretchedOrTiled) {
  host.files["frame.png"] = {24, 24};  // cells of 8 x 8
  engine::PictureShowArgs a;
  a.kind = 4, a.divisionsX = 100, a.divisionsY = 50, a.x = 10, a.y = 20;
  Picture p;
  engine::SetUpPicture(p, a, "frame.png");
  ASSERT_FALSE(p.erased);
  engine::DrawPicture(p, true);
  auto blits = host.Named("Stretched");
  ASSERT_EQ(blits.size(), 9u);
  EXPECT_EQ(blits[0].values, (std::vector<double>{10, 20, 18, 28}));    // top-left corner
  EXPECT_EQ(blits[3].values, (std::vector<double>{102, 62, 110, 70}));  // bottom-right corner
  EXPECT_EQ(blits[8].values, (std::vector<double>{18, 62, 102, 70}));   // bottom edge, last
  host.calls.clear();
  a.flags = 0x200;
  engine::SetUpPicture(p, a, "frame.png");
  engine::DrawPicture(p, true);
  EXPECT_EQ(host.Named("Stretched").size(), 4u);
  const auto tiles = host.Named("Tile");
  ASSERT_EQ(tiles.size(), 5u);
  // The left edge: height 50, cell 8: offset ((50 - 8) mod 16) / 2 = 5 down.
  EXPECT_EQ(tiles[0].values, (std::vector<double>{10, 28, 18, 62, 0, 5, 0}));
}

}  // namespace

namespace {

class ExtremePictureValues : public picture_test::PictureFixture {};

TEST_F(ExtremePictureValues, HugePositionsAndZoomsDrawNothingAndStayDefined) {
  host.files["img.png"] = {64, 32};
  engine::PictureShowArgs a;
  a.x = 2147483647, a.y = -2147483647, a.zoomX = 2147483647, a.zoomY = 2147483647, a.frames = 5;
  Picture p;
  engine::SetUpPicture(p, a, "img.png");
  a.relative = 1;
  engine::SetUpPicture(p, a, "img.png");  // the position passes the int32 range
  for (int angle : {0, 900}) {
    p.angleTarget = p.angleStart = angle;
    engine::DrawPicture(p, true);
  }
  // Far right of the screen whatever its zoom: culled.
  EXPECT_TRUE(host.Named("Stretched").empty());
}

}  // namespace
