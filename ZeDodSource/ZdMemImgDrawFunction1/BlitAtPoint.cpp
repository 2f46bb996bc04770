// The point blit: entry checks, clipping, the choice between the per-pixel walk and the
// transparent-run walk, and the one-time dispatch to a loop specialised for the blend rule,
// the draw-bright case, the source kind and the transparency flag.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendGraphRules.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"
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
  const void* palette;  // palette sources: the source's own palette
  const std::uint8_t* runTable;
  const std::uint8_t* graph;  // the blend-graph byte of the first drawn pixel, or null
  std::ptrdiff_t graphSkip;
  bool sameBase;  // source and destination share their pixels: walk one pixel at a time
};

inline u32 Load32(const std::uint8_t* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

inline u32 Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// How one source kind is read: the raw value (compared with the colour key), the colour
// word the rules take and, for sources with alpha, the alpha byte.
template <int ColorType, bool Palette, bool AlphaSource>
struct SourceReader;

template <bool AlphaSource>
struct SourceReader<MemImgColorXrgb8, false, AlphaSource> {
  static constexpr int Bytes = 4;
  static u32 Raw(const std::uint8_t* p) { return Load32(p); }
  static u32 Color(u32 raw) { return raw; }
  static u32 Alpha(u32 raw) { return raw >> 24; }
};

template <bool AlphaSource>
struct SourceReader<MemImgColorXrgb8, true, AlphaSource> {
  static constexpr int Bytes = 1;
  const u32* palette;
  explicit SourceReader(const void* p) : palette(static_cast<const u32*>(p)) {}
  static u32 Raw(const std::uint8_t* p) { return *p; }
  u32 Color(u32 raw) const { return palette[raw]; }
  static u32 Alpha(u32) { return 255; }
};

template <>
struct SourceReader<MemImgColor565, false, false> {
  static constexpr int Bytes = 2;
  static u32 Raw(const std::uint8_t* p) { return Load16(p); }
  static u32 Color(u32 raw) { return raw; }
  static u32 Alpha(u32) { return 255; }
};

// The colour word in bytes 0 and 1, the alpha in byte 2.
template <>
struct SourceReader<MemImgColor565, false, true> {
  static constexpr int Bytes = 4;
  static u32 Raw(const std::uint8_t* p) { return Load32(p); }
  static u32 Color(u32 raw) { return raw & 0xFFFF; }
  static u32 Alpha(u32 raw) { return (raw >> 16) & 0xFF; }
};

template <bool AlphaSource>
struct SourceReader<MemImgColor565, true, AlphaSource> {
  static constexpr int Bytes = 1;
  const std::uint16_t* palette;
  explicit SourceReader(const void* p) : palette(static_cast<const std::uint16_t*>(p)) {}
  static u32 Raw(const std::uint8_t* p) { return *p; }
  u32 Color(u32 raw) const { return palette[raw]; }
  static u32 Alpha(u32) { return 255; }
};

template <int ColorType, bool Palette, bool AlphaSource>
SourceReader<ColorType, Palette, AlphaSource> MakeReader(const BlitFrame& f) {
  if constexpr (Palette) {
    return SourceReader<ColorType, Palette, AlphaSource>(f.palette);
  } else {
    return {};
  }
}

// The destination word: 32 bits, or one 5:6:5 word.
template <int ColorType>
struct Destination {
  static constexpr int Bytes = ColorType == MemImgColorXrgb8 ? 4 : 2;
  static u32 Load(const std::uint8_t* p) {
    if constexpr (Bytes == 4) {
      return Load32(p);
    } else {
      return Load16(p);
    }
  }
  static void Store(std::uint8_t* p, u32 v) {
    if constexpr (Bytes == 4) {
      std::memcpy(p, &v, 4);
    } else {
      const std::uint16_t w = static_cast<std::uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }
};

// Blend-graph rules take each pixel's factor as well; the walks read it only for them.
template <class Rule>
constexpr bool UsesGraph = requires { requires Rule::UsesGraph; };

template <class Rule>
inline u32 DrawPlain(const Rule& rule, u32 color, u32 under, const std::uint8_t* graph) {
  if constexpr (UsesGraph<Rule>) {
    return rule.NoAlpha(color, MemImgBorderTable[*graph], under);
  } else {
    return rule.NoAlpha(color, under);
  }
}

template <class Rule>
inline u32 DrawAlpha(const Rule& rule, u32 color, u32 a, u32 under, const std::uint8_t* graph) {
  if constexpr (UsesGraph<Rule>) {
    return rule.Alpha(color, a, MemImgBorderTable[*graph], under);
  } else {
    return rule.Alpha(color, a, under);
  }
}

// Moves the blend-graph pointer; without a blend graph there is none to move.
template <class Rule>
inline void Advance(const std::uint8_t*& graph, std::ptrdiff_t bytes) {
  if constexpr (UsesGraph<Rule>) graph += bytes;
}

// Rules that also draw whole rows (32-bit, four pixels at a time); their rows give the same
// words as their per-pixel forms.
template <class Rule>
constexpr bool HasRows = requires { requires Rule::HasRows; };

template <int ColorType, class Rule, bool Palette>
constexpr bool RowsFit = ColorType == MemImgColorXrgb8 && !Palette && HasRows<Rule>;

inline const u32* Words(const std::uint8_t* p) { return reinterpret_cast<const u32*>(p); }
inline u32* Words(std::uint8_t* p) { return reinterpret_cast<u32*>(p); }

// The per-pixel walk. A source with alpha is drawn by its alpha classes (Key: 0 skipped, 255
// without alpha, the rest by the alpha rule; no key: every pixel by the alpha rule unless the
// rule stores whole words); any other source by the colour key when Key is set.
template <int ColorType, class Rule, bool Palette, bool AlphaSource, bool Key>
void WalkPixels(const BlitFrame& f, const Rule& rule) {
  using Dst = Destination<ColorType>;
  const auto reader = MakeReader<ColorType, Palette, AlphaSource>(f);
  constexpr int SourceBytes = decltype(reader)::Bytes;
  std::uint8_t* d = f.destination;
  const std::uint8_t* s = f.source;
  // Locals, so that the stores cannot be taken to change the loop's bounds.
  const int width = f.width, height = f.height;
  if constexpr (!Palette && Rule::StoresWholeWord && !Key && SourceBytes == Dst::Bytes) {
    // Whole source words, none skipped: each row is one copy.
    for (int row = 0; row < height; ++row) {
      std::memmove(d, s, static_cast<std::size_t>(width) * SourceBytes);
      s += width * SourceBytes + f.sourceSkip;
      d += width * Dst::Bytes + f.destinationSkip;
    }
    return;
  }
  if constexpr (RowsFit<ColorType, Rule, Palette> && (!AlphaSource || (Key && Rule::AlphaZeroKeeps))) {
    if (!f.sameBase) {
      const std::ptrdiff_t sourcePitch = width * SourceBytes + f.sourceSkip;
      const std::ptrdiff_t destinationPitch = width * Dst::Bytes + f.destinationSkip;
      for (int row = 0; row < height; ++row, s += sourcePitch, d += destinationPitch) {
        if constexpr (AlphaSource) {
          rule.template AlphaRow<true>(Words(s), Words(d), width);
        } else {
          rule.template PlainRow<Key>(Words(s), Words(d), width, f.colorKey);
        }
      }
      return;
    }
  }
  if constexpr (!Palette && AlphaSource && Key && Rule::AlphaZeroKeeps) {
    // The alpha rule leaves an alpha-0 pixel as it was, so every pixel is computed and only
    // the opaque ones choose the rule without alpha: a loop without branches.
    const std::ptrdiff_t sourcePitch = width * SourceBytes + f.sourceSkip;
    const std::ptrdiff_t destinationPitch = width * Dst::Bytes + f.destinationSkip;
    const Rule local = rule;
    for (int row = 0; row < height; ++row, s += sourcePitch, d += destinationPitch) {
      for (int i = 0; i < width; ++i) {
        const u32 raw = reader.Raw(s + i * SourceBytes);
        const u32 a = reader.Alpha(raw);
        const u32 color = reader.Color(raw);
        const u32 under = Dst::Load(d + i * Dst::Bytes);
        const u32 blended = local.Alpha(color, a, under);
        const u32 opaque = local.NoAlpha(color, under);
        Dst::Store(d + i * Dst::Bytes, a == 255 ? opaque : blended);
      }
    }
    return;
  }
  const std::uint8_t* g = f.graph;
  for (int row = 0; row < height; ++row) {
    for (int i = 0; i < width; ++i, s += SourceBytes, d += Dst::Bytes, Advance<Rule>(g, 1)) {
      const u32 raw = reader.Raw(s);
      const u32 color = reader.Color(raw);
      if constexpr (AlphaSource && !Palette) {
        const u32 a = reader.Alpha(raw);
        if constexpr (Key) {
          if (a == 0) continue;
          Dst::Store(d, a == 255 ? DrawPlain(rule, color, Dst::Load(d), g)
                                 : DrawAlpha(rule, color, a, Dst::Load(d), g));
        } else if constexpr (Rule::StoresWholeWord) {
          Dst::Store(d, DrawPlain(rule, color, Dst::Load(d), g));
        } else {
          Dst::Store(d, DrawAlpha(rule, color, a, Dst::Load(d), g));
        }
      } else {
        if constexpr (Key) {
          if (raw == f.colorKey) continue;
        }
        Dst::Store(d, DrawPlain(rule, color, Dst::Load(d), g));
      }
    }
    s += f.sourceSkip;
    d += f.destinationSkip;
    Advance<Rule>(g, f.graphSkip);
  }
}

// The transparent-run walk: the codes say which pixels to skip and which rule to use, so no
// pixel is tested. It trusts the table, which is only taken for a whole, unclipped image.
template <int ColorType, class Rule, bool Palette, bool AlphaSource>
void WalkRuns(const BlitFrame& f, const Rule& rule) {
  using Dst = Destination<ColorType>;
  const auto reader = MakeReader<ColorType, Palette, AlphaSource>(f);
  constexpr int SourceBytes = decltype(reader)::Bytes;
  std::uint8_t* d = f.destination;
  const std::uint8_t* s = f.source;
  const std::uint8_t* code = f.runTable;
  const std::uint8_t* g = f.graph;
  int rows = 0;
  while (rows < f.height) {
    const u32 c = *code++;
    if (c >= 0xC0) {
      s += f.sourceSkip;
      d += f.destinationSkip;
      Advance<Rule>(g, f.graphSkip);
      ++rows;
      continue;
    }
    const int n = static_cast<int>(c & 0x3F) + 1;
    const u32 kind = c >> 6;
    if (kind == 0) {
      s += n * SourceBytes;
      d += n * Dst::Bytes;
      Advance<Rule>(g, n);
      continue;
    }
    if constexpr (RowsFit<ColorType, Rule, Palette>) {
      if (!f.sameBase) {
        if (kind == 2 && AlphaSource) {
          rule.template AlphaRow<false>(Words(s), Words(d), n);
        } else {
          rule.template PlainRow<false>(Words(s), Words(d), n, 0);
        }
        s += n * SourceBytes;
        d += n * Dst::Bytes;
        continue;
      }
    }
    if (kind == 2 && AlphaSource && !Palette) {
      for (int i = 0; i < n; ++i, s += SourceBytes, d += Dst::Bytes, Advance<Rule>(g, 1)) {
        const u32 raw = reader.Raw(s);
        Dst::Store(d, DrawAlpha(rule, reader.Color(raw), reader.Alpha(raw), Dst::Load(d), g));
      }
    } else {
      for (int i = 0; i < n; ++i, s += SourceBytes, d += Dst::Bytes, Advance<Rule>(g, 1)) {
        Dst::Store(d, DrawPlain(rule, reader.Color(reader.Raw(s)), Dst::Load(d), g));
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

template <int ColorType, class Rule, bool Palette, bool AlphaSource>
void RunWalk(const BlitFrame& f, const Rule& rule, const WalkChoice& w) {
  if (w.runs) {
    WalkRuns<ColorType, Rule, Palette, AlphaSource>(f, rule);
  } else if (w.key) {
    WalkPixels<ColorType, Rule, Palette, AlphaSource, true>(f, rule);
  } else {
    WalkPixels<ColorType, Rule, Palette, AlphaSource, false>(f, rule);
  }
}

template <int ColorType, class Rule>
void RunRule(const BlitFrame& f, const Rule& rule, const WalkChoice& w) {
  if (w.palette) {
    RunWalk<ColorType, Rule, true, false>(f, rule, w);
  } else if (w.alpha) {
    RunWalk<ColorType, Rule, false, true>(f, rule, w);
  } else {
    RunWalk<ColorType, Rule, false, false>(f, rule, w);
  }
}

// One rule per mode and parameter case; the 32-bit and 16-bit rule sets have the same shape.
template <int ColorType, template <bool> class Copy, template <bool, bool> class AlphaBlend,
          template <bool, bool> class AddSubtract, template <bool> class Multiply,
          template <bool> class FadedMultiply, bool White>
void DispatchMode(const BlitFrame& f, int mode, int param, const WalkChoice& w) {
  switch (mode) {
    case 0: RunRule<ColorType>(f, Copy<White>{}, w); break;
    case 1:
      if (param == 255) {
        RunRule<ColorType>(f, Copy<White>{}, w);
      } else {
        RunRule<ColorType>(f, AlphaBlend<White, false>{param}, w);
      }
      break;
    case 2: RunRule<ColorType>(f, AddSubtract<White, false>{param}, w); break;
    case 3: RunRule<ColorType>(f, AddSubtract<White, true>{param}, w); break;
    case 4: RunRule<ColorType>(f, Multiply<White>{}, w); break;
    case 10: RunRule<ColorType>(f, AlphaBlend<White, true>{param}, w); break;
    case 11: RunRule<ColorType>(f, FadedMultiply<White>{param}, w); break;
    default: break;
  }
}

template <int ColorType, bool White>
void DispatchGraph(const BlitFrame& f, int mode, int param, const WalkChoice& w) {
  using R = BlendGraph::Rules<ColorType>;
  DispatchMode<ColorType, R::template Copy, R::template AlphaBlend, R::template AddSubtract, R::template Multiply,
               R::template FadedMultiply, White>(f, mode, param, w);
}

template <bool White>
void Dispatch(int colorType, bool graph, const BlitFrame& f, int mode, int param, const WalkChoice& w) {
  if (graph) {
    if (colorType == MemImgColorXrgb8) {
      DispatchGraph<MemImgColorXrgb8, White>(f, mode, param, w);
    } else {
      DispatchGraph<MemImgColor565, White>(f, mode, param, w);
    }
  } else if (colorType == MemImgColorXrgb8) {
    DispatchMode<MemImgColorXrgb8, Blend32::Copy, Blend32::AlphaBlend, Blend32::AddSubtract, Blend32::Multiply,
                 Blend32::FadedMultiply, White>(f, mode, param, w);
  } else {
    DispatchMode<MemImgColor565, Blend16::Copy, Blend16::AlphaBlend, Blend16::AddSubtract, Blend16::Multiply,
                 Blend16::FadedMultiply, White>(f, mode, param, w);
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

  if (s.ColorType != MemImgColorXrgb8 && s.ColorType != MemImgColor565) return;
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
  f.palette = s.Palette;
  f.runTable = s.RunTable;
  f.graph = nullptr;
  f.graphSkip = 0;
  f.sameBase = s.Pixels == d.Pixels;
  if (blendGraph != nullptr) {
    const int graphPitch = blendGraph->Base->Pitch;
    f.graph = blendGraph->Pixels + ox + static_cast<std::ptrdiff_t>(oy) * graphPitch;
    f.graphSkip = graphPitch - cw;
  }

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
    Dispatch<true>(s.ColorType, blendGraph != nullptr, f, mode, param, w);
  } else {
    Dispatch<false>(s.ColorType, blendGraph != nullptr, f, mode, param, w);
  }
}

}  // namespace ZeDod
