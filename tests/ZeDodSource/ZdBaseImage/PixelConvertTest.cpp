// The pixel converter: one table of single-pixel conversions with their expected bytes, then
// the cases that need more than one pixel (dithering, the 4-bit destination, remapping).
#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"

namespace ZeDod {
namespace {

using ImageTest::Bytes;

enum class Fmt { Argb8, Xrgb8, Rgb24, Bgr24, Rgb565, X1555, Palette8, Grey8, Abgr8, Float4 };

PixelFormat Make(Fmt f) {
  PixelFormat p{};
  switch (f) {
    case Fmt::Argb8: SetupArgb8Format(&p); break;
    case Fmt::Xrgb8: SetupXrgb8Format(&p); break;
    case Fmt::Rgb24: SetupRgb24Format(&p); break;
    case Fmt::Bgr24: SetupBgr24Format(&p); break;
    case Fmt::Rgb565: SetupRgb565Format(&p); break;
    case Fmt::X1555: SetupXrgb1555Format(&p); break;
    case Fmt::Palette8: SetupPalette8CubeFormat(&p, 0); break;
    case Fmt::Grey8: SetupGrayPalette8Format(&p); break;
    case Fmt::Abgr8: SetupAbgr8Format(&p); break;
    case Fmt::Float4: SetupRgbaFloatFormat(&p); break;
  }
  return p;
}

struct Case {
  const char* name;
  Fmt from;
  Bytes source;
  Fmt to;
  int key;  // -1: no transparent colour
  int dither;
  Bytes expected;
  int result;
};

TEST(ConvertPixelFormatRect, SinglePixels) {
  const Case cases[] = {
      // General route (a BGR 8:8:8 destination has no dedicated loop): widening rounds down
      // v x 255 / max, so 5-bit 16 becomes 131 and 6-bit 32 becomes 129.
      {"565 mid grey widened", Fmt::Rgb565, {0x10, 0x84}, Fmt::Bgr24, -1, 0, {131, 129, 131}, 0},
      {"565 white widened", Fmt::Rgb565, {0xFF, 0xFF}, Fmt::Bgr24, -1, 0, {255, 255, 255}, 0},
      // Dedicated loops repeat the high bits below them: 5-bit 31 becomes 255; 5-bit 16 becomes
      // 128 + 4 = 132 and 6-bit 32 becomes 128 + 2 = 130.
      {"565 white into ARGB8 loop", Fmt::Rgb565, {0xFF, 0xFF}, Fmt::Argb8, -1, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"565 mid grey into ARGB8 loop", Fmt::Rgb565, {0x10, 0x84}, Fmt::Argb8, -1, 0, {132, 130, 132, 0xFF}, 0},
      {"ARGB red to 565", Fmt::Argb8, {0, 0, 255, 0x40}, Fmt::Rgb565, -1, 0, {0x00, 0xF8}, 0},
      {"ARGB red to X1R5G5B5 sets the spare bit", Fmt::Argb8, {0, 0, 255, 0}, Fmt::X1555, -1, 0, {0x00, 0xFC}, 0},
      {"RGB 8:8:8 gets full alpha", Fmt::Rgb24, {1, 2, 3}, Fmt::Argb8, -1, 0, {1, 2, 3, 255}, 0},
      {"keyed green keeps its colour with alpha 0", Fmt::Rgb24, {0, 255, 0}, Fmt::Argb8, 0x00FF00, 0, {0, 255, 0, 0}, 0},
      {"other colours stay opaque", Fmt::Rgb24, {0, 0, 255}, Fmt::Argb8, 0x00FF00, 0, {0, 0, 255, 255}, 0},
      {"keyed through the general route", Fmt::Rgb565, {0xE0, 0x07}, Fmt::Argb8, 0x00FF00, 1, {0, 255, 0, 0}, 0},
      {"ARGB to ABGR swaps red and blue", Fmt::Argb8, {1, 2, 3, 4}, Fmt::Abgr8, -1, 0, {3, 2, 1, 4}, 0},
      {"ARGB to XRGB copies the alpha byte", Fmt::Argb8, {1, 2, 3, 4}, Fmt::Xrgb8, -1, 0, {1, 2, 3, 4}, 0},
      {"XRGB to ARGB makes the spare byte opaque", Fmt::Xrgb8, {1, 2, 3, 4}, Fmt::Argb8, -1, 0, {1, 2, 3, 0xFF}, 0},
      {"keyed XRGB to ARGB", Fmt::Xrgb8, {0, 255, 0, 9}, Fmt::Argb8, 0x00FF00, 0, {0, 255, 0, 0}, 0},
      // A GL read-back (R, G, B, A bytes) into the screen's layouts: the spare byte of XRGB is
      // full, as the general route writes it; 5- and 6-bit channels keep their high bits.
      {"ABGR to XRGB fills the spare byte", Fmt::Abgr8, {1, 2, 3, 4}, Fmt::Xrgb8, -1, 0, {3, 2, 1, 0xFF}, 0},
      {"ABGR to ARGB keeps the alpha", Fmt::Abgr8, {1, 2, 3, 4}, Fmt::Argb8, -1, 0, {3, 2, 1, 4}, 0},
      {"ABGR to RGB 8:8:8", Fmt::Abgr8, {1, 2, 3, 4}, Fmt::Rgb24, -1, 0, {3, 2, 1}, 0},
      {"ABGR to 565", Fmt::Abgr8, {0xFF, 0x84, 0x10, 0x00}, Fmt::Rgb565, -1, 0, {0x22, 0xFC}, 0},
      {"ABGR to X1R5G5B5", Fmt::Abgr8, {0x08, 0xFF, 0x80, 0x00}, Fmt::X1555, -1, 0, {0xF0, 0x87}, 0},
      {"RGB to grey palette picks the nearest level", Fmt::Rgb24, {100, 100, 100}, Fmt::Grey8, -1, 0, {100}, 0},
      {"palette entry to RGB", Fmt::Grey8, {77}, Fmt::Rgb24, -1, 0, {77, 77, 77}, 0},
      {"float grey to the nearest palette level", Fmt::Float4,
       {0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F}, Fmt::Grey8, -1, 0, {127}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelFormat from = Make(c.from), to = Make(c.to);
    Bytes destination(c.expected.size() + 4, 0xEE);
    const RECT rect{0, 0, 1, 1};
    const int result = ConvertPixelFormatRect(destination.data(), 16, &to, c.source.data(), 16, &from, nullptr, 0,
                                              nullptr, &rect, c.key >= 0, c.key >= 0 ? c.key : 0, c.dither, 0, 0, 0,
                                              0, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + c.expected.size()), c.expected);
    EXPECT_EQ(destination[c.expected.size()], 0xEE);
  }
}

TEST(ConvertPixelFormatRect, OptionsAndRefusals) {
  const PixelFormat argb = Make(Fmt::Argb8), rgb = Make(Fmt::Rgb24), grey = Make(Fmt::Grey8);
  // An alpha image of one palette pixel whose entry has red 128 gives the alpha.
  PixelFormat alphaFormat = Make(Fmt::Palette8);
  alphaFormat.Palette[5] = {0, 0, 128, 0};
  const std::uint8_t alphaPixel = 5;
  const std::uint8_t source[3] = {10, 20, 30};
  std::uint8_t out[4] = {};
  const RECT one{0, 0, 1, 1};
  EXPECT_EQ(ConvertPixelFormatRect(out, 4, &argb, source, 4, &rgb, &alphaPixel, 1, &alphaFormat, &one, 0, 0, 0, 0, 0, 0,
                                   0, 0),
            0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{10, 20, 30, 128}));
  // Alpha only keeps the colour channels at 0; alpha from red takes the red channel.
  EXPECT_EQ(ConvertPixelFormatRect(out, 4, &argb, source, 4, &rgb, nullptr, 0, nullptr, &one, 0, 0, 0, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 255}));
  EXPECT_EQ(ConvertPixelFormatRect(out, 4, &argb, source, 4, &rgb, nullptr, 0, nullptr, &one, 0, 0, 0, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{10, 20, 30, 30}));

  // 8-bit to 8-bit copies answer the largest byte copied.
  const std::uint8_t bytes[3] = {3, 9, 4};
  std::uint8_t copy[3] = {};
  const RECT three{0, 0, 3, 1};
  EXPECT_EQ(ConvertPixelFormatRect(copy, 3, &grey, bytes, 3, &grey, nullptr, 0, nullptr, &three, 0, 0, 0, 0, 0, 0, 0, 0), 9);
  EXPECT_EQ(Bytes(copy, copy + 3), (Bytes{3, 9, 4}));

  // A rectangle of XRGB inside a larger image into a place of a larger ARGB image: each pixel
  // lands at its own place with an opaque alpha; what lies outside stays.
  const PixelFormat xrgb = Make(Fmt::Xrgb8);
  std::uint8_t wide[3 * 4 * 4];  // 4 x 3 pixels, pixel (x, y) = bytes x, y, 7, 0
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = wide + (y * 4 + x) * 4;
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 7, p[3] = 0;
    }
  std::uint8_t placed[5 * 4 * 4];  // 5 x 4 pixels
  std::fill(std::begin(placed), std::end(placed), std::uint8_t{0xEE});
  const RECT inner{1, 1, 4, 3};  // 3 x 2 pixels from (1, 1)
  EXPECT_EQ(ConvertPixelFormatRect(placed, 5 * 4, &argb, wide, 4 * 4, &xrgb, nullptr, 0, nullptr, &inner, 0, 0, 0, 0, 0,
                                   0, 2, 1),
            0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE("destination pixel " + std::to_string(x) + ", " + std::to_string(y));
      const std::uint8_t* p = placed + (y * 5 + x) * 4;
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const Bytes expected = inside ? Bytes{static_cast<std::uint8_t>(x - 1), static_cast<std::uint8_t>(y), 7, 0xFF}
                                    : Bytes{0xEE, 0xEE, 0xEE, 0xEE};
      EXPECT_EQ(Bytes(p, p + 4), expected);
    }

  // An empty rectangle writes nothing.
  std::uint8_t untouched[4] = {7, 7, 7, 7};
  const RECT empty{2, 0, 2, 1};
  EXPECT_EQ(ConvertPixelFormatRect(untouched, 4, &argb, source, 4, &rgb, nullptr, 0, nullptr, &empty, 0, 0, 0, 0, 0, 0,
                                   0, 0),
            -1);
  EXPECT_EQ(Bytes(untouched, untouched + 4), (Bytes{7, 7, 7, 7}));

  // Two pixels per byte: only from 8-bit sources at an even destination x; the second pixel
  // of a pair is the high nibble, an odd last pixel gets a byte of its own.
  PixelFormat nibbles{};
  nibbles.ColorBits = 4;
  const std::uint8_t indices[3] = {1, 2, 3};
  std::uint8_t packed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ConvertPixelFormatRect(packed, 4, &nibbles, indices, 3, &grey, nullptr, 0, nullptr, &three, 0, 0, 0, 0, 0, 0,
                                   1, 0),
            -1);
  EXPECT_EQ(ConvertPixelFormatRect(packed, 4, &nibbles, indices, 3, &grey, nullptr, 0, nullptr, &three, 0, 0, 0, 0, 0, 0,
                                   2, 0),
            0);
  EXPECT_EQ(Bytes(packed, packed + 4), (Bytes{0xEE, 0x21, 0x03, 0xEE}));
}

TEST(ConvertPixelFormatRect, OrderedDitherFollowsTheMatrix) {
  // Grey 127 to 5:6:5: red and blue keep 15 and drop 7 (3 bits); the threshold 8 x M / 16 is
  // below 7 for M up to 13, so those positions round up to 16.
  const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const PixelFormat argb = Make(Fmt::Argb8), rgb565 = Make(Fmt::Rgb565);
  std::vector<std::uint32_t> source(16, 0xFF7F7F7Fu);
  std::vector<std::uint16_t> out(16, 0);
  const RECT rect{0, 0, 4, 4};
  ASSERT_EQ(ConvertPixelFormatRect(out.data(), 8, &rgb565, source.data(), 16, &argb, nullptr, 0, nullptr, &rect, 0, 0,
                                   DitherOrdered, 0, 0, 0, 0, 0),
            0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const int expected = matrix[j][i] <= 13 ? 16 : 15;
      EXPECT_EQ(out[j * 4 + i] >> 11, expected) << i << "," << j;
      EXPECT_EQ(out[j * 4 + i] & 0x1F, expected) << i << "," << j;
    }
  }
  // Carried remainder: 7 of 7 dropped per pixel, so every second pixel rounds up... after
  // the sum first exceeds 7 (pixel 2: 14 > 7 keeps 6; pixel 3: 13 > 7 keeps 5; ...).
  ASSERT_EQ(ConvertPixelFormatRect(out.data(), 8, &rgb565, source.data(), 16, &argb, nullptr, 0, nullptr, &rect, 0, 0,
                                   DitherCarried, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(out[0] >> 11, 15);
  EXPECT_EQ(out[1] >> 11, 16);
  EXPECT_EQ(out[2] >> 11, 16);
}

TEST(ConvertPixelFormatRect, PaletteRemapAndFloats) {
  PixelFormat from = Make(Fmt::Grey8), to = Make(Fmt::Palette8);
  const std::uint8_t indices[2] = {255, 0};
  std::uint8_t out[2] = {};
  const RECT rect{0, 0, 2, 1};
  EXPECT_EQ(ConvertPixelFormatRect(out, 2, &to, indices, 2, &from, nullptr, 0, nullptr, &rect, 0, 0, 0, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(out[0], 255);  // white is the cube's last entry
  EXPECT_EQ(out[1], 0);

  const PixelFormat floats = Make(Fmt::Float4), argb = Make(Fmt::Argb8);
  const float pixel[4] = {1.5f, 0.5f, -1.0f, 1.0f};
  std::uint8_t bytes[4] = {};
  const RECT one{0, 0, 1, 1};
  EXPECT_EQ(ConvertPixelFormatRect(bytes, 4, &argb, pixel, 16, &floats, nullptr, 0, nullptr, &one, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0, 127, 255, 255}));
  float back[4] = {};
  EXPECT_EQ(ConvertPixelFormatRect(back, 16, &floats, bytes, 4, &argb, nullptr, 0, nullptr, &one, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[1], 127.0f / 255.0f);
  EXPECT_EQ(back[2], 0.0f);
}

}  // namespace
}  // namespace ZeDod
