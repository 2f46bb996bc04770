// Pixel-format builders, packing and unpacking of colours, and half floats.
#include <cmath>
#include <set>

#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"

namespace ZeDod {
namespace {

// Builds pixel formats from channel masks and from the named set-up calls, then checks the derived
// fields and the colours packed into and read back from them. Expected values are worked by hand,
// with tables of cases where several formats share one rule. Palettes, half floats and screen
// colours have tests of their own. The tests stand alone except for the screen colour source,
// which is shared by the whole program and has to be put back after use.
struct MaskCase {
  const char* name;
  int bits;
  std::uint32_t r, g, b, a;
  // Bits of the pixel that no channel mask covers: 0x7C00, 0x3E0 and 0x1F together make 0x7FFF, so
  // a 16-bit pixel leaves 0x8000, one bit at shift 15.
  std::uint32_t spare;
  int spareShift, spareWidth;
};

TEST(PixelFormat, SetupDerivesSpareBitsFromMasks) {
  const MaskCase cases[] = {
      {"xrgb8", 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8},
      {"argb8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {"x1r5g5b5", 16, 0x7C00, 0x3E0, 0x1F, 0, 0x8000, 15, 1},
      {"r5g6b5", 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    PixelFormat f;
    // Filling with junk first means a field that set-up fails to write cannot pass as zero.
    std::memset(&f, 0xAB, sizeof f);
    EXPECT_EQ(SetupPixelFormat(&f, c.bits, c.r, c.g, c.b, c.a), 0);
    EXPECT_EQ(f.SpareMask, c.spare);
    EXPECT_EQ(f.SpareShift, c.spareShift);
    EXPECT_EQ(f.SpareWidth, c.spareWidth);
    EXPECT_EQ(f.PixelBytes, c.bits / 8);
    EXPECT_EQ(f.Palette[7].Red, 0);  // zero-filled, palette included
  }
  PixelFormat f;
  // With no bit count or masks the size comes from the later arguments: 4 x 16 bits make 8 bytes.
  SetupPixelFormat(&f, 0, 0, 0, 0, 0, 4, 16, 1);
  EXPECT_EQ(f.PixelBytes, 8);
  EXPECT_EQ(f.RedMask | f.GreenMask | f.BlueMask | f.AlphaMask, 0u);
  EXPECT_EQ(f.FloatFlag, 1);
  // A mask with a hole is described by its lowest run only.
  SetupPixelFormat(&f, 16, 0xF0F, 0, 0, 0);
  EXPECT_EQ(f.RedShift, 0);
  EXPECT_EQ(f.RedWidth, 4);
}

TEST(PixelFormat, PackAndUnpackByTheFormatsRules) {
  PixelFormat rgb565{}, xrgb8{}, argb8{}, x1555{};
  SetupRgb565Format(&rgb565);
  SetupXrgb8Format(&xrgb8);
  SetupArgb8Format(&argb8);
  SetupXrgb1555Format(&x1555);
  EXPECT_EQ(PackPixelColor(&rgb565, 255, 255, 255, 0), 0xFFFFu);
  // 0x87 is 135: 135 >> 3 is 0x10 for five bits, 135 >> 2 is 0x21 for six.
  EXPECT_EQ(PackPixelColor(&rgb565, 0x87, 0x87, 0x87, 0), (0x10u << 11) | (0x21u << 5) | 0x10u);  // low bits dropped
  EXPECT_EQ(PackPixelColor(&xrgb8, 1, 2, 3, 0) >> 24, 0xFFu);
  // Without an alpha mask the alpha argument, 77, is ignored and the spare bits are set to ones.
  EXPECT_EQ(PackPixelColor(&xrgb8, 1, 2, 3, 77), 0xFF010203u);
  EXPECT_EQ(PackPixelColor(&argb8, 1, 2, 3, 77), 0x4D010203u);

  struct Case {
    const PixelFormat* f;
    std::uint32_t value;
    int r, g, b, a;
  } cases[] = {
      {&x1555, 0x7FFF, 255, 255, 255, 0},
      {&rgb565, 0x001F, 0, 0, 255, 0},
      // Narrow channels repeat their high bits: 16 -> 128 | 4, 6-bit 32 -> 128 | 2.
      {&rgb565, 0x8410, 132, 130, 132, 0},
      {&rgb565, 0x081E, 8, 0, 247, 0},
      {&argb8, 0x80112233, 0x11, 0x22, 0x33, 0x80},
  };
  for (const Case& c : cases) {
    // Starting at -1, a value no channel can have, exposes an output left unwritten.
    int r = -1, g = -1, b = -1, a = -1;
    EXPECT_EQ(UnpackPixelColor(c.f, c.value, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, c.r) << std::hex << c.value;
    EXPECT_EQ(g, c.g) << std::hex << c.value;
    EXPECT_EQ(b, c.b) << std::hex << c.value;
    EXPECT_EQ(a, c.a) << std::hex << c.value;
  }
}

TEST(PixelFormat, PalettesPickTheNearestEntry) {
  PixelFormat grey{}, cube{};
  SetupGrayPalette8Format(&grey);
  for (int level : {0, 1, 77, 128, 255}) EXPECT_EQ(PackPixelColor(&grey, level, level, level, 0), static_cast<std::uint32_t>(level));
  SetupPalette8CubeFormat(&cube, 1);
  std::set<std::uint32_t> colours;
  // Alpha stays out of the key, so the 256 entries must differ in colour alone.
  for (const PaletteEntry& e : cube.Palette) colours.insert(static_cast<std::uint32_t>(e.Red) << 16 | e.Green << 8 | e.Blue);
  EXPECT_EQ(colours.size(), 256u);
  EXPECT_EQ(cube.Palette[255].Red, 255);
  EXPECT_EQ(cube.Palette[255].Green, 255);
  EXPECT_EQ(cube.Palette[255].Blue, 255);
  EXPECT_EQ(cube.Palette[255].Alpha, 255);
  EXPECT_EQ(cube.AlphaMask, 0xFF000000u);
  // Entry 9: red (1 x 255 / 7), green (1 x 255 / 7), blue 0.
  EXPECT_EQ(cube.Palette[9].Red, 36);
  EXPECT_EQ(cube.Palette[9].Green, 36);
}

TEST(PixelFormat, HalfFloatsWithoutSpecialCases) {
  EXPECT_EQ(HalfFloatToFloat(0x3C00), 1.0f);
  EXPECT_EQ(FloatToHalfFloat(1.0f), 0x3C00);
  EXPECT_EQ(FloatToHalfFloat(1.0e-6f), 0);
  // Exponent 0 is read like any other, with the implied leading one, so negative zero becomes
  // -2^-15.
  EXPECT_EQ(HalfFloatToFloat(0x8000), -std::ldexp(1.0f, -15));
  EXPECT_EQ(HalfFloatToFloat(0xC000), -2.0f);
  EXPECT_EQ(FloatToHalfFloat(0.5f), 0x3800);
  EXPECT_EQ(FloatToHalfFloat(-2.0f), 0xC000);
  FloatColor c;
  EXPECT_EQ(MakeFloatColor(&c, 0.1f, 0.2f, 0.3f, 0.4f), &c);
  EXPECT_EQ(c.b, 0.3f);
}

TEST(PixelFormat, ScreenColourOnTheDeviceAndSoftwarePaths) {
  EXPECT_EQ(MakeScreenColor(1, 2, 3), 0xFF010203u);
  // Static, so the lambda below can reach it without a capture and still convert to a plain
  // function pointer.
  static PixelFormat software;
  SetupRgb565Format(&software);
  SetScreenColorSource([] { return 0; }, [] { return static_cast<const PixelFormat*>(&software); });
  EXPECT_EQ(MakeScreenColor(255, 0, 255), 0xF81Fu);
  int r, g, b;
  SplitScreenColor(0xF81F, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
  // The source outlives this test, so it is cleared; colours then split as eight-bit channels
  // again.
  SetScreenColorSource(nullptr, nullptr);
  SplitScreenColor(0xFF102030, &r, &g, &b);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(b, 0x30);
}

}  // namespace
}  // namespace ZeDod
