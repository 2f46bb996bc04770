// The blend kinds other than the copy, one table per kind; each row is one source pixel over
// one destination pixel in one variant, drawn by both blits (the stretched blit over two
// destination pixels, the rotated blit at angle 0 and scale 1) unless the row names one.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitTestSupport.h"

namespace ZeDod::testing_support {
namespace {

class BlendKinds : public BlitTest {};

enum Blits { Both, StretchedOnly, RotatedOnly };

// One source pixel, one destination pixel and the settings they are blended under; CheckKind turns
// a row into real images. In the row names P is param, F is factor and A is the alpha byte inside
// source.
struct KindCase {
  const char* what;
  // A colorType of 1 gives 32-bit pixels and 0 gives 16-bit ones. With palette set, source is the
  // colour of a palette entry and the pixel itself holds only an index.
  int colorType, palette, alpha;
  int param;
  std::uint32_t bright;
  // Matters to sources with alpha: when on, an A 0 pixel leaves the destination as it was and A
  // 255 costs no precision; when off, the pixel is blended and A 255 is one more rounding step.
  int transparent;
  int factor;  // -1: no blend image
  // A 16-bit source with alpha carries it in bits 16-23 above the colour, so 0x0080F800 is alpha
  // 128 on full red.
  std::uint32_t source, destination, expected;
  Blits blits = Both;
};

constexpr std::uint32_t White = 0xFFFFFF;

// Builds fresh images for each blit, because drawing changes the destination, then puts the row's
// settings into the shared blend state before the call that depends on them. A failure is reported
// with the row's name and the blit's name, and the remaining rows still run.
void CheckKind(int kind, const KindCase& c) {
  SCOPED_TRACE(c.what);
  for (int rotated = 0; rotated < 2; ++rotated) {
    if ((rotated && c.blits == StretchedOnly) || (!rotated && c.blits == RotatedOnly)) continue;
    SCOPED_TRACE(rotated ? "rotated blit" : "stretched blit");
    Surface source(1, 1, c.colorType, c.palette, c.alpha, 0xDEADBEEF);
    Surface destination(2, 1, c.colorType);
    Surface blend(1, 1, MemImgColorSingle8);
    if (c.palette) {
      // The pixel holds index 5 and the colour goes into entry 5, so a blit that blended the index
      // itself would miss the expected value. Entries are 4 bytes in 32-bit images and 2 in 16-bit
      // ones, which puts entry 5 at byte 20 or 10; the 2-byte copy relies on a little-endian host
      // to pick the low half of source.
      source.set(0, 0, 5);
      std::memcpy(static_cast<std::uint8_t*>(source.base().Palette) + 5 * (c.colorType == 1 ? 4 : 2), &c.source,
                  c.colorType == 1 ? 4 : 2);
    } else {
      source.set(0, 0, c.source);
    }
    destination.fill(c.destination);
    blend.set(0, 0, 3);
    // Every table entry gets the same factor, so the 3 stored in the blend image has no influence
    // on the result.
    std::memset(MemImgBorderTable, c.factor < 0 ? 0 : c.factor, sizeof MemImgBorderTable);
    SetMemImgBlendMode(kind, c.param);
    SetMemImgDrawBright(c.bright);
    Surface* blendImage = c.factor >= 0 ? &blend : nullptr;
    if (rotated) {
      // Rotate has no transparency argument, so the setting travels in the source image; Stretch
      // receives it as a parameter.
      source.base().ColorKeyInUse = c.transparent;
      // The centre is (1, 0) and a source one pixel wide has its centre at 1 / 2 = 0, so
      // destination pixel 1 shows source pixel 0 while pixel 0 maps to -1, outside the source.
      Rotate(destination, source, 1, 0, 0, 1, 1, blendImage);
    } else {
      Stretch(destination, source, 0, 0, 2, 1, c.transparent, blendImage);
    }
    // Pixel 1 is the one that both blits cover; the rotated blit leaves pixel 0 alone.
    EXPECT_EQ(destination.get(1, 0), c.expected);
  }
}

// The 32-bit rows fit (source * w + destination * (256 - w)) >> 8, where w starts as P and each
// further factor is multiplied in and shifted down by 8. For F 255, P 254, A 254: 254 * 255 >> 8 =
// 253, 253 * 254 >> 8 = 251, so white over black gives 255 * 251 >> 8 = 250 and black over white
// gives 255 * 5 >> 8 = 4. The 16-bit rows round the lost share down instead: white at P 128 loses
// 31 * 128 >> 8 = 15 of red and keeps 16, and at P 1 it loses nothing.
TEST_F(BlendKinds, Alpha) {
  const KindCase cases[] = {
      {"P 0 draws nothing", 1, 0, 0, 0, White, 0, -1, Bgrx(255, 255, 255), 5, 5},
      {"P 128, black under white", 1, 0, 0, 128, White, 0, -1, Bgrx(255, 255, 255), Bgrx(0, 0, 0, 0x33),
       Bgrx(127, 127, 127, 0x33)},
      {"P 128, white under black", 1, 0, 0, 128, White, 0, -1, 0, Bgrx(255, 255, 255, 0x44), Bgrx(127, 127, 127, 0x44)},
      {"P 1, white under black", 1, 0, 0, 1, White, 0, -1, 0, Bgrx(255, 255, 255), Bgrx(254, 254, 254)},
      {"16-bit P 128, 0 under white", 0, 0, 0, 128, White, 0, -1, 0xFFFF, 0, 0x7BEF},
      {"16-bit P 128, white under 0", 0, 0, 0, 128, White, 0, -1, 0, 0xFFFF, 0x8410},
      {"16-bit P 1 changes no field", 0, 0, 0, 1, White, 0, -1, 0xFFFF, 0, 0},
      {"16-bit palette P 128", 0, 1, 0, 128, White, 0, -1, 0xFFFF, 0, 0x7BEF},
      {"F 255, P 254, black under white", 1, 0, 0, 254, White, 0, 255, Bgrx(255, 255, 255), 0, Bgrx(252, 252, 252)},
      {"F 255, P 254, white under black", 1, 0, 0, 254, White, 0, 255, 0, Bgrx(255, 255, 255), Bgrx(2, 2, 2)},
      {"F 255, P 254, A 254, black under white", 1, 0, 1, 254, White, 1, 255, Bgrx(255, 255, 255, 254), 0,
       Bgrx(250, 250, 250)},
      {"F 255, P 254, A 254, white under black", 1, 0, 1, 254, White, 1, 255, Bgrx(0, 0, 0, 254),
       Bgrx(255, 255, 255), Bgrx(4, 4, 4)},
      {"F 255, P 254, A 255, transparency off", 1, 0, 1, 254, White, 0, 255, Bgrx(255, 255, 255, 255), 0,
       Bgrx(251, 251, 251)},
      {"P 254, A 255, transparency on", 1, 0, 1, 254, White, 1, -1, Bgrx(255, 255, 255, 255), 0,
       Bgrx(253, 253, 253)},
      {"P 254, A 255, transparency off", 1, 0, 1, 254, White, 0, -1, Bgrx(255, 255, 255, 255), 0,
       Bgrx(252, 252, 252)},
      {"16-bit F 128, P 128", 0, 0, 0, 128, White, 0, 128, Rgb(31, 63, 0), 0, Rgb(7, 15, 0)},
      {"P 255 is the copy", 1, 0, 0, 255, White, 0, -1, 0x11223344, 0, 0x11223344},
  };
  for (const KindCase& c : cases) CheckKind(1, c);
}

// The sum is formed on the packed pixel, so a field that overflows stops at its limit and also
// passes a carry upwards: blue 200 + 100 becomes 255 and green gains 1. From 128 twice, the carry
// out of red ends up as 1 in the fourth byte, which otherwise comes out 0. A factor of 255 at P
// 255 takes two roundings, 255 to 254 to 253.
TEST_F(BlendKinds, Additive) {
  const KindCase cases[] = {
      {"P 0 changes nothing", 1, 0, 0, 0, White, 0, -1, Bgrx(9, 9, 9), Bgrx(1, 2, 3, 4), Bgrx(1, 2, 3, 4)},
      {"blue carries into green", 1, 0, 0, 255, White, 0, -1, Bgrx(200, 0, 0), Bgrx(100, 0, 0, 9), Bgrx(255, 1, 0)},
      {"ones", 1, 0, 0, 255, White, 0, -1, Bgrx(1, 1, 1), Bgrx(1, 1, 1), Bgrx(2, 1, 1)},
      {"16-bit ones", 0, 0, 0, 255, White, 0, -1, Rgb(1, 1, 1), Rgb(1, 1, 1), Rgb(1, 1, 2)},
      {"128 twice", 1, 0, 0, 255, White, 0, -1, Bgrx(128, 128, 128), Bgrx(128, 128, 128), Bgrx(255, 255, 255, 1)},
      {"16-bit green 40 twice", 0, 0, 0, 255, White, 0, -1, Rgb(0, 40, 0), Rgb(0, 40, 0), Rgb(1, 62, 0)},
      {"F 255, P 255: 255 adds 253", 1, 0, 0, 255, White, 0, 255, Bgrx(255, 0, 0), 0, Bgrx(253, 0, 0)},
      {"16-bit F 255, P 255: red 31 adds 30", 0, 0, 0, 255, White, 0, 255, Rgb(31, 0, 0), 0, Rgb(30, 0, 0)},
      {"A 0, transparency off: colour kept, fourth byte 0", 1, 0, 1, 255, White, 0, -1, Bgrx(50, 60, 70, 0),
       Bgrx(1, 2, 3, 0x77), Bgrx(1, 2, 3, 0)},
      {"A 0, transparency on: untouched", 1, 0, 1, 255, White, 1, -1, Bgrx(50, 60, 70, 0), Bgrx(1, 2, 3, 0x77),
       Bgrx(1, 2, 3, 0x77)},
      {"A 255, transparency off", 1, 0, 1, 255, White, 0, -1, Bgrx(255, 0, 0, 255), 0, Bgrx(253, 0, 0)},
      {"16-bit white stays white", 0, 1, 0, 200, White, 0, -1, 0x1234, 0xFFFF, 0xFFFF},
  };
  for (const KindCase& c : cases) CheckKind(2, c);
}

// Green and red gain 1 when the field below did not need to borrow. In the row where blue stops at
// 0, blue 10 - 20 borrows, so green is exactly 100 - 30 = 70; green does not borrow, so red 50 - 0
// becomes 51. That is why subtracting nothing through a palette still changes the pixel, from (53,
// 106, 128) to (53, 107, 129) with the fourth byte cleared, while a direct source at P 0 skips the
// draw.
TEST_F(BlendKinds, Subtractive) {
  const KindCase cases[] = {
      {"richest member", 1, 0, 1, 255, 0x808080, 1, 255, Bgrx(200, 100, 50, 128), Bgrx(150, 150, 150, 255),
       Bgrx(101, 127, 139, 0)},
      {"richest member, white", 1, 0, 1, 255, White, 1, 255, Bgrx(200, 100, 50, 128), Bgrx(150, 150, 150, 255),
       Bgrx(51, 103, 127, 0)},
      {"a colour minus itself", 1, 0, 0, 255, White, 0, -1, Bgrx(77, 88, 99), Bgrx(77, 88, 99, 5), Bgrx(0, 1, 1)},
      {"16-bit colour minus itself", 0, 0, 0, 255, White, 0, -1, 0x1234, 0x1234, 0x0800},
      {"blue stops at 0, red gains 1", 1, 0, 0, 255, White, 0, -1, Bgrx(20, 30, 0), Bgrx(10, 100, 50),
       Bgrx(0, 70, 51)},
      {"16-bit green 40 - 21", 0, 0, 0, 255, White, 0, -1, Rgb(0, 21, 0), Rgb(0, 40, 0), 0x0A80},
      {"16-bit white minus ones", 0, 0, 0, 255, White, 0, -1, Rgb(1, 1, 1), 0xFFFF, Rgb(31, 62, 30)},
      {"direct P 0 draws nothing", 1, 0, 0, 0, White, 0, -1, Bgrx(9, 9, 9), Bgrx(53, 106, 128, 127),
       Bgrx(53, 106, 128, 127)},
      {"palette P 0 rewrites", 1, 1, 0, 0, White, 0, -1, Bgrx(9, 9, 9), Bgrx(53, 106, 128, 127),
       Bgrx(53, 107, 129, 0)},
      {"16-bit palette P 0 rewrites", 0, 1, 0, 0, White, 0, -1, 0x1234, 0xFFFF, 0xFFDF},
      {"16-bit palette P 0 over black", 0, 1, 0, 0, White, 0, -1, 0x1234, 0, 0x0800},
      {"F 255, P 255: 255 subtracts 253", 1, 0, 0, 255, White, 0, 255, Bgrx(255, 0, 0), Bgrx(255, 0, 0),
       Bgrx(2, 1, 1)},
      {"16-bit alpha first, brightness second", 0, 0, 1, 255, 0x808080, 0, -1, 0x0080F800, 0xF800, Rgb(25, 0, 0)},
  };
  for (const KindCase& c : cases) CheckKind(3, c);
}

// Each 32-bit channel is destination * source >> 8, so white on white drops to 254, and the
// destination's fourth byte stays. Factors shrink the source first: F 128 turns 128 into 64, and
// 200 * 64 >> 8 = 50. In 16 bits, red and blue shift by 5 and green by 6: 31 * 31 >> 5 = 30 and 63
// * 63 >> 6 = 62, which is 0xF7DE. P plays no part here, so P 0 still draws.
TEST_F(BlendKinds, Multiplying) {
  const KindCase cases[] = {
      {"200 x 128", 1, 0, 0, 255, White, 0, -1, Bgrx(128, 128, 128), Bgrx(200, 200, 200, 0x21),
       Bgrx(100, 100, 100, 0x21)},
      {"F 255", 1, 0, 0, 255, White, 0, 255, Bgrx(128, 128, 128), Bgrx(200, 200, 200), Bgrx(99, 99, 99)},
      {"F 128", 1, 0, 0, 255, White, 0, 128, Bgrx(128, 128, 128), Bgrx(200, 200, 200), Bgrx(50, 50, 50)},
      {"F 128, A 255, transparency off", 1, 0, 1, 255, White, 0, 128, Bgrx(128, 128, 128, 255),
       Bgrx(200, 200, 200), Bgrx(49, 49, 49)},
      {"white on white", 1, 0, 0, 255, White, 0, -1, Bgrx(255, 255, 255), Bgrx(255, 255, 255), Bgrx(254, 254, 254)},
      {"16-bit white on white", 0, 0, 0, 255, White, 0, -1, 0xFFFF, 0xFFFF, 0xF7DE},
      {"16-bit white on white, F 255", 0, 0, 0, 255, White, 0, 255, 0xFFFF, 0xFFFF, 0xEFBD},
      {"black source", 1, 1, 0, 255, White, 0, -1, 0, Bgrx(200, 200, 200, 9), Bgrx(0, 0, 0, 9)},
      {"factor 0 blackens", 1, 0, 0, 255, White, 0, 0, Bgrx(255, 255, 255), Bgrx(200, 200, 200), 0},
      {"P 0 draws as P 255", 1, 0, 0, 0, White, 0, -1, Bgrx(128, 128, 128), Bgrx(200, 200, 200), Bgrx(100, 100, 100)},
      {"A 255, transparency on", 1, 0, 1, 255, White, 1, -1, Bgrx(255, 255, 255, 255), Bgrx(255, 255, 255),
       Bgrx(254, 254, 254)},
      {"A 255, transparency off", 1, 0, 1, 255, White, 0, -1, Bgrx(255, 255, 255, 255), Bgrx(255, 255, 255),
       Bgrx(253, 253, 253)},
      // Both blits skip it, as the devices' alpha test does: the clear part of a graph leaves the target.
      {"A 0, transparency on: skipped", 1, 0, 1, 255, White, 1, -1, Bgrx(255, 255, 255, 0), Bgrx(9, 9, 9, 7),
       Bgrx(9, 9, 9, 7)},
      {"16-bit A 0, transparency on: skipped", 0, 0, 1, 255, White, 1, -1, 0x0000FFFF, 0x1234, 0x1234},
      {"A 0, transparency off", 1, 0, 1, 255, White, 0, -1, Bgrx(255, 255, 255, 0), Bgrx(9, 9, 9, 7),
       Bgrx(0, 0, 0, 7)},
  };
  for (const KindCase& c : cases) CheckKind(4, c);
}

// Brightness applies after the inversion, so at 0x808080 a white source still gives 0 and a black
// one gives 127; the other order would leave white with a visible remainder. At P 255 the 32-bit
// result is 255 * 255 >> 8 = 254, whereas the 16-bit one reaches full white.
TEST_F(BlendKinds, InvertedSource) {
  const KindCase cases[] = {
      {"P 0 changes nothing", 1, 0, 0, 0, White, 0, -1, 0, Bgrx(1, 2, 3, 4), Bgrx(1, 2, 3, 4)},
      {"P 255, black over black", 1, 0, 0, 255, White, 0, -1, 0, Bgrx(0, 0, 0, 6), Bgrx(254, 254, 254, 6)},
      {"P 255, white over white", 1, 0, 0, 255, White, 0, -1, Bgrx(255, 255, 255), Bgrx(255, 255, 255), 0},
      {"P 128, black over black", 1, 0, 0, 128, White, 0, -1, 0, 0, Bgrx(127, 127, 127)},
      {"16-bit P 255, 0 over anything", 0, 0, 0, 255, White, 0, -1, 0, 0x1234, 0xFFFF},
      {"16-bit P 255, red over 0", 0, 0, 0, 255, White, 0, -1, 0xF800, 0, 0x07FF},
      {"brightness scales the inverse: white", 1, 0, 0, 255, 0x808080, 0, -1, Bgrx(255, 255, 255), 0, 0},
      {"brightness scales the inverse: black", 1, 0, 0, 255, 0x808080, 0, -1, 0, 0, Bgrx(127, 127, 127)},
      {"alpha 255, transparency on", 1, 0, 1, 255, White, 1, -1, Bgrx(10, 20, 30, 255), 0, Bgrx(244, 234, 224)},
      {"alpha 255, transparency off", 1, 0, 1, 255, White, 0, -1, Bgrx(10, 20, 30, 255), 0, Bgrx(243, 233, 223)},
      {"F 255, black over black", 1, 0, 0, 255, White, 0, 255, 0, 0, Bgrx(253, 253, 253)},
      {"palette entry inverted, not the index", 0, 1, 0, 255, White, 0, -1, 0xF800, 0, 0x07FF},
  };
  for (const KindCase& c : cases) CheckKind(10, c);
}

// Without a blend image the 32-bit rows fit destination * ((source * P >> 8) + 256 - P) >> 8, so a
// lower P moves the multiplier towards 256 and the destination shows through. At P 254, source 100
// gives 99 + 2 = 101 and 200 * 101 >> 8 = 78, while source 0 leaves 2 and 200 * 2 >> 8 = 1.
TEST_F(BlendKinds, FadedMultiplying) {
  const KindCase cases[] = {
      {"P 255", 1, 0, 0, 255, White, 0, -1, Bgrx(100, 255, 0), Bgrx(200, 255, 200, 3), Bgrx(78, 254, 0, 3)},
      {"P 254", 1, 0, 0, 254, White, 0, -1, Bgrx(100, 255, 0), Bgrx(200, 255, 200), Bgrx(78, 254, 1)},
      {"16-bit white over white, P 254", 0, 0, 0, 254, White, 0, -1, 0xFFFF, 0xFFFF, 0xFFFF},
      {"16-bit white over white, P 255", 0, 0, 0, 255, White, 0, -1, 0xFFFF, 0xFFFF, 0xF7DE},
      {"16-bit P 1 changes no field", 0, 0, 0, 1, White, 0, -1, 0, 0xFFFF, 0xFFFF},
      {"32-bit P 1, 255 under black", 1, 0, 0, 1, White, 0, -1, 0, Bgrx(255, 128, 0), Bgrx(254, 127, 0)},
      {"16-bit green keeps five more bits, transparency off", 0, 0, 1, 255, White, 0, -1, 0x00FF0020, 0x07E0,
       0x0020},
      {"16-bit A 255, transparency on: the table rule", 0, 0, 1, 255, White, 1, -1, 0x00FF0020, 0x07E0, 0x0000},
      {"16-bit P 254, A 255, transparency on", 0, 0, 1, 254, White, 1, -1, 0x00FFFFFF, 0xFFFF, 0xFFFF},
      {"16-bit P 254, A 255, transparency off", 0, 0, 1, 254, White, 0, -1, 0x00FFFFFF, 0xFFFF, 0xF7DE},
      {"alpha 0, transparency on", 1, 0, 1, 255, White, 1, -1, Bgrx(0, 0, 0, 0), Bgrx(9, 9, 9, 7), Bgrx(9, 9, 9, 7)},
      {"alpha 0, transparency off", 1, 0, 1, 255, White, 0, -1, Bgrx(0, 0, 0, 0), Bgrx(9, 9, 9, 7),
       Bgrx(9, 9, 9, 7)},
      {"F 255, black source", 1, 0, 0, 255, White, 0, 255, 0, Bgrx(255, 129, 128), Bgrx(1, 1, 0)},
      {"F 255, A 255, transparency off, black source", 1, 0, 1, 255, White, 0, 255, Bgrx(0, 0, 0, 255),
       Bgrx(255, 129, 128), Bgrx(2, 1, 1)},
  };
  for (const KindCase& c : cases) CheckKind(11, c);
}

// The packed 16-bit add and subtract give, field by field, the stated results for every
// pair of field values (blue exact, green and red on their upper bits with the carry or
// no-borrow of the field below).
TEST_F(BlendKinds, SixteenBitPackedFormsPerField) {
  for (int kind : {2, 3}) {
    // The steps change several fields at once: 0x461 adds 35 to green and 1 to blue, and 0x863
    // below adds 1 to red and 3 to both green and blue.
    for (std::uint32_t d = 0; d < 0x10000; d += 0x0421 + 0x40) {
      for (std::uint32_t e = 0; e < 0x10000; e += 0x0843 + 0x20) {
        Surface source(1, 1, 0), destination(2, 1, 0);
        source.set(0, 0, e);
        destination.fill(d);
        // At P 255 with no blend image the source goes in unscaled, so the reference can work on
        // its raw fields.
        SetMemImgBlendMode(kind, 255);
        Stretch(destination, source, 0, 0, 2, 1);
        // Fields are listed red, green, blue, the order in which the reference functions receive
        // them.
        const std::int64_t dd[3] = {d >> 11, (d >> 5) & 63, d & 31}, ee[3] = {e >> 11, (e >> 5) & 63, e & 31};
        const std::uint32_t expected =
            kind == 2 ? softblit_ref::RefAdd(false, dd, ee, d) : softblit_ref::RefSubtract(false, dd, ee);
        ASSERT_EQ(destination.get(1, 0), expected) << kind << " " << std::hex << d << " " << e;
        // Subtraction drops green's lowest bit, which is why white minus nothing is 0xFFDF in the
        // Subtractive table.
        if (kind == 3) {
          ASSERT_EQ(destination.get(1, 0) & 0x20, 0u);  // the lowest green bit is never set
        }
      }
    }
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
