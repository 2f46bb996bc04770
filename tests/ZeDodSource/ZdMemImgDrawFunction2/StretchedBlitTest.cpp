// The stretched blit's geometry (which destination pixels are drawn and which source pixel
// each shows), the copy rule in its variants, and the requests it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitTestSupport.h"

namespace ZeDod::testing_support {
namespace {

// Draws small surfaces through the stretched blit and reads the destination back, comparing it
// with hand-computed words, a closed-form mapping or the point blit's result. Blend mode,
// draw-bright, border table and draw area are shared renderer state rather than arguments of the
// blit, so a test sets the ones it relies on before it draws. Sources mostly hold numbered pixels,
// which lets a destination word name the source pixel it came from; solid ones serve where only
// coverage or weighting matters. DrawCopyCase turns one table row into surfaces, state and a call,
// while the wide-rectangle test hands its drawing and its mapping to ExpectDrawnAsMapped.
class StretchedBlit : public BlitTest {};

// Destination row 0 as source column numbers: the source's pixel i holds 100 + i, untouched
// destination pixels show -1.
std::vector<int> ColumnsShown(Surface& destination) {
  std::vector<int> out;
  for (int x = 0; x < destination.image.Width; ++x) {
    const std::uint32_t v = destination.get(x, 0);
    // The numbers start at 100 so that no source column can be mistaken for the fill word, which
    // becomes -1 here.
    out.push_back(v == 0xEEEEEEEE ? -1 : static_cast<int>(v) - 100);
  }
  return out;
}

// The step is destination pixels per source pixel in 16.16 fixed point. For 2 into 5 it is 5 x
// 65536 / 2 = 163840, so column 2 gives 131072 / 163840 = 0 and column 3 gives 196608 / 163840 =
// 1. For 5 into 2 it is 26214, and column 1 shows 65536 / 26214 = 2. Clipping must not shift the
// sampling: with the draw area from 2, column 2 still shows source pixel 0, as it does unclipped.
TEST_F(StretchedBlit, GeometryTable) {
  struct Case {
    const char* what;
    int sourceWidth;
    int x1, x2;
    int areaLeft;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"2 wide into 5", 2, 0, 5, 0, {0, 0, 0, 1, 1, -1}},
      {"2 wide into 5 mirrored", 2, 5, 0, 0, {1, 1, 1, 0, 0, -1}},
      {"draw area from 2", 2, 0, 5, 2, {-1, -1, 0, 1, 1, -1}},
      {"draw area from 2, mirrored", 2, 5, 0, 2, {-1, -1, 1, 0, 0, -1}},
      {"5 wide into 2", 5, 0, 2, 0, {0, 2, -1, -1, -1, -1}},
      {"5 wide into 5 mirrored", 5, 5, 0, 0, {4, 3, 2, 1, 0, -1}},
      {"zero width", 2, 3, 3, 0, {-1, -1, -1, -1, -1, -1}},
      {"wholly left of the draw area", 2, 0, 2, 3, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface source(c.sourceWidth, 1);
    for (int i = 0; i < c.sourceWidth; ++i) source.set(i, 0, 100 + i);
    Surface destination(6, 1);
    destination.fill(0xEEEEEEEE);
    Area(c.areaLeft, 0, 6, 1);
    Stretch(destination, source, c.x1, 0, c.x2, 1);
    EXPECT_EQ(ColumnsShown(destination), c.shown);
  }
}

// The first call has equal x edges and the second equal y edges, so each dimension is tested as
// zero while the other spans 40 pixels.
TEST_F(StretchedBlit, ZeroHeightOrWidthDrawsNothing) {
  Surface source(4, 4);
  source.fill(0x123456);
  Surface destination(64, 64);
  destination.fill(0);
  Stretch(destination, source, 10, 10, 10, 50);
  Stretch(destination, source, 10, 10, 50, 10);
  for (std::uint32_t v : destination.all()) ASSERT_EQ(v, 0u);
}

// The 3..10 by 2..7 rectangle is exactly 7 x 5, the source's own size, so nothing is scaled and
// the point blit can serve as the expected result. All three destinations start from the same word
// because blend kind 1 mixes the old pixel into the new one.
TEST_F(StretchedBlit, SourceSizeInOrderEqualsThePointBlitAndReversedMirrors) {
  std::mt19937 random(5);
  Surface source(7, 5, 1, 0, 1);
  Randomise(source, random);
  Surface viaStretch(12, 9), viaPoint(12, 9), mirrored(12, 9);
  for (Surface* s : {&viaStretch, &viaPoint, &mirrored}) s->fill(0x80402010);
  SetMemImgBlendMode(1, 100);
  Stretch(viaStretch, source, 3, 2, 10, 7, 1);
  MemImg_BlitAtPoint(&viaPoint.image, &source.image, 3, 2, 1, nullptr);
  EXPECT_EQ(viaStretch.all(), viaPoint.all());

  // Back to the plain copy, so that the mirrored pixels can be compared with the source words
  // directly.
  SetMemImgBlendMode(0, 255);
  Surface plain(7, 5);
  Randomise(plain, random);
  // Only the x edges are reversed: columns 3 to 9 are covered, column 3 + j shows source column 6
  // - j, and the rows keep their order.
  Stretch(mirrored, plain, 10, 2, 3, 7);
  for (int y = 0; y < 5; ++y) {
    for (int j = 0; j < 7; ++j) ASSERT_EQ(mirrored.get(3 + j, 2 + y), plain.get(6 - j, y)) << j << "," << y;
  }
}

// The source is one solid colour, so only the blend row that was read can make the destination
// rows differ. With the y edges reversed, destination row 0 must use blend row 3: factor 255 gives
// (255 x 255) >> 8 = 254, and row 3 uses factor 0 and stays 0.
TEST_F(StretchedBlit, BlendImageIsReadUpsideDownWithTheSource) {
  Surface source(1, 4);
  source.fill(Bgrx(255, 255, 255));
  Surface blend(1, 4, MemImgColorSingle8);
  const int factors[4] = {0, 64, 128, 255};
  for (int y = 0; y < 4; ++y) blend.set(0, y, static_cast<std::uint32_t>(factors[y]));
  // An identity table makes the bytes in the blend image the factors themselves.
  for (int i = 0; i < 256; ++i) MemImgBorderTable[i] = static_cast<std::uint8_t>(i);
  Surface destination(1, 4);
  destination.fill(0);
  Stretch(destination, source, 0, 4, 1, 0, 0, &blend);
  for (int y = 0; y < 4; ++y) {
    const std::uint32_t f = static_cast<std::uint32_t>(factors[3 - y]);
    const std::uint32_t c = (255 * f) >> 8;  // (D x 256 + (S - D) x F) >> 8 with D = 0
    EXPECT_EQ(destination.get(0, y), Bgrx(c, c, c)) << y;
  }
}

// Every source width and destination width of one row (and likewise of one column), mirrored
// or not: column j shows floor(j x 65536 / step), counted in 64 bits from the unclipped edge.
TEST_F(StretchedBlit, SamplingSweepMatchesTheClosedForm) {
  Surface source(256, 1);
  for (int i = 0; i < 256; ++i) source.set(i, 0, 100 + i);
  Surface column(1, 256);
  for (int i = 0; i < 256; ++i) column.set(0, i, 100 + i);
  Surface row(512, 1), tall(1, 512);
  int failures = 0;
  // Sizes run one by one up to 40 and then in steps of 7, ending at 250; the destination sizes
  // below do the same up to 64 and then by 13, ending at 506.
  for (int sourceSize = 1; sourceSize <= 256; sourceSize += (sourceSize < 40 ? 1 : 7)) {
    // Each view starts at the first pixel of the numbered surface, so pixel i of any view still
    // holds 100 + i. The views are derived anew for each size and released at the end of the pass.
    MEMIMG part{}, partColumn{};
    DeriveMemImg(&part, &source.image, 0, 0, sourceSize, 1);
    DeriveMemImg(&partColumn, &column.image, 0, 0, 1, sourceSize);
    for (int size = 1; size <= 512; size += (size < 64 ? 1 : 13)) {
      // The shift is done in 64 bits, and the smallest step, 1 pixel from 250, is still 65536 /
      // 250 = 262, so the division below never meets zero.
      const std::int64_t step = (static_cast<std::int64_t>(size) << 16) / sourceSize;
      for (int mirror = 0; mirror < 2; ++mirror) {
        const RECT across = mirror ? RECT{size, 0, 0, 1} : RECT{0, 0, size, 1};
        const RECT down = mirror ? RECT{0, size, 1, 0} : RECT{0, 0, 1, size};
        MemImg_BlitStretched(&row.image, &part, &across, 0, nullptr);
        MemImg_BlitStretched(&tall.image, &partColumn, &down, 0, nullptr);
        // The surfaces are not cleared between passes, so only the first `size` pixels belong to
        // this blit. After ten failures the comparison stops, which keeps a broken mapping from
        // flooding the log.
        for (int j = 0; j < size && failures < 10; ++j) {
          std::int64_t i = (static_cast<std::int64_t>(j) << 16) / step;
          if (mirror) i = sourceSize - 1 - i;
          if (row.get(j, 0) != 100 + i || tall.get(0, j) != 100 + i) {
            ++failures;
            ADD_FAILURE() << sourceSize << " -> " << size << (mirror ? " mirrored" : "") << " at " << j;
          }
        }
      }
    }
    ReleaseMemImg(&part);
    ReleaseMemImg(&partColumn);
  }
}

// One source pixel stretched over two destination pixels (so the walk, not the point blit,
// draws it) under one setting of the copy kind.
struct CopyCase {
  const char* what;
  int colorType, palette, alpha;
  // Compared with the whole source word, or with the palette index when the source has a palette.
  std::uint32_t key;
  int kind, param;
  std::uint32_t bright;
  int transparent;
  int factor;  // -1: no blend image
  std::uint32_t source, destination;
  std::uint32_t expected;  // both destination pixels
};

std::uint32_t DrawCopyCase(const CopyCase& c) {
  Surface source(1, 1, c.colorType, c.palette, c.alpha, c.key);
  Surface destination(2, 1, c.colorType);
  Surface blend(1, 1, MemImgColorSingle8);
  if (c.palette) {
    // The pixel holds index 3 and the colour goes into palette entry 3, which is 4 bytes wide for
    // colour type 1 and 2 bytes otherwise. A key of 3 therefore matches the index, whatever the
    // colour.
    source.set(0, 0, 3);
    std::memcpy(static_cast<std::uint8_t*>(source.base().Palette) + 3 * (c.colorType == 1 ? 4 : 2), &c.source,
                c.colorType == 1 ? 4 : 2);
  } else {
    source.set(0, 0, c.source);
  }
  destination.fill(c.destination);
  blend.set(0, 0, 9);
  // Every table entry gets the factor, so the blend byte 9 set above has no influence on the
  // result.
  std::memset(MemImgBorderTable, c.factor < 0 ? 0 : c.factor, sizeof MemImgBorderTable);
  SetMemImgBlendMode(c.kind, c.param);
  SetMemImgDrawBright(c.bright);
  Stretch(destination, source, 0, 0, 2, 1, c.transparent, c.factor >= 0 ? &blend : nullptr);
  EXPECT_EQ(destination.get(0, 0), destination.get(1, 0));
  return destination.get(1, 0);
}

// Weighted results divide by 256, not 255, so full weight falls just short of the source: alpha
// 255 turns 10 into (10 x 255) >> 8 = 9. With a factor of 255 and alpha 128, 255 over 0 gives (255
// x 255 x 128) >> 16 = 127. Draw-bright divides by 255 in each field: 0xFFFF at 0x80 gives 31 x
// 128 / 255 = 15 for red and blue and 63 x 128 / 255 = 31 for green, packed as 0x7BEF.
TEST_F(StretchedBlit, CopyRuleTable) {
  const CopyCase cases[] = {
      {"P 0 draws as P 255", 1, 0, 0, 0, 0, 0, 0xFFFFFF, 0, -1, 0x11223344, 0, 0x11223344},
      {"kind 5 draws nothing", 1, 0, 0, 0, 5, 255, 0xFFFFFF, 0, -1, 0x11223344, 0x55, 0x55},
      {"kind 9 draws nothing", 1, 0, 0, 0, 9, 255, 0xFFFFFF, 0, -1, 0x11223344, 0x55, 0x55},
      {"kind 12 draws nothing", 1, 0, 0, 0, 12, 255, 0xFFFFFF, 0, -1, 0x11223344, 0x55, 0x55},
      {"kind -1 draws nothing", 1, 0, 0, 0, -1, 255, 0xFFFFFF, 0, -1, 0x11223344, 0x55, 0x55},
      {"key skips its own pixel", 1, 0, 0, 0x0000FF00, 0, 255, 0xFFFFFF, 1, -1, 0x0000FF00, 0x55, 0x55},
      {"key compares the fourth byte", 1, 0, 0, 0x0000FF00, 0, 255, 0xFFFFFF, 1, -1, 0xFF00FF00, 0x55, 0xFF00FF00},
      {"key off: drawn", 1, 0, 0, 0x0000FF00, 0, 255, 0xFFFFFF, 0, -1, 0x0000FF00, 0x55, 0x0000FF00},
      {"palette key 256 skips nothing", 1, 1, 0, 256, 0, 255, 0xFFFFFF, 1, -1, 0x01020304, 0x55, 0x01020304},
      {"palette key compares the index", 1, 1, 0, 3, 0, 255, 0xFFFFFF, 1, -1, 0x01020304, 0x55, 0x55},
      {"alpha 255, transparency on: whole pixel", 1, 0, 1, 0, 0, 255, 0xFFFFFF, 1, -1, Bgrx(10, 20, 30, 255),
       Bgrx(0, 0, 0, 7), Bgrx(10, 20, 30, 255)},
      {"alpha 255, transparency off: weighted", 1, 0, 1, 0, 0, 255, 0xFFFFFF, 0, -1, Bgrx(10, 20, 30, 255),
       Bgrx(0, 0, 0, 7), Bgrx(9, 19, 29, 7)},
      {"alpha 0, transparency on: skipped", 1, 0, 1, 0, 0, 255, 0xFFFFFF, 1, -1, Bgrx(10, 20, 30, 0),
       Bgrx(1, 2, 3, 7), Bgrx(1, 2, 3, 7)},
      {"alpha 0, transparency off: unchanged", 1, 0, 1, 0, 0, 255, 0xFFFFFF, 0, -1, Bgrx(10, 20, 30, 0),
       Bgrx(1, 2, 3, 7), Bgrx(1, 2, 3, 7)},
      {"blend byte to 255: 255 over 0 gives 254", 1, 0, 0, 0, 0, 255, 0xFFFFFF, 0, 255, Bgrx(255, 255, 255),
       Bgrx(0, 0, 0, 9), Bgrx(254, 254, 254, 9)},
      {"blend byte to 0 leaves D", 1, 0, 0, 0, 0, 255, 0xFFFFFF, 0, 0, Bgrx(255, 255, 255), Bgrx(1, 2, 3, 9),
       Bgrx(1, 2, 3, 9)},
      {"blend and alpha 128", 1, 0, 1, 0, 0, 255, 0xFFFFFF, 1, 255, Bgrx(255, 255, 255, 128), 0,
       Bgrx(127, 127, 127)},
      {"draw-bright 0x808080, 16-bit", 0, 0, 0, 0, 0, 255, 0x808080, 0, -1, 0xFFFF, 0, 0x7BEF},
      {"draw-bright 0x808080, 32-bit keeps the fourth byte", 1, 0, 0, 0, 0, 255, 0x808080, 0, -1,
       Bgrx(255, 255, 255, 1), Bgrx(0, 0, 0, 0x44), Bgrx(128, 128, 128, 0x44)},
      {"0x01FFFFFF counts as white", 1, 0, 0, 0, 0, 255, 0x01FFFFFF, 0, -1, 0x99AABBCC, 0, 0x99AABBCC},
      {"16-bit key", 0, 0, 0, 0xF800, 0, 255, 0xFFFFFF, 1, -1, 0xF800, 0x1234, 0x1234},
      {"16-bit alpha 255 stores bits 0-15", 0, 0, 1, 0, 0, 255, 0xFFFFFF, 1, -1, 0x00FF1234, 0, 0x1234},
      {"16-bit palette entry", 0, 1, 0, 0, 0, 255, 0xFFFFFF, 0, -1, 0xABCD, 0, 0xABCD},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DrawCopyCase(c), c.expected);
  }
}

// Every target starts at 0 and the sources are white, so a single stray write shows. The refusals
// cover differing colour types both ways, a palette or alpha destination under a plain source, and
// a blend image narrower than the source (2 against 3).
TEST_F(StretchedBlit, RefusedRequestsLeaveTheDestination) {
  Surface source(3, 3);
  source.fill(0x00FFFFFF);
  Surface other(3, 3, 0);
  other.fill(0xFFFF);
  Surface destination(16, 16), sixteen(16, 16, 0), palette(16, 16, 1, 1), alpha(16, 16, 1, 0, 1);
  for (Surface* s : {&destination, &sixteen, &palette, &alpha}) s->fill(0);
  Surface smallBlend(2, 3, MemImgColorSingle8);
  Stretch(sixteen, source, 0, 0, 9, 9);   // other colour type: 4-byte pixels into 2-byte rows
  Stretch(destination, other, 0, 0, 9, 9);
  Stretch(palette, source, 0, 0, 9, 9);
  Stretch(alpha, source, 0, 0, 9, 9);
  Stretch(destination, source, 0, 0, 9, 9, 0, &smallBlend);  // read beyond the blend image
  for (Surface* s : {&destination, &sixteen, &palette, &alpha}) {
    for (std::uint32_t v : s->all()) ASSERT_EQ(v, 0u);
  }
}

// Rectangles as wide and as high as a picture or a string zoomed far past the screen makes
// them (32,000 pixels to the whole range of an int, their edges far outside the draw area,
// mirrored or not): every pixel of the rectangle inside the draw area shows the source pixel
// its centre falls on, but for borders one pixel off, and nothing outside it is drawn.
TEST_F(StretchedBlit, WideRectanglesShowThePixelsTheirCentresFallOn) {
  struct Case {
    const char* what;
    int sourceWidth, sourceHeight;
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"32000 a side, edges past -16000", 40, 40, -16480, -16560, 15520, 15440},
      {"33280 a side", 40, 40, -16600, -16700, 16680, 16580},
      {"66000 a side, right and bottom edges inside", 40, 40, -65900, -65940, 100, 60},
      {"66000 a side, mirrored both ways", 40, 40, 49820, 49740, -16180, -16260},
      {"66000 wide, mirrored across", 40, 24, 40000, -10, -26000, 110},
      {"a thousand million wide, two rows", 64, 2, -600000000, -30, 400000000, 90},
      {"the whole range of an int across", 5, 3, -2147483647, 20, 2147483647, 100},
      {"the whole range of an int down, mirrored", 3, 7, 150, 2147483647, 10, -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Doubles hold these edges exactly, and their difference, up to 4294967294, would overflow an
    // int.
    const double left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
    const double top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
    // The source pixel whose share of the rectangle holds the pixel's centre.
    const auto along = [](double centre, double from, double to, int size, bool mirrored) {
      // For the thousand million wide case, x = 0 gives 600000000.5 x 64 / 1000000000 = 38.4, so
      // source column 38, and the whole visible width stays within that column. Its rows change at
      // y = 30, where the words go from 138 to 202.
      const long long i = static_cast<long long>(std::floor((centre - from) * size / (to - from)));
      return mirrored ? size - 1 - i : i;
    };
    const auto expected = [&](int x, int y) -> long long {
      // The right and bottom edges are exclusive. The check also asks for neighbours just outside
      // the surface, such as x = -1, and gets -1 for them too.
      if (x < std::max(0.0, left) || x >= std::min(160.0, right) || y < std::max(0.0, top) ||
          y >= std::min(120.0, bottom))
        return -1;
      return along(y + 0.5, top, bottom, c.sourceHeight, c.y1 > c.y2) * c.sourceWidth +
             along(x + 0.5, left, right, c.sourceWidth, c.x1 > c.x2);
    };
    ExpectDrawnAsMapped(
        c.sourceWidth, c.sourceHeight,
        [&](Surface& destination, Surface& source) {
          // Matches the 160 x 120 destination that ExpectDrawnAsMapped creates and the limits used
          // in `expected`.
          Area(0, 0, 160, 120);
          Stretch(destination, source, c.x1, c.y1, c.x2, c.y2);
        },
        expected);
  }
}

// The rectangle covers all of the 8 x 8 destination and reaches past it on every side, as the draw
// area does, so only the image's own size can bound the writes, and every pixel must still be
// drawn.
TEST_F(StretchedBlit, DrawAreaBeyondTheDestinationIsClampedToIt) {
  Surface source(2, 2);
  source.fill(0x00ABCDEF);
  Surface destination(8, 8);
  destination.fill(0);
  Area(-100, -100, 1000, 1000);
  Stretch(destination, source, -20, -20, 30, 30);
  for (std::uint32_t v : destination.all()) ASSERT_EQ(v, 0x00ABCDEFu);
}

// At this width the step for 8 pixels is 8 x 65536 / 65536 = 8, a value with almost no precision
// left. The source is white over a zero destination, so any drawn pixel would show.
TEST_F(StretchedBlit, HugeSourceDrawsNothing) {
  // A view 65536 pixels wide: the step of a smaller rectangle would lose its meaning.
  Surface wide(65536, 1);
  wide.fill(0x00FFFFFF);
  Surface destination(8, 1);
  destination.fill(0);
  Stretch(destination, wide, 0, 0, 8, 1);
  for (std::uint32_t v : destination.all()) ASSERT_EQ(v, 0u);
}

}  // namespace
}  // namespace ZeDod::testing_support

namespace ZeDod::testing_support {
namespace {

// The software present's scaling, driven directly (no caller sets the present rectangle yet):
// a 3 x 2 view of the screen stretched over a 6 x 4 auxiliary image, each pixel doubled.
TEST_F(StretchedBlit, PresentScalingStretchesOverTheWholeImage) {
  // Screen pixels hold y x 8 + x, so each word gives its own position.
  Surface screen(8, 8), auxiliary(6, 4);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) screen.set(x, y, static_cast<std::uint32_t>(y * 8 + x));
  }
  auxiliary.fill(0xEEEEEEEE);
  MEMIMG part{};
  // The view starts at column 2, row 3. Auxiliary pixel (5, 3) must therefore show screen pixel
  // (4, 4), which holds 4 x 8 + 4 = 36.
  DeriveMemImg(&part, &screen.image, 2, 3, 3, 2);
  EXPECT_EQ(MemImg_StretchOverWhole(&auxiliary.image, &part), 0);
  ReleaseMemImg(&part);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(auxiliary.get(x, y), static_cast<std::uint32_t>((3 + y / 2) * 8 + 2 + x / 2)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
