// A slow, plain model of the point blit, written from the rules as stated rather than from the
// library's loops: every pixel goes through one switch on the blend mode, channels are split
// into an array, all arithmetic is 64-bit, products on the 255 scale are computed instead of
// looked up, and the packed add and subtract are taken channel by channel (carries and
// borrows spelt out). It shares no code with the blit, so agreement means something.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod::testing_support {

using i64 = std::int64_t;

// a b / 255, truncated (both non-negative).
inline i64 RefMul255(i64 a, i64 b) { return a * b / 255; }

// D + p (X - D) / 255 truncated toward zero: the table step toward X.
inline i64 RefStep(i64 p, i64 d, i64 x) { return d + (p * (x - d)) / 255; }

// (X w + D (2^n - w)) / 2^n.
inline i64 RefMix(int n, i64 x, i64 d, i64 w) { return (x * w + d * ((i64{1} << n) - w)) >> n; }

// Channels of a pixel word, blue, green, red; widths 8, 8, 8 or 5, 6, 5.
struct RefPixel {
  i64 c[3];
  i64 fourth;  // 32-bit only
};

struct RefFormat {
  bool wide;  // 32-bit
  int width[3];
  i64 max(int i) const { return (i64{1} << width[i]) - 1; }
  RefPixel split(std::uint32_t w) const {
    RefPixel p{};
    if (wide) {
      p.c[0] = w & 0xFF;
      p.c[1] = (w >> 8) & 0xFF;
      p.c[2] = (w >> 16) & 0xFF;
      p.fourth = w >> 24;
    } else {
      p.c[0] = w & 31;
      p.c[1] = (w >> 5) & 63;
      p.c[2] = (w >> 11) & 31;
    }
    return p;
  }
  std::uint32_t join(const RefPixel& p) const {
    if (wide) {
      return static_cast<std::uint32_t>(p.c[0] | p.c[1] << 8 | p.c[2] << 16 | p.fourth << 24);
    }
    return static_cast<std::uint32_t>(p.c[0] | p.c[1] << 5 | p.c[2] << 11);
  }
};

inline RefFormat RefFormatOf(bool wide) { return wide ? RefFormat{true, {8, 8, 8}} : RefFormat{false, {5, 6, 5}}; }

// The packed add read channel by channel: blue saturates; green and red add their upper bits
// and saturate (red to the full channel; green, at 16 bits, to its upper bits only), their
// lowest bit being the OR of both lowest bits and the carry from the channel below. At 32
// bits the fourth byte is red's carry.
inline RefPixel RefPackedAdd(const RefFormat& fm, const RefPixel& t, const RefPixel& d) {
  RefPixel out{};
  const i64 blue = t.c[0] + d.c[0];
  const bool blueCarry = blue > fm.max(0);
  out.c[0] = std::min(blue, fm.max(0));
  const i64 hg = (t.c[1] >> 1) + (d.c[1] >> 1);
  const bool greenCarry = hg > (fm.max(1) >> 1);
  const i64 lg = (blueCarry || (t.c[1] & 1) || (d.c[1] & 1)) ? 1 : 0;
  if (fm.wide) {
    out.c[1] = greenCarry ? 255 : 2 * hg + lg;
  } else {
    out.c[1] = greenCarry ? 62 + lg : 2 * hg + lg;
  }
  const i64 hr = (t.c[2] >> 1) + (d.c[2] >> 1);
  const bool redCarry = hr > (fm.max(2) >> 1);
  const i64 lr = (greenCarry || (t.c[2] & 1) || (d.c[2] & 1)) ? 1 : 0;
  out.c[2] = redCarry ? fm.max(2) : 2 * hr + lr;
  out.fourth = redCarry ? 1 : 0;
  return out;
}

// The packed subtract read channel by channel: blue stops at 0; green and red subtract their
// upper bits and stop at 0. At 32 bits their lowest bit is 1 when the channel below did not
// go below zero; at 16 bits green's lowest bit is always 0 and red's follows green. The fourth
// byte becomes 0.
inline RefPixel RefPackedSubtract(const RefFormat& fm, const RefPixel& t, const RefPixel& d) {
  RefPixel out{};
  const i64 blue = d.c[0] - t.c[0];
  out.c[0] = std::max<i64>(blue, 0);
  const i64 hg = (d.c[1] >> 1) - (t.c[1] >> 1);
  if (hg < 0) {
    out.c[1] = 0;
  } else if (fm.wide) {
    out.c[1] = 2 * hg + (blue >= 0 ? 1 : 0);
  } else {
    out.c[1] = 2 * hg;
  }
  const i64 hr = (d.c[2] >> 1) - (t.c[2] >> 1);
  out.c[2] = hr < 0 ? 0 : 2 * hr + (hg >= 0 ? 1 : 0);
  out.fourth = 0;
  return out;
}

// The renderer's state as a blit reads it.
struct RefState {
  int mode;
  int param;
  std::uint32_t bright;
  int area[4];
  const std::uint8_t* border;  // 256 factors
};

// How a drawn pixel is weighed: by the rule without alpha, or by the alpha rule.
enum class RefClass { Skip, Plain, Alpha };

// One drawn pixel: the source colour word (palette entry or direct word, 16 bits at 5:6:5),
// its alpha, the class, the destination word and, with a blend graph, its factor (-1 none).
inline std::uint32_t RefDrawPixel(const RefFormat& fm, const RefState& st, int mode, i64 p, RefClass cls,
                                  std::uint32_t color, i64 a, std::uint32_t under, i64 factor) {
  const bool white = (st.bright & 0xFFFFFF) == 0xFFFFFF;
  const i64 brightByte[3] = {st.bright & 0xFF, (st.bright >> 8) & 0xFF, (st.bright >> 16) & 0xFF};
  const RefPixel raw = fm.split(color);
  const RefPixel dst = fm.split(under);
  RefPixel src = raw;  // S'
  for (int i = 0; i < 3; ++i) {
    if (mode == 10) src.c[i] = fm.max(i) - src.c[i];
    if (!white) src.c[i] = RefMul255(brightByte[i], src.c[i]);
  }
  RefPixel out = dst;
  const bool alpha = cls == RefClass::Alpha;

  if (factor >= 0) {
    const int k = alpha ? 2 : 1;
    const i64 w = alpha ? factor * a : factor;
    switch (mode) {
      case 0:
        for (int i = 0; i < 3; ++i) out.c[i] = RefMix(8 * k, src.c[i], dst.c[i], w);
        break;
      case 1:
      case 10:
        for (int i = 0; i < 3; ++i) out.c[i] = RefMix(8 * k + 8, src.c[i], dst.c[i], w * p);
        break;
      case 11:
        for (int i = 0; i < 3; ++i) {
          const i64 m = (src.c[i] * dst.c[i]) >> fm.width[i];
          out.c[i] = RefMix(8 * k + 8, m, dst.c[i], w * p);
        }
        break;
      case 2:
      case 3: {
        RefPixel t{};
        for (int i = 0; i < 3; ++i) {
          if (fm.wide) {
            t.c[i] = (src.c[i] * w * p) >> (8 * k + 8);
          } else {
            t.c[i] = RefMul255(p, (src.c[i] * w) >> (8 * k));
          }
        }
        out = mode == 2 ? RefPackedAdd(fm, t, dst) : RefPackedSubtract(fm, t, dst);
        if (!fm.wide) out.fourth = 0;
        break;
      }
      case 4:
        for (int i = 0; i < 3; ++i) out.c[i] = (src.c[i] * dst.c[i] * w) >> (fm.width[i] + 8 * k);
        break;
      default: return under;
    }
    return fm.join(out);
  }

  switch (mode) {
    case 0:
      if (!alpha) {
        if (white) return fm.wide ? color : color & 0xFFFF;
        for (int i = 0; i < 3; ++i) out.c[i] = src.c[i];
      } else {
        for (int i = 0; i < 3; ++i) out.c[i] = RefMix(8, src.c[i], dst.c[i], a);
      }
      break;
    case 1:
    case 10:
      for (int i = 0; i < 3; ++i) {
        if (alpha) {
          out.c[i] = RefMix(16, src.c[i], dst.c[i], p * a);
        } else if (fm.wide) {
          out.c[i] = RefMix(8, src.c[i], dst.c[i], p);
        } else {
          out.c[i] = RefStep(p, dst.c[i], src.c[i]);
        }
      }
      break;
    case 2:
    case 3: {
      RefPixel t{};
      for (int i = 0; i < 3; ++i) {
        if (!alpha) {
          t.c[i] = RefMul255(p, src.c[i]);
        } else if (fm.wide) {
          t.c[i] = (src.c[i] * a * p) >> 16;
        } else {
          // The alpha first, then the draw-bright, then the parameter.
          i64 v = (raw.c[i] * a) >> 8;
          if (!white) v = RefMul255(brightByte[i], v);
          t.c[i] = RefMul255(p, v);
        }
      }
      out = mode == 2 ? RefPackedAdd(fm, t, dst) : RefPackedSubtract(fm, t, dst);
      break;
    }
    case 4:
      for (int i = 0; i < 3; ++i) {
        out.c[i] = alpha ? (src.c[i] * a * dst.c[i]) >> (fm.width[i] + 8) : (src.c[i] * dst.c[i]) >> fm.width[i];
      }
      break;
    case 11:
      for (int i = 0; i < 3; ++i) {
        const i64 m = (src.c[i] * dst.c[i]) >> fm.width[i];
        if (!alpha) {
          out.c[i] = fm.wide ? RefMix(8, m, dst.c[i], p) : RefStep(p, dst.c[i], m);
        } else if (!fm.wide && i == 1 && white) {
          const i64 f = (raw.c[1] * dst.c[1]) / 2;  // thirty-seconds of a green step
          out.c[i] = RefMix(16, f, 32 * dst.c[1], p * a) / 32;
        } else {
          out.c[i] = RefMix(16, m, dst.c[i], p * a);
        }
      }
      break;
    default: return under;
  }
  return fm.join(out);
}

// Reads one source pixel: its raw value (what the colour key compares), colour word and alpha.
struct RefSourcePixel {
  std::uint32_t raw, color;
  i64 alpha;
};

inline RefSourcePixel RefReadSource(const MEMIMG& src, int x, int y) {
  const MemImgBase& b = *src.Base;
  const std::uint8_t* row = src.Pixels + static_cast<std::ptrdiff_t>(y) * b.Pitch;
  RefSourcePixel px{};
  if (b.PaletteFlag == 1) {
    px.raw = row[x];
    if (b.ColorType == MemImgColorXrgb8) {
      std::memcpy(&px.color, static_cast<const std::uint8_t*>(b.Palette) + 4 * px.raw, 4);
    } else {
      std::uint16_t e;
      std::memcpy(&e, static_cast<const std::uint8_t*>(b.Palette) + 2 * px.raw, 2);
      px.color = e;
    }
    px.alpha = 255;
    return px;
  }
  if (b.ColorType == MemImgColorXrgb8) {
    std::memcpy(&px.raw, row + 4 * x, 4);
    px.color = px.raw;
    px.alpha = px.raw >> 24;
  } else if (b.AlphaFlag == 1) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, row + 4 * x, 4);
    px.color = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
    px.raw = px.color;
    px.alpha = bytes[2];
  } else {
    std::uint16_t w;
    std::memcpy(&w, row + 2 * x, 2);
    px.raw = w;
    px.color = w;
    px.alpha = 255;
  }
  return px;
}

// The destination's pixels after the blit, as the rules say: `pixels` holds the destination
// words row by row (width x height) before the call and is updated in place.
inline void ReferenceBlit(const RefState& st, const MEMIMG& dst, std::vector<std::uint32_t>& pixels,
                          const MEMIMG& src, int x, int y, int flag, const MEMIMG* graph) {
  const MemImgBase& sb = *src.Base;
  const MemImgBase& db = *dst.Base;
  if (sb.ColorKeyInUse == 0) flag = 0;
  if (sb.ColorType != db.ColorType || db.PaletteFlag == 1 || db.AlphaFlag == 1) return;
  if (graph != nullptr && (graph->Width < src.Width || graph->Height < src.Height)) return;
  if (sb.ColorType != MemImgColor565 && sb.ColorType != MemImgColorXrgb8) return;
  const i64 p = std::clamp(st.param, 0, 255);
  int mode = st.mode;
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11: break;
    case 1:
    case 2:
    case 3:
      if (p == 0) return;
      if (mode == 1 && p == 255) mode = 0;
      break;
    default: return;
  }

  // Clipping as the rectangle clip does it, then to the destination as well.
  i64 l = x, t = y, r = i64{x} + src.Width, bo = i64{y} + src.Height;
  r = std::max(r, l);
  bo = std::max(bo, t);
  l = std::clamp<i64>(l, st.area[0], std::max(st.area[0], st.area[2]));
  r = std::clamp<i64>(r, st.area[0], std::max(st.area[0], st.area[2]));
  t = std::clamp<i64>(t, st.area[1], std::max(st.area[1], st.area[3]));
  bo = std::clamp<i64>(bo, st.area[1], std::max(st.area[1], st.area[3]));
  l = std::clamp<i64>(l, 0, dst.Width);
  r = std::clamp<i64>(r, 0, dst.Width);
  t = std::clamp<i64>(t, 0, dst.Height);
  bo = std::clamp<i64>(bo, 0, dst.Height);

  const RefFormat fm = RefFormatOf(sb.ColorType == MemImgColorXrgb8);
  const bool white = (st.bright & 0xFFFFFF) == 0xFFFFFF;
  const bool alphaSource = sb.PaletteFlag != 1 && sb.AlphaFlag == 1;
  for (i64 dy = t; dy < bo; ++dy) {
    for (i64 dx = l; dx < r; ++dx) {
      const int sx = static_cast<int>(dx - x), sy = static_cast<int>(dy - y);
      const RefSourcePixel px = RefReadSource(src, sx, sy);
      RefClass cls = RefClass::Plain;
      if (alphaSource) {
        if (flag != 0) {
          cls = px.alpha == 0 ? RefClass::Skip : px.alpha == 255 ? RefClass::Plain : RefClass::Alpha;
        } else {
          // Only the plain copy without blend graph under white keeps the whole word.
          cls = (graph == nullptr && mode == 0 && white) ? RefClass::Plain : RefClass::Alpha;
        }
      } else if (flag != 0 && px.raw == sb.ColorKey) {
        cls = RefClass::Skip;
      }
      if (cls == RefClass::Skip) continue;
      i64 factor = -1;
      if (graph != nullptr) {
        factor = st.border[graph->Pixels[static_cast<std::ptrdiff_t>(sy) * graph->Base->Pitch + sx]];
      }
      std::uint32_t& under = pixels[static_cast<std::size_t>(dy * dst.Width + dx)];
      under = RefDrawPixel(fm, st, mode, p, cls, px.color, px.alpha, under, factor);
    }
  }
}

}  // namespace ZeDod::testing_support
