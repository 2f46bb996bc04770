// The per-pixel colour kinds: mono tone, brightness clip, invert, level, two colour, gradient
// map, colour replacement and the alpha premultiplication and its inverse.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "ZeDodSource/ZdGraphFilter/ColorKindVisit.h"
#include "ZeDodSource/ZdGraphFilter/PixelKinds.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace ZeDod {

namespace {

// Gamma tables for RunFilter_Level, one as a plain array and one as a 256 by 1 graph for the
// device. Each has its own record of the gamma it was built for. The start value lies far from the
// 0.001 floor that gamma is held to, so the first use sees a change and builds the table.
struct LevelCurves {
  int Software[256];
  float SoftwareGamma = -10000000.0f;
  HandleValue DeviceGraph = -1;
  float DeviceGamma = -10000000.0f;
};

LevelCurves& Curves() {
  static LevelCurves curves;
  return curves;
}

// Raises i / 255 to the power 1 / gamma and scales it back, dropping the fraction: with gamma 2,
// entry 64 becomes 127. Gamma must be above zero, which RunFilter_Level ensures with its floor of
// 0.001.
void MakeCurve(float gamma, int* curve) {
  for (int i = 0; i < 256; ++i) {
    const int v = static_cast<int>(std::pow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f);
    curve[i] = std::min(v, 255);
  }
}

// The device's curve graph: made on first use (and again after it was deleted), its pixels
// rewritten when the gamma changed.
void UpdateDeviceCurve(float gamma) {
  LevelCurves& c = Curves();
  if (c.DeviceGraph < 0 || GetGraphRecord(c.DeviceGraph, 0) == nullptr) {
    c.DeviceGraph = CreateBlankGraph(256, 1);
    if (c.DeviceGraph < 0) return;
    // The address handed over stays valid because the curves are a function-local static that
    // lives until the program ends.
    SetHandleDeletedFlagPointer(c.DeviceGraph, &c.DeviceGraph);
    // A new graph has no curve in it yet, so the remembered gamma is dropped to force the rewrite
    // below.
    c.DeviceGamma = -10000000.0f;
  }
  if (!(std::fabs(c.DeviceGamma - gamma) > 0.0001f)) return;
  c.DeviceGamma = gamma;
  int curve[256];
  MakeCurve(gamma, curve);
  BaseImage image{};
  if (CreateXrgb8BaseImage(256, 1, &image) < 0) return;
  auto* row = reinterpret_cast<std::uint32_t*>(image.Data);
  // The multiplication copies the value into all four bytes of the pixel: 0x7F becomes 0x7F7F7F7F.
  for (int i = 0; i < 256; ++i) row[i] = static_cast<std::uint32_t>(curve[i]) * 0x01010101u;
  ReplaceGraphImage(&image, 0, 0, c.DeviceGraph);
  DisposeBaseImage(&image);
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The device gets each kind's parameters after the same conversions as the software form.
int HandToDevice(GraphFilterContext* context, int kind, const GraphFilterParams& params) {
  GraphFilterDevice& device = GetGraphFilterDevice();
  return device.ColorKind(context, kind, &params);
}

// Zeroes every field first, so parameters that the chosen kind does not set reach the device as 0.
GraphFilterParams KindParams(int premultiplied) {
  GraphFilterParams params{};
  params.Premultiplied = premultiplied;
  return params;
}

bool ByteLookupHere() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
}

// Asks the processor once, on first use. Later calls return the same switch, which
// SetLevelWideRows can change.
bool& LevelWideOn() {
  static bool on = ByteLookupHere();
  return on;
}

// The level table on sixteen pixels at a time: every byte looked up in the 256-byte table
// (two 128-byte halves by the index's low seven bits, the top bit choosing the half), the
// alpha bytes kept. Returns how many pixels it did (a multiple of sixteen).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int LevelRowWide(const std::uint8_t* in, std::uint8_t* out,
                                                                         int count, const std::uint8_t* table) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  const __mmask64 alphaBytes = 0x8888888888888888ull;
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i px = _mm512_loadu_si512(in + 4 * i);
    // Byte 200, for example, has 72 in its low seven bits: high takes entry 8 of t3, which is
    // table[200], and the set top bit then picks high over low.
    const __m512i low = _mm512_permutex2var_epi8(t0, px, t1), high = _mm512_permutex2var_epi8(t2, px, t3);
    const __m512i looked = _mm512_mask_blend_epi8(_mm512_movepi8_mask(px), low, high);
    _mm512_storeu_si512(out + 4 * i, _mm512_mask_blend_epi8(alphaBytes, looked, px));
  }
  return i;
}

}  // namespace

// A request to turn wide rows on is ignored where the processor lacks the instructions, so
// RunFilter_Level stays with single pixels there. Returns the previous setting, which a caller can
// pass back to restore it.
bool SetLevelWideRows(bool on) {
  const bool was = LevelWideOn();
  LevelWideOn() = on && ByteLookupHere();
  return was;
}

HandleValue GetLevelCurveGraph() { return Curves().DeviceGraph; }
void ResetLevelCurvesForTest() { Curves() = LevelCurves{}; }

int RunFilter_Mono(GraphFilterContext* context, float cb, float cr) {
  // Inputs of -100 and 100 already reach the limits of -0.5 and 0.5.
  const float cbc = std::clamp(cb / 200.0f, -0.5f, 0.5f), crc = std::clamp(cr / 200.0f, -0.5f, 0.5f);
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params = KindParams(0);
    params.MonoCb = cbc;
    params.MonoCr = crc;
    return HandToDevice(context, FilterKindMono, params);
  }
  // Offsets for blue, green and red in the fixed point of Luma, where 4096 stands for one step.
  // With cb 100 and cr 0, blue gains about 226, green loses about 44 and red stays equal to the
  // luma.
  const int offsets[3] = {static_cast<int>(cbc * 1.772f * 255.0f * 4096.0f),
                          static_cast<int>(-(cbc * 0.34414f + crc * 0.71414f) * 255.0f * 4096.0f),
                          static_cast<int>(crc * 1.402f * 255.0f * 4096.0f)};
  return MapPixels(context, 0, [&](const std::uint8_t* s, std::uint8_t* d) {
    const int y = Luma(s[2], s[1], s[0]);
    for (int ch = 0; ch < 3; ++ch) d[ch] = ClampByte((y + offsets[ch]) >> 12);
    d[3] = s[3];
  });
}

int RunFilter_BrightClip(GraphFilterContext* context, int mode, float level, int fillFlag, const float* fill,
                         int premultiplied) {
  if (mode != 2 && mode != 5) return -1;
  if (fillFlag == 1 && fill == nullptr) return -1;
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params = KindParams(premultiplied);
    params.BrightClipMode = mode;
    params.BrightClipLevel = Clamp01(level / 255.0f);
    params.BrightClipFillFlag = fillFlag;
    if (fillFlag) std::memcpy(params.BrightClipFillColor, fill, sizeof params.BrightClipFillColor);
    return HandToDevice(context, FilterKindBrightClip, params);
  }
  // Luma values carry the same factor of 4096, so level 255 becomes 1044480 and the comparison
  // needs no division per pixel.
  const int threshold = static_cast<int>(Clamp01(level / 255.0f) * 255.0f * 4096.0f);
  std::uint8_t fillBytes[4] = {};
  if (fillFlag) FloatColorBytes(fill, premultiplied, fillBytes);
  if (PrepareFilterContext(context, 0, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(*context, [&](const std::uint8_t* s, std::uint8_t* d) {
    std::uint8_t c[4];
    Unpremultiplied(s, premultiplied, c);
    const int y = Luma(c[2], c[1], c[0]);
    // Mode 2 keeps pixels at or above the threshold, mode 5 those at or below it. The luma comes
    // from the converted colour in c, but a kept pixel is copied from s unchanged. Without a fill,
    // a failing pixel is not written, so Result keeps what it held after PrepareFilterContext.
    if (mode == 2 ? y >= threshold : y <= threshold) {
      std::memcpy(d, s, 4);
    } else if (fillFlag) {
      std::memcpy(d, fillBytes, 4);
    }
  });
  return FinishFilterContext(context);
}

int RunFilter_Invert(GraphFilterContext* context, int premultiplied) {
  if (IsFilterShaderAvailable()) return HandToDevice(context, FilterKindInvert, KindParams(premultiplied));
  return MapPixels(context, premultiplied, [](const std::uint8_t* c, std::uint8_t* d) {
    for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<std::uint8_t>(255 - c[ch]);
    d[3] = c[3];
  });
}

int RunFilter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum, float gamma,
                    float outMinimum, float outMaximum) {
  float mn = Clamp01(minimum / 255.0f), mx = Clamp01(maximum / 255.0f);
  float outMn = Clamp01(outMinimum / 255.0f), outMx = Clamp01(outMaximum / 255.0f);
  // The floor keeps 1 / gamma finite in MakeCurve. The two min calls after it keep both range
  // widths from going negative.
  const float g = std::max(gamma, 0.001f);
  mn = std::min(mn, mx);
  outMn = std::min(outMn, outMx);
  LevelCurves& c = Curves();
  if (IsFilterShaderAvailable()) {
    UpdateDeviceCurve(g);
    GraphFilterParams params{};
    params.Premultiplied = premultiplied;
    params.LevelMin = mn;
    params.LevelMax = mx;
    params.LevelGamma = g;
    params.LevelOutMin = outMn;
    params.LevelOutMax = outMx;
    return HandToDevice(context, FilterKindLevel, params);
  }
  if (std::fabs(c.SoftwareGamma - g) > 0.0001f) {
    c.SoftwareGamma = g;
    MakeCurve(g, c.Software);
  }
  const int a = static_cast<int>(mn * 255.0f), j = static_cast<int>(mx * 255.0f) - a;
  const int b = static_cast<int>(outMn * 255.0f), n = static_cast<int>(outMx * 255.0f) - b;
  // Input range, curve and output range are applied here once for each byte value, so the rows
  // below only have to look bytes up.
  std::uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    int l = 0;
    if (j == 0) {
      // An empty input range is a step at the minimum.
      l = v < a ? c.Software[0] : c.Software[255];
    } else {
      // Stretches the input range to the length of the curve; values outside it fall to the
      // curve's ends. For full input and output ranges and gamma 2, byte 64 gives i 64, l 127 and
      // a table entry of 126.
      const int i = ((v - a) * 256) / j;
      l = i < 0 ? c.Software[0] : i > 255 ? c.Software[255] : c.Software[i];
    }
    // Cannot exceed a byte: b + n and l are both at most 255, so the sum stays below 256 * 256.
    table[v] = static_cast<std::uint8_t>((l * n + b * 256) >> 8);
  }
  // Sixteen pixels at a time where the processor looks bytes up in registers, then a word per
  // pixel: three lookups, alpha kept in place.
  const bool wide = LevelWideOn();
  return MapRows(context, premultiplied, [&](const std::uint8_t* in, std::uint8_t* out, int count) {
    // Starts where LevelRowWide stopped: of 37 pixels it does 32 and this loop the last 5.
    for (int x = wide ? LevelRowWide(in, out, count, table) : 0; x < count; ++x) {
      std::uint32_t w = 0;
      std::memcpy(&w, in + 4 * x, 4);
      w = (w & 0xFF000000u) | static_cast<std::uint32_t>(table[w >> 16 & 0xFF]) << 16 |
          static_cast<std::uint32_t>(table[w >> 8 & 0xFF]) << 8 | table[w & 0xFF];
      std::memcpy(out + 4 * x, &w, 4);
    }
  });
}

int RunFilter_TwoColor(GraphFilterContext* context, const float* color1, float threshold, const float* color2,
                       int premultiplied) {
  if (color1 == nullptr || color2 == nullptr) return -1;
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params = KindParams(premultiplied);
    params.TwoColorThreshold = threshold;
    std::memcpy(params.TwoColor1, color1, sizeof params.TwoColor1);
    std::memcpy(params.TwoColor2, color2, sizeof params.TwoColor2);
    return HandToDevice(context, FilterKindTwoColor, params);
  }
  std::uint8_t first[4], second[4];
  FloatColorBytes(color1, premultiplied, first);
  FloatColorBytes(color2, premultiplied, second);
  // The threshold is given in luma steps, not as a fraction, so 128 becomes 524288. A pixel
  // exactly on it takes the second colour, and the alpha comes from the chosen colour as well.
  const int t = static_cast<int>(threshold * 4096.0f);
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(*context, [&](const std::uint8_t* s, std::uint8_t* d) {
    std::uint8_t c[4];
    Unpremultiplied(s, premultiplied, c);
    std::memcpy(d, Luma(c[2], c[1], c[0]) < t ? first : second, 4);
  });
  return FinishFilterContext(context);
}

int RunFilter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse, int premultiplied) {
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params = KindParams(premultiplied);
    params.GradientGraph = gradient;
    params.GradientReverse = reverse;
    return HandToDevice(context, FilterKindGradientMap, params);
  }
  BaseImage image{};
  if (LockGraphForFilter(gradient, &image, nullptr) < 0) return -1;
  std::uint8_t table[256][4];
  for (int i = 0; i < 256; ++i) {
    // Samples the first row only, at 256 even steps: a graph 64 wide gives the same pixel to four
    // entries in a row. The index stays below Width because i is below 256, so no read passes the
    // end of the row.
    const std::uint8_t* p = image.Data + ((i * image.Width) >> 8) * 4;
    std::uint8_t* entry = table[reverse ? 255 - i : i];
    std::memcpy(entry, p, 4);
    if (premultiplied) {
      for (int ch = 0; ch < 3; ++ch) entry[ch] = AlphaMultiplyTable[entry[ch]][entry[3]];
    }
  }
  // The table now holds all that is needed, so the image is released before PrepareFilterContext
  // can fail and return.
  DisposeBaseImage(&image);
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(*context, [&](const std::uint8_t* s, std::uint8_t* d) {
    std::uint8_t c[4];
    Unpremultiplied(s, premultiplied, c);
    // The shift drops the 12 fraction bits and leaves an index from 0 to 255. The result's alpha
    // comes from the gradient, not from the source pixel.
    std::memcpy(d, table[Luma(c[2], c[1], c[0]) >> 12], 4);
  });
  return FinishFilterContext(context);
}

// The find colour is compared with the unpremultiplied pixel, alpha included, and only an exact
// match of all four bytes counts. Other pixels are copied unchanged. Both pointers must refer to
// four readable bytes.
int RunFilter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                          const std::uint8_t* replacement) {
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params = KindParams(premultiplied);
    std::memcpy(params.ReplaceFrom, find, 4);
    std::memcpy(params.ReplaceTo, replacement, 4);
    return HandToDevice(context, FilterKindReplacement, params);
  }
  std::uint8_t with[4];
  std::memcpy(with, replacement, 4);
  if (premultiplied) {
    for (int ch = 0; ch < 3; ++ch) with[ch] = AlphaMultiplyTable[with[ch]][with[3]];
  }
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  ForEachPixel(*context, [&](const std::uint8_t* s, std::uint8_t* d) {
    std::uint8_t c[4];
    Unpremultiplied(s, premultiplied, c);
    std::memcpy(d, std::memcmp(c, find, 4) == 0 ? with : s, 4);
  });
  return FinishFilterContext(context);
}

int RunFilter_PremultipliedAlpha(GraphFilterContext* context) {
  if (IsFilterShaderAvailable()) return HandToDevice(context, FilterKindPremultipliedAlpha, KindParams(0));
  return MapPixels(context, 0, [](const std::uint8_t* s, std::uint8_t* d) {
    // Shifting by 8 divides by 256, not 255, so colour 200 at alpha 255 becomes 199.
    for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<std::uint8_t>((s[ch] * s[3]) >> 8);
    d[3] = s[3];
  });
}

int RunFilter_InterpolatedAlpha(GraphFilterContext* context) {
  if (IsFilterShaderAvailable()) return HandToDevice(context, FilterKindInterpolatedAlpha, KindParams(0));
  return MapPixels(context, 0, [](const std::uint8_t* s, std::uint8_t* d) {
    // Alpha 0 would divide by zero, so the colour of such pixels becomes 0. The limit catches
    // colours larger than their alpha: 200 at alpha 100 would give 510. Colour 100 at alpha 128
    // gives 199.
    for (int ch = 0; ch < 3; ++ch) d[ch] = s[3] > 0 ? static_cast<std::uint8_t>(std::min(255, s[ch] * 255 / s[3])) : 0;
    d[3] = s[3];
  });
}

namespace {

// The software forms of the colour kinds (each hands itself to the device when shaders are
// there).
struct SoftwareColorKinds {
  GraphFilterContext* context;
  int Mono(float cb, float cr) const { return RunFilter_Mono(context, cb, cr); }
  int BrightClip(int mode, float level, int fillFlag, const float* fill, int pm) const {
    return RunFilter_BrightClip(context, mode, level, fillFlag, fill, pm);
  }
  int BrightnessScale(int minimum, int maximum, int pm) const {
    return RunFilter_BrightnessScale(context, minimum, maximum, pm);
  }
  int Hsb(int mode, float hue, float saturation, float bright, int pm) const {
    return RunFilter_Hsb(context, mode, hue, saturation, bright, pm);
  }
  int Invert(int pm) const { return RunFilter_Invert(context, pm); }
  // Level and Replacement take pm first, while the other kinds that have more parameters take it
  // last. In Level a swapped order would still compile, because int and float convert to each
  // other.
  int Level(int pm, float minimum, float maximum, float gamma, float outMinimum, float outMaximum) const {
    return RunFilter_Level(context, pm, minimum, maximum, gamma, outMinimum, outMaximum);
  }
  int TwoColor(const float* color1, float threshold, const float* color2, int pm) const {
    return RunFilter_TwoColor(context, color1, threshold, color2, pm);
  }
  int GradientMap(HandleValue gradient, int reverse, int pm) const {
    return RunFilter_GradientMap(context, gradient, reverse, pm);
  }
  int Replacement(int pm, const std::uint8_t* find, const std::uint8_t* replacement) const {
    return RunFilter_Replacement(context, pm, find, replacement);
  }
  int PremultipliedAlpha() const { return RunFilter_PremultipliedAlpha(context); }
  int InterpolatedAlpha() const { return RunFilter_InterpolatedAlpha(context); }
  int YuvToRgb(HandleValue uvGraph, int yuvForm) const { return RunFilter_Y2uvToRgb(context, uvGraph, yuvForm); }
};

}  // namespace

// VisitColorKind picks the method for the kind and feeds it from p. The visitor is a temporary
// that carries only the context pointer, so the context must stay alive until the call returns.
int RunFilter_ColorKind(GraphFilterContext* context, int kind, const GraphFilterParams& p) {
  return VisitColorKind(kind, p, SoftwareColorKinds{context});
}

}  // namespace ZeDod
