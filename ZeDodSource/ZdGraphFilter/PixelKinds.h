// What the per-pixel kinds share: the luma in 1/4096 units, the premultiplied form's
// conversions, float colours as bytes and the loop over the work images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

// 1224 R + 2404 G + 466 B: the luma weights in 1/4096 units (white gives 255 x 4094).
inline int Luma(int r, int g, int b) { return 1224 * r + 2404 * g + 466 * b; }

inline std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The pixel's bytes (blue, green, red, alpha) with the colour un-premultiplied when asked.
inline void Unpremultiplied(const std::uint8_t* s, int premultiplied, std::uint8_t* out) {
  if (!premultiplied) {
    std::memcpy(out, s, 4);
    return;
  }
  for (int ch = 0; ch < 3; ++ch) out[ch] = AlphaDivideTable[s[ch]][s[3]];
  out[3] = s[3];
}

// Red, green, blue, alpha in 0..1 as bytes (blue, green, red, alpha), the colour
// premultiplied by its alpha when asked.
inline void FloatColorBytes(const float* color, int premultiplied, std::uint8_t* out) {
  auto byte = [](float v) { return ClampByte(static_cast<int>(v * 255.0f)); };
  out[0] = byte(color[2]);
  out[1] = byte(color[1]);
  out[2] = byte(color[0]);
  out[3] = byte(color[3]);
  if (premultiplied) {
    for (int ch = 0; ch < 3; ++ch) out[ch] = AlphaMultiplyTable[out[ch]][out[3]];
  }
}

// Calls f(source pixel, result pixel) for every pixel of the work images.
template <typename F>
void ForEachPixel(GraphFilterContext& context, F&& f) {
  const BaseImage& s = context.Source;
  BaseImage& d = context.Result;
  for (int y = 0; y < context.WorkHeight; ++y) {
    const std::uint8_t* in = s.Data + static_cast<std::ptrdiff_t>(y) * s.Pitch;
    std::uint8_t* out = d.Data + static_cast<std::ptrdiff_t>(y) * d.Pitch;
    for (int x = 0; x < context.WorkWidth; ++x, in += 4, out += 4) f(in, out);
  }
}

// A kind that maps each pixel on its own into a new result: f sees the un-premultiplied
// pixel in the premultiplied form, and what it writes is premultiplied by the source alpha.
template <typename F>
int MapPixels(GraphFilterContext* context, int premultiplied, F&& f) {
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  if (premultiplied) {
    ForEachPixel(*context, [&](const std::uint8_t* s, std::uint8_t* d) {
      std::uint8_t c[4];
      Unpremultiplied(s, 1, c);
      f(c, d);
      for (int ch = 0; ch < 3; ++ch) d[ch] = AlphaMultiplyTable[d[ch]][s[3]];
    });
  } else {
    ForEachPixel(*context, f);
  }
  return FinishFilterContext(context);
}

// A kind that maps each pixel on its own, a row at a time: row(in, out, count) sees count
// pixels and writes as many; in the premultiplied form it sees the row un-premultiplied, and
// what it writes is premultiplied by the source alpha.
template <typename Row>
int MapRows(GraphFilterContext* context, int premultiplied, Row&& row) {
  if (PrepareFilterContext(context, 1, -1, -1, nullptr) < 0) return -1;
  const BaseImage& s = context->Source;
  BaseImage& d = context->Result;
  const int width = std::max(context->WorkWidth, 0);
  std::vector<std::uint8_t> plain(premultiplied ? static_cast<std::size_t>(width) * 4 : 0);
  for (int y = 0; y < context->WorkHeight; ++y) {
    const std::uint8_t* in = s.Data + static_cast<std::ptrdiff_t>(y) * s.Pitch;
    std::uint8_t* out = d.Data + static_cast<std::ptrdiff_t>(y) * d.Pitch;
    if (!premultiplied) {
      row(in, out, width);
      continue;
    }
    for (int x = 0; x < width; ++x) Unpremultiplied(in + 4 * x, 1, plain.data() + 4 * x);
    row(plain.data(), out, width);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* o = out + 4 * x;
      const int a = in[4 * x + 3];
      for (int ch = 0; ch < 3; ++ch) o[ch] = AlphaMultiplyTable[o[ch]][a];
    }
  }
  return FinishFilterContext(context);
}

}  // namespace ZeDod
