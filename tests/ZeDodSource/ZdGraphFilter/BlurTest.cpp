// The Gauss blur and the box shrink, against references written from their integer formulas.
#include <cmath>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_test;

using BlurAndShrink = SoftwareFilterTest;

TEST_F(BlurAndShrink, GaussMatchesTheIntegerFormulaForEveryWidthClass) {
  struct Case {
    int pixelWidth, strength, widthClass;
  };
  // Widths lie on both sides of each class limit: 8 and 9 separate class 8 from 16, 16 and 17
  // separate 16 from 32, while 0 and 40 fall to the smallest and largest class. The strength is in
  // hundredths, so 250 is checked against a reference strength of 2.5.
  const Case cases[] = {{0, 100, 8}, {8, 250, 8}, {9, 500, 16}, {16, 1000, 16}, {17, 2000, 32}, {40, 800, 32}};
  const Pixels start = RandomPixels(64, 64, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelWidth);
    EXPECT_EQ(GaussWidthClass(c.pixelWidth), c.widthClass);
    // The filter writes its result over its input, so each case needs a fresh graph; a shared one
    // would blur the previous case's output.
    const HandleValue graph = GraphOf(start);
    ASSERT_EQ(ApplyGraphFilter(graph, 1, c.pixelWidth, c.strength), 0);
    EXPECT_EQ(ReadGraph(graph).Words, ReferenceGauss(start, c.widthClass, c.strength / 100.0f).Words);
    DeleteGraph(graph);
  }
}

TEST_F(BlurAndShrink, GaussOverARectangleWritesOnlyTheDestinationRectangle) {
  const Pixels start = RandomPixels(40, 30, 12);
  const Pixels dest = RandomPixels(50, 50, 13);
  const HandleValue source = GraphOf(start);
  const HandleValue target = GraphOf(dest);
  ASSERT_EQ(ApplyGraphFilterRect(source, target, 5, 4, 25, 20, 17, 9, 1, 16, 400), 0);
  // The right and bottom edges are exclusive: 5..25 by 4..20 gives 20 x 16 pixels. The reference
  // sees only this cut, so a match also shows that source pixels outside the rectangle do not
  // bleed into the result.
  Pixels cut{20, 16, {}};
  for (int y = 4; y < 20; ++y)
    for (int x = 5; x < 25; ++x) cut.Words.push_back(start.At(x, y));
  const Pixels want = ReferenceGauss(cut, 16, 4.0f);
  const Pixels out = ReadGraph(target);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      // The 20 x 16 result placed at (17, 9) ends before column 37 and row 25.
      const bool inside = x >= 17 && x < 37 && y >= 9 && y < 25;
      ASSERT_EQ(out.At(x, y), inside ? want.At(x - 17, y - 9) : dest.At(x, y)) << x << "," << y;
    }
  }
  DeleteGraph(source);
  DeleteGraph(target);
}

TEST_F(BlurAndShrink, TinyStrengthsCopyAndAOnePixelColumnBlursOnlyDownwards) {
  const Pixels start = RandomPixels(16, 16, 14);
  for (int strength : {0, -5}) {
    const HandleValue graph = GraphOf(start);
    ASSERT_EQ(ApplyGraphFilter(graph, 1, 16, strength), 0);
    EXPECT_EQ(ReadGraph(graph).Words, start.Words);
    DeleteGraph(graph);
  }
  // 5e-8 is below the copy threshold as well (reached through the kind itself).
  const HandleValue graph = GraphOf(start);
  // The strength argument of ApplyGraphFilter counts hundredths, so its smallest positive value is
  // 0.01; a smaller one needs a context filled in by hand.
  GraphFilterContext context{};
  context.Type = 1;
  context.PassSource = context.PassDest = graph;
  context.Right = context.Bottom = 16;
  context.Divisor = 1;
  ASSERT_EQ(RunFilter_Gauss(&context, 8, 5e-8f), 0);
  EXPECT_EQ(ReadGraph(graph).Words, start.Words);
  DeleteGraph(graph);

  const Pixels column = RandomPixels(1, 40, 15);
  const HandleValue thin = GraphOf(column);
  ASSERT_EQ(ApplyGraphFilter(thin, 1, 8, 200), 0);
  EXPECT_EQ(ReadGraph(thin).Words, ReferenceGauss(column, 8, 2.0f).Words);
  DeleteGraph(thin);
}

TEST_F(BlurAndShrink, GaussWeightsAreKeptUntilClassOrStrengthChange) {
  GraphFilterContext context{};
  context.PassSource = context.PassDest = -1;  // the weights are made before the images
  GetGraphFilterDevice().ShaderAvailable = [] { return 1; };
  RunFilter_Gauss(&context, 12, 1.0f);
  int widthClass = 0;
  float strength = 0.0f;
  // Kept as a copy of the number, so that the later comparison is not the cache compared with
  // itself.
  const float first = GetGaussWeightCache(&widthClass, &strength)[1];
  EXPECT_EQ(widthClass, 16);
  EXPECT_FLOAT_EQ(strength, 1.0f);
  // A change of 0.0001 is too small to count: the cache still reports 1.0 and the same weight.
  RunFilter_Gauss(&context, 12, 1.0001f);
  GetGaussWeightCache(&widthClass, &strength);
  EXPECT_FLOAT_EQ(strength, 1.0f);
  EXPECT_EQ(GetGaussWeightCache(nullptr, nullptr)[1], first);
  RunFilter_Gauss(&context, 12, 0.0001f);  // every weight but the centre's vanishes
  const float* w = GetGaussWeightCache(&widthClass, &strength);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_EQ(w[1], 0.0f);
  // Only the class changes here, from 16 to 32 at an equal strength, which alone must renew the
  // weights.
  RunFilter_Gauss(&context, 40, 0.0001f);
  GetGaussWeightCache(&widthClass, nullptr);
  EXPECT_EQ(widthClass, 32);
}

TEST_F(BlurAndShrink, DownScaleAveragesExactBlocksAndDropsTheRemainder) {
  const Pixels start = RandomPixels(10, 10, 16);
  for (int factor : {0, 2, 3, 5}) {
    SCOPED_TRACE(factor);
    // The factor goes up to the next supported block size: 3 becomes 4 and 5 becomes 8, while 0
    // means a plain copy.
    const int d = factor <= 1 ? 1 : factor == 2 ? 2 : factor <= 4 ? 4 : 8;
    // The shift divides by the d x d pixels of a block: 16 pixels for d = 4 need 4, 64 for d = 8
    // need 6.
    const int shift = d == 1 ? 0 : d == 2 ? 2 : d == 4 ? 4 : 6;
    const HandleValue source = GraphOf(start);
    const HandleValue dest = GraphOf(Pixels{10, 10, std::vector<std::uint32_t>(100, 0x01020304u)});
    ASSERT_EQ(ApplyGraphFilterTo(source, dest, 2, factor), 0);
    const Pixels out = ReadGraph(dest);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        // With d = 4 only 10 / 4 = 2 columns and rows are written; source columns and rows 8 and 9
        // fill no block, and the rest of the destination keeps its preset word.
        if (x >= 10 / d || y >= 10 / d) {
          EXPECT_EQ(out.At(x, y), 0x01020304u);
          continue;
        }
        for (int ch = 0; ch < 4; ++ch) {
          int sum = 0;
          for (int by = 0; by < d; ++by)
            for (int bx = 0; bx < d; ++bx) sum += start.Channel(d * x + bx, d * y + by, ch);
          // The shift rounds the average down, so a 2 x 2 block with the sum 7 gives 1.
          EXPECT_EQ(out.Channel(x, y, ch), sum >> shift);
        }
      }
    }
    DeleteGraph(source);
    DeleteGraph(dest);
  }
}

}  // namespace
