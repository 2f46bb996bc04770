#include "tools/gamedata/SampleFog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/gamedata/PngWriter.h"

namespace gamedata {

namespace {

// One cloud's shadow: an ellipse with a soft edge, its darkest value in the middle.
struct CloudShadow {
  double x, y, radiusX, radiusY;
  double depth;  // how much of the light it takes at its middle, 0 to 1
};

constexpr CloudShadow kClouds[] = {
    {90, 70, 110, 55, 0.35},   {400, 120, 140, 70, 0.30}, {250, 300, 120, 60, 0.40},
    {560, 380, 130, 65, 0.30}, {20, 420, 100, 50, 0.35},
};

// The distance on a torus of the image's size, so that the image repeats without a seam
// when it scrolls and wraps.
double WrappedDelta(double a, double b, double span) {
  double d = std::fabs(a - b);
  return std::min(d, span - d);
}

}  // namespace

DatabaseTypeContents SampleImageListType() {
  DatabaseTypeContents images = SimpleType("遠景・フォグ画像", {2000, 1000, 1001, 1002}, kSampleFogRow + 1);
  images.fieldNames = {"ファイル名", "X速度", "Y速度", "視差"};
  images.dataNames.assign(static_cast<std::size_t>(kSampleFogRow + 1), "");
  images.dataNames[kSampleFogRow] = "雲の影";
  images.records[kSampleFogRow] = {{kSampleFogSpeedX, kSampleFogSpeedY, 0}, {kSampleFogFile}};
  return images;
}

namespace {

std::vector<std::uint8_t> EncodeSampleFogImage() {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(kSampleFogWidth) * kSampleFogHeight * 4);
  for (int y = 0; y < kSampleFogHeight; ++y) {
    for (int x = 0; x < kSampleFogWidth; ++x) {
      double light = 1.0;
      for (const CloudShadow& c : kClouds) {
        const double dx = WrappedDelta(x + 0.5, c.x, kSampleFogWidth) / c.radiusX;
        const double dy = WrappedDelta(y + 0.5, c.y, kSampleFogHeight) / c.radiusY;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r < 1.0) light *= 1.0 - c.depth * (0.5 + 0.5 * std::cos(r * 3.14159265358979));
      }
      // A shadow a little bluer than grey, as under a sky.
      const auto channel = [light](double tint) {
        return static_cast<std::uint8_t>(std::clamp(255.0 * (1.0 - (1.0 - light) * tint), 0.0, 255.0));
      };
      rgba.insert(rgba.end(), {channel(1.0), channel(0.95), channel(0.8), 255});
    }
  }
  return EncodePngRgba(kSampleFogWidth, kSampleFogHeight, rgba);
}

}  // namespace

bool WriteSampleFogImage(const std::string& dataFolder) {
  // The image never changes: a program that writes the sample game for each of its cases
  // computes and encodes it once.
  static const std::vector<std::uint8_t> png = EncodeSampleFogImage();
  return WriteFileBytes(dataFolder + kSampleFogFile, png);
}

}  // namespace gamedata
