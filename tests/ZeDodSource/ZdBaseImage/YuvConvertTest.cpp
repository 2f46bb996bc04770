// YUV frames into ARGB8 images and into luminance/chroma buffers, and the shared fixed-point
// tables. Expected colours are worked by hand from the coefficients.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace {

using namespace ZeDod;
using Frame = std::vector<std::uint8_t>;

// A W x H frame of one colour in the given layout.
Frame UniformYuvFrame(const char* layout, int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  // Builds the planes or groups in the byte order of the named layout; a name not matched below
  // falls through to the Y V Y U order. Odd sizes are rounded down for chroma, as in the
  // converters' whole units.
  const std::string name = layout;
  Frame f;
  if (name == "YV12") {
    f.assign(static_cast<std::size_t>(w) * h, y);
    // V goes in before U here, the reverse of the interleaved layouts below.
    f.insert(f.end(), static_cast<std::size_t>(w / 2) * (h / 2), v);
    f.insert(f.end(), static_cast<std::size_t>(w / 2) * (h / 2), u);
  } else if (name == "NV12" || name == "NV11") {
    f.assign(static_cast<std::size_t>(w) * h, y);
    // NV12 has one U, V pair for each 2 x 2 block, NV11 one for each four columns of every row. A
    // 4 x 2 frame therefore holds two pairs in both.
    const std::size_t pairs = name == "NV12" ? static_cast<std::size_t>(w / 2) * (h / 2) : static_cast<std::size_t>(w / 4) * h;
    for (std::size_t i = 0; i < pairs; ++i) {
      f.push_back(u);
      f.push_back(v);
    }
  } else {
    const std::array<std::uint8_t, 4> group = name == "YUY2"   ? std::array<std::uint8_t, 4>{y, u, y, v}
                                              : name == "UYVY" ? std::array<std::uint8_t, 4>{u, y, v, y}
                                                               : std::array<std::uint8_t, 4>{y, v, y, u};
    // One group covers two pixels, so a 5 x 1 frame gets two groups, 8 bytes, and carries no data
    // for its fifth column.
    for (int i = 0; i < (w / 2) * h; ++i) f.insert(f.end(), group.begin(), group.end());
  }
  return f;
}

using Converter = int (*)(const void*, int, int, BaseImage*);
struct LayoutCase {
  const char* name;
  Converter convert;
};
// The names must match those UniformYuvFrame tests for, since each one selects the bytes handed to
// the converter beside it.
const LayoutCase kYuvLayouts[] = {
    {"YV12", ConvertYv12ToBaseImage}, {"NV12", ConvertNv12ToBaseImage}, {"NV11", ConvertNv11ToBaseImage},
    {"YUY2", ConvertYuy2ToBaseImage}, {"UYVY", ConvertUyvyToBaseImage}, {"YVYU", ConvertYvyuToBaseImage},
};

// Rows are found through Pitch, which may exceed the width times four. The caller keeps x and y
// inside the image; nothing is checked here.
std::uint32_t PixelAt(const BaseImage& image, int x, int y) {
  std::uint32_t p = 0;
  std::memcpy(&p, image.Data + y * image.Pitch + x * 4, 4);
  return p;
}

// Fills the conversion tables before each test and frees the image after it, even when an ASSERT
// ends the test early. Some tests have already disposed of the image by then and one never makes
// it, so DisposeBaseImage has to accept both states.
class YuvConvert : public ::testing::Test {
 protected:
  void SetUp() override { FillYuvTables(); }
  void TearDown() override { DisposeBaseImage(&image); }
  // Sets every pixel to a known value so that a test can tell written pixels from untouched ones.
  // It does not release an earlier image, so a test making several must dispose of each before the
  // next call.
  void MakeImage(int w, int h, std::uint32_t fill) {
    ASSERT_EQ(CreateArgb8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) std::memcpy(image.Data + y * image.Pitch + x * 4, &fill, 4);
    }
  }
  BaseImage image{};
};

TEST_F(YuvConvert, EveryLayoutGivesTheFullRangeColoursAsBlueGreenRedOpaque) {
  struct ColourCase {
    std::uint8_t y, u, v;
    std::uint32_t argb;
  } colours[] = {
      {255, 128, 128, 0xFFFFFFFFu},  // white
      {0, 128, 128, 0xFF000000u},    // black
      {128, 128, 255, 0xFFFF2580u},  // red clamped at 255, green 37, blue 128
      {76, 85, 255, 0xFFFE0000u},    // red 254; green and the negative blue clamped to 0
  };
  for (const LayoutCase& layout : kYuvLayouts) {
    for (const ColourCase& c : colours) {
      // 4 x 2 is the smallest size that is a whole unit in all six layouts: NV11 needs four
      // columns and the 4:2:0 layouts two rows. The fill has alpha 0x12, so a converter that
      // skipped alpha would show up.
      MakeImage(4, 2, 0x12345678u);
      const Frame frame = UniformYuvFrame(layout.name, 4, 2, c.y, c.u, c.v);
      ASSERT_EQ(layout.convert(frame.data(), 4, 2, &image), 0) << layout.name;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(PixelAt(image, x, y), c.argb) << layout.name << " Y" << int(c.y) << " at " << x << "," << y;
        }
      }
      DisposeBaseImage(&image);
    }
  }
  // The bytes in memory are blue, green, red, alpha.
  MakeImage(4, 2, 0);
  // Worked in units of 1/32768: red is 76 x 32768 + 45940 x 127 = 8324748, which shifts down to
  // 254. Green comes to 3772, less than one level, and blue to -6384, which is clamped.
  const Frame red = UniformYuvFrame("YV12", 4, 2, 76, 85, 255);
  ASSERT_EQ(ConvertYv12ToBaseImage(red.data(), 4, 2, &image), 0);
  EXPECT_EQ(image.Data[0], 0);
  EXPECT_EQ(image.Data[2], 254);
  EXPECT_EQ(image.Data[3], 255);
}

// Frames wide enough for the eight-pixel steps and a scalar tail: every pixel of both 4:2:0
// layouts follows the fixed-point rule worked here per pixel, over noise and the extremes.
TEST_F(YuvConvert, Wide420FramesFollowTheRuleAtEveryPixel) {
  // 22 columns are two steps of eight and a tail of six; the chroma planes are 11 x 3, 33 samples
  // each.
  constexpr int w = 22, h = 6;
  Frame yPlane(w * h), uPlane((w / 2) * (h / 2)), vPlane(uPlane.size());
  unsigned seed = 3;
  // A fixed seed gives the same noise in every run, so a failing pixel can be reproduced. The
  // unsigned arithmetic wraps by rule, and the byte is taken from bits 16 to 23.
  const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (auto& b : yPlane) b = next();
  // The periods 5 and 7 make the extremes meet in all four pairings within the 33 samples: U 0
  // with V 255 at 0, U 255 with V 0 at 1, both 0 at 15 and both 255 at 21.
  for (std::size_t i = 0; i < uPlane.size(); ++i) {
    uPlane[i] = i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : next();
    vPlane[i] = i % 7 == 0 ? 255 : i % 7 == 1 ? 0 : next();
  }
  // The first two pixels share chroma sample 0, so darkest and brightest luminance both meet U 0
  // and V 255.
  yPlane[0] = 0;
  yPlane[1] = 255;
  // 8355840 is 255 x 32768. Clamping comes before the shift, so a negative sum gives 0 and the
  // shift only sees values from 0 to the limit.
  const auto scale = [](int value) { return static_cast<std::uint32_t>(value < 0 ? 0 : value > 8355840 ? 255 : value >> 15); };
  Frame yv12 = yPlane, nv12 = yPlane;
  yv12.insert(yv12.end(), vPlane.begin(), vPlane.end());
  yv12.insert(yv12.end(), uPlane.begin(), uPlane.end());
  for (std::size_t i = 0; i < uPlane.size(); ++i) {
    nv12.push_back(uPlane[i]);
    nv12.push_back(vPlane[i]);
  }
  // Both frames hold the same samples in different order, so one expected value serves both. The
  // entries refer to the vectors above, which must not change or go away during the loop.
  const struct {
    const char* name;
    const Frame& frame;
    int (*convert)(const void*, int, int, BaseImage*);
  } layouts[] = {{"YV12", yv12, &ConvertYv12ToBaseImage}, {"NV12", nv12, &ConvertNv12ToBaseImage}};
  for (const auto& layout : layouts) {
    MakeImage(w, h, 0);
    ASSERT_EQ(layout.convert(layout.frame.data(), w, h, &image), 0) << layout.name;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int yy = yPlane[y * w + x] * 32768;
        // Halving both coordinates gives each 2 x 2 block one chroma sample, with no blending
        // between neighbours.
        const int u = uPlane[(y / 2) * (w / 2) + x / 2], v = vPlane[(y / 2) * (w / 2) + x / 2];
        const std::uint32_t want = 0xFF000000u | scale(yy + 45940 * (v - 128)) << 16 |
                                   scale(yy - 11272 * (u - 128) - 23396 * (v - 128)) << 8 | scale(yy + 58064 * (u - 128));
        ASSERT_EQ(PixelAt(image, x, y), want) << layout.name << " at " << x << "," << y;
      }
    }
    DisposeBaseImage(&image);
  }
}

TEST_F(YuvConvert, IncompleteUnitsOfOddSizesAreLeftUnwritten) {
  const std::uint32_t untouched = 0x12345678u;
  // One image larger than each frame serves all three conversions, so the untouched pixels also
  // show that a later call writes nothing beyond its own frame.
  MakeImage(6, 3, untouched);
  const Frame packed = UniformYuvFrame("YUY2", 5, 1, 255, 128, 128);
  ASSERT_EQ(ConvertYuy2ToBaseImage(packed.data(), 5, 1, &image), 0);
  EXPECT_EQ(PixelAt(image, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(image, 4, 0), untouched);  // the fifth column

  const Frame planar = UniformYuvFrame("YV12", 4, 3, 255, 128, 128);
  ASSERT_EQ(ConvertYv12ToBaseImage(planar.data(), 4, 3, &image), 0);
  EXPECT_EQ(PixelAt(image, 3, 1), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(image, 0, 2), untouched);  // the third row of a 4:2:0 frame

  // Six columns hold one whole group of four and a rest of two. Columns 4 and 5 still carry the
  // first fill because the two earlier conversions stopped at column 3.
  const Frame nv11 = UniformYuvFrame("NV11", 6, 1, 255, 128, 128);
  ASSERT_EQ(ConvertNv11ToBaseImage(nv11.data(), 6, 1, &image), 0);
  EXPECT_EQ(PixelAt(image, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(image, 4, 0), untouched);  // W mod 4 columns
  EXPECT_EQ(PixelAt(image, 5, 0), untouched);

  // The buffer holds only a 4 x 3 frame, so the refusal has to come before any sample of the
  // claimed 8 columns is read.
  EXPECT_EQ(ConvertYv12ToBaseImage(planar.data(), 8, 3, &image), -1);  // image too narrow
  EXPECT_EQ(ConvertYuy2ToBaseImage(packed.data(), 5, 1, nullptr), -1);
}

TEST_F(YuvConvert, SplittersWriteLumaAndUFirstChromaPairsWithoutGaps) {
  // NV12 4 x 2: eight luminance bytes and one row of two pairs, nothing further.
  const Frame nv12 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40};
  // Both buffers are larger than needed and filled with 0xEE, which no source here contains; the
  // byte after the expected data must still be 0xEE.
  std::vector<std::uint8_t> luma(16, 0xEE), chroma(16, 0xEE);
  ASSERT_EQ(SplitNv12ToLumaChroma(nv12.data(), 4, 2, luma.data(), chroma.data()), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(luma.begin(), luma.begin() + 9), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xEE}));
  EXPECT_EQ(std::vector<std::uint8_t>(chroma.begin(), chroma.begin() + 5), (std::vector<std::uint8_t>{10, 20, 30, 40, 0xEE}));

  // YV12 holds V before U; the chroma buffer takes U first.
  const Frame yv12 = {1, 2, 3, 4, 5, 6, 7, 8, /*V*/ 90, 91, /*U*/ 60, 61};
  std::fill(chroma.begin(), chroma.end(), 0xEE);
  ASSERT_EQ(SplitYv12ToLumaChroma(yv12.data(), 4, 2, luma.data(), chroma.data()), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(chroma.begin(), chroma.begin() + 5), (std::vector<std::uint8_t>{60, 90, 61, 91, 0xEE}));

  // The three sources carry the same samples, luminance 1 to 4 and the pairs 60, 90 and 61, 91, so
  // one expectation checks each byte order.
  struct PackedCase {
    const char* name;
    int (*split)(const void*, int, int, void*, void*);
    Frame source;
  } packed[] = {
      {"YUY2", SplitYuy2ToLumaChroma, {1, 60, 2, 90, 3, 61, 4, 91}},
      {"UYVY", SplitUyvyToLumaChroma, {60, 1, 90, 2, 61, 3, 91, 4}},
      {"YVYU", SplitYvyuToLumaChroma, {1, 90, 2, 60, 3, 91, 4, 61}},
  };
  for (const PackedCase& c : packed) {
    std::fill(luma.begin(), luma.end(), 0xEE);
    std::fill(chroma.begin(), chroma.end(), 0xEE);
    ASSERT_EQ(c.split(c.source.data(), 4, 1, luma.data(), chroma.data()), 0) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(luma.begin(), luma.begin() + 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 0xEE})) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(chroma.begin(), chroma.begin() + 5), (std::vector<std::uint8_t>{60, 90, 61, 91, 0xEE}))
        << c.name;
  }

  // NV11: (W/4) pairs per row, H rows.
  const Frame nv11 = {1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40};
  std::fill(chroma.begin(), chroma.end(), 0xEE);
  ASSERT_EQ(SplitNv11ToLumaChroma(nv11.data(), 4, 2, luma.data(), chroma.data()), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(chroma.begin(), chroma.begin() + 5), (std::vector<std::uint8_t>{10, 20, 30, 40, 0xEE}));
}

TEST_F(YuvConvert, TheModuleStartFillsTheStudioRangeTables) {
  // SetUp has already filled the tables; clearing them makes sure the values checked below were
  // written after this point.
  std::memset(const_cast<YuvToRgbTables*>(&GetYuvTables()), 0, sizeof(YuvToRgbTables));
  const int started = IsBaseImageStarted();
  if (!started) {
    ASSERT_EQ(InitializeBaseImage(), 0);
  }
  const YuvToRgbTables& t = GetYuvTables();
  EXPECT_EQ(t.Y[16], 0);
  // Factors are scaled by 16384, so 19070 stands for 1.164. Luminance is counted from 16, hence
  // 239 steps for 255.
  EXPECT_EQ(t.Y[255], 19070 * 239);
  EXPECT_EQ(t.VToRed[255], 3320796);
  EXPECT_EQ(t.VToRed[0], -26148 * 128);
  EXPECT_EQ(t.UToGreen[0], 6406 * 128);
  EXPECT_EQ(t.VToGreen[255], -13320 * 127);
  EXPECT_EQ(t.UToBlue[255], 33062 * 127);
  // Clamp() points into the middle of its array, so negative indexes are valid. The sums stay
  // inside -512 to 767: blue, the widest channel, runs from -277 to 534 after the shift.
  EXPECT_EQ(t.Clamp()[-512], 0);
  EXPECT_EQ(t.Clamp()[-1], 0);
  EXPECT_EQ(t.Clamp()[128], 128);
  EXPECT_EQ(t.Clamp()[767], 255);
  // Ends the module only if this test started it, so the state is left as it was found.
  if (!started) TerminateBaseImage();
}

TEST_F(YuvConvert, HalfSizeChromaGoesThroughTheTables) {
  struct GreyCase {
    std::uint8_t y;
    // 235 gives 219 x 19070 / 16384 = 254.9, cut to 254, not 255. 128 gives 130.4, cut to 130. 0
    // and 255 come to -19 and 278 and are clamped.
    std::uint32_t level;
  } greys[] = {{16, 0}, {235, 254}, {128, 130}, {0, 0}, {255, 255}};
  for (const GreyCase& c : greys) {
    MakeImage(2, 2, 0);
    const std::uint8_t luma[4] = {c.y, c.y, c.y, c.y};
    const std::uint8_t uv[2] = {128, 128};
    // Luminance and chroma each come with a row length in bytes, then width and height; chroma is
    // counted in pairs, so one pair has a row length of 2.
    ASSERT_EQ(ConvertLumaChromaToBaseImage(luma, 2, 2, 2, uv, 2, 1, 1, &image), 0);
    EXPECT_EQ(PixelAt(image, 1, 1), 0xFF000000u | c.level << 16 | c.level << 8 | c.level) << int(c.y);
    DisposeBaseImage(&image);
  }
  // Y 128, U 128, V 255: red (130 + 202) clamped, green 112 x 19070 - 127 x 13320 over 16384
  // = 27, blue 130.
  MakeImage(2, 2, 0);
  const std::uint8_t luma[4] = {128, 128, 128, 128};
  const std::uint8_t uv[2] = {128, 255};
  ASSERT_EQ(ConvertLumaChromaToBaseImage(luma, 2, 2, 2, uv, 2, 1, 1, &image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0), 0xFFFF1B82u);
}

TEST_F(YuvConvert, OtherChromaSizesTakeEachPixelsOwnChromaSample) {
  // 4:4:4, 4 x 1: only column 3 carries V 255. By hand: Y' = 112 x 1.164 = 130.368; red
  // clamps, green 130.368 - 0.813 x 127 = 27.1, blue 130.
  const std::uint8_t luma[4] = {128, 128, 128, 128};
  const std::uint8_t uv[8] = {128, 128, 128, 128, 128, 128, 128, 255};
  MakeImage(4, 1, 0);
  // Chroma as wide as the image means one pair per pixel, so the row length is 8 bytes for 4
  // pairs. Column 1 must stay grey although column 3 is coloured.
  ASSERT_EQ(ConvertLumaChromaToBaseImage(luma, 4, 4, 1, uv, 8, 4, 1, &image), 0);
  EXPECT_EQ(PixelAt(image, 1, 0), 0xFF828282u);
  EXPECT_EQ(PixelAt(image, 3, 0), 0xFFFF1B82u);
  // 4:2:2, 4 x 2: the second row reads the second chroma row, not the first.
  const std::uint8_t luma2[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  const std::uint8_t uv2[8] = {128, 128, 128, 128, 128, 255, 128, 128};
  DisposeBaseImage(&image);
  MakeImage(4, 2, 0);
  // Chroma has half the width but the full height. Its only coloured pair opens the second row, so
  // it tints columns 0 and 1 there and leaves the first row and column 2 grey.
  ASSERT_EQ(ConvertLumaChromaToBaseImage(luma2, 4, 4, 2, uv2, 4, 2, 2, &image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0), 0xFF828282u);
  EXPECT_EQ(PixelAt(image, 0, 1), 0xFFFF1B82u);
  EXPECT_EQ(PixelAt(image, 1, 1), 0xFFFF1B82u);
  EXPECT_EQ(PixelAt(image, 2, 1), 0xFF828282u);
}

}  // namespace

namespace {

using namespace ZeDod;

TEST(YuvPlanes, WideFramesMatchTheTableRuleAtEveryExtreme) {
  // This test has no fixture, so it fills the tables and disposes of its image itself.
  FillYuvTables();
  // 22 x 4: whole steps of eight pixels and a remainder; samples cycle through every value so
  // both clamps are reached.
  const int w = 22, h = 4, cw = 11, ch = 2;
  std::vector<std::uint8_t> luma(w * h), uv(cw * ch * 2);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 37 + (i % 3) * 255);
  for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<std::uint8_t>(i * 91 + (i % 2) * 200);
  // Sets the extremes by hand: pixels 0 and 1 take U 0 with V 255, pixels 2 and 3 take U 255 with
  // V 0, each pair with luminance 0 and 255.
  uv[0] = 0, uv[1] = 255, uv[2] = 255, uv[3] = 0, luma[0] = 0, luma[1] = 255, luma[2] = 255, luma[3] = 0;
  BaseImage image{};
  ASSERT_EQ(CreateArgb8BaseImage(w, h, &image), 0);
  ASSERT_EQ(ConvertLumaChromaToBaseImage(luma.data(), w, w, h, uv.data(), cw * 2, cw, ch, &image), 0);
  // The shift comes before the clamp, so negative sums round down and then become 0, as an index
  // into the clamp table would.
  const auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value >> 14, 0, 255)); };
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int yTerm = 19070 * (luma[y * w + x] - 16);
      const int u = uv[((y / 2) * cw + x / 2) * 2], v = uv[((y / 2) * cw + x / 2) * 2 + 1];
      // The channels are placed blue lowest, then green, then red. Green's factors are positive
      // because the differences are turned round, 128 - u and 128 - v.
      const std::uint32_t expected = channel(yTerm + 33062 * (u - 128)) |
                                     channel(yTerm + 6406 * (128 - u) + 13320 * (128 - v)) << 8 |
                                     channel(yTerm + 26148 * (v - 128)) << 16 | 0xFF000000u;
      std::uint32_t got = 0;
      std::memcpy(&got, image.Data + y * image.Pitch + x * 4, 4);
      // Mismatches are counted, so a broken step gives one failure with a total instead of one per
      // pixel.
      wrong += got != expected ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  DisposeBaseImage(&image);
}

// A frame coded with BT.709's matrix, in each form the converter takes (half-size chroma in
// studio range, 4:2:2 and 4:4:4 chroma in studio range, full range), against BT.709's formulas
// worked in double precision from Kr 0.2126 and Kb 0.0722 (studio range: luma x 255 / 219
// after 16 off, chroma x 255 / 224). Every value of Y, U and V turns up, the clamps included;
// the fixed-point and rounded factors may land one level off.
TEST(YuvPlanes, Bt709FramesTakeBt709sMatrixInEveryForm) {
  FillYuvTables();
  struct FormCase {
    const char* name;
    // Shifts, not divisors: 1 halves that direction and 0 keeps it, so 38 x 16 with shifts 1 and 0
    // has 19 x 16 chroma pairs.
    int chromaShiftX, chromaShiftY;
    bool fullRange;
  };
  const FormCase cases[] = {{"4:2:0 studio", 1, 1, false}, {"4:2:2 studio", 1, 0, false},
                            {"4:4:4 studio", 0, 0, false}, {"4:2:0 full", 1, 1, true}};
  const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 38 x 16: whole steps of eight pixels and a remainder.
    const int w = 38, h = 16, cw = w >> c.chromaShiftX, ch = h >> c.chromaShiftY;
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(w) * h), uv(static_cast<std::size_t>(cw) * ch * 2);
    // 101 is odd, so any 256 bytes in a row take every value once, and the frame has 608.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 101 + 7);
    for (std::size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<std::uint8_t>(i * 53 + (i % 2) * 128);
    BaseImage image{};
    ASSERT_EQ(CreateArgb8BaseImage(w, h, &image), 0);
    // The last two arguments select full range and BT.709. The calls above leave them out and get
    // studio range with other factors, such as 0.813 for V in green.
    ASSERT_EQ(ConvertLumaChromaToBaseImage(luma.data(), w, w, h, uv.data(), cw * 2, cw, ch, &image, c.fullRange ? 1 : 0, 1),
              0);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t at = ((static_cast<std::size_t>(y >> c.chromaShiftY) * cw) + (x >> c.chromaShiftX)) * 2;
        const double chroma = c.fullRange ? 1.0 : 255.0 / 224.0;
        // Full-range luminance is used as it is. In studio range 235 becomes 219 x 255 / 219 = 255
        // and values below 16 go negative until the clamp.
        const double l = c.fullRange ? luma[y * w + x] : (luma[y * w + x] - 16) * 255.0 / 219.0;
        const double u = (uv[at] - 128) * chroma, v = (uv[at + 1] - 128) * chroma;
        // Ordered blue, green, red to match byte k of the pixel read below. With these weights red
        // takes 1.5748 x V and blue 1.8556 x U.
        const double want[3] = {l + 2 * (1 - kb) * u, l - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
                                l + 2 * (1 - kr) * v};
        std::uint32_t got = 0;
        std::memcpy(&got, image.Data + y * image.Pitch + x * 4, 4);
        EXPECT_EQ(got >> 24, 255u);
        for (int k = 0; k < 3; ++k) {
          // The cast drops the fraction, as the converter's shift does; rounding here would use up
          // part of the one level allowed.
          const int expected = static_cast<int>(std::clamp(want[k], 0.0, 255.0));
          worst = std::max(worst, std::abs(static_cast<int>(got >> (8 * k) & 255) - expected));
        }
      }
    }
    EXPECT_LE(worst, 1);
    DisposeBaseImage(&image);
  }
}

}  // namespace
