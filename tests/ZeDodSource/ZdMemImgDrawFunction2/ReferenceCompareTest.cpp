// Both blits against the naive model on random images, rectangles, angles and settings, in
// every variant of the loop choice: format, palette, source alpha, blend kind and parameter,
// blend image, brightness and transparency.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZdMemImgDrawFunction2/SoftBlitTestSupport.h"

namespace ZeDod::testing_support {
namespace {

class AgainstReference : public BlitTest {};

struct Variant {
  int colorType, palette, alpha;
  int kind, param;
  std::uint32_t bright;
  bool blend;
  int transparent;
};

// Every combination of the loop choice with the kinds that draw, plus some that do not, and
// parameters at both ends and in between.
std::vector<Variant> AllVariants() {
  std::vector<Variant> out;
  const int kinds[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
  const int params[] = {0, 1, 128, 254, 255};
  for (int colorType = 0; colorType < 2; ++colorType) {
    for (int layout = 0; layout < 3; ++layout) {  // direct, direct with alpha, palette
      for (int kind : kinds) {
        for (int param : params) {
          for (int flags = 0; flags < 8; ++flags) {
            out.push_back({colorType, layout == 2, layout == 1, kind, param,
                           (flags & 1) ? 0x00FFFFFFu : 0x5A80C3u, (flags & 2) != 0, (flags & 4) ? 1 : 0});
          }
        }
      }
    }
  }
  return out;
}

// The source, destination and blend image of one comparison.
struct Scene {
  Surface source, destination, blend;
  Scene(const Variant& v, int w, int h, std::mt19937& random)
      : source(w, h, v.colorType, v.palette, v.alpha, 0), destination(24, 20, v.colorType),
        blend(w + random() % 3, h + random() % 3, MemImgColorSingle8) {
    Randomise(source, random);
    Randomise(destination, random);
    for (int y = 0; y < blend.image.Height; ++y) {
      for (int x = 0; x < blend.image.Width; ++x) blend.set(x, y, random() & 255);
    }
    // A key that some pixels meet: a pixel of the source itself.
    source.base().ColorKey = v.palette ? random() % 8 : source.get(random() % w, random() % h);
    source.base().ColorKeyInUse = static_cast<int>(random() % 4 != 0);
    for (int i = 0; i < 256; ++i) MemImgBorderTable[i] = static_cast<std::uint8_t>(random());
    SetMemImgBlendMode(v.kind, v.param);
    SetMemImgDrawBright(v.bright);
    const int area[4] = {static_cast<int>(random() % 4), static_cast<int>(random() % 4),
                         24 - static_cast<int>(random() % 4), 20 - static_cast<int>(random() % 4)};
    SetMemImgDrawArea(area);
  }
};

TEST_F(AgainstReference, StretchedEqualsTheModelInEveryVariant) {
  std::mt19937 random(47);
  int compared = 0, changed = 0;
  for (const Variant& v : AllVariants()) {
    const int w = 1 + static_cast<int>(random() % 6), h = 1 + static_cast<int>(random() % 6);
    Scene scene(v, w, h, random);
    int rect[4];
    for (int i = 0; i < 4; ++i) rect[i] = static_cast<int>(random() % 30) - 3;
    if (rect[2] - rect[0] == w && rect[3] - rect[1] == h) rect[2] += 1;  // the point blit's own case
    Twin expected(scene.destination);
    const softblit_ref::Images model{&expected.copy.image, &scene.source.image, v.blend ? &scene.blend.image : nullptr};
    softblit_ref::Stretched(model, rect, v.transparent != 0);
    Twin before(scene.destination);
    Stretch(scene.destination, scene.source, rect[0], rect[1], rect[2], rect[3], v.transparent,
            v.blend ? &scene.blend : nullptr);
    if (scene.destination.all() != before.copy.all()) ++changed;
    ASSERT_EQ(scene.destination.all(), expected.copy.all())
        << "type " << v.colorType << " palette " << v.palette << " alpha " << v.alpha << " kind " << v.kind
        << " P " << v.param << " bright " << std::hex << v.bright << std::dec << " blend " << v.blend
        << " transparent " << v.transparent << " rect " << rect[0] << "," << rect[1] << "," << rect[2] << ","
        << rect[3];
    ++compared;
  }
  EXPECT_GT(compared, 2000);
  EXPECT_GT(changed, 1000);  // the comparisons are not of untouched images
}

TEST_F(AgainstReference, RotatedEqualsTheModelInEveryVariant) {
  std::mt19937 random(48);
  std::uniform_real_distribution<float> angles(-7.0f, 7.0f), scales(0.3f, 2.6f);
  int changed = 0;
  for (const Variant& v : AllVariants()) {
    const int w = 1 + static_cast<int>(random() % 7), h = 1 + static_cast<int>(random() % 7);
    Scene scene(v, w, h, random);
    const int cx = static_cast<int>(random() % 28) - 2, cy = static_cast<int>(random() % 24) - 2;
    const float angle = random() % 5 == 0 ? 0.0f : angles(random);
    float sx = scales(random), sy = random() % 3 == 0 ? sx : scales(random);
    if (random() % 6 == 0) sx = -sx;
    Twin expected(scene.destination);
    const softblit_ref::Images model{&expected.copy.image, &scene.source.image, v.blend ? &scene.blend.image : nullptr};
    softblit_ref::Rotated(model, cx, cy, angle, sx, sy);
    Twin before(scene.destination);
    Rotate(scene.destination, scene.source, cx, cy, angle, sx, sy, v.blend ? &scene.blend : nullptr);
    if (scene.destination.all() != before.copy.all()) ++changed;
    ASSERT_EQ(scene.destination.all(), expected.copy.all())
        << "type " << v.colorType << " palette " << v.palette << " alpha " << v.alpha << " kind " << v.kind
        << " P " << v.param << " blend " << v.blend << " centre " << cx << "," << cy << " angle " << angle
        << " scales " << sx << "," << sy;
  }
  EXPECT_GT(changed, 1000);
}

}  // namespace
}  // namespace ZeDod::testing_support
