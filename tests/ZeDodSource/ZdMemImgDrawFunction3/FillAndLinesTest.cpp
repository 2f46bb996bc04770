// Which pixels the rectangle fill and the lines touch.
#include <random>

#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeTestSupport.h"

namespace ZeDod::testing_support {
namespace {

// Nonzero both in full and when cut to its low 16 bits (0x2030), so a drawn pixel differs from the
// zeroed surface in either format.
constexpr std::uint32_t FillMark = 0xFF102030;

// Gives the pixels a fill changes on a zeroed surface. A null rect fills the whole draw area,
// which the caller must set beforehand.
PixelSet FillPixels(int width, int height, const RECT* rect, int colorType = 1, int palette = 0, int alpha = 0) {
  Surface s(width, height, colorType, palette, alpha);
  s.fill(0);
  // Taken after the clear, so that only the fill itself can show up as a change.
  const auto before = s.all();
  MemImg_FillRect(&s.image, rect, static_cast<int>(FillMark & (colorType == 0 ? 0xFFFF : 0xFFFFFFFF)));
  return ChangedPixels(s, before);
}

TEST_F(ShapeTest, FillOrdersCornersAndLeavesRightAndBottomOut) {
  PixelSet six;
  AddRow(&six, 1, 1, 3);
  AddRow(&six, 2, 1, 3);
  // The same rectangle with its corners in order, with both axes swapped and with only x swapped:
  // columns 1 to 3 of rows 1 and 2 each time.
  for (const RECT r : {RECT{1, 1, 4, 3}, RECT{4, 3, 1, 1}, RECT{4, 1, 1, 3}}) EXPECT_EQ(FillPixels(8, 6, &r), six);
  // Equal left and right, or equal top and bottom, cover nothing because the right and bottom
  // edges are exclusive.
  const RECT flat{3, 2, 3, 5}, thin{1, 2, 6, 2};
  EXPECT_TRUE(FillPixels(8, 6, &flat).empty());
  EXPECT_TRUE(FillPixels(8, 6, &thin).empty());
}

TEST_F(ShapeTest, FillClipsToTheDrawAreaAndTheImage) {
  Area(2, 1, 6, 5);
  PixelSet expected;
  for (int y = 1; y <= 4; ++y) AddRow(&expected, y, 2, 5);
  EXPECT_EQ(FillPixels(8, 6, nullptr), expected);

  Area(0, 0, 8, 6);
  // Cut at the origin, the first rectangle keeps x 0 to 2 and y 0 to 1.
  const RECT corner{-5, -5, 3, 2}, outside{10, 10, 20, 20};
  PixelSet corner6;
  AddRow(&corner6, 0, 0, 2);
  AddRow(&corner6, 1, 0, 2);
  EXPECT_EQ(FillPixels(8, 6, &corner), corner6);
  EXPECT_TRUE(FillPixels(8, 6, &outside).empty());

  // Left equals right, so the area is empty and even a null rect has nothing to fill.
  Area(3, 0, 3, 6);
  EXPECT_TRUE(FillPixels(8, 6, nullptr).empty());

  // A draw area larger than the image: the image's own size still bounds the fill.
  Area(-100, -100, 1000, 1000);
  const RECT huge{-50, -50, 500, 500};
  EXPECT_EQ(FillPixels(8, 6, &huge).size(), 48u);
}

TEST_F(ShapeTest, FillRefusesPaletteAlphaAndOneChannelImages) {
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    // A parameter of 128 matters: at 0, modes 1 to 3 draw nothing anyway and the refusal would go
    // untested.
    SetMemImgBlendMode(mode, 128);
    EXPECT_TRUE(FillPixels(4, 4, nullptr, 1, 1, 0).empty()) << mode;
    EXPECT_TRUE(FillPixels(4, 4, nullptr, 1, 0, 1).empty()) << mode;
    EXPECT_TRUE(FillPixels(4, 4, nullptr, 2).empty()) << mode;
    EXPECT_TRUE(FillPixels(4, 4, nullptr, 3).empty()) << mode;
  }
}

// ------------------------------------------------------------------ lines

PixelSet LinePixels(int width, int height, int x1, int y1, int x2, int y2, int colorType = 1) {
  Surface s(width, height, colorType);
  s.fill(0);
  const auto before = s.all();
  MemImg_RasterLine(&s.image, x1, y1, x2, y2, static_cast<int>(FillMark & (colorType == 0 ? 0xFFFF : 0xFFFFFFFF)));
  return ChangedPixels(s, before);
}

// The pixels go into a set before comparison, so their order here is free.
struct LineCase {
  int width, height, x1, y1, x2, y2;
  std::vector<std::pair<int, int>> pixels;
};

TEST_F(ShapeTest, LinesDrawTheStatedPixels) {
  // The start pixel is drawn and the end pixel is left out, so a line of no length draws nothing.
  // In 0,0 to 4,1 the ideal y at x 2 is exactly 0.5 and the walk already steps to row 1.
  const LineCase cases[] = {
      {10, 10, 0, 0, 1, 0, {{0, 0}}},
      {10, 10, 2, 2, 2, 2, {}},
      {10, 10, 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {10, 10, 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {10, 10, 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {10, 10, 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {10, 10, 3, 0, 0, 4, {{3, 0}, {2, 1}, {1, 2}, {1, 3}}},
      {10, 10, 7, 2, 2, 2, {{7, 2}, {6, 2}, {5, 2}, {4, 2}, {3, 2}}},
      {10, 10, 5, -3, 5, 3, {{5, 0}, {5, 1}, {5, 2}}},
      {20, 10, -10, 5, 5, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}},
      {100, 100, -20, 10, 10, -20, {{0, 0}}},
  };
  for (const LineCase& c : cases) {
    for (int colorType : {0, 1}) {
      const PixelSet expected(c.pixels.begin(), c.pixels.end());
      EXPECT_EQ(LinePixels(c.width, c.height, c.x1, c.y1, c.x2, c.y2, colorType), expected)
          << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " type " << colorType;
    }
  }
}

TEST_F(ShapeTest, LongLineClipsAtTheImageEdge) {
  const PixelSet got = LinePixels(100, 100, 5, 5, 150, 30);
  // One pixel per column, x 5 to 99.
  EXPECT_EQ(got.size(), 95u);
  // These rows pin the slope after clipping. The full line passes x 97 at 5 + 92*25/145, about
  // 20.86, which rounds to 21; the expected 20 fits a walk towards an end clipped to 100,21, where
  // 92*16/95 is about 15.49 and rounds to 15.
  EXPECT_TRUE(got.count({97, 20}) && got.count({98, 21}) && got.count({99, 21}));
  for (const auto& [x, y] : got) EXPECT_LE(x, 99);
}

// The clipped end point can lie one row outside the area while the walk's minor coordinate
// reaches that row early: those pixels are not written.
TEST_F(ShapeTest, LineNeverLeavesTheDrawArea) {
  // The area is shorter than the image, so a stray pixel in rows 4 to 9 lands in the image and is
  // seen.
  Area(0, 0, 10, 4);
  for (const PixelSet& got : {LinePixels(10, 10, 0, 0, 9, 5), LinePixels(10, 10, 0, 3, 40, 4),
                              LinePixels(10, 10, 0, 3, 12, 5)}) {
    for (const auto& [x, y] : got) EXPECT_LT(y, 4) << x;
  }
}

TEST_F(ShapeTest, BoxOutlineListTouchesEachCornerOnce) {
  Surface s(10, 10);
  s.fill(0);
  // Adding makes a repeated pixel visible as 0x020202. The parameter has to be 255, since a
  // smaller one scales a channel of 1 down to 0.
  SetMemImgBlendMode(2, 255);
  const LineListEntry box[4] = {{1, 1, 8, 1, 0x010101, 0}, {8, 1, 8, 6, 0x010101, 0}, {8, 6, 1, 6, 0x010101, 0},
                                {1, 6, 1, 1, 0x010101, 0}};
  MemImg_RasterLineList(&s.image, box, 4);
  int touched = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const std::uint32_t v = s.get(x, y);
      if (v != 0) ++touched;
      EXPECT_TRUE(v == 0 || v == 0x010101) << x << "," << y;
    }
  }
  // Each side omits its end point, which the next side draws as its start: 7 + 5 + 7 + 5 = 24.
  EXPECT_EQ(touched, 2 * 7 + 2 * 5);
  // An empty list and a null list only have to return; nothing is compared afterwards.
  MemImg_RasterLineList(&s.image, box, 0);
  MemImg_RasterLineList(&s.image, nullptr, 4);
}

// Lines with far-away end points into an image whose border rows and columns are canaries
// outside the draw area: no canary may change, whatever the coordinates.
TEST_F(ShapeTest, RandomFarLinesNeverTouchTheCanaries) {
  constexpr int W = 40, H = 30;
  Surface s(W, H);
  s.fill(0xCAFEBABE);
  Area(1, 1, W - 1, H - 1);
  // Mode 0 overwrites, so a line crossing a canary replaces it with the different line colour.
  SetMemImgBlendMode(0, 255);
  std::mt19937 rng(47);
  // The small range still reaches past every side of the 40 by 30 image, so near lines get clipped
  // too.
  std::uniform_int_distribution<int> coord(-100000, 100000), small(-20, 60);
  for (int i = 0; i < 100000; ++i) {
    const bool far = (i & 1) != 0;
    auto pick = [&] { return far ? coord(rng) : small(rng); };
    MemImg_RasterLine(&s.image, pick(), pick(), pick(), pick(), 0x11223344);
  }
  // The coordinate differences here are 4294967295, beyond a 32-bit int, so the clipping has to
  // work in a wider type.
  MemImg_RasterLine(&s.image, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0x11223344);
  MemImg_RasterLine(&s.image, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 0x11223344);
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(s.get(x, 0), 0xCAFEBABEu);
    EXPECT_EQ(s.get(x, H - 1), 0xCAFEBABEu);
  }
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(s.get(0, y), 0xCAFEBABEu);
    EXPECT_EQ(s.get(W - 1, y), 0xCAFEBABEu);
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
