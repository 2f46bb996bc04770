// The frame of the point blit: entry checks, clipping, the colour key, the parameter clamp
// and the two walks of the source.
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

#include <random>

#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/RunTableWriter.h"

namespace ZeDod {
namespace {

using testing_support::AttachRunTable;
using testing_support::BlitTest;
using testing_support::Bgrx;
using testing_support::Surface;

constexpr std::uint32_t Blank = Bgrx(1, 1, 1, 1);

// Source pixel (x, y) carries its own coordinates so a moved origin shows.
void Number(Surface& s) {
  for (int y = 0; y < s.image.Height; ++y) {
    for (int x = 0; x < s.image.Width; ++x) s.set(x, y, Bgrx(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 200));
  }
}

class PointBlit : public BlitTest {};

TEST_F(PointBlit, ClippingStartsAtTheFirstDrawnSourcePixel) {
  struct Case {
    int x, y;
    int area[4];
    int drawnLeft, drawnTop, drawnRight, drawnBottom;  // in the destination
  };
  const Case cases[] = {
      {-1, -2, {0, 0, 8, 8}, 0, 0, 3, 1},       // ox 1, oy 2
      {6, 5, {0, 0, 8, 8}, 6, 5, 8, 8},         // right and bottom edges
      {2, 2, {3, 3, 5, 4}, 3, 3, 5, 4},         // narrowed draw area
      {1, 1, {0, 0, 100, 100}, 1, 1, 5, 4},     // a draw area beyond the destination
      {6, 7, {-50, -50, 100, 100}, 6, 7, 8, 8}, // clipped to the destination as well
      {9, 0, {0, 0, 8, 8}, 0, 0, 0, 0},         // wholly outside
      {-2147483647, 2147483600, {0, 0, 8, 8}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Surface source(4, 3);
    Surface destination(8, 8);
    Number(source);
    destination.fill(Blank);
    Area(c.area[0], c.area[1], c.area[2], c.area[3]);
    MemImg_BlitAtPoint(&destination.image, &source.image, c.x, c.y, 0, nullptr);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool drawn = x >= c.drawnLeft && x < c.drawnRight && y >= c.drawnTop && y < c.drawnBottom;
        const std::uint32_t expected =
            drawn ? Bgrx(static_cast<std::uint32_t>(x - c.x), static_cast<std::uint32_t>(y - c.y), 200) : Blank;
        ASSERT_EQ(destination.get(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(PointBlit, RefusedPairsDrawNothing) {
  struct Case {
    const char* what;
    int sourceType, destinationType, destinationPalette, destinationAlpha;
  };
  const Case cases[] = {
      {"16-bit source into 32 bits", 0, 1, 0, 0},
      {"32-bit source into 16 bits", 1, 0, 0, 0},
      {"palette destination", 1, 1, 1, 0},
      {"destination with alpha", 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface source(2, 2, c.sourceType);
    Surface destination(2, 2, c.destinationType, c.destinationPalette, c.destinationAlpha);
    source.fill(0x12345678);
    destination.fill(0x01010101);
    const std::vector<std::uint32_t> before = destination.all();
    MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, nullptr);
    EXPECT_EQ(destination.all(), before);
  }
}

TEST_F(PointBlit, TheKeyComparesAllFourBytes) {
  const std::uint32_t key = Bgrx(10, 20, 30, 0);
  struct Case {
    const char* what;
    int keyInUse, transparent;
    std::uint32_t pixel;
    bool drawn;
  };
  const Case cases[] = {
      {"the key", 1, 1, key, false},
      {"another fourth byte", 1, 1, Bgrx(10, 20, 30, 1), true},
      {"flag 2 acts as on", 1, 2, key, false},
      {"flag off", 1, 0, key, true},
      {"key not in use", 0, 1, key, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface source(1, 1, 1, 0, 0, key);
    Surface destination(1, 1);
    source.base().ColorKeyInUse = c.keyInUse;
    source.set(0, 0, c.pixel);
    destination.fill(Blank);
    MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, c.transparent, nullptr);
    EXPECT_EQ(destination.get(0, 0), c.drawn ? c.pixel : Blank);
  }
}

TEST_F(PointBlit, TheParameterIsClampedBeforeItSelectsARow) {
  struct Case {
    int mode, param;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {2, 300, Bgrx(110, 110, 110, 0)},  // as 255: a full add
      {2, -7, Blank},                    // as 0: nothing drawn
      {1, 100000, Bgrx(100, 100, 100, 100)},
      {1, -1, Blank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.param);
    Surface source(1, 1);
    Surface destination(1, 1);
    source.set(0, 0, Bgrx(100, 100, 100, 100));
    destination.fill(c.expected == Blank ? Blank : Bgrx(10, 10, 10));
    SetMemImgBlendMode(c.mode, c.param);
    MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, nullptr);
    EXPECT_EQ(destination.get(0, 0), c.expected);
  }
}

TEST_F(PointBlit, ABlendGraphSmallerThanTheSourceRefusesTheBlit) {
  Surface source(4, 4);
  Surface destination(4, 4);
  Surface narrow(3, 4, 2);
  Surface low(4, 3, 2);
  source.fill(Bgrx(9, 9, 9));
  destination.fill(Blank);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, &narrow.image);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, &low.image);
  EXPECT_EQ(destination.get(0, 0), Blank);
  EXPECT_EQ(destination.get(3, 3), Blank);
}

TEST_F(PointBlit, ABlitClearsTheDestinationsRunTableFlag) {
  Surface source(2, 2);
  Surface destination(2, 2);
  source.fill(Bgrx(1, 2, 3));
  destination.fill(0);  // all key: its table skips every pixel
  AttachRunTable(destination.image);
  ASSERT_EQ(destination.base().RunTableValid, 1);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 0, nullptr);
  EXPECT_EQ(destination.base().RunTableValid, 0);
  // A stale table would now steer a blit from this image past the pixels just written.
  Surface target(2, 2);
  target.fill(Blank);
  MemImg_BlitAtPoint(&target.image, &destination.image, 0, 0, 1, nullptr);
  EXPECT_EQ(target.all(), destination.all());
}

// ------------------------------------------------------------------ the run-table walk

TEST_F(PointBlit, RunCodesAreReadAsWritten) {
  // 0x7F, 0x40: 64 + 1 opaque pixels; 0x00, 0xFF: one skipped pixel then a row end.
  Surface source(65, 2);
  Surface destination(65, 2);
  source.fill(Bgrx(7, 7, 7));
  destination.fill(Blank);
  AttachRunTable(source.image, {0x7F, 0x40, 0xC0, 0x00, 0xFF});
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 1, nullptr);
  for (int x = 0; x < 65; ++x) EXPECT_EQ(destination.get(x, 0), Bgrx(7, 7, 7)) << x;
  EXPECT_EQ(destination.get(0, 1), Blank);  // skipped by its code, though the key (0) does not match
  // Flag 2 takes the per-pixel walk, which draws the whole second row.
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 2, nullptr);
  EXPECT_EQ(destination.get(0, 1), Bgrx(7, 7, 7));
}

// Random pixels with long runs, some keyed or transparent, some partly transparent.
void Scatter(Surface& s, std::mt19937& random, std::uint32_t key) {
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<std::uint32_t> any(0, 0xFFFFFFFF);
  std::uint32_t current = any(random);
  for (int y = 0; y < s.image.Height; ++y) {
    for (int x = 0; x < s.image.Width; ++x) {
      const int r = pick(random);
      if (r == 0) current = key;
      else if (r == 1) current = (any(random) & 0x00FFFFFF);          // alpha 0
      else if (r == 2) current = (any(random) | 0xFF000000);          // alpha 255
      else if (r == 3) current = any(random);
      if (s.base().PaletteFlag) s.set(x, y, current & 3);
      else s.set(x, y, current);
    }
  }
}

TEST_F(PointBlit, TheRunWalkDrawsWhatThePerPixelWalkDraws) {
  std::mt19937 random(12345);
  const struct {
    int mode, param;
  } modes[] = {{0, 255}, {1, 255}, {1, 77}, {2, 200}, {3, 255}, {4, 0}, {10, 130}, {11, 90}};
  const std::uint32_t brights[] = {0xFFFFFF, Bgrx(200, 100, 255)};
  const struct {
    int palette, alpha;
  } kinds[] = {{0, 0}, {0, 1}, {1, 0}};
  const std::uint32_t key = Bgrx(1, 2, 3, 4);
  for (const auto& kind : kinds) {
    Surface source(150, 5, 1, kind.palette, kind.alpha, kind.palette ? 2 : key);
    Scatter(source, random, key);
    if (kind.palette) {
      auto* palette = static_cast<std::uint32_t*>(source.base().Palette);
      for (int i = 0; i < 4; ++i) palette[i] = Bgrx(40u * i, 255 - 30u * i, 90, 200);
    }
    AttachRunTable(source.image);
    Surface background(150, 5);
    Scatter(background, random, key);
    for (const auto& m : modes) {
      for (std::uint32_t bright : brights) {
        SCOPED_TRACE(testing::Message() << "palette " << kind.palette << " alpha " << kind.alpha << " mode "
                                        << m.mode << " p " << m.param << " bright " << std::hex << bright);
        SetMemImgBlendMode(m.mode, m.param);
        SetMemImgDrawBright(bright);
        Surface byRuns(150, 5), byPixels(150, 5);
        std::memcpy(byRuns.image.Pixels, background.image.Pixels, static_cast<std::size_t>(background.base().Pitch) * 5);
        std::memcpy(byPixels.image.Pixels, background.image.Pixels, static_cast<std::size_t>(background.base().Pitch) * 5);
        MemImg_BlitAtPoint(&byRuns.image, &source.image, 0, 0, 1, nullptr);
        MemImg_BlitAtPoint(&byPixels.image, &source.image, 0, 0, 2, nullptr);
        ASSERT_EQ(byRuns.all(), byPixels.all());
      }
    }
  }
}

TEST_F(PointBlit, ClippedOrPartialSourcesKeepToThePerPixelWalk) {
  Surface source(6, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) source.set(x, y, x % 2 ? 0 : Bgrx(50, 60, 70 + static_cast<std::uint32_t>(x)));
  }
  // A table that skips everything: any pixel drawn shows that the walk did not read it.
  std::vector<std::uint8_t> skipAll;
  for (int y = 0; y < 3; ++y) {
    skipAll.push_back(0x05);
    skipAll.push_back(0xC0);
  }
  AttachRunTable(source.image, skipAll);

  // One pixel off the draw area's edge.
  Surface destination(8, 4);
  destination.fill(Blank);
  MemImg_BlitAtPoint(&destination.image, &source.image, -1, 0, 1, nullptr);
  EXPECT_EQ(destination.get(1, 0), Bgrx(50, 60, 72));  // source column 2
  EXPECT_EQ(destination.get(0, 0), Blank);             // source column 1 is the key

  // A view of the same size as its base but not at its origin cannot exist; a view smaller
  // than its base shares the base's table and must not follow it.
  MEMIMG view{};
  DeriveMemImg(&view, &source.image, 2, 1, 4, 2);
  ASSERT_EQ(CheckValidMemImg(&view), 1);
  destination.fill(Blank);
  MemImg_BlitAtPoint(&destination.image, &view, 0, 0, 1, nullptr);
  EXPECT_EQ(destination.get(0, 0), Bgrx(50, 60, 72));
  EXPECT_EQ(destination.get(2, 1), Bgrx(50, 60, 74));
  ReleaseMemImg(&view);
}

}  // namespace
}  // namespace ZeDod
