// Random shapes in every mode, format and draw state against the naive model.
#include <random>

#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeTestSupport.h"

namespace ZeDod::testing_support {
namespace {

TEST_F(ShapeTest, RandomShapesEqualTheNaiveModel) {
  std::mt19937 rng(4753);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The last three modes draw nothing, so the destination must come back unchanged.
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
  for (int i = 0; i < 4000; ++i) {
    ShapeCase c{};
    c.colorType = i & 1;
    c.width = pick(1, 24);
    c.height = pick(1, 24);
    c.area[0] = pick(-4, c.width);
    c.area[1] = pick(-4, c.height);
    // Starting from the left edge keeps the area ordered but lets it be empty; the upper bound
    // stays above the lower one, as the distribution requires.
    c.area[2] = pick(c.area[0], c.width + 4);
    c.area[3] = pick(c.area[1], c.height + 4);
    c.mode = modes[pick(0, 9)];
    // Favours the ends, where modes 1 to 3 switch to drawing nothing or, for mode 1, to a plain
    // write.
    const int params[] = {0, 1, 128, 254, 255, pick(0, 255)};
    c.param = params[pick(0, 5)];
    c.bright = pick(0, 1) ? 0xFFFFFF : static_cast<std::uint32_t>(rng());
    c.colour = static_cast<std::uint32_t>(rng()) & (c.colorType == 0 ? 0xFFFF : 0xFFFFFFFF);
    c.kind = i % 6;
    for (int& v : c.v) v = pick(-12, 36);
    // The circle and ovals read these two as sizes rather than as a second corner, so they are
    // kept small. Kind 5 ignores them.
    if (c.kind >= 2) {
      c.v[2] = pick(-14, 14);
      c.v[3] = pick(-14, 14);
    }
    c.seed = static_cast<std::uint32_t>(rng());
    const std::string why = CheckShapeCase(c);
    ASSERT_TRUE(why.empty()) << "case " << i << " kind " << c.kind << " mode " << c.mode << " p " << c.param
                             << " type " << c.colorType << ": " << why;
  }
}

}  // namespace
}  // namespace ZeDod::testing_support
