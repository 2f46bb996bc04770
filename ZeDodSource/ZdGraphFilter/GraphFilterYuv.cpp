// The YUV to RGB kind: a luma graph (the source) and a chroma graph into colour, with the
// chroma sampled at full, half or quarter size, and the alpha form whose right halves hold an
// alpha picture coded the same way.
#include <algorithm>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

// Without branches: random chroma would make them unpredictable.
inline std::uint8_t YuvClamp(int v) {
  v = v < 0 ? 0 : v;
  v = v > 255 * 32768 ? 255 * 32768 : v;
  return static_cast<std::uint8_t>(v >> 15);
}

// The terms of the three formulas in 1/32768 units, by Y, U or V. Full range is the filter's
// own rule (1.402, 0.344, 0.714, 1.772, Y as it is); studio range is BT.601's for video whose
// black is 16 and white 235 (Y x 1.164 after 16 off, 1.596, 0.392, 0.813, 2.017), so that such
// a movie shows black as 0 and white as 255 like every decoder's full-range RGB.
struct YuvTables {
  int Luma[256], BlueU[256], GreenU[256], GreenV[256], RedV[256];
  explicit YuvTables(bool studio) {
    for (int c = 0; c < 256; ++c) {
      if (studio) {
        Luma[c] = (c - 16) * 38155;
        BlueU[c] = (c - 128) * 66101;
        GreenU[c] = -(c - 128) * 12837;
        GreenV[c] = -(c - 128) * 26639;
        RedV[c] = (c - 128) * 52299;
      } else {
        Luma[c] = c << 15;
        BlueU[c] = (c - 128) * 58064;
        GreenU[c] = -c * 11272;
        GreenV[c] = -c * 23396 + 4437504;
        RedV[c] = c * 45940 - 5880320;
      }
    }
  }
};

const YuvTables& Tables(bool studio) {
  static const YuvTables full(false), video(true);
  return studio ? video : full;
}

template <bool AlphaForm>
void ConvertYuvRow(const YuvTables& t, const std::uint8_t* lumaRow, const std::uint8_t* uvRow, std::uint8_t* out,
                   int width, int shiftX, int lastUx, int lumaHalf, int uvHalf) {
  for (int x = 0; x < width; ++x, out += 4) {
    const int ux = std::min(x >> shiftX, lastUx);
    const int luma = t.Luma[lumaRow[x * 4]];
    const int u = uvRow[ux * 4], v = uvRow[ux * 4 + 1];
    out[0] = YuvClamp(luma + t.BlueU[u]);
    out[1] = YuvClamp(luma + t.GreenU[u] + t.GreenV[v]);
    out[2] = YuvClamp(luma + t.RedV[v]);
    if constexpr (AlphaForm) {
      out[3] = YuvClamp(t.Luma[lumaRow[(x + lumaHalf) * 4]] + t.RedV[uvRow[(ux + uvHalf) * 4 + 1]]);
    } else {
      out[3] = 255;
    }
  }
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

int RunFilter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int studioRange) {
  if (IsFilterShaderAvailable()) {
    GraphFilterParams params{};
    params.UvGraph = static_cast<int>(uvGraph);
    params.YuvStudioRange = studioRange != 0 ? 1 : 0;
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.ColorKind ? device.ColorKind(context, FilterKindYuvToRgb, &params) : 0;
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
  if (alphaForm) {
    if (context->Left != 0 || context->Top != 0 || width != lumaWidth / 2 || height != lumaHeight) return -1;
    const RECT whole{0, 0, lumaWidth, lumaHeight};
    if (PrepareFilterContext(context, 1, width, height, &whole) < 0) return -1;
  } else if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) {
    return -1;
  }
  BaseImage uv{};
  if (LockGraphForFilter(uvGraph, &uv, nullptr) < 0) {
    FreeFilterContextImages(context);
    return -1;
  }
  const int uvHalf = uv.Width / 2, lumaHalf = lumaWidth / 2;
  const int shiftX = fx == 4 ? 2 : fx - 1, shiftY = fy - 1;
  // The last row or column of a size that is not a multiple of the step takes its own texel.
  const int lastUx = (alphaForm ? uvHalf : uv.Width) - 1, lastUy = uv.Height - 1;
  const YuvTables& t = Tables(studioRange != 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* lumaRow = context->Source.Data + static_cast<std::ptrdiff_t>(y) * context->Source.Pitch;
    const std::uint8_t* uvRow = uv.Data + static_cast<std::ptrdiff_t>(std::min(y >> shiftY, lastUy)) * uv.Pitch;
    std::uint8_t* out = context->Result.Data + static_cast<std::ptrdiff_t>(y) * context->Result.Pitch;
    if (alphaForm) {
      ConvertYuvRow<true>(t, lumaRow, uvRow, out, width, shiftX, lastUx, lumaHalf, uvHalf);
    } else {
      ConvertYuvRow<false>(t, lumaRow, uvRow, out, width, shiftX, lastUx, 0, 0);
    }
  }
  DisposeBaseImage(&uv);
  return FinishFilterContext(context);
}

}  // namespace ZeDod
