// What one drawn 5:6:5 pixel becomes under each blend mode, parameter, draw-bright and alpha
// case. Channels are written red, green, blue; expected words are hand computations on the
// 5- and 6-bit channels.
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"

#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace ZeDod {
namespace {

using testing_support::BlitTest;
using testing_support::Bgrx;
using testing_support::DrawOnePixel;
using testing_support::Rgb;
using testing_support::RuleCase;
using testing_support::Surface;

// A pixel of a 5:6:5 source with alpha: the colour word, then the alpha byte.
constexpr std::uint32_t WithAlpha(std::uint32_t word, std::uint32_t a) { return word | a << 16; }

class BlendRules16 : public BlitTest {};

TEST_F(BlendRules16, OnePixelPerRule) {
  const std::uint32_t white = 0xFFFFFF;
  // One step short of white in red only, so the color hardly changes but the pixel no longer
  // counts as drawn under white. That alone can change the result: copying alpha 128 with the key
  // off gives the full color under white and (15, 31, 15) under this.
  const std::uint32_t dimRed = Bgrx(255, 255, 254);
  const std::uint32_t full = Rgb(31, 63, 31);
  // Bright scales each channel by itself: under Bgrx(64, 128, 255) full becomes 31, 63 * 128 / 255
  // = 31 and 31 * 64 / 255 = 7. Inverse turns the source over first: (0, 63, 10) becomes (31, 0,
  // 21), bright 128 makes it (15, 0, 10), and half of that is (7, 0, 5). The order of steps shows
  // in the rounding: add takes alpha before bright, 31 * 128 / 255 = 15, then 15 * 200 / 255 = 11,
  // where the other order would give 12. Through a blend graph add takes bright first.
  const RuleCase cases[] = {
      {"blend p128", 1, 128, white, 0, 0, Rgb(31, 0, 10), Rgb(0, 63, 10), Rgb(15, 32, 10)},
      {"blend p128 A128", 1, 128, white, 1, 1, WithAlpha(Rgb(31, 0, 10), 128), Rgb(0, 63, 10), Rgb(7, 47, 10)},
      {"blend p100 A255 key on", 1, 100, white, 1, 1, WithAlpha(0, 255), full, Rgb(19, 39, 19)},
      {"blend p100 A255 key off", 1, 100, white, 1, 0, WithAlpha(0, 255), full, Rgb(18, 38, 18)},
      {"copy A254", 0, 255, white, 1, 1, WithAlpha(full, 254), 0, Rgb(30, 62, 30)},
      {"copy A255", 0, 255, white, 1, 1, WithAlpha(full, 255), 0, full},
      {"copy A0", 0, 255, white, 1, 1, WithAlpha(full, 0), Rgb(3, 4, 5), Rgb(3, 4, 5)},
      {"copy A128 key off white", 0, 255, white, 1, 0, WithAlpha(full, 128), 0, full},
      {"copy A128 key off bright", 0, 255, dimRed, 1, 0, WithAlpha(full, 128), 0, Rgb(15, 31, 15)},
      {"copy under bright", 0, 255, Bgrx(64, 128, 255), 0, 0, full, 0, Rgb(31, 31, 7)},
      {"multiply", 4, 0, white, 0, 0, full, full, Rgb(30, 62, 30)},
      {"multiply p200", 4, 200, white, 0, 0, full, full, Rgb(30, 62, 30)},
      {"multiply A0 key on", 4, 255, white, 1, 1, WithAlpha(full, 0), full, full},
      {"multiply A0 key off", 4, 255, white, 1, 0, WithAlpha(full, 0), full, 0},
      {"add ones", 2, 255, white, 0, 0, Rgb(1, 1, 1), Rgb(1, 1, 1), Rgb(1, 1, 2)},
      {"add saturates", 2, 255, white, 0, 0, Rgb(10, 0, 20), Rgb(25, 4, 20), Rgb(31, 5, 31)},
      {"add doubles", 2, 255, white, 0, 0, Rgb(20, 40, 3), Rgb(20, 40, 3), Rgb(31, 62, 6)},
      {"add A255 key off", 2, 255, white, 1, 0, WithAlpha(full, 255), 0, Rgb(30, 62, 30)},
      {"add alpha before bright", 2, 255, Bgrx(255, 255, 200), 1, 1, WithAlpha(Rgb(31, 0, 0), 128), 0,
       Rgb(11, 0, 0)},
      {"add alpha before dim red bright", 2, 255, Bgrx(255, 255, 128), 1, 1, WithAlpha(Rgb(31, 0, 0), 100), 0,
       Rgb(6, 0, 0)},
      {"subtract ones", 3, 255, white, 0, 0, Rgb(1, 1, 1), Rgb(16, 32, 16), Rgb(17, 32, 15)},
      {"subtract to zero", 3, 255, white, 0, 0, Rgb(20, 40, 20), Rgb(16, 32, 16), 0},
      {"subtract p1", 3, 1, white, 0, 0, full, Rgb(16, 32, 16), Rgb(17, 32, 16)},
      {"inverse p255", 10, 255, white, 0, 0, 0, 0, full},
      {"inverse p128 bright", 10, 128, Bgrx(128, 128, 128), 0, 0, Rgb(0, 63, 10), 0, Rgb(7, 0, 5)},
      {"faded p255", 11, 255, white, 0, 0, Rgb(20, 40, 16), full, Rgb(19, 39, 15)},
      {"faded p0", 11, 0, white, 0, 0, Rgb(20, 40, 16), Rgb(1, 2, 3), Rgb(1, 2, 3)},
      {"faded A200 white green", 11, 200, white, 1, 1, WithAlpha(Rgb(0, 62, 0), 200), Rgb(0, 52, 0),
       Rgb(0, 51, 0)},
      {"faded A200 bright green", 11, 200, dimRed, 1, 1, WithAlpha(Rgb(0, 62, 0), 200), Rgb(0, 52, 0),
       Rgb(0, 50, 0)},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t got = DrawOnePixel(0, c);
    // A mismatch is printed as red, green and blue, since the packed word is hard to read.
    EXPECT_EQ(got, c.expected) << (got >> 11) << "," << ((got >> 5) & 63) << "," << (got & 31);
  }
}

TEST_F(BlendRules16, PaletteEntriesDrawAsTheirWords) {
  // Each mode that the rules above cover appears once, with a parameter of its own.
  const struct {
    int mode, param;
  } modes[] = {{0, 255}, {1, 90}, {2, 255}, {3, 200}, {4, 0}, {10, 40}, {11, 160}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    // Mode and bright are global and are read by both blits below, so they are set once for the
    // pair.
    SetMemImgBlendMode(m.mode, m.param);
    SetMemImgDrawBright(Bgrx(90, 255, 200));
    // The last argument is the color key. For the palette source it is an index, 1; for the direct
    // source it is 0xFFFFFF, which no 16-bit pixel can equal.
    Surface palette(2, 1, 0, 1, 0, 1);
    Surface direct(2, 1, 0, 0, 0, 0xFFFFFF);
    // The entry is written as a 5:6:5 word, the same word the direct source holds, so both blits
    // start from one color.
    static_cast<std::uint16_t*>(palette.base().Palette)[5] = static_cast<std::uint16_t>(Rgb(21, 50, 9));
    palette.set(0, 0, 5);
    palette.set(1, 0, 1);  // the key index
    direct.set(0, 0, Rgb(21, 50, 9));
    Surface a(2, 1, 0), b(2, 1, 0);
    // A middling background lets add and subtract move the channels both ways before they hit a
    // limit.
    a.fill(Rgb(12, 33, 28));
    b.fill(Rgb(12, 33, 28));
    // The fifth argument is 1 here so that the key index is skipped, and 0 for the direct source,
    // whose second pixel isn't compared.
    MemImg_BlitAtPoint(&a.image, &palette.image, 0, 0, 1, nullptr);
    MemImg_BlitAtPoint(&b.image, &direct.image, 0, 0, 0, nullptr);
    EXPECT_EQ(a.get(0, 0), b.get(0, 0));
    // The pixel with the key index must leave the background as it was, in each mode.
    EXPECT_EQ(a.get(1, 0), Rgb(12, 33, 28));
  }
}

TEST_F(BlendRules16, AKeyWithUpperBitsSkipsNoPixel) {
  // The key has bit 16 set above the color of the first pixel. It is compared whole and not cut to
  // 16 bits, so it matches nothing, and the first pixel is drawn even with transparency on.
  Surface source(2, 1, 0, 0, 0, 0x10000 | Rgb(1, 2, 3));
  Surface destination(2, 1, 0);
  source.set(0, 0, Rgb(1, 2, 3));
  source.set(1, 0, Rgb(4, 5, 6));
  destination.fill(0);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 1, nullptr);
  EXPECT_EQ(destination.get(0, 0), Rgb(1, 2, 3));
  // Without the extra bit the same color does match. The key is changed directly in the record and
  // the next blit follows it.
  source.base().ColorKey = Rgb(1, 2, 3);
  destination.fill(0);
  MemImg_BlitAtPoint(&destination.image, &source.image, 0, 0, 1, nullptr);
  EXPECT_EQ(destination.get(0, 0), 0u);
  // The second pixel has another color and is drawn, so it was the key that hid the first and not
  // a blit that did nothing.
  EXPECT_EQ(destination.get(1, 0), Rgb(4, 5, 6));
}

}  // namespace
}  // namespace ZeDod
