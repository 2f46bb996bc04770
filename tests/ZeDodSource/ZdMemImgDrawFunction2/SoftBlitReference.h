// A naive model of the stretched and rotated blits for the tests and the fuzz target: every
// destination pixel is mapped on its own (64-bit sampling for the stretched blit, the float
// set-up then a position per pixel for the rotated one) and combined by one switch over the
// blend kind with the rule stated per channel, all in 64-bit integers. It is slow on purpose
// and shares no code with the blits.
#pragma once

#include <cmath>
#include <cstdint>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace softblit_ref {

using std::int64_t;
using std::uint32_t;

struct Inputs {
  int kind = 0;
  int param = 255;
  uint32_t bright = 0xFFFFFF;
  bool is32 = true;
  bool palette = false;
  bool alphaSource = false;  // direct source with the alpha flag
  bool transparent = false;
  bool rotated = false;
  bool hasBlend = false;
  int factor = 0;  // F, with a blend image
};

// Field widths red, green, blue.
inline int FieldWidth(bool is32, int c) { return is32 ? 8 : (c == 1 ? 6 : 5); }

inline void Fields(bool is32, uint32_t w, int64_t* out) {
  if (is32) {
    out[0] = (w >> 16) & 255;
    out[1] = (w >> 8) & 255;
    out[2] = w & 255;
  } else {
    out[0] = (w >> 11) & 31;
    out[1] = (w >> 5) & 63;
    out[2] = w & 31;
  }
}

inline int64_t MulDiv255(int64_t a, int64_t b) { return a * b / 255; }  // both non-negative
inline int64_t SignedMulDiv255(int64_t k, int64_t p) { return k * p / 255; }  // truncates toward zero

// The packed saturating add and subtract written from their field-by-field results.
inline uint32_t RefAdd(bool is32, const int64_t* d, const int64_t* e, uint32_t dWord) {
  int64_t r[3];
  if (is32) {
    const int64_t b = d[2] + e[2];
    const bool blueCarry = b >= 256;
    r[2] = b > 255 ? 255 : b;
    const int64_t g = (d[1] >> 1) + (e[1] >> 1);
    const bool greenCarry = g >= 128;
    r[1] = greenCarry ? 255 : 2 * g + (((d[1] | e[1]) & 1) || blueCarry ? 1 : 0);
    const int64_t rr = (d[0] >> 1) + (e[0] >> 1);
    const bool redCarry = rr >= 128;
    r[0] = redCarry ? 255 : 2 * rr + (((d[0] | e[0]) & 1) || greenCarry ? 1 : 0);
    (void)dWord;
    return (redCarry ? 1u : 0u) << 24 | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | uint32_t(r[2]);
  }
  const int64_t b = d[2] + e[2];
  const bool blueCarry = b >= 32;
  r[2] = blueCarry ? 31 : b;
  const int64_t g = (d[1] >> 1) + (e[1] >> 1);
  const bool greenCarry = g >= 32;
  const int64_t upper = greenCarry ? 31 : g;
  r[1] = upper * 2 + (((d[1] | e[1]) & 1) || blueCarry ? 1 : 0);
  const int64_t rr = (d[0] >> 1) + (e[0] >> 1);
  r[0] = rr >= 16 ? 31 : 2 * rr + (((d[0] | e[0]) & 1) || greenCarry ? 1 : 0);
  return uint32_t(r[0]) << 11 | uint32_t(r[1]) << 5 | uint32_t(r[2]);
}

inline uint32_t RefSubtract(bool is32, const int64_t* d, const int64_t* e) {
  int64_t r[3];
  const bool blueOk = d[2] >= e[2];
  r[2] = blueOk ? d[2] - e[2] : 0;
  const bool greenOk = (d[1] >> 1) >= (e[1] >> 1);
  r[1] = greenOk ? 2 * ((d[1] >> 1) - (e[1] >> 1)) + (is32 && blueOk ? 1 : 0) : 0;
  const bool redOk = (d[0] >> 1) >= (e[0] >> 1);
  r[0] = redOk ? 2 * ((d[0] >> 1) - (e[0] >> 1)) + (greenOk ? 1 : 0) : 0;
  if (is32) return uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | uint32_t(r[2]);
  return uint32_t(r[0]) << 11 | uint32_t(r[1]) << 5 | uint32_t(r[2]);
}

// The new destination word for one source pixel, or nothing when the pixel is skipped.
// raw: the direct source word (32 bits, or for 16-bit sources with alpha the 4-byte word),
// or the palette entry; index: the palette index; dWord: the destination word.
inline std::optional<uint32_t> Pixel(const Inputs& in, uint32_t raw, uint32_t index, uint32_t key, uint32_t dWord) {
  const bool is32 = in.is32;
  const int64_t P = in.param < 0 ? 0 : (in.param > 255 ? 255 : in.param);
  // Entry tests of the kinds.
  int kind = in.kind;
  switch (kind) {
    case 0: case 4: case 10: case 11: break;
    case 1: if (P == 0) return std::nullopt; if (P == 255) kind = 0; break;
    case 2: if (P == 0) return std::nullopt; break;
    case 3: if (P == 0 && !in.palette) return std::nullopt; break;
    default: return std::nullopt;
  }
  // Colour-key or alpha test.
  bool alphaFormula = false;
  int64_t A = 0;
  uint32_t color;
  if (in.palette) {
    if (in.transparent && index == key) return std::nullopt;
    color = raw;
  } else if (in.alphaSource) {
    A = is32 ? (raw >> 24) & 255 : (raw >> 16) & 255;
    color = is32 ? raw : raw & 0xFFFF;
    if (in.transparent) {
      // Kind 11 at alpha 0 weighs the change by 0 in the rotated blit: the target stays all the same.
      const bool noSkip = in.rotated && kind == 11;
      if (A == 0 && !noSkip) return std::nullopt;
      alphaFormula = A != 255;
    } else {
      alphaFormula = true;
    }
  } else {
    color = is32 ? raw : raw & 0xFFFF;
    if (in.transparent && color == key) return std::nullopt;
  }
  const bool white = (in.bright & 0xFFFFFF) == 0xFFFFFF;
  const int64_t bc[3] = {(in.bright >> 16) & 255, (in.bright >> 8) & 255, in.bright & 255};
  int64_t S[3], D[3], Sp[3], R[3];
  Fields(is32, color, S);
  Fields(is32, dWord, D);
  for (int c = 0; c < 3; ++c) {
    int64_t v = S[c];
    if (kind == 10) v = (int64_t{1} << FieldWidth(is32, c)) - 1 - v;
    Sp[c] = white ? v : MulDiv255(bc[c], v);
  }
  const bool blend = in.hasBlend;
  const int64_t F = in.factor;
  auto weigh = [](int64_t d, int64_t x, int64_t w, int k) { return ((d << k) + (x - d) * w) >> k; };
  auto joinKeep = [&](const int64_t* r) -> uint32_t {
    if (is32) return (dWord & 0xFF000000u) | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | uint32_t(r[2]);
    return uint32_t(r[0]) << 11 | uint32_t(r[1]) << 5 | uint32_t(r[2]);
  };
  switch (kind) {
    case 0:
      if (!alphaFormula && !blend) {
        if (white) return is32 ? color : color & 0xFFFF;
        return joinKeep(Sp);
      }
      for (int c = 0; c < 3; ++c) {
        if (!blend) R[c] = weigh(D[c], Sp[c], A, 8);
        else if (alphaFormula) R[c] = weigh(D[c], Sp[c], F * A, 16);
        else R[c] = weigh(D[c], Sp[c], F, 8);
      }
      return joinKeep(R);
    case 1:
    case 10:
      for (int c = 0; c < 3; ++c) {
        if (alphaFormula) R[c] = blend ? weigh(D[c], Sp[c], F * A * P, 24) : weigh(D[c], Sp[c], A * P, 16);
        else if (blend) R[c] = weigh(D[c], Sp[c], F * P, 16);
        else if (is32) R[c] = weigh(D[c], Sp[c], P, 8);
        else R[c] = D[c] + SignedMulDiv255(Sp[c] - D[c], P);
      }
      return joinKeep(R);
    case 2:
    case 3: {
      int64_t E[3];
      for (int c = 0; c < 3; ++c) {
        if (is32) {
          if (!alphaFormula) E[c] = blend ? (Sp[c] * F * P) >> 16 : MulDiv255(P, Sp[c]);
          else E[c] = blend ? (Sp[c] * A * F * P) >> 24 : (Sp[c] * A * P) >> 16;
        } else {
          int64_t idx;
          if (!alphaFormula) idx = blend ? (Sp[c] * F) >> 8 : Sp[c];
          else if (blend) idx = (Sp[c] * A * F) >> 16;
          else idx = white ? (S[c] * A) >> 8 : MulDiv255(bc[c], (S[c] * A) >> 8);
          E[c] = MulDiv255(P, idx);
        }
      }
      return kind == 2 ? RefAdd(is32, D, E, dWord) : RefSubtract(is32, D, E);
    }
    case 4:
      for (int c = 0; c < 3; ++c) {
        int64_t v = D[c] * Sp[c];
        int shift = FieldWidth(is32, c);
        if (blend) { v *= F; shift += 8; }
        if (alphaFormula) { v *= A; shift += 8; }
        R[c] = v >> shift;
      }
      return joinKeep(R);
    case 11:
      for (int c = 0; c < 3; ++c) {
        const int64_t M = (Sp[c] * D[c]) >> FieldWidth(is32, c);
        if (alphaFormula) {
          if (blend) R[c] = weigh(D[c], M, F * A * P, 24);
          else if (!is32 && white && c == 1) {
            const int64_t m32 = (S[1] * D[1]) >> 1;
            R[c] = ((D[1] << 21) + (m32 - 32 * D[1]) * A * P) >> 21;
          } else R[c] = weigh(D[c], M, A * P, 16);
        } else if (blend) R[c] = weigh(D[c], M, F * P, 16);
        else if (is32) R[c] = weigh(D[c], M, P, 8);
        else R[c] = D[c] + SignedMulDiv255(M - D[c], P);
      }
      return joinKeep(R);
  }
  return std::nullopt;
}

// Reading and writing the images.
inline uint32_t ReadBytes(const std::uint8_t* p, int n) {
  uint32_t v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(n));
  return v;
}

struct Images {
  const ZeDod::MEMIMG* destination;
  const ZeDod::MEMIMG* source;
  const ZeDod::MEMIMG* blend;  // or null
};

inline Inputs InputsFor(const ZeDod::MEMIMG* source, const ZeDod::MEMIMG* blend, bool transparent, bool rotated) {
  Inputs in;
  in.kind = ZeDod::MemImgBlendMode;
  in.param = ZeDod::MemImgBlendParam;
  in.bright = ZeDod::MemImgDrawBright;
  in.is32 = source->Base->ColorType == 1;
  in.palette = source->Base->PaletteFlag == 1;
  in.alphaSource = !in.palette && source->Base->AlphaFlag == 1;
  in.transparent = transparent;
  in.rotated = rotated;
  in.hasBlend = blend != nullptr;
  return in;
}

// One destination pixel from source pixel (sx, sy); the destination image is written.
inline void DrawFrom(Inputs in, const Images& im, int sx, int sy, int dx, int dy) {
  const ZeDod::MemImgBase& sb = *im.source->Base;
  const int sourceBytes = in.palette ? 1 : (in.is32 || in.alphaSource ? 4 : 2);
  const std::uint8_t* sp = im.source->Pixels + static_cast<std::ptrdiff_t>(sy) * sb.Pitch + sx * sourceBytes;
  uint32_t raw = ReadBytes(sp, sourceBytes), index = 0;
  if (in.palette) {
    index = raw;
    raw = ReadBytes(static_cast<const std::uint8_t*>(sb.Palette) + index * (in.is32 ? 4 : 2), in.is32 ? 4 : 2);
  }
  if (in.hasBlend) {
    const std::uint8_t b = im.blend->Pixels[static_cast<std::ptrdiff_t>(sy) * im.blend->Base->Pitch + sx];
    in.factor = ZeDod::MemImgBorderTable[b];
  }
  const int dBytes = in.is32 ? 4 : 2;
  std::uint8_t* dp = im.destination->Pixels + static_cast<std::ptrdiff_t>(dy) * im.destination->Base->Pitch + dx * dBytes;
  const auto out = Pixel(in, raw, index, sb.ColorKey, ReadBytes(dp, dBytes));
  if (out) std::memcpy(dp, &*out, static_cast<std::size_t>(dBytes));
}

inline void Clip(int* r, const int* bound) {
  if (r[2] < r[0]) r[2] = r[0];
  if (r[3] < r[1]) r[3] = r[1];
  for (int i = 0; i < 4; ++i) {
    const int lo = bound[i % 2], hi = bound[2 + i % 2];
    r[i] = r[i] < lo ? lo : (r[i] > hi ? hi : r[i]);
  }
}

// The stretched blit as the sampling rule states it, without the same-size shortcut (the
// caller compares that one with the point blit itself).
inline void Stretched(const Images& im, const int* rect, bool transparentFlag) {
  const ZeDod::MEMIMG* s = im.source;
  const bool transparent = transparentFlag && s->Base->ColorKeyInUse != 0;
  const bool mx = rect[0] > rect[2], my = rect[1] > rect[3];
  const int64_t left = mx ? rect[2] : rect[0], right = mx ? rect[0] : rect[2];
  const int64_t top = my ? rect[3] : rect[1], bottom = my ? rect[1] : rect[3];
  const int64_t w = right - left, h = bottom - top;
  if (w == 0 || h == 0 || s->Width >= 65536 || s->Height >= 65536) return;
  const int64_t stepX = (w * 65536) / s->Width, stepY = (h * 65536) / s->Height;
  int r[4] = {int(left), int(top), int(right), int(bottom)};
  Clip(r, ZeDod::MemImgDrawArea);
  const int own[4] = {0, 0, im.destination->Width, im.destination->Height};
  Clip(r, own);
  const Inputs in = InputsFor(s, im.blend, transparent, false);
  for (int y = r[1]; y < r[3]; ++y) {
    int64_t sy = ((y - top) * 65536) / stepY;
    if (my) sy = s->Height - 1 - sy;
    for (int x = r[0]; x < r[2]; ++x) {
      int64_t sx = ((x - left) * 65536) / stepX;
      if (mx) sx = s->Width - 1 - sx;
      DrawFrom(in, im, int(sx), int(sy), x, y);
    }
  }
}

// The rotated blit: the set-up in single precision as the rule states it, then each pixel's
// position formed directly from the start, the row step and the column step. False, having
// drawn nothing, where a value passes the 32-bit fixed point's reach: the blit then takes its
// walk in double precision, which this model does not follow.
inline bool Rotated(const Images& im, int cx, int cy, float angle, float sx, float sy) {
  const ZeDod::MEMIMG* s = im.source;
  const int W = s->Width, H = s->Height;
  if (!std::isfinite(angle) || !std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0) return true;
  if (W > 16383 || H > 16383 || cx < -8191 || cx > 8191 || cy < -8191 || cy > 8191) return false;
  const float sinNeg = float(std::sin(double(-angle))), cosNeg = float(std::cos(double(-angle)));
  const float sinPos = float(std::sin(double(angle))), cosPos = float(std::cos(double(angle)));
  const int sn = int(sinNeg * 262144.0f), cn = int(cosNeg * 262144.0f);
  const int sa = int(sinPos * 262144.0f), ca = int(cosPos * 262144.0f);
  volatile float hwv = float(W) * sx;
  const float hw = hwv * 0.5f;
  volatile float hhv = float(H) * sy;
  const float hh = hhv * 0.5f;
  const float fa = float(sa), fc = float(ca);
  // Each product rounded before the sum, as single precision without fused operations.
  auto mul = [](float a, float b) { volatile float p = a * b; return float(p); };
  const float ox[4] = {mul(fa, hh) - mul(fc, hw), -mul(fc, hw) - mul(fa, hh), mul(fc, hw) - mul(fa, hh),
                       mul(fc, hw) + mul(fa, hh)};
  const float oy[4] = {-mul(fa, hw) - mul(fc, hh), mul(fc, hh) - mul(fa, hw), mul(fc, hh) + mul(fa, hw),
                       mul(fa, hw) - mul(fc, hh)};
  int64_t X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(ox[i]) >= 8191.0f * 262144 || std::fabs(oy[i]) >= 8191.0f * 262144) return false;
    X[i] = int64_t(cx) * 262144 + int64_t(int(ox[i]));
    Y[i] = int64_t(cy) * 262144 + int64_t(int(oy[i]));
    // Corners beyond 8191 pixels do not fit the fixed point: nothing is drawn.
    if (X[i] < -8191LL * 262144 || X[i] > 8191LL * 262144 || Y[i] < -8191LL * 262144 || Y[i] > 8191LL * 262144) return false;
  }
  int64_t minX = X[0], maxX = X[0], minY = Y[0], maxY = Y[0];
  int lo = 0, hi = 0;
  for (int i = 1; i < 4; ++i) {
    minX = X[i] < minX ? X[i] : minX;
    maxX = X[i] > maxX ? X[i] : maxX;
    if (Y[i] < minY) { minY = Y[i]; hi = i; }
    if (Y[i] > maxY) { maxY = Y[i]; lo = i; }
  }
  if (lo == hi) return true;
  int box[4] = {int(minX / 262144 - 2), int(minY / 262144 - 2), int(maxX / 262144 + 4), int(maxY / 262144 + 4)};
  Clip(box, ZeDod::MemImgDrawArea);
  const int own[4] = {0, 0, im.destination->Width, im.destination->Height};
  Clip(box, own);
  if (box[0] == box[2] || box[1] == box[3]) return true;
  const int rows = box[3] - box[1];
  const int64_t dx = box[0] - cx, dt = box[1] - cy, db = box[3] - cy;
  // Products and positions that 32 bits cannot hold draw nothing.
  const int64_t products[4] = {dx * cn - dt * sn, dt * cn + dx * sn, dx * cn - db * sn, db * cn + dx * sn};
  const float scalesOf[4] = {sx, sy, sx, sy};
  int64_t start[4];
  for (int i = 0; i < 4; ++i) {
    if (products[i] < INT32_MIN || products[i] > INT32_MAX) return false;
    const float q = float(products[i]) / scalesOf[i];
    if (!(std::fabs(q) < 2147483648.0f)) return false;
    start[i] = int64_t(int(q)) + int64_t(i % 2 == 0 ? W / 2 : H / 2) * 262144;
    if (start[i] < INT32_MIN || start[i] > INT32_MAX) return false;
  }
  const int64_t uS = start[0], vS = start[1], uE = start[2], vE = start[3];
  const float qu = float(ca) / sx, qv = float(sn) / sy;
  if (!(std::fabs(qu) < 2147483648.0f) || !(std::fabs(qv) < 2147483648.0f)) return false;
  const int64_t uRow = (uE - uS) / rows, vRow = (vE - vS) / rows;
  const int64_t uStep = int(qu), vStep = int(qv);
  const Inputs in = InputsFor(s, im.blend, s->Base->ColorKeyInUse != 0, true);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < box[2] - box[0]; ++c) {
      const uint32_t u = uint32_t(uS + r * uRow + c * uStep), v = uint32_t(vS + r * vRow + c * vStep);
      if (u < uint32_t(W) * 262144u && v < uint32_t(H) * 262144u) {
        DrawFrom(in, im, int(u >> 18), int(v >> 18), box[0] + c, box[1] + r);
      }
    }
  }
  return true;
}

}  // namespace softblit_ref
