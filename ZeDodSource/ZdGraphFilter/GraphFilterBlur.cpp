/*
 * Blurs a region with a Gauss filter and shrinks it by averaging square blocks of pixels, on the
 * device when shaders are available and otherwise in plain C++. Both software paths start with
 * PrepareFilterContext, write into the context's Result and end in FinishFilterContext. The
 * software blur works in one direction per call, so a full blur needs two passes, which
 * PlanGraphFilterInSoftware grants to type 1. The weights live in one static cache that serves the
 * device and the software path alike.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"

namespace ZeDod {

namespace {

struct GaussCache {
  float Weights[16];
  int WidthClass = 0;
  float Strength = -10000000.0f;
};

GaussCache& Cache() {
  static GaussCache cache;
  return cache;
}

void UpdateGaussWeights(int widthClass, float strength) {
  GaussCache& c = Cache();
  // The strength is compared with the one last computed, so slow drift still triggers a rebuild
  // once it adds up to more than 0.0002.
  if (!(std::fabs(c.Strength - strength) > 0.0002f) && c.WidthClass == widthClass) return;
  c.Strength = strength;
  c.WidthClass = widthClass;
  // The strength acts as the variance of the curve. The floor keeps the division valid at zero,
  // where every weight but the first becomes 0.
  const float s = strength > 1e-10f ? strength : 1e-10f;
  const int n = widthClass / 2;
  float total = 0.0f;
  for (int k = 0; k < n; ++k) {
    c.Weights[k] = std::exp(-0.5f * static_cast<float>(k * k) / s);
    // Side weights count twice because each one serves both sides of the centre. After the
    // division below, the first weight plus twice the others is 1.
    total += k == 0 ? c.Weights[k] : 2.0f * c.Weights[k];
  }
  for (int k = 0; k < n; ++k) c.Weights[k] /= total;
  for (int k = n; k < 16; ++k) c.Weights[k] = 0.0f;
}

inline const std::uint8_t* PixelAt(const BaseImage& image, int x, int y) {
  return image.Data + static_cast<std::ptrdiff_t>(y) * image.Pitch + x * 4;
}

}  // namespace

int GaussWidthClass(int pixelWidth) {
  if (pixelWidth <= 8) return 8;
  if (pixelWidth <= 16) return 16;
  return 32;
}

// Either pointer may be null. The returned array is the cache itself, so its values change when
// another width class or strength is used.
const float* GetGaussWeightCache(int* widthClass, float* strength) {
  if (widthClass) *widthClass = Cache().WidthClass;
  if (strength) *strength = Cache().Strength;
  return Cache().Weights;
}

void ResetGaussWeightCacheForTest() { Cache() = GaussCache{}; }

void GaussBlurPass(const BaseImage& source, BaseImage& dest, const std::int32_t* weights, int weightCount,
                   int vertical) {
  const int lines = vertical ? source.Width : source.Height;
  const int length = vertical ? source.Height : source.Width;
  // Weight j covers the pixels 2j-1 and 2j away on each side, so four weights reach 6 pixels and
  // sixteen reach 30.
  const int reach = 2 * (weightCount - 1);
  // One line with its end pixels repeated `reach` times on each side.
  std::vector<std::uint32_t> line(static_cast<std::size_t>(length + 2 * reach));
  for (int l = 0; l < lines; ++l) {
    for (int i = -reach; i < length + reach; ++i) {
      const int at = i < 0 ? 0 : (i >= length ? length - 1 : i);
      const std::uint8_t* p = vertical ? PixelAt(source, l, at) : PixelAt(source, at, l);
      std::memcpy(&line[static_cast<std::size_t>(i + reach)], p, 4);
    }
    const std::uint32_t* centre = line.data() + reach;
    for (int i = 0; i < length; ++i) {
      std::uint8_t* out = const_cast<std::uint8_t*>(vertical ? PixelAt(dest, l, i) : PixelAt(dest, i, l));
      for (int ch = 0; ch < 4; ++ch) {
        const int shift = ch * 8;
        auto c = [&](int offset) { return (centre[i + offset] >> shift) & 0xFFu; };
        std::uint32_t side = 0;
        for (int j = 1; j < weightCount; ++j) {
          side += static_cast<std::uint32_t>(weights[j]) * (c(-(2 * j - 1)) + c(-2 * j) + c(2 * j - 1) + c(2 * j));
        }
        // Each side weight was applied to two pixels per side, so halving the sum averages each
        // pair. The weights carry a factor of 65536, which the shift by 16 takes out again.
        out[ch] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(weights[0]) * c(0) + (side >> 1)) >> 16);
      }
    }
  }
}

int RunFilter_Gauss(GraphFilterContext* context, int pixelWidth, float strength) {
  const int widthClass = GaussWidthClass(pixelWidth);
  UpdateGaussWeights(widthClass, strength);
  const float* weights = Cache().Weights;
  if (IsFilterShaderAvailable()) {
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.Gauss(context, widthClass, strength, weights);
  }
  const int n = widthClass / 2;
  std::int32_t fixed[16] = {};
  for (int k = 0; k < n; ++k) fixed[k] = static_cast<std::int32_t>(weights[k] * 65536.0f);
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  if (strength < 1e-7f) {
    ConvertBaseImageFormat(&context->Source, &context->Result);
  } else {
    // One direction per pass: across in the first, down in the second.
    GaussBlurPass(context->Source, context->Result, fixed, n, context->PassIndex % 2);
  }
  return FinishFilterContext(context);
}

void DownScaleImage(const BaseImage& source, BaseImage& dest, int divisor) {
  // The shift divides by the pixel count of a block: divisor 4 sums 16 pixels, at most 4080 per
  // channel, and 4080 >> 4 is 255.
  const int shift = divisor == 8 ? 6 : divisor == 4 ? 4 : divisor == 2 ? 2 : 0;
  // Rows and columns that do not fill a whole block are dropped: width 10 at divisor 4 gives 2
  // pixels.
  const int width = source.Width / divisor, height = source.Height / divisor;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = dest.Data + static_cast<std::ptrdiff_t>(y) * dest.Pitch;
    for (int x = 0; x < width; ++x) {
      std::uint32_t sum[4] = {};
      for (int by = 0; by < divisor; ++by) {
        const std::uint8_t* p = PixelAt(source, x * divisor, y * divisor + by);
        for (int bx = 0; bx < divisor; ++bx, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          sum[3] += p[3];
        }
      }
      for (int ch = 0; ch < 4; ++ch) out[x * 4 + ch] = static_cast<std::uint8_t>(sum[ch] >> shift);
    }
  }
}

int RunFilter_DownScale(GraphFilterContext* context, int divisor) {
  if (IsFilterShaderAvailable()) {
    GraphFilterDevice& device = GetGraphFilterDevice();
    return device.DownScale(context, divisor);
  }
  // DownScaleImage has a matching shift for just these four divisors.
  if (divisor != 1 && divisor != 2 && divisor != 4 && divisor != 8) return -1;
  const int width = (context->Right - context->Left) / divisor;
  const int height = (context->Bottom - context->Top) / divisor;
  if (width <= 0 || height <= 0) return 0;  // nothing to write
  if (PrepareFilterContext(context, 1, width, height, nullptr) < 0) return -1;
  DownScaleImage(context->Source, context->Result, divisor);
  // By now the shrunken pixels are in Result, so the area they were read from is no longer needed.
  if (context->ShrinkInPlace && context->PassSource == context->PassDest) {
    // Shrinking in place leaves transparent black where the full-size pixels were.
    BaseImage cleared{};
    if (CreateArgb8BaseImage(context->Right - context->Left, context->Bottom - context->Top, &cleared) == 0) {
      std::memset(cleared.Data, 0, static_cast<std::size_t>(cleared.Pitch) * cleared.Height);
      ReplaceGraphImage(&cleared, context->Left, context->Top, context->PassDest);
      DisposeBaseImage(&cleared);
    }
  }
  return FinishFilterContext(context);
}

int PlanGraphFilterInSoftware(GraphFilterContext* context, const GraphFilterParams*) {
  context->PassCount = context->Type == 1 ? 2 : 1;
  context->WorkFlag = (context->Left != context->DestX || context->Top != context->DestY) ? 1 : 0;
  return 0;
}

}  // namespace ZeDod
