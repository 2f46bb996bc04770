// The Gauss blur written from its integer formula: fixed-point weights, each applied to four
// pixels, end pixels repeated; across first, then down.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"

namespace zd_filter_test {

// The fixed-point weights: w[k] = exp(-k^2 / 2s) over their total, truncated to 1/65536.
inline std::vector<std::int64_t> ReferenceWeights(int widthClass, float strength) {
  const int n = widthClass / 2;
  const float s = std::max(strength, 1e-10f);
  std::vector<float> w(n);
  float total = 0.0f;
  for (int k = 0; k < n; ++k) {
    w[k] = std::exp(-0.5f * static_cast<float>(k * k) / s);
    total += k == 0 ? w[k] : 2.0f * w[k];
  }
  std::vector<std::int64_t> fixed(n);
  for (int k = 0; k < n; ++k) fixed[k] = static_cast<std::int64_t>(w[k] / total * 65536.0f);
  return fixed;
}

// One direction of the blur, each weight on four pixels, end pixels repeated.
inline Pixels ReferenceGaussPass(const Pixels& in, const std::vector<std::int64_t>& w, bool vertical) {
  Pixels out = in;
  const int n = static_cast<int>(w.size());
  for (int y = 0; y < in.Height; ++y) {
    for (int x = 0; x < in.Width; ++x) {
      std::uint32_t word = 0;
      for (int ch = 0; ch < 4; ++ch) {
        auto c = [&](int offset) -> std::int64_t {
          int px = x, py = y;
          (vertical ? py : px) += offset;
          px = std::clamp(px, 0, in.Width - 1);
          py = std::clamp(py, 0, in.Height - 1);
          return in.Channel(px, py, ch);
        };
        std::int64_t side = 0;
        for (int j = 1; j < n; ++j) side += w[j] * (c(-(2 * j - 1)) + c(-2 * j) + c(2 * j - 1) + c(2 * j));
        const std::int64_t v = (w[0] * c(0) + (side >> 1)) >> 16;
        word |= static_cast<std::uint32_t>(v & 0xFF) << (8 * ch);
      }
      out.At(x, y) = word;
    }
  }
  return out;
}

inline Pixels ReferenceGauss(const Pixels& in, int widthClass, float strength) {
  const auto w = ReferenceWeights(widthClass, strength);
  return ReferenceGaussPass(ReferenceGaussPass(in, w, false), w, true);
}

}  // namespace zd_filter_test
