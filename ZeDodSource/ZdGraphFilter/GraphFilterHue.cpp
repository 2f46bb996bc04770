// The lightness and hue kinds: brightness scale and hue/saturation/brightness, on an integer
// hue, saturation and lightness decomposition of each pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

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

namespace {

// What the hue/saturation/brightness kind takes per call, in the forms its row loops use:
// the brightness as c x BrightMul + BrightAdd in 1/256 (the same integer as the lightening
// or darkening step), the hue shift forced to the absolute position in mode 1 by dropping the
// pixel's own hue.
struct HsbCall {
  int Relative, Hue, Saturation, BrightMul, BrightAdd;
  explicit HsbCall(const HsbSteps& s)
      : Relative(s.Mode == 1 ? 0 : 1),
        Hue(s.Hue),
        Saturation(s.Saturation),
        BrightMul(s.Bright <= 0 ? s.Bright + 256 : 256 - s.Bright),
        BrightAdd(s.Bright <= 0 ? 0 : 255 * s.Bright) {}
};

// One channel of the fully saturated colour at hue position q (0..1535), red's ramp: 255
// over the first and last sixth, down over the second, 0 over the middle third, up over the
// fifth. Green is that ramp two thirds of the circle on (P + 1024), blue one third on (P + 512).
inline int HueRamp(int q) { return std::clamp(std::max(511 - q, q - 1024), 0, 255); }
inline int WrapHue(int q) { return q >= 1536 ? q - 1536 : q < 0 ? q + 1536 : q; }

// The kind on one 0xAARRGGBB word. The pixel's own hue comes from the distance of the middle
// channel alone (the largest is 0 away, the smallest 256); the desaturation and the lightness
// are each one multiply and add over 256, exact rewrites of their two-step forms.
inline std::uint32_t HsbWord(std::uint32_t w, const HsbCall& c) {
  const int r = (static_cast<int>(w >> 16 & 0xFF) * c.BrightMul + c.BrightAdd) >> 8;
  const int g = (static_cast<int>(w >> 8 & 0xFF) * c.BrightMul + c.BrightAdd) >> 8;
  const int b = (static_cast<int>(w & 0xFF) * c.BrightMul + c.BrightAdd) >> 8;
  const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  const int sum = mx + mn, l = sum >> 1, range = mx - mn;
  int sat = 0, own = 0;
  if (range != 0) {
    sat = Divide(range << 8, l <= 128 ? sum : 512 - sum);
    const int d = Divide((mx - (r + g + b - mx - mn)) << 8, range);
    if (r == mx) {
      own = b == mn ? 256 - d : 1280 + d;
    } else if (g == mx) {
      own = b == mn ? 256 + d : 768 - d;
    } else {
      own = r == mn ? 768 + d : 1280 - d;
    }
    own *= c.Relative;
  }
  const int p = WrapHue(own + c.Hue);
  const int sat2 = std::min(256, (c.Saturation * sat) >> 8);
  const int grey = 32768 - (sat2 << 7);
  const bool light = l > 128;
  const int scale = light ? 512 - 2 * l : 2 * l, lift = light ? 255 * (2 * l - 256) : 0;
  auto channel = [&](int q) {
    const int v = (HueRamp(q) * sat2 + grey) >> 8;
    return static_cast<std::uint32_t>((v * scale + lift) >> 8);
  };
  return (w & 0xFF000000u) | channel(p) << 16 | channel(WrapHue(p + 1024)) << 8 | channel(WrapHue(p + 512));
}

bool Avx2Here() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool& HsbWideOn() {
  static bool on = Avx2Here();
  return on;
}

// HsbWord on eight pixels at a time in 32-bit lanes; the two divisions in single precision,
// whose truncated quotient is the integer one for numerators below 2^24. Returns how many
// pixels it did (a multiple of eight).
__attribute__((target("avx2"))) int HsbRowWide(const std::uint8_t* in, std::uint8_t* out, int count,
                                                const HsbCall& c) {
  const __m256i byte = _mm256_set1_epi32(0xFF), alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i k128 = _mm256_set1_epi32(128), k255 = _mm256_set1_epi32(255), k256 = _mm256_set1_epi32(256);
  const __m256i k511 = _mm256_set1_epi32(511), k512 = _mm256_set1_epi32(512), k768 = _mm256_set1_epi32(768);
  const __m256i k1024 = _mm256_set1_epi32(1024), k1280 = _mm256_set1_epi32(1280);
  const __m256i k1535 = _mm256_set1_epi32(1535), k1536 = _mm256_set1_epi32(1536);
  const __m256i k32768 = _mm256_set1_epi32(32768);
  const __m256i brightMul = _mm256_set1_epi32(c.BrightMul), brightAdd = _mm256_set1_epi32(c.BrightAdd);
  const __m256i hue = _mm256_set1_epi32(c.Hue), satScale = _mm256_set1_epi32(c.Saturation);
  const __m256i relative = _mm256_set1_epi32(c.Relative ? -1 : 0);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i b =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(px, byte), brightMul), brightAdd), 8);
    const __m256i g = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte), brightMul), brightAdd),
        8);
    const __m256i r = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte), brightMul), brightAdd),
        8);
    const __m256i mx = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
    const __m256i mn = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
    const __m256i sum = _mm256_add_epi32(mx, mn), l = _mm256_srli_epi32(sum, 1), range = _mm256_sub_epi32(mx, mn);
    const __m256i light = _mm256_cmpgt_epi32(l, k128);
    const __m256i den = _mm256_max_epi32(_mm256_blendv_epi8(sum, _mm256_sub_epi32(k512, sum), light), one);
    const __m256i sat = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(range, 8)), _mm256_cvtepi32_ps(den)));
    const __m256i mid = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), mx), mn);
    const __m256i d = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_sub_epi32(mx, mid), 8)),
                                                        _mm256_cvtepi32_ps(_mm256_max_epi32(range, one))));
    const __m256i isR = _mm256_cmpeq_epi32(r, mx);
    const __m256i isG = _mm256_andnot_si256(isR, _mm256_cmpeq_epi32(g, mx));
    const __m256i isB = _mm256_andnot_si256(_mm256_or_si256(isR, isG), _mm256_set1_epi32(-1));
    const __m256i bMin = _mm256_cmpeq_epi32(b, mn), rMin = _mm256_cmpeq_epi32(r, mn);
    const __m256i baseR = _mm256_blendv_epi8(k1280, k256, bMin), baseG = _mm256_blendv_epi8(k768, k256, bMin);
    const __m256i baseB = _mm256_blendv_epi8(k1280, k768, rMin);
    const __m256i base = _mm256_blendv_epi8(_mm256_blendv_epi8(baseB, baseG, isG), baseR, isR);
    const __m256i down = _mm256_or_si256(_mm256_and_si256(isR, bMin),
                                         _mm256_or_si256(_mm256_andnot_si256(bMin, isG), _mm256_andnot_si256(rMin, isB)));
    __m256i own = _mm256_add_epi32(base, _mm256_sub_epi32(_mm256_xor_si256(d, down), down));
    own = _mm256_and_si256(own, _mm256_and_si256(relative, _mm256_cmpgt_epi32(range, zero)));
    __m256i p = _mm256_add_epi32(own, hue);
    p = _mm256_add_epi32(p, _mm256_and_si256(_mm256_cmpgt_epi32(zero, p), k1536));
    p = _mm256_sub_epi32(p, _mm256_and_si256(_mm256_cmpgt_epi32(p, k1535), k1536));
    __m256i pg = _mm256_add_epi32(p, k1024);
    pg = _mm256_sub_epi32(pg, _mm256_and_si256(_mm256_cmpgt_epi32(pg, k1535), k1536));
    __m256i pb = _mm256_add_epi32(p, k512);
    pb = _mm256_sub_epi32(pb, _mm256_and_si256(_mm256_cmpgt_epi32(pb, k1535), k1536));
    const __m256i sat2 = _mm256_min_epi32(k256, _mm256_srai_epi32(_mm256_mullo_epi32(satScale, sat), 8));
    const __m256i grey = _mm256_sub_epi32(k32768, _mm256_slli_epi32(sat2, 7));
    const __m256i twoL = _mm256_slli_epi32(l, 1);
    const __m256i scale = _mm256_blendv_epi8(twoL, _mm256_sub_epi32(k512, twoL), light);
    const __m256i lift = _mm256_and_si256(light, _mm256_mullo_epi32(k255, _mm256_sub_epi32(twoL, k256)));
    __m256i result = _mm256_and_si256(px, alpha);
    const __m256i positions[3] = {pb, pg, p};
    for (int ch = 0; ch < 3; ++ch) {
      const __m256i q = positions[ch];
      const __m256i x = _mm256_min_epi32(
          k255, _mm256_max_epi32(zero, _mm256_max_epi32(_mm256_sub_epi32(k511, q), _mm256_sub_epi32(q, k1024))));
      const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, sat2), grey), 8);
      const __m256i o = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, scale), lift), 8);
      result = _mm256_or_si256(result, _mm256_sllv_epi32(o, _mm256_set1_epi32(8 * ch)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), result);
  }
  return i;
}

}  // namespace

bool SetHsbWideRows(bool on) {
  const bool was = HsbWideOn();
  HsbWideOn() = on && Avx2Here();
  return was;
}

void HsbRow(const std::uint8_t* in, std::uint8_t* out, int count, const HsbSteps& steps) {
  const HsbCall c(steps);
  int i = HsbWideOn() ? HsbRowWide(in, out, count, c) : 0;
  for (; i < count; ++i) {
    std::uint32_t w = 0;
    std::memcpy(&w, in + 4 * i, 4);
    w = HsbWord(w, c);
    std::memcpy(out + 4 * i, &w, 4);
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
    return device.ColorKind(context, FilterKindBrightScale, &params);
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
    return device.ColorKind(context, FilterKindHsb, &params);
  }
  // A brightness beyond full already makes every channel 255 (or 0); a larger step would carry
  // the channels outside 0..255, past the ends of the decomposition's tables. A value that is
  // not a number counts as 0.
  auto bounded = [](float v, float low, float high) { return v == v ? std::clamp(v, low, high) : 0.0f; };
  const int hueSteps = static_cast<int>(bounded(h, -1.0f, 1.0f) * 6.0f * 256.0f);
  const float sBounded = bounded(s, -1.0f, 1.0f);
  const int satScale = static_cast<int>((sBounded > 0.0f ? sBounded * 5.0f : sBounded) * 256.0f) + 256;
  const int brightStep = static_cast<int>(bounded(b, -1.0f, 1.0f) * 256.0f);
  HsbSteps steps;
  steps.Mode = mode;
  steps.Hue = hueSteps;
  steps.Saturation = satScale;
  steps.Bright = brightStep;
  return MapRows(context, premultiplied,
                 [&](const std::uint8_t* in, std::uint8_t* out, int count) { HsbRow(in, out, count, steps); });
}

}  // namespace ZeDod
