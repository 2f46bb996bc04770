// The pixel pipeline that the stretched and rotated blits share: the settings of one blit,
// read once at its start; the choice of one pixel loop for the whole blit; and the stages of
// one pixel (reading the sampled source, the colour-key or alpha decision, the brightness
// stage, the blend factor), with the copy kind's combine rule. The other blend kinds'
// combine rules live in BlendKinds.h and plug into the same loops.
//
// A pixel loop is a PixelOp type: every setting that the loop choice tests is a template
// argument, so the loop body holds no test of a setting. The blit's walk calls Sample() once
// per sampled source pixel and Write() for every destination pixel that sample covers; the
// stretched blit thus makes the colour-key or alpha decision once for a run of destination
// pixels that show the same source pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules16.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"

namespace ZeDod::SoftBlit {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Everything a blit reads of the renderer state and of the source's record, once.
struct BlitSettings {
  int kind = 0;
  u32 param = 0;  // P, clamped to 0..255
  bool white = true;
  bool hasBlend = false;
  bool transparent = false;  // the effective flag
  int colorType = 0;
  bool palette = false;
  bool alpha = false;
  u32 key = 0;
  const std::uint8_t* paletteData = nullptr;
  const int* bright[3] = {};  // MulTable255 rows of red, green and blue
  const int* paramRow = nullptr;   // MulTable255 row of P
  const int* signedRow = nullptr;  // SignedMulTable row of P, at the entry of 0
  const std::uint8_t* border = nullptr;
};

// The images a blit accepts: set-up records; a source of colour type 0 or 1; a destination
// of the source's colour type that is neither a palette nor an alpha image (its pixels are
// written in the source's direct layout); a blend image at least as large as the source (it
// is read at source positions).
inline bool AcceptsImages(const MEMIMG* destination, const MEMIMG* source, const MEMIMG* blendGraph) {
  if (destination == nullptr || source == nullptr || !CheckValidMemImg(destination) || !CheckValidMemImg(source)) {
    return false;
  }
  const MemImgBase& s = *source->Base;
  const MemImgBase& d = *destination->Base;
  if (s.ColorType != MemImgColor565 && s.ColorType != MemImgColorXrgb8) return false;
  if (d.ColorType != s.ColorType || d.PaletteFlag == 1 || d.AlphaFlag == 1) return false;
  if (GetMemImgPixelBytes(destination) != (s.ColorType == MemImgColorXrgb8 ? 4 : 2)) return false;
  if (s.PaletteFlag == 1 && s.Palette == nullptr) return false;
  if (blendGraph != nullptr) {
    if (!CheckValidMemImg(blendGraph) || blendGraph->Width < source->Width || blendGraph->Height < source->Height) {
      return false;
    }
  }
  return true;
}

// Reads the renderer state and the source's record; the caller has checked the source.
inline BlitSettings CaptureSettings(const MEMIMG* source, bool transparent, const MEMIMG* blendGraph) {
  BlitSettings s;
  s.kind = MemImgBlendMode;
  const int p = MemImgBlendParam;
  s.param = static_cast<u32>(p < 0 ? 0 : (p > 255 ? 255 : p));
  const u32 bright = MemImgDrawBright & 0xFFFFFF;
  s.white = bright == 0xFFFFFF;
  s.hasBlend = blendGraph != nullptr;
  s.transparent = transparent;
  const MemImgBase& base = *source->Base;
  s.colorType = base.ColorType;
  s.palette = base.PaletteFlag == 1;
  s.alpha = base.AlphaFlag == 1;
  s.key = base.ColorKey;
  s.paletteData = static_cast<const std::uint8_t*>(base.Palette);
  s.bright[0] = MemImgMulTable[(bright >> 16) & 0xFF];
  s.bright[1] = MemImgMulTable[(bright >> 8) & 0xFF];
  s.bright[2] = MemImgMulTable[bright & 0xFF];
  s.paramRow = MemImgMulTable[s.param];
  s.signedRow = MemImgSignedMulTable[s.param] + 256;
  s.border = MemImgBorderTable;
  return s;
}

// The four families of loops; direct 16-bit and 32-bit sources with the alpha flag have
// families of their own because their pixels are laid out differently.
template <bool Wide, bool Palette, bool AlphaSource>
struct Family {
  static constexpr bool Is32 = Wide;
  static constexpr bool IsPalette = Palette;
  static constexpr bool HasAlpha = AlphaSource && !Palette;
  // Bytes per source pixel and per destination pixel.
  static constexpr int SourceBytes = Palette ? 1 : (Wide || AlphaSource ? 4 : 2);
  static constexpr int DestinationBytes = Wide ? 4 : 2;
  // Channel widths, red, green, blue.
  static constexpr int Width[3] = {Wide ? 8 : 5, Wide ? 8 : 6, Wide ? 8 : 5};
};

// Which formula a sampled source pixel takes.
enum class Take : std::uint8_t { Skip, NoAlpha, Alpha };

// One sampled source pixel after the stages that do not depend on the destination.
struct Sampled {
  Take take = Take::Skip;
  u32 whole = 0;  // the whole source pixel or palette entry (32 bits, or the 16-bit colour)
  u32 raw[3] = {};  // S per channel (red, green, blue): bytes, or 5:6:5 field values
  u32 bright[3] = {};  // S' (kind 10: N')
  u32 a = 0;
  u32 f = 0;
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
inline void Store32(std::uint8_t* p, u32 v) { std::memcpy(p, &v, 4); }
inline void Store16(std::uint8_t* p, u32 v) {
  const auto w = static_cast<std::uint16_t>(v);
  std::memcpy(p, &w, 2);
}

// Channels of a colour word of the family, red, green, blue.
template <bool Is32>
inline void SplitColor(u32 c, u32* out) {
  if constexpr (Is32) {
    out[0] = (c >> 16) & 0xFF;
    out[1] = (c >> 8) & 0xFF;
    out[2] = c & 0xFF;
  } else {
    out[0] = (c >> 11) & 31;
    out[1] = (c >> 5) & 63;
    out[2] = c & 31;
  }
}
template <bool Is32>
inline u32 JoinColor(const u32* c) {
  if constexpr (Is32) {
    return c[0] << 16 | c[1] << 8 | c[2];
  } else {
    return c[0] << 11 | c[1] << 5 | c[2];
  }
}

// Rc = (Dc 2^k + (Xc - Dc) W) >> k; the shifted value is never negative.
inline u32 Weigh(u32 d, u32 x, u64 w, int k) {
  const i64 v = (static_cast<i64>(d) << k) + (static_cast<i64>(x) - static_cast<i64>(d)) * static_cast<i64>(w);
  return static_cast<u32>(v >> k);
}

// Kinds that have loops.
inline bool KindHasLoops(int kind) {
  return kind == 0 || kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 10 || kind == 11;
}

// The per-kind combine rule. Kind 0 is here; the others specialise it in BlendKinds.h.
// Combine() turns the destination channels d into the result channels and says whether the
// result is written as channels (fourth byte kept) or as the whole word it returns.
template <int Kind, class Fam, bool Blend, bool White, bool Rotated>
struct Rule;

template <class Fam, bool Blend, bool White, bool Rotated>
struct Rule<0, Fam, Blend, White, Rotated> {
  static constexpr bool InvertsSource = false;
  // The rotated blit skips alpha 0 under transparency for this kind.
  static constexpr bool SkipsAlphaZero = true;
  static void Channels(const BlitSettings&, const Sampled& s, const u32* d, u32* r) {
    for (int c = 0; c < 3; ++c) {
      if constexpr (Blend) {
        if (s.take == Take::Alpha) {
          r[c] = Weigh(d[c], s.bright[c], static_cast<u64>(s.f) * s.a, 16);
        } else {
          r[c] = Weigh(d[c], s.bright[c], s.f, 8);
        }
      } else {
        r[c] = s.take == Take::Alpha ? Weigh(d[c], s.bright[c], s.a, 8) : s.bright[c];
      }
    }
  }
};

// One pixel loop's per-pixel work.
template <class Fam, int Kind, bool Blend, bool White, bool Trans, bool Rotated>
struct PixelOp {
  using R = Rule<Kind, Fam, Blend, White, Rotated>;
  using FamilyType = Fam;
  const BlitSettings& st;
  explicit PixelOp(const BlitSettings& settings) : st(settings) {}

  // The stages that read the source and the blend image: colour-key or alpha decision,
  // source colour, brightness, blend factor.
  Sampled Sample(const std::uint8_t* src, const std::uint8_t* blendByte) const {
    Sampled s;
    u32 color;
    if constexpr (Fam::IsPalette) {
      const u32 index = src[0];
      if constexpr (Trans) {
        if (index == st.key) return s;
      }
      color = Fam::Is32 ? Load32(st.paletteData + index * 4) : Load16(st.paletteData + index * 2);
      s.take = Take::NoAlpha;
    } else if constexpr (Fam::HasAlpha) {
      const u32 word = Load32(src);
      s.a = Fam::Is32 ? word >> 24 : (word >> 16) & 0xFF;
      color = Fam::Is32 ? word : word & 0xFFFF;
      if constexpr (Trans) {
        if (s.a == 255) {
          s.take = Take::NoAlpha;
        } else if (s.a == 0 && (R::SkipsAlphaZero || !Rotated)) {
          return s;
        } else {
          s.take = Take::Alpha;
        }
      } else {
        s.take = Take::Alpha;
      }
    } else {
      color = Fam::Is32 ? Load32(src) : Load16(src);
      if constexpr (Trans) {
        if (color == st.key) return s;
      }
      s.take = Take::NoAlpha;
    }
    s.whole = color;
    // The whole-pixel copy needs no channels.
    if constexpr (Kind == 0 && White && !Blend && !Fam::HasAlpha) return s;
    SplitColor<Fam::Is32>(color, s.raw);
    for (int c = 0; c < 3; ++c) {
      u32 v = s.raw[c];
      if constexpr (R::InvertsSource) v = (1u << Fam::Width[c]) - 1 - v;
      if constexpr (!White) v = static_cast<u32>(st.bright[c][v]);
      s.bright[c] = v;
    }
    if constexpr (Blend) s.f = st.border[*blendByte];
    return s;
  }

  // The stages that read and write the destination.
  void Write(std::uint8_t* dst, const Sampled& s) const {
    if constexpr (Kind == 0 && White && !Blend) {
      if (!Fam::HasAlpha || s.take == Take::NoAlpha) {
        if constexpr (Fam::Is32) {
          Store32(dst, s.whole);
        } else {
          Store16(dst, s.whole);
        }
        return;
      }
    }
    const u32 word = Fam::Is32 ? Load32(dst) : Load16(dst);
    u32 d[3];
    SplitColor<Fam::Is32>(word, d);
    if constexpr (requires { R::WholeWord(st, s, d, word); }) {
      const u32 out = R::WholeWord(st, s, d, word);
      if constexpr (Fam::Is32) {
        Store32(dst, out);
      } else {
        Store16(dst, out);
      }
    } else {
      u32 r[3];
      R::Channels(st, s, d, r);
      if constexpr (Fam::Is32) {
        Store32(dst, (word & 0xFF000000) | JoinColor<true>(r));
      } else {
        Store16(dst, JoinColor<false>(r));
      }
    }
  }
};

}  // namespace ZeDod::SoftBlit

// The other kinds' rules must be seen before the loop choice instantiates them.
#include "ZeDodSource/ZdMemImgDrawFunction2/BlendKinds.h"

namespace ZeDod::SoftBlit {

// The loop choice, made once per blit: calls walk(op) with the one pixel loop for the
// settings, or not at all when the settings draw nothing.
template <class Fam, int Kind, bool Rotated, class Walk>
void ChooseFlags(const BlitSettings& st, Walk& walk) {
  switch ((st.hasBlend ? 4 : 0) | (st.white ? 2 : 0) | (st.transparent ? 1 : 0)) {
    case 0: walk(PixelOp<Fam, Kind, false, false, false, Rotated>(st)); break;
    case 1: walk(PixelOp<Fam, Kind, false, false, true, Rotated>(st)); break;
    case 2: walk(PixelOp<Fam, Kind, false, true, false, Rotated>(st)); break;
    case 3: walk(PixelOp<Fam, Kind, false, true, true, Rotated>(st)); break;
    case 4: walk(PixelOp<Fam, Kind, true, false, false, Rotated>(st)); break;
    case 5: walk(PixelOp<Fam, Kind, true, false, true, Rotated>(st)); break;
    case 6: walk(PixelOp<Fam, Kind, true, true, false, Rotated>(st)); break;
    default: walk(PixelOp<Fam, Kind, true, true, true, Rotated>(st)); break;
  }
}

template <class Fam, bool Rotated, class Walk>
void ChooseKind(const BlitSettings& st, Walk& walk) {
  const u32 p = st.param;
  switch (st.kind) {
    case 0: ChooseFlags<Fam, 0, Rotated>(st, walk); break;
    case 1:
      if (p == 255) {
        ChooseFlags<Fam, 0, Rotated>(st, walk);
      } else if (p != 0) {
        ChooseFlags<Fam, 1, Rotated>(st, walk);
      }
      break;
    case 2:
      if (p != 0) ChooseFlags<Fam, 2, Rotated>(st, walk);
      break;
    case 3:
      // The palette loops have no test of P: at P = 0 they still rewrite every drawn pixel
      // with the packed subtract of 0.
      if (p != 0 || Fam::IsPalette) ChooseFlags<Fam, 3, Rotated>(st, walk);
      break;
    case 4: ChooseFlags<Fam, 4, Rotated>(st, walk); break;
    case 10: ChooseFlags<Fam, 10, Rotated>(st, walk); break;
    case 11: ChooseFlags<Fam, 11, Rotated>(st, walk); break;
    default: break;  // no loops: nothing drawn
  }
}

template <bool Wide, bool Rotated, class Walk>
void ChooseFamily(const BlitSettings& st, Walk& walk) {
  if (st.palette) {
    ChooseKind<Family<Wide, true, false>, Rotated>(st, walk);
  } else if (st.alpha) {
    ChooseKind<Family<Wide, false, true>, Rotated>(st, walk);
  } else {
    ChooseKind<Family<Wide, false, false>, Rotated>(st, walk);
  }
}

template <bool Rotated, class Walk>
void ChooseLoop(const BlitSettings& st, Walk&& walk) {
  if (st.colorType == MemImgColorXrgb8) {
    ChooseFamily<true, Rotated>(st, walk);
  } else if (st.colorType == MemImgColor565) {
    ChooseFamily<false, Rotated>(st, walk);
  }
}

}  // namespace ZeDod::SoftBlit
