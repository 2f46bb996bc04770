// The YUV to RGB kind: a luma graph (the source) and a chroma graph into colour, with the
// chroma sampled at full, half or quarter size, and the alpha form whose right halves hold an
// alpha picture coded the same way.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// The terms of the three formulas in 1/32768 units. Full range is the filter's own rule
// (1.402, 0.344, 0.714, 1.772, Y as it is); studio range is BT.601's for video whose black is
// 16 and white 235 (Y x 1.164 after 16 off, 1.596, 0.392, 0.813, 2.017), so that such a movie
// shows black as 0 and white as 255 like every decoder's full-range RGB. A movie coded with
// BT.709's matrix (HD video) has its own chroma terms (1.5748, 0.1873, 0.4681, 1.8556 in full
// range; those x 255 / 224 in studio range, whose luma term is BT.601's). Each term is a
// product plus an offset, so that a row is plain arithmetic the compiler can widen.
struct YuvCoefficients {
  int LumaScale, LumaOffset;  // luma term = Y x scale + offset
  int BlueU, BlueOffset;      // blue = luma term + U x BlueU + BlueOffset
  int GreenU, GreenV, GreenOffset;
  int RedV, RedOffset;
};

constexpr YuvCoefficients kFullRange{32768, 0, 58064, -128 * 58064, -11272, -23396, 4437504, 45940, -5880320};
constexpr YuvCoefficients kStudioRange{38155,  -16 * 38155, 66101, -128 * 66101, -12837,
                                       -26639, 128 * (12837 + 26639), 52299, -128 * 52299};
constexpr YuvCoefficients kFullRange709{32768, 0,      60804, -128 * 60804, -6138, -15339, 128 * (6138 + 15339),
                                        51603, -128 * 51603};
constexpr YuvCoefficients kStudioRange709{38155,  -16 * 38155, 69219, -128 * 69219, -6988,
                                          -17462, 128 * (6988 + 17462), 58745, -128 * 58745};

const YuvCoefficients& CoefficientsOf(int yuvForm) {
  const bool studio = (yuvForm & YuvFormStudioRange) != 0;
  if ((yuvForm & YuvFormBt709) != 0) return studio ? kStudioRange709 : kFullRange709;
  return studio ? kStudioRange : kFullRange;
}

// v < 0 gives 0, v above 255 x 32768 gives 255, else v >> 15; min and max, no branch.
inline std::uint32_t YuvClamp(int v) {
  return static_cast<std::uint32_t>(std::min(std::max(v, 0), 255 * 32768) >> 15);
}

// The chroma terms of one chroma row, one entry per chroma texel the row's pixels take (the
// last texel repeated for pixels past it, so that an odd column finds it), so that the pixel
// loop indexes nothing and makes the pixels of one texel together.
struct ChromaTerms {
  std::vector<int> Blue, Green, Red, AlphaRed;
};

inline std::uint32_t TexelWord(const std::uint8_t* texel) {
  std::uint32_t word;
  std::memcpy(&word, texel, 4);
  return word;
}

// Full range's luma term is Y x 32768, a whole number of units: clamp(Y x 32768 + term) >> 15
// is then Y + (term >> 15) limited to 0..255 (the shift rounding down), so its terms are kept
// in whole units and a pixel costs an add and a limit per channel. The pixel loop takes only
// the luma term from the range; the matrix goes into the chroma terms.
template <bool Studio>
constexpr int KeptTerm(int term) {
  return Studio ? term : term >> 15;
}

template <bool AlphaForm, bool Studio>
[[gnu::always_inline]] inline void FillChromaTerms(const YuvCoefficients& k, const std::uint8_t* uvRow, int texels,
                                                   int lastUx, int uvHalf, ChromaTerms& t) {
  int* blue = t.Blue.data();
  int* green = t.Green.data();
  int* red = t.Red.data();
  int* alphaRed = t.AlphaRed.data();
  const int own = std::min(texels, lastUx + 1);
  for (int i = 0; i < own; ++i) {
    const std::uint32_t word = TexelWord(uvRow + i * 4);
    const int u = static_cast<int>(word & 0xFF), v = static_cast<int>(word >> 8 & 0xFF);
    blue[i] = KeptTerm<Studio>(u * k.BlueU + k.BlueOffset);
    green[i] = KeptTerm<Studio>(u * k.GreenU + v * k.GreenV + k.GreenOffset);
    red[i] = KeptTerm<Studio>(v * k.RedV + k.RedOffset);
    if constexpr (AlphaForm) {
      const int alphaV = static_cast<int>(TexelWord(uvRow + (i + uvHalf) * 4) >> 8 & 0xFF);
      alphaRed[i] = KeptTerm<Studio>(alphaV * k.RedV + k.RedOffset);
    }
  }
  for (int i = own; i < texels; ++i) {
    blue[i] = blue[own - 1], green[i] = green[own - 1], red[i] = red[own - 1];
    if constexpr (AlphaForm) alphaRed[i] = alphaRed[own - 1];
  }
}

// Luma is the first byte of each 32-bit texel; the result's texels are blue, green, red and
// alpha from the low byte up.
inline int LumaOf(const std::uint8_t* texel) { return static_cast<int>(TexelWord(texel) & 0xFF); }

// A channel from the luma term and a kept chroma term.
template <bool Studio>
[[gnu::always_inline]] inline std::uint32_t YuvChannel(int luma, int term) {
  if constexpr (Studio) {
    return YuvClamp(luma + term);
  } else {
    return static_cast<std::uint32_t>(std::min(std::max(luma + term, 0), 255));
  }
}

template <bool AlphaForm, bool Studio>
[[gnu::always_inline]] inline void StoreYuvPixel(const std::uint8_t* lumaRow, std::uint8_t* out, int x, int lumaHalf,
                                                 int blue, int green, int red, int alphaRed) {
  const auto lumaTerm = [](int y) { return Studio ? y * kStudioRange.LumaScale + kStudioRange.LumaOffset : y; };
  const int luma = lumaTerm(LumaOf(lumaRow + x * 4));
  std::uint32_t alpha = 255;
  if constexpr (AlphaForm) alpha = YuvChannel<Studio>(lumaTerm(LumaOf(lumaRow + (x + lumaHalf) * 4)), alphaRed);
  const std::uint32_t word = YuvChannel<Studio>(luma, blue) | YuvChannel<Studio>(luma, green) << 8 |
                             YuvChannel<Studio>(luma, red) << 16 | alpha << 24;
  std::memcpy(out + x * 4, &word, 4);
}

// One row, the pixels of each texel (1 << Shift of them) in one step; the last texel serves
// the pixels left over.
template <int Shift, bool AlphaForm, bool Studio>
[[gnu::always_inline]] inline void ConvertYuvRow(const ChromaTerms& t, const std::uint8_t* lumaRow, std::uint8_t* out,
                                                 int width, int lumaHalf) {
  constexpr int kStep = 1 << Shift;
  const int* blue = t.Blue.data();
  const int* green = t.Green.data();
  const int* red = t.Red.data();
  const int* alphaRed = t.AlphaRed.data();
  const int whole = width >> Shift;
  for (int i = 0; i < whole; ++i) {
    for (int j = 0; j < kStep; ++j) {
      StoreYuvPixel<AlphaForm, Studio>(lumaRow, out, i * kStep + j, lumaHalf, blue[i], green[i], red[i],
                                       AlphaForm ? alphaRed[i] : 0);
    }
  }
  for (int x = whole << Shift; x < width; ++x) {
    StoreYuvPixel<AlphaForm, Studio>(lumaRow, out, x, lumaHalf, blue[whole], green[whole], red[whole],
                                     AlphaForm ? alphaRed[whole] : 0);
  }
}

template <bool Studio>
[[gnu::always_inline]] inline void ConvertYuvRowOfRange(int shiftX, bool alphaForm, const ChromaTerms& t,
                                                        const std::uint8_t* lumaRow, std::uint8_t* out, int width,
                                                        int lumaHalf) {
  if (alphaForm) {
    if (shiftX == 0) ConvertYuvRow<0, true, Studio>(t, lumaRow, out, width, lumaHalf);
    else if (shiftX == 1) ConvertYuvRow<1, true, Studio>(t, lumaRow, out, width, lumaHalf);
    else ConvertYuvRow<2, true, Studio>(t, lumaRow, out, width, lumaHalf);
  } else {
    if (shiftX == 0) ConvertYuvRow<0, false, Studio>(t, lumaRow, out, width, 0);
    else if (shiftX == 1) ConvertYuvRow<1, false, Studio>(t, lumaRow, out, width, 0);
    else ConvertYuvRow<2, false, Studio>(t, lumaRow, out, width, 0);
  }
}

// The terms of a chroma row, and a row by its chroma step (shiftX 0, 1 or 2), form and range;
// both also made for AVX2, which processors that have it run (eight lanes a step instead of
// four, the same integer sums). The choice is made at the call, not by the loader (a resolver
// run during relocation is called before a sanitizer's run time is set up).
[[gnu::always_inline]] inline void FillChromaTermsBody(bool alphaForm, int yuvForm, const std::uint8_t* uvRow,
                                                       int texels, int lastUx, int uvHalf, ChromaTerms& t) {
  const YuvCoefficients& k = CoefficientsOf(yuvForm);
  const bool studio = (yuvForm & YuvFormStudioRange) != 0;
  if (alphaForm) {
    if (studio) FillChromaTerms<true, true>(k, uvRow, texels, lastUx, uvHalf, t);
    else FillChromaTerms<true, false>(k, uvRow, texels, lastUx, uvHalf, t);
  } else {
    if (studio) FillChromaTerms<false, true>(k, uvRow, texels, lastUx, 0, t);
    else FillChromaTerms<false, false>(k, uvRow, texels, lastUx, 0, t);
  }
}

[[gnu::always_inline]] inline void ConvertYuvRowBody(int shiftX, bool alphaForm, bool studio, const ChromaTerms& t,
                                                     const std::uint8_t* lumaRow, std::uint8_t* out, int width,
                                                     int lumaHalf) {
  if (studio) {
    ConvertYuvRowOfRange<true>(shiftX, alphaForm, t, lumaRow, out, width, lumaHalf);
  } else {
    ConvertYuvRowOfRange<false>(shiftX, alphaForm, t, lumaRow, out, width, lumaHalf);
  }
}

__attribute__((target("avx2"))) void FillChromaTermsAvx2(bool alphaForm, int yuvForm, const std::uint8_t* uvRow,
                                                         int texels, int lastUx, int uvHalf, ChromaTerms& t) {
  FillChromaTermsBody(alphaForm, yuvForm, uvRow, texels, lastUx, uvHalf, t);
}
void FillChromaTermsPlain(bool alphaForm, int yuvForm, const std::uint8_t* uvRow, int texels, int lastUx, int uvHalf,
                          ChromaTerms& t) {
  FillChromaTermsBody(alphaForm, yuvForm, uvRow, texels, lastUx, uvHalf, t);
}
__attribute__((target("avx2"))) void ConvertYuvRowAvx2(int shiftX, bool alphaForm, bool studio, const ChromaTerms& t,
                                                       const std::uint8_t* lumaRow, std::uint8_t* out, int width,
                                                       int lumaHalf) {
  ConvertYuvRowBody(shiftX, alphaForm, studio, t, lumaRow, out, width, lumaHalf);
}
void ConvertYuvRowPlain(int shiftX, bool alphaForm, bool studio, const ChromaTerms& t, const std::uint8_t* lumaRow,
                        std::uint8_t* out, int width, int lumaHalf) {
  ConvertYuvRowBody(shiftX, alphaForm, studio, t, lumaRow, out, width, lumaHalf);
}

bool YuvRowsHaveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2;
}

void FillChromaTermsOf(bool alphaForm, int yuvForm, const std::uint8_t* uvRow, int texels, int lastUx, int uvHalf,
                       ChromaTerms& t) {
  if (YuvRowsHaveAvx2()) FillChromaTermsAvx2(alphaForm, yuvForm, uvRow, texels, lastUx, uvHalf, t);
  else FillChromaTermsPlain(alphaForm, yuvForm, uvRow, texels, lastUx, uvHalf, t);
}

void ConvertYuvRowOf(int shiftX, bool alphaForm, bool studio, const ChromaTerms& t, const std::uint8_t* lumaRow,
                     std::uint8_t* out, int width, int lumaHalf) {
  if (YuvRowsHaveAvx2()) ConvertYuvRowAvx2(shiftX, alphaForm, studio, t, lumaRow, out, width, lumaHalf);
  else ConvertYuvRowPlain(shiftX, alphaForm, studio, t, lumaRow, out, width, lumaHalf);
}

// The chroma step of one side (1, 2 or 4), or 0 for a size the software form does not take.
// A side that is not a multiple of the step has its chroma rounded down or up: with (w + 1) / 2
// texels the last one serves the odd column alone.
int SamplingStep(int luma, int chroma) {
  if (chroma == luma) return 1;
  if (chroma == luma / 2 || chroma == (luma + 1) / 2) return 2;
  if (chroma == luma / 4 || chroma == (luma + 3) / 4) return 4;
  return 0;
}

}  // namespace

int RunFilter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm) {
  yuvForm &= YuvFormStudioRange | YuvFormBt709;
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params{};
    params.UvGraph = static_cast<int>(uvGraph);
    params.YuvForm = yuvForm;
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.ColorKind(context, FilterKindYuvToRgb, &params);
  }
  if (uvGraph < 0) return -1;
  const bool alphaForm = context->Type == 15 || context->Type == 16;
  int lumaWidth = 0, lumaHeight = 0, uvWidth = 0, uvHeight = 0;
  if (QueryGraphSize(context->PassSource, &lumaWidth, &lumaHeight) < 0 ||
      QueryGraphSize(uvGraph, &uvWidth, &uvHeight) < 0) {
    return -1;
  }
  const int fx = SamplingStep(lumaWidth, uvWidth), fy = SamplingStep(lumaHeight, uvHeight);
  // Full, half or half-by-half chroma, or a quarter of the width at full height.
  const bool converted = (fx == 1 && fy == 1) || (fx == 2 && (fy == 1 || fy == 2)) || (fx == 1 && fy == 2) ||
                         (fx == 4 && fy == 1);
  if (!converted) return -1;
  const int width = context->Right - context->Left, height = context->Bottom - context->Top;
  RECT lumaRect{context->Left, context->Top, context->Right, context->Bottom};
  if (alphaForm) {
    if (context->Left != 0 || context->Top != 0 || width != lumaWidth / 2 || height != lumaHeight) return -1;
    lumaRect = RECT{0, 0, lumaWidth, lumaHeight};
  }
  context->WorkWidth = width;
  context->WorkHeight = height;
  // The planes are read where they lie when their texels are a work image's, and the result
  // goes straight into such a destination when no plane read shares its pixels; any other
  // graph (or the screen) is copied into and out of work images.
  BaseImage luma{}, uv{}, out{};
  if (ViewGraphForFilter(context->PassSource, &lumaRect, &luma) < 0) {
    if (LockGraphForFilter(context->PassSource, &context->Source, &lumaRect) < 0) return -1;
    luma = context->Source;
  }
  if (ViewGraphForFilter(uvGraph, nullptr, &uv) < 0) {
    if (LockGraphForFilter(uvGraph, &context->Source2, nullptr) < 0) {
      FreeFilterContextImages(context);
      return -1;
    }
    uv = context->Source2;
  }
  const RECT destRect{context->DestX, context->DestY, context->DestX + width, context->DestY + height};
  const bool direct = ViewGraphForFilter(context->PassDest, &destRect, &out) == 0 &&
                      !FilterImagesOverlap(out, luma) && !FilterImagesOverlap(out, uv);
  if (!direct) {
    if (CreateArgb8BaseImage(width, height, &context->Result) < 0) {
      FreeFilterContextImages(context);
      return -1;
    }
    out = context->Result;
  }
  const int uvHalf = uv.Width / 2, lumaHalf = lumaWidth / 2;
  const int shiftX = fx == 4 ? 2 : fx - 1, shiftY = fy - 1;
  // The last row or column of a size that is not a multiple of the step takes its own texel.
  const int lastUx = (alphaForm ? uvHalf : uv.Width) - 1, lastUy = uv.Height - 1;
  // The texels a row takes: one per step of pixels, the last serving a remainder.
  const int texels = std::max((width + (1 << shiftX) - 1) >> shiftX, 1);
  ChromaTerms terms;
  for (std::vector<int>* row : {&terms.Blue, &terms.Green, &terms.Red, &terms.AlphaRed})
    row->resize(static_cast<std::size_t>(texels));
  int termsRow = -1;  // the chroma row the terms hold
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* lumaRow = luma.Data + static_cast<std::ptrdiff_t>(y) * luma.Pitch;
    std::uint8_t* outRow = out.Data + static_cast<std::ptrdiff_t>(y) * out.Pitch;
    const int uy = std::min(y >> shiftY, lastUy);
    if (uy != termsRow) {
      const std::uint8_t* uvRow = uv.Data + static_cast<std::ptrdiff_t>(uy) * uv.Pitch;
      FillChromaTermsOf(alphaForm, yuvForm, uvRow, texels, lastUx, uvHalf, terms);
      termsRow = uy;
    }
    ConvertYuvRowOf(shiftX, alphaForm, (yuvForm & YuvFormStudioRange) != 0, terms, lumaRow, outRow, width, lumaHalf);
  }
  if (direct) NoteFilterWroteGraph(context->PassDest);
  return FinishFilterContext(context);
}

}  // namespace ZeDod
