// The colour rules every shape applies, checked on one pixel filled by the rectangle fill.
#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeTestSupport.h"

namespace ZeDod::testing_support {
namespace {

struct ShapeRuleCase {
  const char* what;
  int colorType, mode, param;
  std::uint32_t bright, colour, destination, expected;
};

// Runs one row through the real fill. Mode and brightness are global draw state, so both are set
// before the call; the null rect covers the single pixel.
std::uint32_t FillOnePixel(const ShapeRuleCase& c) {
  Surface s(1, 1, c.colorType);
  s.set(0, 0, c.destination);
  SetMemImgBlendMode(c.mode, c.param);
  SetMemImgDrawBright(c.bright);
  MemImg_FillRect(&s.image, nullptr, static_cast<int>(c.colour));
  return s.get(0, 0);
}

// Brightness that leaves colours alone. Another value scales each channel by c * b >> 8, so in
// such a colour even a channel brightness of 255 turns 255 into 254.
constexpr std::uint32_t White = 0xFFFFFF;

// Joins the shared shape fixture with the parameter access that TEST_P needs.
class ShapeRules : public ShapeTest, public ::testing::WithParamInterface<ShapeRuleCase> {};

TEST_P(ShapeRules, GivesTheStatedPixel) {
  const ShapeRuleCase& c = GetParam();
  EXPECT_EQ(FillOnePixel(c), c.expected) << c.what;
}

// Bgrx takes blue first, so Bgrx(255, 255, 254) dims red: 255 * 254 >> 8 = 253. In packed adds an
// overflow sets the low bit of the next channel: 16-bit blue 31 + 1 stays 31 and green becomes 1.
// In the 32-bit subtract of 1, blue is exact, 48 to 47, while green works on its upper bits and
// gets its low bit set because blue did not go below zero: (16 - 0) * 2 + 1 = 33.
const ShapeRuleCase kShapeRuleCases[] = {
    {"bright 254,255,255 on 32-bit white", 1, 0, 255, Bgrx(255, 255, 254), 0xFFFFFFFF, 0, Bgrx(254, 254, 253, 255)},
    {"bright 254,255,255 on 16-bit white", 0, 0, 255, Bgrx(255, 255, 254), 0xFFFF, 0, Rgb(30, 62, 30)},
    {"bright with a top byte counts as white", 1, 0, 255, 0x01FFFFFF, Bgrx(1, 2, 3, 0xFF), 0, Bgrx(1, 2, 3, 0xFF)},
    {"mode 1 p 255 writes the colour's fourth byte", 1, 1, 255, White, Bgrx(9, 8, 7, 0xFF), Bgrx(1, 1, 1, 5),
     Bgrx(9, 8, 7, 0xFF)},
    {"mode 1 p 0 draws nothing", 1, 1, 0, White, Bgrx(9, 8, 7, 0xFF), Bgrx(1, 1, 1, 5), Bgrx(1, 1, 1, 5)},
    {"mode 1 p 128 mixes, keeps byte 3", 1, 1, 128, White, Bgrx(255, 0, 100), Bgrx(0, 255, 0, 7),
     Bgrx(127, 127, 50, 7)},
    {"mode 4 at p 0 still multiplies", 1, 4, 0, White, Bgrx(128, 255, 0), Bgrx(200, 200, 200, 9), Bgrx(100, 199, 0, 9)},
    {"mode 10 at p 0 rewrites the pixel itself", 1, 10, 0, White, 0, Bgrx(3, 4, 5, 6), Bgrx(3, 4, 5, 6)},
    {"mode 11 at p 0 rewrites the pixel itself", 1, 11, 0, White, 0, Bgrx(3, 4, 5, 6), Bgrx(3, 4, 5, 6)},
    {"mode 10 p 255 colour 0 over 0 gives 254", 1, 10, 255, White, 0, Bgrx(0, 0, 0, 3), Bgrx(254, 254, 254, 3)},
    {"16-bit mode 10 p 255 colour 0 over 0", 0, 10, 255, White, 0, 0, 0xFFFF},
    {"16-bit add: blue 31 + 1", 0, 2, 255, White, Rgb(0, 0, 1), Rgb(0, 0, 31), Rgb(0, 1, 31)},
    {"16-bit add: green 63 + 63", 0, 2, 255, White, Rgb(0, 63, 0), Rgb(0, 63, 0), Rgb(1, 63, 0)},
    {"16-bit add saturates everything", 0, 2, 255, White, 0xFFFF, 0xFFFF, 0xFFFF},
    {"16-bit subtract of 0 clears green's low bit", 0, 3, 255, White, 0, Rgb(1, 1, 0), Rgb(1, 0, 0)},
    {"32-bit add: red 255 + 2 carries into byte 3", 1, 2, 255, White, Bgrx(0, 0, 2), Bgrx(0, 0, 255, 0x80),
     Bgrx(0, 0, 255, 1)},
    {"32-bit subtract of 1", 1, 3, 255, White, Bgrx(1, 1, 1), Bgrx(48, 32, 16, 0x44), Bgrx(47, 33, 17, 0)},
    {"16-bit multiply", 0, 4, 9, White, Rgb(31, 63, 16), Rgb(31, 63, 31), Rgb(30, 62, 15)},
    {"16-bit colour upper bits are dropped", 0, 0, 255, White, 0xFFFF0000u | Rgb(1, 2, 3), 0, Rgb(1, 2, 3)},
    {"parameter above 255 counts as 255", 1, 2, 1000, White, Bgrx(1, 1, 1), 0, Bgrx(1, 1, 1)},
    {"mode 5 draws nothing", 1, 5, 255, White, 0xFFFFFFFF, 7, 7},
    {"mode 9 draws nothing", 0, 9, 255, White, 0xFFFF, 7, 7},
    {"mode 12 draws nothing", 1, 12, 255, White, 0xFFFFFFFF, 7, 7},
    {"mode -1 draws nothing", 1, -1, 255, White, 0xFFFFFFFF, 7, 7},
};
// Every row becomes its own test, numbered by position, so inserting a row in the middle renumbers
// those after it; the row's text identifies a failure.
INSTANTIATE_TEST_SUITE_P(Table, ShapeRules, ::testing::ValuesIn(kShapeRuleCases));

// The table agrees with the per-channel model: the model is checked against the stated cases
// before it serves as the reference of the random comparisons.
TEST_F(ShapeTest, NaiveModelAgreesWithTheStatedCases) {
  for (const ShapeRuleCase& c : kShapeRuleCases) {
    // The model writes through this pointer unconditionally, so it must be valid. The flag is not
    // checked: where nothing is drawn the model returns the destination, which is what those rows
    // expect.
    bool drawn = false;
    EXPECT_EQ(ModelShapePixel(c.colorType, {c.mode, c.param, c.bright}, c.colour, c.destination, &drawn), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
