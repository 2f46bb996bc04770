// The lightness and hue kinds: brightness scale and hue/saturation/brightness, on an integer
// hue, saturation and lightness decomposition of each pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZeDodSource/ZdGraphFilter/PixelKinds.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

namespace {

struct Decomposed {
  int Min, Max, Sum, Lightness, Saturation;
  int DistR, DistG, DistB;  // (max - c) x 256 / (max - min), for coloured pixels
};

// Division of numbers below 65536 by 1..511 through ceil(2^32 / d): exact in that range, and
// much cheaper than a division per channel.
struct Reciprocals {
  std::uint64_t Of[512];
  Reciprocals() {
    Of[0] = 0;
    for (std::uint64_t d = 1; d < 512; ++d) Of[d] = ((std::uint64_t{1} << 32) + d - 1) / d;
  }
};
const Reciprocals kReciprocals;

inline int Divide(int numerator, int divisor) {
  return static_cast<int>((static_cast<std::uint64_t>(numerator) * kReciprocals.Of[divisor]) >> 32);
}

// The fully saturated colour (red, green, blue) of each hue position 0..1535: sector k = P >> 8
// ramps one channel by f = P & 255.
struct SectorColours {
  std::uint8_t Colour[1536][3];
  SectorColours() {
    for (int p = 0; p < 1536; ++p) {
      const int k = p >> 8, f = p & 255;
      const int table[6][3] = {{255, f, 0}, {255 - f, 255, 0}, {0, 255, f}, {0, 255 - f, 255}, {f, 0, 255},
                               {255, 0, 255 - f}};
      for (int ch = 0; ch < 3; ++ch) Colour[p][ch] = static_cast<std::uint8_t>(table[k][ch]);
    }
  }
};
const SectorColours kSectors;

Decomposed Decompose(int r, int g, int b) {
  Decomposed d{};
  d.Min = std::min({r, g, b});
  d.Max = std::max({r, g, b});
  d.Sum = d.Min + d.Max;
  d.Lightness = d.Sum >> 1;
  if (d.Min == d.Max) return d;
  const int range = d.Max - d.Min;
  d.Saturation = Divide(range * 256, d.Lightness <= 128 ? d.Sum : 512 - d.Sum);
  d.DistR = Divide((d.Max - r) * 256, range);
  d.DistG = Divide((d.Max - g) * 256, range);
  d.DistB = Divide((d.Max - b) * 256, range);
  return d;
}

// The channel pulled toward 128 by the saturation missing from 256.
inline int Desaturate(int x, int saturation) { return x + (((128 - x) * (256 - saturation)) >> 8); }

}  // namespace

void BrightnessScalePixel(const std::uint8_t* in, int minimum, int scale, std::uint8_t* out) {
  const int r = in[2], g = in[1], b = in[0];
  const Decomposed d = Decompose(r, g, b);
  int hue[3] = {255, 0, 0};  // red, green, blue
  if (d.Min != d.Max) {
    // The largest channel (red tested first, then green) is full; of the two after it in
    // red, green, blue order, the one nearer the maximum takes the difference of distances.
    const int dist[3] = {d.DistR, d.DistG, d.DistB};
    const int top = r == d.Max ? 0 : g == d.Max ? 1 : 2;
    const int next = (top + 1) % 3, prev = (top + 2) % 3;
    hue[top] = 255;
    hue[next] = dist[next] < dist[prev] ? dist[prev] - dist[next] : 0;
    hue[prev] = dist[next] < dist[prev] ? 0 : dist[next] - dist[prev];
  }
  const int m = ((d.Lightness - minimum) * scale) >> 12;
  if (m < 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const int f = std::min(m, 255);
  for (int ch = 0; ch < 3; ++ch) {
    const int x = Desaturate(hue[ch], d.Saturation);
    const int v = m <= 128 ? (f * 2 * x) >> 8 : (((255 - x) * (f - 128) * 2) >> 8) + x;
    // A result of 256 (two channels at the maximum) is kept as 255, not wrapped to 0.
    out[2 - ch] = static_cast<std::uint8_t>(std::min(v, 255) & 0xFF);
  }
}

void HsbPixel(const std::uint8_t* in, int mode, int hue, int saturation, int bright, std::uint8_t* out) {
  int c[3] = {in[2], in[1], in[0]};
  for (int& v : c) v = bright <= 0 ? (v * (bright + 256)) >> 8 : v + (((255 - v) * bright) >> 8);
  const Decomposed d = Decompose(c[0], c[1], c[2]);
  int p = 0;
  if (mode == 1) {
    p = hue == 1536 ? 0 : hue;
  } else {
    int own = 0;
    if (d.Min != d.Max) {
      if (c[0] == d.Max) {
        own = d.DistB - d.DistG;
      } else if (c[1] == d.Max) {
        own = d.DistR - d.DistB + 512;
      } else {
        own = d.DistG - d.DistR + 1024;
      }
      if (own < 0) own += 1536;
    }
    p = own + hue;
    if (p < 0) p += 1536;
    if (p >= 1536) p -= 1536;
  }
  const std::uint8_t* x = kSectors.Colour[p];
  const int sat = std::min(256, (saturation * d.Saturation) >> 8);
  for (int ch = 0; ch < 3; ++ch) {
    const int v = Desaturate(x[ch], sat);
    const int o = d.Sum >= 258 ? (((255 - v) * (d.Lightness - 128) * 2) >> 8) + v : (d.Lightness * v) >> 7;
    out[2 - ch] = static_cast<std::uint8_t>(o);
  }
}

int RunFilter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied) {
  if (minimum < 0) minimum = 0;
  if (minimum >= 255) minimum = 254;
  if (maximum <= 0) maximum = 1;
  if (maximum >= 256) maximum = 255;
  if (maximum == minimum) maximum = minimum + 1;
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params{};
    params.BrightScaleMin = minimum;
    params.BrightScaleMax = maximum;
    params.Premultiplied = premultiplied;
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.ColorKind ? device.ColorKind(context, FilterKindBrightScale, &params) : 0;
  }
  const int scale = 1044480 / (maximum - minimum);
  return MapPixels(context, premultiplied, [&](const std::uint8_t* s, std::uint8_t* d) {
    BrightnessScalePixel(s, minimum, scale, d);
    d[3] = s[3];
  });
}

int RunFilter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                  int premultiplied) {
  const float h = mode == 0 ? std::clamp(hue / 360.0f, -0.5f, 0.5f) : std::clamp(hue / 360.0f, 0.0f, 1.0f);
  const float s = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
  const float b = bright / 100.0f;
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params{};
    params.HsbMode = mode;
    params.HsbHue = h * 6.0f;
    params.HsbSaturation = s;
    params.HsbBright = b;
    params.Premultiplied = premultiplied;
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.ColorKind ? device.ColorKind(context, FilterKindHsb, &params) : 0;
  }
  // A brightness beyond full already makes every channel 255 (or 0); a larger step would carry
  // the channels outside 0..255, past the ends of the decomposition's tables. A value that is
  // not a number counts as 0.
  auto bounded = [](float v, float low, float high) { return v == v ? std::clamp(v, low, high) : 0.0f; };
  const int hueSteps = static_cast<int>(bounded(h, -1.0f, 1.0f) * 6.0f * 256.0f);
  const float sBounded = bounded(s, -1.0f, 1.0f);
  const int satScale = static_cast<int>((sBounded > 0.0f ? sBounded * 5.0f : sBounded) * 256.0f) + 256;
  const int brightStep = static_cast<int>(bounded(b, -1.0f, 1.0f) * 256.0f);
  return MapPixels(context, premultiplied, [&](const std::uint8_t* in, std::uint8_t* d) {
    HsbPixel(in, mode, hueSteps, satScale, brightStep, d);
    d[3] = in[3];
  });
}

}  // namespace ZeDod
