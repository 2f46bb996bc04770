// Blits through a blend graph: each pixel's factor joins the weight of every blend mode, in
// both formats. Expected values are hand computations from the weighted mixes.
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

#include "tests/ZeDodSource/ZdMemImgDrawFunction1/RunTableWriter.h"

namespace ZeDod {
namespace {

using testing_support::AttachRunTable;
using testing_support::BlitTest;
using testing_support::Bgrx;
using testing_support::DrawOnePixel;
using testing_support::Rgb;
using testing_support::RuleCase;
using testing_support::Surface;

// The fourth byte is 0 unless given, so an expected Grey(254, 7) shows that the destination's 7
// was kept, and Grey(253) that it was overwritten with 0.
constexpr std::uint32_t Grey(std::uint32_t v, std::uint32_t x = 0) { return Bgrx(v, v, v, x); }

// The factor is the strength the graph gives the pixel, 0 to 255; it comes on top of the parameter
// and alpha already in the rule.
struct GraphCase {
  int colorType;
  int factor;
  RuleCase rule;
};

class BlendGraph : public BlitTest {};

TEST_F(BlendGraph, OnePixelPerRule) {
  const std::uint32_t white = 0xFFFFFF;
  const std::uint32_t full = Rgb(31, 63, 31);
  // After the name a rule holds mode, parameter, draw-bright, source alpha flag, key in use,
  // source, destination and expected pixel. Copying with factor 128 gives 255 * 128 / 256 = 127.
  // Weights are joined before the mix: factor 200 with alpha 128 is 200 * 128 / 255 = 100, and 255
  // * 100 / 256 = 99. Factor 0 leaves the destination alone for copy, blend, inverse and faded,
  // but multiply turns it black, and add and subtract still rewrite the pixel. Parameter 0, in
  // contrast, leaves even the fourth byte of add and subtract untouched.
  const GraphCase cases[] = {
      {1, 255, {"copy f255", 0, 255, white, 0, 0, Grey(255), Grey(0, 7), Grey(254, 7)}},
      {1, 128, {"copy f128", 0, 255, white, 0, 0, Grey(255), Grey(0, 7), Grey(127, 7)}},
      {1, 0, {"copy f0", 0, 255, white, 0, 0, Grey(255), Grey(0, 7), Grey(0, 7)}},
      {0, 255, {"copy 16 f255", 0, 255, white, 0, 0, full, 0, Rgb(30, 62, 30)}},
      {1, 0, {"multiply f0", 4, 255, white, 0, 0, Grey(255), Grey(90, 7), Grey(0, 7)}},
      {1, 0, {"blend f0", 1, 100, white, 0, 0, Grey(255), Grey(90, 7), Grey(90, 7)}},
      {1, 0, {"inverse f0", 10, 100, white, 0, 0, Grey(0), Grey(90, 7), Grey(90, 7)}},
      {1, 0, {"faded f0", 11, 100, white, 0, 0, Grey(30), Grey(90, 7), Grey(90, 7)}},
      {0, 0, {"copy 16 f0", 0, 255, white, 0, 0, full, Rgb(3, 4, 5), Rgb(3, 4, 5)}},
      {0, 0, {"multiply 16 f0", 4, 255, white, 0, 0, full, Rgb(3, 4, 5), 0}},
      {1, 255, {"blend p128", 1, 128, white, 0, 0, Grey(255), 0, Grey(127)}},
      {0, 255, {"blend 16 p128", 1, 128, white, 0, 0, full, 0, Rgb(15, 31, 15)}},
      {1, 255, {"blend p255 is copy", 1, 255, white, 0, 0, Grey(255), 0, Grey(254)}},
      {1, 255, {"add", 2, 255, white, 0, 0, Grey(255), 0, Grey(253)}},
      {0, 255, {"add 16", 2, 255, white, 0, 0, full, 0, Rgb(30, 62, 30)}},
      {1, 255, {"multiply", 4, 7, white, 0, 0, Grey(255), Grey(255), Grey(253)}},
      {0, 255, {"multiply 16", 4, 0, white, 0, 0, full, full, Rgb(29, 61, 29)}},
      {1, 255, {"inverse", 10, 255, white, 0, 0, 0, 0, Grey(253)}},
      {0, 255, {"inverse 16", 10, 255, white, 0, 0, 0, 0, Rgb(30, 62, 30)}},
      {1, 255, {"faded", 11, 255, white, 0, 0, Grey(128), Grey(200), Grey(100)}},
      {1, 0, {"subtract f0", 3, 255, white, 0, 0, Grey(255), Bgrx(48, 32, 16, 7), Bgrx(48, 33, 17, 0)}},
      {1, 0, {"add f0", 2, 255, white, 0, 0, Grey(255), Bgrx(48, 32, 16, 7), Bgrx(48, 32, 16, 0)}},
      {0, 0, {"subtract 16 f0", 3, 255, white, 0, 0, full, Rgb(16, 32, 16), Rgb(17, 32, 16)}},
      {0, 0, {"add 16 f0", 2, 255, white, 0, 0, full, Rgb(16, 32, 16), Rgb(16, 32, 16)}},
      {1, 255, {"copy A128 key on", 0, 255, white, 1, 1, Grey(255, 128), 0, Grey(127)}},
      {1, 255, {"copy A128 key off", 0, 255, white, 1, 0, Grey(255, 128), 0, Grey(127)}},
      {1, 255, {"copy A255 key off", 0, 255, white, 1, 0, Grey(255, 255), 0, Grey(253)}},
      {1, 255, {"copy A255 key on", 0, 255, white, 1, 1, Grey(255, 255), 0, Grey(254)}},
      {1, 200, {"blend p255 A128", 1, 255, white, 1, 1, Grey(255, 128), 0, Grey(99)}},
      {1, 255, {"blend p128 A128", 1, 128, white, 1, 1, Grey(255, 128), 0, Grey(63)}},
      {1, 255, {"add A128", 2, 255, white, 1, 1, Grey(255, 128), 0, Grey(126)}},
      {1, 255, {"multiply A0 key on", 4, 255, white, 1, 1, Grey(255, 0), Grey(90, 7), Grey(90, 7)}},
      {1, 255, {"multiply A0 key off", 4, 255, white, 1, 0, Grey(255, 0), Grey(90, 7), Grey(0, 7)}},
      {0, 255, {"add 16 bright first", 2, 255, Bgrx(255, 255, 128), 1, 1, Rgb(31, 0, 0) | 100 << 16, 0,
                Rgb(5, 0, 0)}},
      {0, 255, {"faded 16 white", 11, 200, white, 1, 1, Rgb(0, 62, 0) | 200 << 16, Rgb(0, 52, 0), Rgb(0, 50, 0)}},
      {0, 255, {"faded 16 bright", 11, 200, Bgrx(255, 255, 254), 1, 1, Rgb(0, 62, 0) | 200 << 16, Rgb(0, 52, 0),
                Rgb(0, 50, 0)}},
      {1, 255, {"subtract p0", 3, 0, white, 0, 0, Grey(255), Grey(90, 7), Grey(90, 7)}},
      {1, 255, {"add p0", 2, 0, white, 0, 0, Grey(255), Grey(90, 7), Grey(90, 7)}},
      {1, 255, {"blend p0", 1, 0, white, 0, 0, Grey(255), Grey(90, 7), Grey(90, 7)}},
  };
  // The rule's name is put in the trace, and the pixel is printed in hex so that a wrong channel
  // can be read off.
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.rule.what);
    const std::uint32_t got = DrawOnePixel(c.colorType, c.rule, c.factor);
    EXPECT_EQ(got, c.rule.expected) << std::hex << got;
  }
}

TEST_F(BlendGraph, APaletteCopyMixesAndKeepsTheFourthByte) {
  // The color key is 9 and the pixel's index is 0, so the key can't hide the pixel.
  Surface source(1, 1, 1, 1, 0, 9);
  Surface destination(1, 1);
  Surface graph(1, 1, MemImgColorSingle8);
  // The entry's fourth byte is 0xAA and the destination's is 7, two values that can't be confused:
  // the result must carry the 7. The color is 255 * 255 / 256 = 254.
  static_cast<std::uint32_t*>(source.base().Palette)[0] = Grey(255, 0xAA);
  source.set(0, 0, 0);
  destination.set(0, 0, Grey(0, 7));
  SetMemImgBlendGraphBorder(0, 0);  // every factor 255
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, &graph.image);
  EXPECT_EQ(destination.get(0, 0), Grey(254, 7));
}

TEST_F(BlendGraph, TheGraphByteFollowsTheSourceColumnWhenClipped) {
  Surface source(4, 1);
  Surface destination(2, 1);
  Surface graph(4, 1, MemImgColorSingle8);
  source.fill(Grey(255));
  destination.fill(0);
  // Each graph byte equals its own column, so the factor used tells which column was read.
  for (int x = 0; x < 4; ++x) graph.set(x, 0, static_cast<std::uint32_t>(x));
  // Written straight into the global table, past the setter: only graph byte 3 gives a factor.
  // Reading the graph from column 0 after clipping would find factor 0 and leave the pixel black.
  for (int b = 0; b < 256; ++b) MemImgBorderTable[b] = static_cast<std::uint8_t>(b == 3 ? 128 : 0);
  // At x = -3 the first three source columns are cut off and column 3 falls on target column 0.
  MemImg_BlitAtPoint(&destination.image, &source.image, -3, 0, 0, &graph.image);
  EXPECT_EQ(destination.get(0, 0), Grey(127));  // source column 3 with graph column 3
  // The source ends at its column 3, so nothing is drawn here.
  EXPECT_EQ(destination.get(1, 0), 0u);
}

TEST_F(BlendGraph, TheTransitionBorderSettings) {
  SetMemImgBlendGraphBorder(0, 64);
  // ASSERT stops at the first wrong entry, which spares up to 256 messages for one fault.
  for (int b = 0; b < 256; ++b) ASSERT_EQ(MemImgBorderTable[b], 255) << b;
  SetMemImgBlendGraphBorder(255, 64);
  for (int b = 0; b < 255; ++b) ASSERT_EQ(MemImgBorderTable[b], 0) << b;
  // Even the highest parameter lets the brightest graph byte through with a factor of 1, so the
  // border never closes completely.
  EXPECT_EQ(MemImgBorderTable[255], 1);
}

// Compares two ways of walking the same source, which must agree to the byte; neither result is
// checked against a hand-computed value here.
TEST_F(BlendGraph, BothWalksAgree) {
  Surface source(70, 3, 1, 0, 1);
  // Larger than the source in both directions, so its rows are longer than those of the source and
  // each needs its own step.
  Surface graph(80, 4, MemImgColorSingle8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 70; ++x) {
      // Bands 7 columns wide take turns at alpha 0, alpha 255 and changing values in between, so
      // each row holds skipped, solid and mixed stretches, with borders at many positions.
      const std::uint32_t a = (x / 7) % 3 == 0 ? 0 : (x / 7) % 3 == 1 ? 255 : static_cast<std::uint32_t>(x * 3);
      source.set(x, y, Bgrx(static_cast<std::uint32_t>(x), 200, static_cast<std::uint32_t>(y * 50), a));
    }
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 80; ++x) graph.set(x, y, static_cast<std::uint32_t>((x * 5 + y * 40) & 255));
  }
  // Attached only after the last pixel is set, because the table describes the pixels as they are
  // at that moment.
  AttachRunTable(source.image);
  // A parameter between the ends makes the graph give none, part and all of the factor across its
  // bytes, so the runs are also cut up by the graph.
  SetMemImgBlendGraphBorder(100, 64);
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    SCOPED_TRACE(mode);
    SetMemImgBlendMode(mode, 180);
    Surface byRuns(70, 3), byPixels(70, 3);
    // Both targets start alike with a fourth byte of 3, so a walk that treats that byte
    // differently is caught as well.
    byRuns.fill(Grey(60, 3));
    byPixels.fill(Grey(60, 3));
    // The two calls differ only in the fifth argument: 1 for byRuns and 2 for byPixels.
    MemImg_BlitAtPoint(&byRuns.image, &source.image, 0, 0, 1, &graph.image);
    MemImg_BlitAtPoint(&byPixels.image, &source.image, 0, 0, 2, &graph.image);
    EXPECT_EQ(byRuns.all(), byPixels.all());
  }
}

}  // namespace
}  // namespace ZeDod
