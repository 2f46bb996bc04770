// The point blit: entry checks, clipping, the choice between the per-pixel walk and the
// transparent-run walk, and the one-time dispatch to a loop specialised for the blend rule,
// the draw-bright case, the source kind and the transparency flag.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace ZeDod {

namespace {

using u32 = std::uint32_t;

// Pointers and row skips of one clipped blit.
struct BlitFrame {
  std::uint8_t* destination;
  std::ptrdiff_t destinationSkip;
  const std::uint8_t* source;
  std::ptrdiff_t sourceSkip;
  int width;
  int height;
  u32 colorKey;
  const u32* palette;     // palette sources: the source's own 32-bit palette
  const std::uint8_t* runTable;
};

inline u32 Load32(const std::uint8_t* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store32(std::uint8_t* p, u32 v) { std::memcpy(p, &v, 4); }

// Palette sources read an index byte and its entry; direct sources a whole word.
template <bool Palette>
struct SourceReader {
  static constexpr int Bytes = Palette ? 1 : 4;
  const u32* palette;
  u32 Raw(const std::uint8_t* p) const {
    if constexpr (Palette) {
      return *p;
    } else {
      return Load32(p);
    }
  }
  u32 Color(u32 raw) const {
    if constexpr (Palette) {
      return palette[raw];
    } else {
      return raw;
    }
  }
};

// The per-pixel walk. A source with alpha is drawn by its alpha classes (Key: 0 skipped, 255
// without alpha, the rest by the alpha rule; no key: every pixel by the alpha rule unless the
// rule stores whole words); any other source by the colour key when Key is set.
template <class Rule, bool Palette, bool AlphaSource, bool Key>
void WalkPixels(const BlitFrame& f, const Rule& rule) {
  const SourceReader<Palette> reader{f.palette};
  std::uint8_t* d = f.destination;
  const std::uint8_t* s = f.source;
  if constexpr (!Palette && Rule::StoresWholeWord && !Key) {
    // Whole source words, none skipped: each row is one copy.
    for (int row = 0; row < f.height; ++row) {
      std::memmove(d, s, static_cast<std::size_t>(f.width) * 4);
      s += f.width * 4 + f.sourceSkip;
      d += f.width * 4 + f.destinationSkip;
    }
    return;
  }
  if constexpr (!Palette && AlphaSource && Key && Rule::AlphaZeroKeeps) {
    // The alpha rule leaves an alpha-0 pixel as it was, so every pixel is computed and only
    // the opaque ones choose the rule without alpha: a loop without branches.
    // Locals, so that the stores cannot be taken to change the loop's bounds.
    const int width = f.width, height = f.height;
    const std::ptrdiff_t sourcePitch = width * 4 + f.sourceSkip, destinationPitch = width * 4 + f.destinationSkip;
    const Rule local = rule;
    for (int row = 0; row < height; ++row, s += sourcePitch, d += destinationPitch) {
      for (int i = 0; i < width; ++i) {
        const u32 raw = Load32(s + i * 4);
        const u32 a = raw >> 24;
        const u32 under = Load32(d + i * 4);
        const u32 blended = local.Alpha(raw, a, under);
        const u32 opaque = local.NoAlpha(raw, under);
        Store32(d + i * 4, a == 255 ? opaque : blended);
      }
    }
    return;
  }
  const int width = f.width, height = f.height;
  for (int row = 0; row < height; ++row) {
    for (int i = 0; i < width; ++i, s += reader.Bytes, d += 4) {
      const u32 raw = reader.Raw(s);
      if constexpr (AlphaSource && !Palette) {
        const u32 a = raw >> 24;
        if constexpr (Key) {
          if (a == 0) continue;
          Store32(d, a == 255 ? rule.NoAlpha(raw, Load32(d)) : rule.Alpha(raw, a, Load32(d)));
        } else if constexpr (Rule::StoresWholeWord) {
          Store32(d, rule.NoAlpha(raw, Load32(d)));
        } else {
          Store32(d, rule.Alpha(raw, a, Load32(d)));
        }
      } else {
        if constexpr (Key) {
          if (raw == f.colorKey) continue;
        }
        Store32(d, rule.NoAlpha(reader.Color(raw), Load32(d)));
      }
    }
    s += f.sourceSkip;
    d += f.destinationSkip;
  }
}

// The transparent-run walk: the codes say which pixels to skip and which rule to use, so no
// pixel is tested. It trusts the table, which is only taken for a whole, unclipped image.
template <class Rule, bool Palette, bool AlphaSource>
void WalkRuns(const BlitFrame& f, const Rule& rule) {
  const SourceReader<Palette> reader{f.palette};
  std::uint8_t* d = f.destination;
  const std::uint8_t* s = f.source;
  const std::uint8_t* code = f.runTable;
  int rows = 0;
  while (rows < f.height) {
    const u32 c = *code++;
    if (c >= 0xC0) {
      s += f.sourceSkip;
      d += f.destinationSkip;
      ++rows;
      continue;
    }
    const int n = static_cast<int>(c & 0x3F) + 1;
    const u32 kind = c >> 6;
    if (kind == 0) {
      s += n * reader.Bytes;
      d += n * 4;
      continue;
    }
    if (kind == 2 && AlphaSource && !Palette) {
      for (int i = 0; i < n; ++i, s += reader.Bytes, d += 4) {
        const u32 raw = reader.Raw(s);
        Store32(d, rule.Alpha(raw, raw >> 24, Load32(d)));
      }
    } else {
      for (int i = 0; i < n; ++i, s += reader.Bytes, d += 4) {
        Store32(d, rule.NoAlpha(reader.Color(reader.Raw(s)), Load32(d)));
      }
    }
  }
}

struct WalkChoice {
  bool palette;
  bool alpha;
  bool key;
  bool runs;
};

template <class Rule, bool Palette, bool AlphaSource>
void RunWalk(const BlitFrame& f, const Rule& rule, const WalkChoice& w) {
  if (w.runs) {
    WalkRuns<Rule, Palette, AlphaSource>(f, rule);
  } else if (w.key) {
    WalkPixels<Rule, Palette, AlphaSource, true>(f, rule);
  } else {
    WalkPixels<Rule, Palette, AlphaSource, false>(f, rule);
  }
}

template <class Rule>
void RunRule(const BlitFrame& f, const Rule& rule, const WalkChoice& w) {
  if (w.palette) {
    RunWalk<Rule, true, false>(f, rule, w);
  } else if (w.alpha) {
    RunWalk<Rule, false, true>(f, rule, w);
  } else {
    RunWalk<Rule, false, false>(f, rule, w);
  }
}

template <bool White>
void Dispatch32(const BlitFrame& f, int mode, int param, const WalkChoice& w) {
  using namespace Blend32;
  switch (mode) {
    case 0: RunRule(f, Copy<White>{}, w); break;
    case 1:
      if (param == 255) {
        RunRule(f, Copy<White>{}, w);
      } else {
        RunRule(f, AlphaBlend<White, false>{param}, w);
      }
      break;
    case 2: RunRule(f, AddSubtract<White, false>{param}, w); break;
    case 3: RunRule(f, AddSubtract<White, true>{param}, w); break;
    case 4: RunRule(f, Multiply<White>{}, w); break;
    case 10: RunRule(f, AlphaBlend<White, true>{param}, w); break;
    case 11: RunRule(f, FadedMultiply<White>{param}, w); break;
    default: break;
  }
}

bool ModeDraws(int mode, int param) {
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11: return true;
    case 1:
    case 2:
    case 3: return param != 0;
    default: return false;
  }
}

}  // namespace

void MemImg_BlitAtPoint(MEMIMG* destination, const MEMIMG* source, int x, int y, int transparentFlag,
                        const MEMIMG* blendGraph) {
  const MemImgBase& s = *source->Base;
  MemImgBase& d = *destination->Base;
  if (s.ColorKeyInUse == 0) transparentFlag = 0;
  if (s.ColorType != d.ColorType || d.PaletteFlag == 1 || d.AlphaFlag == 1) return;
  // The blend graph is read at the source's every pixel, so a smaller one would be read
  // past its end.
  if (blendGraph != nullptr && (blendGraph->Width < source->Width || blendGraph->Height < source->Height)) return;

  // The parameter is stored unchecked and selects table rows: out-of-range values are
  // brought into 0..255 before anything is looked up.
  const int mode = MemImgBlendMode;
  const int param = std::clamp(MemImgBlendParam, 0, 255);
  const u32 bright = MemImgDrawBright;

  // Clipped to the draw area and to the destination itself, so that a draw area larger than
  // the destination cannot write outside it. 64-bit sums keep far-off positions exact.
  const std::int64_t areaLeft = std::max(MemImgDrawArea[0], 0);
  const std::int64_t areaTop = std::max(MemImgDrawArea[1], 0);
  const std::int64_t areaRight = std::min(MemImgDrawArea[2], destination->Width);
  const std::int64_t areaBottom = std::min(MemImgDrawArea[3], destination->Height);
  const std::int64_t left = std::clamp<std::int64_t>(x, areaLeft, std::max(areaLeft, areaRight));
  const std::int64_t top = std::clamp<std::int64_t>(y, areaTop, std::max(areaTop, areaBottom));
  const std::int64_t right =
      std::clamp<std::int64_t>(std::int64_t{x} + source->Width, left, std::max(left, areaRight));
  const std::int64_t bottom =
      std::clamp<std::int64_t>(std::int64_t{y} + source->Height, top, std::max(top, areaBottom));
  const int cw = static_cast<int>(right - left);
  const int ch = static_cast<int>(bottom - top);
  if (cw <= 0 || ch <= 0) return;
  const int ox = static_cast<int>(left - x);
  const int oy = static_cast<int>(top - y);

  if (s.ColorType != MemImgColorXrgb8) return;  // the 16-bit rules are not part of this build
  if (blendGraph != nullptr) return;            // nor are the blend-graph rules
  if (!ModeDraws(mode, param)) return;

  const int sbpp = s.Format->PixelBytes;
  const int dbpp = d.Format->PixelBytes;
  BlitFrame f;
  f.source = source->Pixels + static_cast<std::ptrdiff_t>(ox) * sbpp + static_cast<std::ptrdiff_t>(oy) * s.Pitch;
  f.sourceSkip = s.Pitch - static_cast<std::ptrdiff_t>(sbpp) * cw;
  f.destination =
      destination->Pixels + static_cast<std::ptrdiff_t>(left) * dbpp + static_cast<std::ptrdiff_t>(top) * d.Pitch;
  f.destinationSkip = d.Pitch - static_cast<std::ptrdiff_t>(dbpp) * cw;
  f.width = cw;
  f.height = ch;
  f.colorKey = s.ColorKey;
  f.palette = static_cast<const u32*>(s.Palette);
  f.runTable = s.RunTable;

  // The run table describes the whole base image from its first row, so it fits only a view
  // that is the whole base, drawn unclipped.
  const bool wholeBase = source->Width == s.Width && source->Height == s.Height && source->Pixels == s.Pixels;
  WalkChoice w;
  w.palette = s.PaletteFlag != 0;
  w.alpha = !w.palette && s.AlphaFlag != 0;
  w.key = transparentFlag != 0;
  w.runs = transparentFlag == 1 && s.RunTableValid == 1 && s.RunTable != nullptr && wholeBase &&
           cw == source->Width && ch == source->Height;

  // Whatever run table the destination had no longer matches its pixels.
  d.RunTableValid = 0;
  if ((bright & 0xFFFFFF) == 0xFFFFFF) {
    Dispatch32<true>(f, mode, param, w);
  } else {
    Dispatch32<false>(f, mode, param, w);
  }
}

}  // namespace ZeDod
