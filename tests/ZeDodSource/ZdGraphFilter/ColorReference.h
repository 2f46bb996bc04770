// References for the per-pixel kinds, written from their integer formulas: each takes one
// pixel (blue, green, red, alpha) and gives the filtered one.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zd_filter_ref {

using Px = std::array<int, 4>;  // blue, green, red, alpha

// The sum is scaled by 4096 and callers shift it down by 12. The weights add up to 4094, so white
// gives 255 * 4094 = 1043970, which shifts to 254, not 255.
inline int RefLuma(const Px& p) { return 1224 * p[2] + 2404 * p[1] + 466 * p[0]; }
inline int RefClamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Zero alpha gives 0 instead of dividing by zero, and a colour above its alpha is capped: 200 at
// alpha 100 would be 510 and becomes 255.
inline int RefDivide(int c, int a) { return a == 0 ? 0 : std::min(255, c * 255 / a); }
// Truncates like RefDivide, so a round trip can lose a step: 100 at alpha 200 divides to 127 and
// multiplies back to 99.
inline int RefMultiply(int c, int a) { return c * a / 255; }

inline Px Unpremultiply(const Px& p) { return {RefDivide(p[0], p[3]), RefDivide(p[1], p[3]), RefDivide(p[2], p[3]), p[3]}; }
inline Px Premultiply(const Px& p, int alpha) {
  return {RefMultiply(p[0], alpha), RefMultiply(p[1], alpha), RefMultiply(p[2], alpha), p[3]};
}

// A per-pixel map in its premultiplied form: colours un-premultiplied before, multiplied by
// the source alpha after.
template <typename F>
Px PremultipliedForm(const Px& p, F&& f) {
  // Multiplies by the alpha of p, while the alpha returned is whatever f put in its result.
  return Premultiply(f(Unpremultiply(p)), p[3]);
}

inline Px RefMono(const Px& p, int cbArg, int crArg) {
  // An argument of 255 maps to 0.5, so anything beyond -255..255 saturates.
  const float cb = std::clamp(cbArg * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float cr = std::clamp(crArg * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const int red = static_cast<int>(cr * 1.402f * 255.0f * 4096.0f);
  const int green = static_cast<int>(-(cb * 0.34414f + cr * 0.71414f) * 255.0f * 4096.0f);
  const int blue = static_cast<int>(cb * 1.772f * 255.0f * 4096.0f);
  const int y = RefLuma(p);
  return {RefClamp((y + blue) >> 12), RefClamp((y + green) >> 12), RefClamp((y + red) >> 12), p[3]};
}

inline Px RefInvert(const Px& p) { return {255 - p[0], 255 - p[1], 255 - p[2], p[3]}; }

inline Px RefLevel(const Px& p, int mn, int mx, int gammaArg, int outMn, int outMx) {
  const float gamma = std::max(gammaArg / 100.0f, 0.001f);
  auto unit = [](int v) { return std::clamp(v / 255.0f, 0.0f, 1.0f); };
  float a = unit(mn), j = unit(mx), b = unit(outMn), n = unit(outMx);
  // Capping each low end at its high end keeps J and N from going negative.
  a = std::min(a, j);
  b = std::min(b, n);
  const int A = static_cast<int>(a * 255.0f), J = static_cast<int>(j * 255.0f) - A;
  const int B = static_cast<int>(b * 255.0f), N = static_cast<int>(n * 255.0f) - B;
  auto curve = [&](int i) {
    return std::min(255, static_cast<int>(std::pow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f));
  };
  Px out = p;
  for (int ch = 0; ch < 3; ++ch) {
    int l = 0;
    // An empty input range would divide by zero, so it becomes a threshold: curve(0) below A,
    // curve(255) from A upwards.
    if (J == 0) {
      l = p[ch] < A ? curve(0) : curve(255);
    } else {
      const int i = ((p[ch] - A) * 256) / J;
      // Inputs outside the range give an index below 0 or above 255; the clamp also keeps a
      // negative base out of pow.
      l = curve(std::clamp(i, 0, 255));
    }
    // The shift divides by 256, not 255, so with N = 255 and B = 0 a full l of 255 comes out as
    // 254.
    out[ch] = (l * N + B * 256) >> 8;
  }
  return out;
}

// Integer hue, saturation, lightness of a pixel as both lightness kinds see it.
struct RefHsl {
  // sat and the distances from the maximum (dr, dg, db) run from 0 to 256, and stay 0 for greys.
  int mn, mx, sum, l, sat, dr, dg, db;
};
inline RefHsl RefDecompose(int r, int g, int b) {
  RefHsl h{};
  h.mn = std::min({r, g, b});
  h.mx = std::max({r, g, b});
  h.sum = h.mn + h.mx;
  h.l = h.sum / 2;
  if (h.mn != h.mx) {
    h.sat = (h.mx - h.mn) * 256 / (h.l <= 128 ? h.sum : 512 - h.mn - h.mx);
    h.dr = (h.mx - r) * 256 / (h.mx - h.mn);
    h.dg = (h.mx - g) * 256 / (h.mx - h.mn);
    h.db = (h.mx - b) * 256 / (h.mx - h.mn);
  }
  return h;
}

inline Px RefBrightnessScale(const Px& p, int mn, int mx) {
  mn = mn < 0 ? 0 : mn >= 255 ? 254 : mn;
  mx = mx <= 0 ? 1 : mx >= 256 ? 255 : mx;
  // Equal limits are moved one apart so the division below has a non-zero divisor; mn is at most
  // 254, so mx stays within 255.
  if (mx == mn) mx = mn + 1;
  const int scale = 1044480 / (mx - mn);
  const int r = p[2], g = p[1], b = p[0];
  const RefHsl h = RefDecompose(r, g, b);
  int hr = 255, hg = 0, hb = 0;
  if (h.mn != h.mx) {
    // The largest channel becomes 255 and the smallest 0. For red 200, green 100, blue 0, dg is
    // 128 and db 256, so hg is 128.
    if (r == h.mx) {
      hr = 255;
      hg = h.dg < h.db ? h.db - h.dg : 0;
      hb = h.dg < h.db ? 0 : h.dg - h.db;
    } else if (g == h.mx) {
      hg = 255;
      hr = 0;
      hb = h.db < h.dr ? h.dr - h.db : 0;
      hr = h.db < h.dr ? 0 : h.db - h.dr;
    } else {
      hb = 255;
      hr = h.dr < h.dg ? h.dg - h.dr : 0;
      hg = h.dr < h.dg ? 0 : h.dr - h.dg;
    }
  }
  const int m = ((h.l - mn) * scale) >> 12;
  if (m < 0) return {0, 0, 0, p[3]};
  const int f = std::min(m, 255);
  auto channel = [&](int x) {
    // Full saturation (256) leaves x alone and 0 pulls it to 128, so the hue preset for greys has
    // no effect.
    x = x + (((128 - x) * (256 - h.sat)) >> 8);
    const int v = m <= 128 ? (f * 2 * x) >> 8 : (((255 - x) * (f - 128) * 2) >> 8) + x;
    // A hue channel can reach 256 when two channels tie for the maximum, hence the cap.
    return std::min(v, 255);
  };
  return {channel(hb), channel(hg), channel(hr), p[3]};
}

// The hue/saturation/brightness kind from its integer steps H (hue in 1/256 of a sixth),
// S (saturation scale) and B (brightness step).
inline Px RefHsbSteps(const Px& p, int mode, int H, int S, int B) {
  int c[3] = {p[2], p[1], p[0]};
  // Brightness comes first, so hue, saturation and lightness are taken from the shifted colour. B
  // = -256 gives black and B = 256 white.
  for (int& v : c) v = B <= 0 ? (v * (B + 256)) >> 8 : v + (((255 - v) * B) >> 8);
  const RefHsl hs = RefDecompose(c[0], c[1], c[2]);
  int P = 0;
  if (mode == 1) {
    P = H % 1536;
  } else {
    int own = 0;
    if (hs.mn != hs.mx) {
      // Each sixth of the hue circle spans 256 steps, with green centred on 512 and blue on 1024.
      // Red with more blue than green goes negative and wraps by 1536.
      own = c[0] == hs.mx ? hs.db - hs.dg : c[1] == hs.mx ? hs.dr - hs.db + 512 : hs.dg - hs.dr + 1024;
      if (own < 0) own += 1536;
    }
    P = own + H;
    // One correction either way is enough, as own lies in 0..1535 and RefHsb limits H to -768..768
    // in mode 0.
    if (P < 0) P += 1536;
    if (P >= 1536) P -= 1536;
  }
  const int k = P / 256, f = P % 256;
  const int sectors[6][3] = {{255, f, 0}, {255 - f, 255, 0}, {0, 255, f}, {0, 255 - f, 255}, {f, 0, 255}, {255, 0, 255 - f}};
  const int sat = std::min(256, (S * hs.sat) >> 8);
  int out[3];
  for (int ch = 0; ch < 3; ++ch) {
    int x = sectors[k][ch];
    x = x + (((128 - x) * (256 - sat)) >> 8);
    // Both branches meet at x around lightness 128. White has sat 0, so x is 128 and the result is
    // 126 + 128 = 254.
    out[ch] = hs.sum >= 258 ? (((255 - x) * (hs.l - 128) * 2) >> 8) + x : (hs.l * x) >> 7;
  }
  return {out[2], out[1], out[0], p[3]};
}

inline Px RefHsb(const Px& p, int mode, int hueArg, int satArg, int brightArg) {
  const float hue = static_cast<float>(hueArg) / 360.0f;
  const float h = mode == 0 ? std::clamp(hue, -0.5f, 0.5f) : std::clamp(hue, 0.0f, 1.0f);
  const float s = std::clamp(satArg * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
  // Not clamped here, so brightArg must lie in -255..255 to keep B within -256..256.
  const float bf = brightArg * 100.0f / 255.0f / 100.0f;
  const int H = static_cast<int>(h * 6.0f * 256.0f);
  // S = 256 leaves saturation unchanged. The positive side is stretched five times: satArg 255
  // gives 1536, while -255 gives 0, which is grey.
  const int S = static_cast<int>((s > 0 ? s * 5.0f : s) * 256.0f) + 256;
  const int B = static_cast<int>(bf * 256.0f);
  return RefHsbSteps(p, mode, H, S, B);
}

}  // namespace zd_filter_ref
