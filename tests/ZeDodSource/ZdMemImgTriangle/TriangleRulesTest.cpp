// The triangle's pixel rules on one pixel: stated cases of both formats, then random triangles,
// sources and states against the naive model.
#include <gtest/gtest.h>

#include <random>

#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitTestSupport.h"
#include "tests/ZeDodSource/ZdMemImgTriangle/TriangleModel.h"

namespace ZeDod::testing_support {
namespace {

// One texel (or, with source Flat, the colour) drawn on the single pixel of a 1 x 1 image.
struct TexelCase {
  // Names the rule under test and is printed when the pixel differs, which tells the table's rows
  // apart in the output.
  const char* what;
  int colorType;
  TriSource source;
  // Handed to SetMemImgBlendMode as they stand. Param is 255 in rows where the strength is not the
  // point.
  int kind, param;
  std::uint32_t bright;
  int transparent;
  std::uint32_t texel;  // the texel word (palette: the entry; alpha sources: with the alpha)
  // Compared with the whole texel word for direct sources but with the palette index for palette
  // sources. DrawTexel stores index 7, so a palette row with key 7 and transparency must skip,
  // whatever colour the entry holds.
  std::uint32_t key;
  int factor;  // blend factor, -1 for no blend image
  // The pixel before and after the draw. Rows that must skip or draw nothing have the same value
  // in both.
  std::uint32_t destination, expected;
};

// Builds the smallest scene that reaches the pixel rule: a 1 x 1 target, a 1 x 1 source and a 1 x
// 1 blend image, all in the state the row asks for. It draws one triangle and returns the pixel.
// The unused images are still built, but a null pointer keeps them out of the draw.
std::uint32_t DrawTexel(const TexelCase& c) {
  Surface d(1, 1, c.colorType);
  d.set(0, 0, c.destination);
  const bool palette = c.source == TriSource::Palette, alpha = c.source == TriSource::DirectAlpha;
  Surface s(1, 1, c.colorType, palette ? 1 : 0, alpha ? 1 : 0, c.key);
  Surface blend(1, 1, MemImgColorSingle8);
  // The value 9 is arbitrary: the next line fills the whole border table with the factor, so the
  // blend pixel leads to that factor whichever entry it selects.
  blend.set(0, 0, 9);
  std::memset(MemImgBorderTable, c.factor < 0 ? 0 : c.factor, sizeof MemImgBorderTable);
  // A palette source holds an index, so the colour goes into entry 7 of the palette instead of the
  // pixel. Entries are four bytes wide for colour type 1 and two bytes for type 0, hence both the
  // offset and the copied length depend on the type.
  if (palette) {
    s.set(0, 0, 7);
    std::memcpy(static_cast<std::uint8_t*>(s.base().Palette) + 7 * (c.colorType == 1 ? 4 : 2), &c.texel,
                c.colorType == 1 ? 4 : 2);
  } else if (c.source != TriSource::Flat) {
    s.set(0, 0, c.texel);
  }
  // The raster call takes neither blend kind nor brightness, so both must be set before it.
  SetMemImgBlendMode(c.kind, c.param);
  SetMemImgDrawBright(c.bright);
  // Three vertices of x, y, u, v each: (0,0), (2,0) and (0,2), with the texture running from 0 to
  // 1. Legs of two pixels make sure that pixel (0,0) is covered.
  const int v[12] = {0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 0, 1};
  MemImg_RasterTriangle(&d.image, c.source == TriSource::Flat ? nullptr : &s.image, v, c.transparent,
                        c.factor < 0 ? nullptr : &blend.image, static_cast<int>(c.texel));
  return d.get(0, 0);
}

class TriangleRules : public BlitTest, public ::testing::WithParamInterface<TexelCase> {};

TEST_P(TriangleRules, GiveTheStatedPixel) {
  const TexelCase& c = GetParam();
  EXPECT_EQ(DrawTexel(c), c.expected) << c.what;
}

// No texel in the table equals NoKey, not even in its low 16 bits, so a direct source with it is
// never skipped by key. The palette rows that must draw use 0x100 instead, which differs from
// index 7.
constexpr std::uint32_t W = 0xFFFFFF, NoKey = 0xDEADBEEF;
using S = TriSource;

// The expected values are exact, including rounding and carries between channels. At p 254, 255
// over 0 gives 255 x 254 / 256 = 253 (0xFD). In 16 bits at p 128, red 31 over 0 gives 15 but 0
// over 31 gives 16, so the half is not rounded to the same side. Adding blue 20 + 20 stops at 31
// and sets the lowest green bit. A change to the arithmetic that looks harmless can therefore
// break a row.
const TexelCase kTexelCases[] = {
    // 32-bit destinations.
    {"32: kind 1 p 255 copies like kind 0, fourth byte too", 1, S::Direct, 1, 255, W, 0, 0x7F102030, NoKey, -1, 0x01020304,
     0x7F102030},
    {"32: kind 1 p 254, 255 over 0", 1, S::Direct, 1, 254, W, 0, 0xFF, NoKey, -1, 0x55000000, 0x550000FD},
    {"32: kind 1 p 0 leaves the pixel", 1, S::Direct, 1, 0, W, 0, 0xFF, NoKey, -1, 0x11223344, 0x11223344},
    {"32: kind 2 p 0 leaves the pixel", 1, S::Direct, 2, 0, W, 0, 0xFF, NoKey, -1, 0x11223344, 0x11223344},
    {"32: kind 3 p 0 direct leaves the pixel", 1, S::Direct, 3, 0, W, 0, 0xFF, NoKey, -1, 0x11223344, 0x11223344},
    {"32: kind 3 p 0 palette subtracts zero", 1, S::Palette, 3, 0, W, 0, 0xFF, 0x100, -1, 0x55204060, 0x00214160},
    {"32: kind 2 green 1 + 1", 1, S::Direct, 2, 255, W, 0, 0x000100, NoKey, -1, 0x000100, 0x000100},
    // Green overflows: 255, and its carry sets red's lowest bit.
    {"32: kind 2 green 100 + 200", 1, S::Direct, 2, 255, W, 0, 100 << 8, NoKey, -1, 200 << 8, 0x01FF00},
    // Subtracting zero sets the lowest bits of green and red.
    {"32: kind 3 green 6 - 0", 1, S::Direct, 3, 255, W, 0, 0, NoKey, -1, 6 << 8, 0x010700},
    {"32: key equal in all four bytes skips", 1, S::Direct, 0, 255, W, 1, 0x12345678, 0x12345678, -1, 5, 5},
    {"32: key differing in the fourth byte draws", 1, S::Direct, 0, 255, W, 1, 0x12345678, 0x13345678, -1, 5,
     0x12345678},
    {"32: palette index equal to the key skips", 1, S::Palette, 0, 255, W, 1, 0x00ABCDEF, 7, -1, 5, 5},
    {"32: flat kind 10 bright 0x808080 on black fades toward 255", 1, S::Flat, 10, 128, 0x808080, 0, 0, NoKey, -1, 0,
     0x7F7F7F},
    {"32: textured kind 10 bright 0x808080, black toward 128", 1, S::Direct, 10, 255, 0x808080, 0, 0, NoKey, -1, 0,
     0x7F7F7F},
    {"32: flat kind 0 stores the fourth byte", 1, S::Flat, 0, 255, W, 0, 0xAB010203, NoKey, -1, 0, 0xAB010203},
    // Multiplying: alpha 0 under transparency leaves the target (as the devices' alpha test does),
    // without transparency it multiplies by 0.
    {"32: kind 4 alpha 0 with transparency skips", 1, S::DirectAlpha, 4, 255, W, 1, 0x00FFFFFF, NoKey, -1,
     0x55FFFFFF, 0x55FFFFFF},
    {"32: kind 4 alpha 0 without transparency gives black", 1, S::DirectAlpha, 4, 255, W, 0, 0x00FFFFFF, NoKey, -1,
     0x55FFFFFF, 0x55000000},
    {"32: kind 0 alpha 0 with transparency skips", 1, S::DirectAlpha, 0, 255, W, 1, 0x00FFFFFF, NoKey, -1, 5, 5},
    {"32: kind 0 alpha 255 with transparency copies", 1, S::DirectAlpha, 0, 255, W, 1, 0xFF102030, NoKey, -1, 5,
     0xFF102030},
    {"32: kind 0 alpha 255 without transparency fades 255/256", 1, S::DirectAlpha, 0, 255, W, 0, 0xFF0000FF, NoKey, -1,
     0x000000, 0x0000FE},
    {"32: kind 0 with blend factor 128", 1, S::Direct, 0, 255, W, 0, 0xFF, NoKey, 128, 0, 0x7F},
    {"32: kind 7 draws nothing", 1, S::Direct, 7, 255, W, 0, 0xFF, NoKey, -1, 5, 5},
    // 16-bit destinations.
    {"16: kind 1 p 128 red 31 over 0", 0, S::Direct, 1, 128, W, 0, Rgb(31, 0, 0), NoKey, -1, 0, Rgb(15, 0, 0)},
    {"16: kind 1 p 128 red 0 over 31", 0, S::Direct, 1, 128, W, 0, 0, NoKey, -1, Rgb(31, 0, 0), Rgb(16, 0, 0)},
    {"16: kind 0 factor 128 red 31 over 0", 0, S::Direct, 0, 255, W, 0, Rgb(31, 0, 0), NoKey, 128, 0, Rgb(15, 0, 0)},
    {"16: kind 4 31 x 31 and 63 x 63", 0, S::Direct, 4, 255, W, 0, Rgb(31, 63, 0), NoKey, -1, Rgb(31, 63, 0),
     Rgb(30, 62, 0)},
    {"16: kind 1 p 255 stores like kind 0", 0, S::Direct, 1, 255, W, 0, Rgb(3, 4, 5), NoKey, -1, 0, Rgb(3, 4, 5)},
    {"16: kind 1 p 254 red 31 over 0", 0, S::Direct, 1, 254, W, 0, Rgb(31, 0, 0), NoKey, -1, 0, Rgb(30, 0, 0)},
    {"16: kind 1 p 0 leaves the pixel", 0, S::Direct, 1, 0, W, 0, Rgb(31, 0, 0), NoKey, -1, 77, 77},
    {"16: kind 2 p 0 leaves the pixel", 0, S::Direct, 2, 0, W, 0, Rgb(31, 0, 0), NoKey, -1, 77, 77},
    {"16: kind 3 p 0 direct leaves the pixel", 0, S::Direct, 3, 0, W, 0, Rgb(31, 0, 0), NoKey, -1, 77, 77},
    {"16: kind 3 p 0 palette turns black into red 1", 0, S::Palette, 3, 0, W, 0, Rgb(31, 0, 0), 0x100, -1, 0,
     Rgb(1, 0, 0)},
    {"16: kind 2 green 1 + 1", 0, S::Direct, 2, 255, W, 0, Rgb(0, 1, 0), NoKey, -1, Rgb(0, 1, 0), Rgb(0, 1, 0)},
    {"16: kind 2 blue 20 + 20", 0, S::Direct, 2, 255, W, 0, Rgb(0, 0, 20), NoKey, -1, Rgb(0, 0, 20), Rgb(0, 1, 31)},
    {"16: kind 3 green 7 - 0", 0, S::Direct, 3, 255, W, 0, 0, NoKey, -1, Rgb(0, 7, 0), Rgb(1, 6, 0)},
    {"16: palette index equal to the key skips", 0, S::Palette, 0, 255, W, 1, Rgb(1, 2, 3), 7, -1, 5, 5},
    {"16: direct texel equal to the key skips", 0, S::Direct, 0, 255, W, 1, Rgb(1, 2, 3), Rgb(1, 2, 3), -1, 5, 5},
    {"16: direct texel not equal to the key draws", 0, S::Direct, 0, 255, W, 1, Rgb(1, 2, 3), Rgb(1, 2, 4), -1, 5,
     Rgb(1, 2, 3)},
    {"16: flat kind 10 bright 0x808080 colour 0", 0, S::Flat, 10, 255, 0x808080, 0, 0, NoKey, -1, 0, Rgb(31, 63, 31)},
    {"16: textured kind 10 bright 0x808080 black texel", 0, S::Direct, 10, 255, 0x808080, 0, 0, NoKey, -1, 0,
     Rgb(15, 31, 15)},
    {"16: flat kind 0 white stores the low 16 bits", 0, S::Flat, 0, 255, W, 0, 0xABCD1234, NoKey, -1, 0, 0x1234},
    {"16: alpha 0 with transparency skips", 0, S::DirectAlpha, 0, 255, W, 1, 0x00FFFF, NoKey, -1, 5, 5},
    {"16: alpha 255 with transparency stores the source", 0, S::DirectAlpha, 0, 255, W, 1, 0xFF0000 | Rgb(31, 63, 31),
     NoKey, -1, 0, Rgb(31, 63, 31)},
    {"16: alpha 255 without transparency is one step short", 0, S::DirectAlpha, 0, 255, W, 0,
     0xFF0000 | Rgb(31, 63, 31), NoKey, -1, 0, Rgb(30, 62, 30)},
    // Green keeps five more bits of the product: (1280 x 65536 + (660 - 1280) x 40000) >> 16 is
    // 901, green 28, where the plain rule would give 40 + floor(-20 x 40000 / 65536) = 27.
    {"16: kind 11 alpha source, white, no blend image: the green exception", 0, S::DirectAlpha, 11, 200, W, 0,
     200u << 16 | Rgb(0, 33, 0), NoKey, -1, Rgb(0, 40, 0), Rgb(0, 28, 0)},
    {"16: kind 4 alpha 0 with transparency skips", 0, S::DirectAlpha, 4, 255, W, 1, Rgb(31, 63, 31), NoKey, -1,
     0xFFFF, 0xFFFF},
    {"16: kind 4 alpha 0 without transparency gives black", 0, S::DirectAlpha, 4, 255, W, 0, Rgb(31, 63, 31), NoKey,
     -1, 0xFFFF, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, TriangleRules, ::testing::ValuesIn(kTexelCases));

// Runs the same table through the naive model. The random comparisons further down only show that
// rasteriser and model agree, so this ties the model itself to the stated values.
TEST_F(BlitTest, TriangleModelAgreesWithTheStatedCases) {
  for (const TexelCase& c : kTexelCases) {
    TriangleCase t{};
    t.colorType = c.colorType;
    t.kind = c.kind;
    t.param = c.param;
    t.bright = c.bright;
    t.transparent = c.transparent;
    t.keyInUse = 1;
    t.source = c.source;
    t.colour = c.texel;
    std::uint32_t got = c.destination;
    // A kind that draws nothing has no pixel rule to evaluate, so the untouched destination itself
    // must be the expected value, as for kind 7, where both are 5.
    if (ModelKindDrawsNothing(t)) {
      EXPECT_EQ(got, c.expected) << c.what;
      continue;
    }
    if (c.source == S::Flat) {
      got = ModelFlatPixel(t, c.destination);
    } else {
      TexelIn in{};
      // Must match the index DrawTexel stores, or the palette rows with key 7 would no longer skip
      // here.
      in.index = 7;
      // Splits the row's packed texel into colour and alpha. With a 16-bit alpha source the colour
      // is the low 16 bits and alpha the next eight: 200u << 16 | Rgb(0, 33, 0) gives alpha 200
      // and the word Rgb(0, 33, 0). In 32 bits alpha is the top byte and the word stays whole.
      // Sources without alpha count as 255.
      in.word = c.source == S::DirectAlpha && c.colorType == 0 ? (c.texel & 0xFFFF) : c.texel;
      in.a = c.source != S::DirectAlpha ? 255 : (c.colorType == 1 ? c.texel >> 24 : (c.texel >> 16) & 0xFF);
      in.f = c.factor;
      got = ModelTexturedPixel(t, c.key, in, c.destination);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Two triangles sharing a diagonal draw a 4 x 4 source at its own size. Every texel has a
// different value from 1 to 16, so a shifted or swapped texel shows up as a wrong number.
TEST_F(BlitTest, TexturedQuadPutsEachTexelOnItsPixel) {
  for (int colorType : {0, 1}) {
    Surface d(8, 8, colorType);
    d.fill(0);
    Surface s(4, 4, colorType);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) s.set(x, y, static_cast<std::uint32_t>(1 + x + 4 * y));
    }
    // Adding onto a black target makes double coverage visible: a pixel drawn by both triangles
    // shows twice its texel, where a copy would hide it.
    SetMemImgBlendMode(2, 255);
    // Here u equals x and v equals y at each corner, so pixel (x, y) must take texel (x, y). The
    // second triangle shares the edge from (4,0) to (0,4).
    const int first[12] = {0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4};
    const int second[12] = {4, 0, 4, 0, 0, 4, 0, 4, 4, 4, 4, 4};
    MemImg_RasterTriangle(&d.image, &s.image, first, 0, nullptr, 0);
    MemImg_RasterTriangle(&d.image, &s.image, second, 0, nullptr, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // These are the pixels on the shared diagonal x + y = 4 that lie inside the quad, and both
        // triangles draw them. Their texels 8, 11 and 14 double to 16, 22 and 28, which still fit
        // the five blue bits of the 16-bit format, so nothing saturates.
        const bool twice = (x == 3 && y == 1) || (x == 2 && y == 2) || (x == 1 && y == 3);
        const std::uint32_t texel = x < 4 && y < 4 ? static_cast<std::uint32_t>(1 + x + 4 * y) : 0;
        EXPECT_EQ(d.get(x, y), twice ? 2 * texel : texel) << x << "," << y << " type " << colorType;
      }
    }
  }
}

// Arguments the rasteriser must turn down: a source of another pixel format, a blend image
// narrower than the source, a source 8200 wide, a target with a palette or with alpha, and a
// vertex at 9000, past the 8191 that the whole-range test still draws with.
TEST_F(BlitTest, TriangleRefusals) {
  Surface d(8, 8, 1), s16(4, 4, 0), s(4, 4, 1), smallBlend(3, 4, MemImgColorSingle8), pal(4, 4, 1, 1);
  Surface big(8200, 1, 1), alphaDest(8, 8, 1, 0, 1);
  d.fill(0);
  const auto before = d.all();
  const int v[12] = {0, 0, 0, 0, 7, 0, 3, 0, 0, 7, 0, 3};
  MemImg_RasterTriangle(&d.image, &s16.image, v, 0, nullptr, 0);
  MemImg_RasterTriangle(&d.image, &s.image, v, 0, &smallBlend.image, 0);
  MemImg_RasterTriangle(&d.image, &big.image, v, 0, nullptr, 0);
  MemImg_RasterTriangle(&pal.image, nullptr, v, 0, nullptr, 5);
  MemImg_RasterTriangle(&alphaDest.image, nullptr, v, 0, nullptr, 5);
  const int far[12] = {0, 0, 0, 0, 9000, 0, 3, 0, 0, 7, 0, 3};
  MemImg_RasterTriangle(&d.image, nullptr, far, 0, nullptr, 5);
  EXPECT_EQ(d.all(), before);
  // The same vertices with valid arguments must change the target. Without this, the unchanged
  // image above could simply mean that the triangle covers no pixel.
  MemImg_RasterTriangle(&d.image, nullptr, v, 0, nullptr, 5);
  EXPECT_NE(d.all(), before);
}

// Draws one case from the generator. The order and number of the picks fix what each case number
// means, so inserting or moving a pick changes all cases after it. Standard libraries may also
// implement uniform_int_distribution differently, so a case number need not name the same triangle
// on another platform.
TriangleCase RandomTriangleCase(std::mt19937& rng, int i) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int kinds[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
  TriangleCase c{};
  c.colorType = i & 1;
  c.width = pick(1, 20);
  c.height = pick(1, 20);
  // The area may start up to 3 pixels before the image and end up to 3 past it, which exercises
  // clipping. Right and bottom are picked from left and top upwards, so the area can be empty but
  // never reversed, and the bounds given to pick stay in order.
  c.area[0] = pick(-3, c.width);
  c.area[1] = pick(-3, c.height);
  c.area[2] = pick(c.area[0], c.width + 3);
  c.area[3] = pick(c.area[1], c.height + 3);
  c.kind = kinds[pick(0, 8)];
  // Favours the ends and their neighbours, where special cases such as p 0, 254 and 255 sit. The
  // last entry is drawn from the generator even when another one is chosen.
  const int params[] = {0, 1, 128, 254, 255, pick(0, 255)};
  c.param = params[pick(0, 5)];
  c.bright = pick(0, 1) ? 0xFFFFFF : static_cast<std::uint32_t>(rng());
  c.transparent = pick(0, 1);
  // The cast relies on the source forms having the values 0 to 3.
  c.source = static_cast<TriSource>(pick(0, 3));
  c.srcW = pick(1, 12);
  c.srcH = pick(1, 12);
  c.keyInUse = pick(0, 3) != 0;
  c.blend = pick(0, 2) == 0;
  // From one smaller than the source to two larger, so blend images that are too small also occur.
  // A source of width 1 with -1 would give 0, which the checks below raise to 1.
  c.blendW = c.srcW + pick(-1, 2);
  c.blendH = c.srcH + pick(-1, 2);
  if (c.blendW < 1) c.blendW = 1;
  if (c.blendH < 1) c.blendH = 1;
  for (int k = 0; k < 3; ++k) {
    // Positions reach past an image of at most 20 pixels on each side, and texture coordinates
    // reach past a source of at most 12.
    c.vertices[4 * k] = pick(-8, 28);
    c.vertices[4 * k + 1] = pick(-8, 28);
    c.vertices[4 * k + 2] = pick(-4, 16);
    c.vertices[4 * k + 3] = pick(-4, 16);
  }
  c.colour = static_cast<std::uint32_t>(rng());
  c.seed = static_cast<std::uint32_t>(rng());
  return c;
}

TEST_F(BlitTest, RandomTrianglesEqualTheNaiveModel) {
  // A fixed seed repeats the same cases on each run, so the case number in a failure is enough to
  // find it again.
  std::mt19937 rng(5354);
  for (int i = 0; i < 6000; ++i) {
    const TriangleCase c = RandomTriangleCase(rng, i);
    const std::string why = CheckTriangleCase(c);
    // An empty text means agreement. The assertion ends the test at the first difference, since
    // later cases would add little.
    ASSERT_TRUE(why.empty()) << "case " << i << " type " << c.colorType << " kind " << c.kind << " p " << c.param
                             << " source " << static_cast<int>(c.source) << " blend " << c.blend << " transparent "
                             << c.transparent << ": " << why;
  }
}

// Vertices at both ends of the range lie 16383 pixels apart, further than a difference of two
// fixed positions holds in 32 bits: the walk, the texture gradients and the edges still equal
// the naive model's, flat and textured, on both pixel formats.
TEST_F(BlitTest, TrianglesAcrossTheWholeRangeEqualTheNaiveModel) {
  // Each row holds three vertices of x, y, u, v. In the second, u equals x and v equals y, so its
  // long edge runs along the image's diagonal and the texture coordinates span the whole range as
  // well.
  const int corners[][12] = {
      {-8192, -8192, 0, 0, 8191, -8192, 8191, 0, -8192, 8191, 0, 8191},
      {-8192, -8192, -8192, -8192, 8191, -8192, 8191, -8192, 8191, 8191, 8191, 8191},
      {8191, 8191, 0, 0, -8192, 5, 3, 3, 4, -8192, 8191, -8192},
  };
  for (int type = 0; type < 2; ++type) {
    for (const auto& vertices : corners) {
      for (const TriSource source : {TriSource::Flat, TriSource::Direct}) {
        TriangleCase c{};
        c.colorType = type;
        c.width = c.height = 16;
        // Left and top stay 0 from the initialiser, so the draw area is the whole 16 x 16 image.
        // Kind stays 0 in the same way.
        c.area[2] = c.area[3] = 16;
        c.param = 255;
        c.bright = 0xFFFFFF;
        c.source = source;
        c.srcW = c.srcH = 8;
        c.blendW = c.blendH = 8;
        std::copy(std::begin(vertices), std::end(vertices), c.vertices);
        c.colour = 0x123456;
        c.seed = 76;
        const std::string why = CheckTriangleCase(c);
        EXPECT_TRUE(why.empty()) << "type " << type << " source " << static_cast<int>(source) << ": " << why;
      }
    }
  }
}

// A 64 x 32 picture on four corners far off the image (a parallelogram: the top edge from x0 to
// x1 at row y0, the bottom one `shear` columns a row further right at row y1), drawn as the
// deformed-graph wrapper draws it: two triangles. Each pixel left of the right edge in rows y0
// to y1 - 1 takes the texel of the straight map, u = 64 (x - x0 - shear (y - y0)) / (x1 - x0)
// and v = 32 (y - y0) / (y1 - y0) rounded down, by the naive model's rule of the blend kind;
// the rest of the 640 x 320 image is untouched. Both pixel formats; a copy, a fade and a
// multiply over a destination of varying pixels.
TEST_F(BlitTest, GraphsOnCornersFarOffTheImageShowTheTexelsOfTheirMap) {
  // 64-bit fields, because the expected map is computed from them: with x0 at -2000000000, 64
  // times the distance to a pixel is about 1.28e11, far beyond 32 bits.
  struct FarCorners {
    std::int64_t x0, x1, y0, y1, shear;
  };
  const FarCorners cases[] = {
      {-9000, 600, 0, 320, 0},         {-100000, 600, 0, 320, 0}, {-100000, 600, 0, 320, 1},
      {-2000000000, 600, 0, 320, 0},   {0, 640, -100000, 320, 0}, {-9000, 600, -30000, 300, 0},
  };
  const struct {
    int kind, param;
  } states[] = {{0, 255}, {1, 100}, {4, 255}};
  constexpr int W = 640, H = 320, SW = 64, SH = 32;
  for (int type = 0; type < 2; ++type) {
    // Colours encode the texel's position: red follows u and green follows v. In 16 bits, red has
    // 32 steps for 64 columns, so neighbouring columns share a red in pairs.
    const auto texel = [type](int u, int v) -> std::uint32_t {
      return type == 1 ? 0xFF000000u | static_cast<std::uint32_t>(4 * u) << 16 | static_cast<std::uint32_t>(8 * v + 4) << 8 | 0x80u
                       : static_cast<std::uint32_t>(u / 2) << 11 | static_cast<std::uint32_t>(2 * v + 1) << 5 | 0x10u;
    };
    const auto back = [type](int x, int y) -> std::uint32_t {
      const std::uint32_t c = static_cast<std::uint32_t>(x * 7 + y * 13);
      return type == 1 ? 0xFF000000u | (c & 0xFF) << 16 | (c >> 2 & 0xFF) << 8 | (c >> 4 & 0xFF) : c & 0xFFFF;
    };
    Surface source(SW, SH, type);
    for (int v = 0; v < SH; ++v)
      for (int u = 0; u < SW; ++u) source.set(u, v, texel(u, v));
    for (const auto& state : states) {
      for (const FarCorners& c : cases) {
        // The condition lets through the sheared shape and those whose x0 is -9000.
        if (state.kind != 0 && c.shear == 0 && c.x0 != -9000) continue;  // the other states on two of the shapes
        SCOPED_TRACE(::testing::Message() << "type " << type << " kind " << state.kind << " corners x " << c.x0
                                          << ".." << c.x1 << " y " << c.y0 << ".." << c.y1 << " shear " << c.shear);
        Surface d(W, H, type);
        // Refilled for every case, since the fade and the multiply depend on what the target held
        // before.
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) d.set(x, y, back(x, y));
        SetMemImgBlendMode(state.kind, state.param);
        const auto at = [](std::int64_t v) { return static_cast<int>(v); };
        // How far the bottom edge is shifted: shear 1 over 320 rows moves it 320 columns, so its
        // right end lies at 920.
        const std::int64_t dx = c.shear * (c.y1 - c.y0);
        // The quad is split along the edge from (x1, y0) to (x0 + dx, y1), which both triangles
        // contain. The double-draw rule below depends on this choice of diagonal.
        const int first[12] = {at(c.x0), at(c.y0), 0, 0, at(c.x1), at(c.y0), SW, 0, at(c.x0 + dx), at(c.y1), 0, SH};
        const int second[12] = {at(c.x1),      at(c.y0), SW, 0,  at(c.x0 + dx), at(c.y1),
                                0,             SH,       at(c.x1 + dx), at(c.y1), SW, SH};
        MemImg_RasterFarTexturedTriangle(&d.image, &source.image, first, 0, nullptr);
        MemImg_RasterFarTexturedTriangle(&d.image, &source.image, second, 0, nullptr);
        TriangleCase model{};
        model.colorType = type;
        model.kind = state.kind;
        model.param = state.param;
        model.bright = 0xFFFFFF;
        model.source = TriSource::Direct;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            std::uint32_t expected = back(x, y);
            // Distance from the left edge within this row. For corners x -9000..600, pixel 0 of
            // row 0 lies 9000 along an edge of 9600, so u = 64 x 9000 / 9600 = 60. The test below
            // admits only distances of zero or more, so the integer divisions round down.
            const std::int64_t along = x - c.x0 - c.shear * (y - c.y0);
            if (y >= c.y0 && y < c.y1 && along >= 0 && x < c.x1 + c.shear * (y - c.y0)) {
              const int u = static_cast<int>(SW * along / (c.x1 - c.x0));
              const int v = static_cast<int>(SH * (y - c.y0) / (c.y1 - c.y0));
              // Both triangles draw the column the shared edge from (x1, y0) to (x0 + dx, y1)
              // rounds to in each row (its crossing plus a half, rounded down): a fade or a
              // multiply meets it twice there.
              const std::int64_t Y = c.y1 - c.y0;
              // The edge's crossing plus a half, scaled by 2Y to stay in integers. For the first
              // shape at row 10 the crossing is 600 - 9600 x 10 / 320 = 300, twice is 192320, and
              // divided by 640 that gives column 300.
              const std::int64_t twice = 2 * c.x1 * Y + 2 * (c.x0 + dx - c.x1) * (y - c.y0) + Y;
              // Division in C++ rounds toward zero, so negative values need their own branch to
              // round down. Otherwise a value between -1 and 0 would become column 0, and the
              // model would blend that pixel twice.
              const std::int64_t shared = twice >= 0 ? twice / (2 * Y) : -((-twice + 2 * Y - 1) / (2 * Y));
              const int times = x == shared ? 2 : 1;
              // The second pass takes the first one's result as its destination, just as the
              // second triangle meets the pixel left by the first. Alpha 255 and factor -1 stand
              // for a source without alpha and no blend image.
              for (int k = 0; k < times; ++k) expected = ModelTexturedPixel(model, 0, TexelIn{texel(u, v), 0, 255, -1}, expected);
            }
            // Counts every wrong pixel but describes only the first three, so a shifted picture
            // does not flood the output.
            if (d.get(x, y) != expected && ++wrong <= 3)
              ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << d.get(x, y) << ", expected "
                            << expected;
          }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
