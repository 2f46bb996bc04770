// The triangle entry: the checks, then one span loop chosen for the whole triangle by source
// form, blend kind, parameter case, blend image, brightness, source alpha and transparency.
#include <type_traits>

#include "ZeDodSource/ZdMemImgDrawFunction3/ShapeTarget.h"
#include "ZeDodSource/ZdMemImgTriangle/TriangleRules16.h"
#include "ZeDodSource/ZdMemImgTriangle/TriangleRules32.h"
#include "ZeDodSource/ZdMemImgTriangle/TriangleWalk.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"

namespace ZeDod {

namespace {

using namespace Triangle;
using ShapeRules::ShapeTarget;

// Turns a run-time bool into a type, so that f, a generic lambda, can use it as a template
// argument. Both branches are instantiated, so the body of f must compile for either value even
// when only one can occur at run time.
template <class F>
void WithFlag(bool value, F&& f) {
  if (value) {
    f(std::true_type{});
  } else {
    f(std::false_type{});
  }
}

// Calls f with the kind as a constant: 0 (also kind 1 at parameter 255), 1, 2, 3, 4, 10, 11.
// False when the kind and parameter draw nothing.
template <class F>
bool WithKind(int kind, u32 p, bool subtractOfZero, F&& f) {
  switch (kind) {
    case 0: f(std::integral_constant<int, 0>{}); return true;
    // Parameter 0 ends the call here for kinds 1 and 2, while kinds 4, 10 and 11 call f whatever
    // the parameter is.
    case 1:
      if (p == 0) return false;
      if (p == 255) {
        f(std::integral_constant<int, 0>{});
      } else {
        f(std::integral_constant<int, 1>{});
      }
      return true;
    case 2:
      if (p == 0) return false;
      f(std::integral_constant<int, 2>{});
      return true;
    case 3:
      // Subtraction at parameter 0 still runs when the caller asks for it: DrawTextured passes its
      // palette flag here, DrawFlat passes false.
      if (p == 0 && !subtractOfZero) return false;
      f(std::integral_constant<int, 3>{});
      return true;
    case 4: f(std::integral_constant<int, 4>{}); return true;
    case 10: f(std::integral_constant<int, 10>{}); return true;
    case 11: f(std::integral_constant<int, 11>{}); return true;
    // For an unknown kind f is not called, so the callers can ignore the result and simply draw
    // nothing.
    default: return false;
  }
}

// A snapshot of the renderer's blend settings, taken once per triangle so that the rule choice and
// the rule itself work from the same values.
struct DrawState {
  u32 p;
  u32 bright;  // 0x00RRGGBB
  bool white;
  int kind;
};

DrawState ReadDrawState() {
  const int param = MemImgBlendParam;
  DrawState st;
  // Clamped to 0..255: -5 becomes 0 and 300 becomes 255. WithKind relies on this, since it tests
  // for exactly 0 and 255.
  st.p = static_cast<u32>(param < 0 ? 0 : (param > 255 ? 255 : param));
  // The top byte is dropped before the test for white, so 0xFFFFFFFF and 0x00FFFFFF both count as
  // full brightness.
  st.bright = MemImgDrawBright & 0xFFFFFF;
  st.white = st.bright == 0xFFFFFF;
  st.kind = MemImgBlendMode;
  return st;
}

// The destination checks every triangle passes first; false when nothing is drawn.
bool ReadTriangleTarget(MEMIMG* destination, ShapeTarget* target) {
  // This has to come first: ReadShapeTarget rejects a null destination or Base, and Base is
  // dereferenced just below.
  if (!ReadShapeTarget(destination, target) || target->Empty()) return false;
  const MemImgBase& base = *destination->Base;
  if (base.PaletteFlag != 0 || base.AlphaFlag != 0) return false;
  return target->colourType == MemImgColor565 || target->colourType == MemImgColorXrgb8;
}

// `walk(pixel, rule)` walks the triangle with the flat rule chosen here for the pixel type.
template <class Walk>
void DrawFlat(const ShapeTarget& target, const DrawState& st, u32 colour, const Walk& walk) {
  // Lowest byte first, so that index k goes with the shift 8 * k in the loops below.
  const u32 b[3] = {st.bright & 0xFF, (st.bright >> 8) & 0xFF, (st.bright >> 16) & 0xFF};
  if (target.colourType == MemImgColorXrgb8) {
    // The colour's top byte is carried over as it is; the brightness scales the three lower bytes
    // alone.
    u32 c = colour & 0xFF000000;
    for (int k = 0; k < 3; ++k) c |= static_cast<u32>(Scale(b[k], (colour >> (8 * k)) & 0xFF)) << (8 * k);
    u32 scaled = 0;
    // The parameter scales the already brightened c, not the colour passed in, so brightness and
    // parameter both act on this share.
    for (int k = 0; k < 3; ++k) scaled |= static_cast<u32>(Scale(st.p, (c >> (8 * k)) & 0xFF)) << (8 * k);
    WithKind(st.kind, st.p, false, [&](auto kind) {
      // The first argument is a zero whose type alone matters: the walks read it through decltype
      // to pick the pixel type.
      walk(std::uint32_t{}, FlatRule32<decltype(kind)::value>{c, st.p, scaled});
    });
    return;
  }
  // A 16-bit colour keeps its low 16 bits: the fields index 256-entry rows.
  colour &= 0xFFFF;
  u32 q = 0, scaled = 0;
  for (int k = 0; k < 3; ++k) {
    // The mask follows from the field's width: a width of 5 gives (1 << 5) - 1 = 31. The field is
    // then scaled at that width, without being widened to 8 bits first.
    const u32 field = (colour >> Shift16[k]) & ((1u << Width16[k]) - 1);
    const u32 c = static_cast<u32>(Scale(b[k], field));
    q |= c << Shift16[k];
    scaled |= static_cast<u32>(Scale(st.p, c)) << Shift16[k];
  }
  WithKind(st.kind, st.p, false, [&](auto kind) {
    walk(std::uint16_t{}, FlatRule16<decltype(kind)::value>{q, st.p, scaled});
  });
}

// `walk(pixel, rule, width, height)` walks the triangle with the textured rule chosen here.
template <class Walk>
void DrawTextured(const ShapeTarget& target, const DrawState& st, const MEMIMG* source, const MEMIMG* blendImage,
                  bool transparent, const Walk& walk) {
  const MemImgBase& base = *source->Base;
  SourceView src;
  src.pixels = source->Pixels;
  src.pitch = base.Pitch;
  src.palette = base.Palette;
  src.key = base.ColorKey;
  if (blendImage != nullptr) {
    src.blend = blendImage->Pixels;
    src.blendPitch = blendImage->Base->Pitch;
  }
  const bool palette = base.PaletteFlag != 0;
  // Palette wins over alpha: a source with both flags set is drawn as a palette source.
  const bool alpha = !palette && base.AlphaFlag != 0;
  const u32 width = static_cast<u32>(source->Width), height = static_cast<u32>(source->Height);
  const u32 bright[3] = {st.bright & 0xFF, (st.bright >> 8) & 0xFF, (st.bright >> 16) & 0xFF};
  const bool sixteen = target.colourType == MemImgColor565;
  WithFlag(palette, [&](auto pal) {
    // pal converts back to a bool here, which lets a palette source through at kind 3 with
    // parameter 0.
    WithKind(st.kind, st.p, pal, [&](auto kind) {
      WithFlag(blendImage != nullptr, [&](auto blend) {
        WithFlag(st.white, [&](auto white) {
          WithFlag(alpha, [&](auto alphaSource) {
            WithFlag(transparent, [&](auto transparency) {
              // Everything the rule depends on is a constant from here on, so the walk's loop
              // tests none of it. The price is code size: 7 kinds, 8 combinations of B, W and T
              // and 3 of P and A make 168 rule types per pixel format, and a further flag would
              // double that.
              constexpr int K = decltype(kind)::value;
              constexpr bool P = decltype(pal)::value, B = decltype(blend)::value, W = decltype(white)::value;
              // The nesting also instantiates palette together with alpha, which cannot occur at
              // run time; && !P folds that case onto the plain palette rule instead of creating
              // more rule types.
              constexpr bool A = decltype(alphaSource)::value && !P, T = decltype(transparency)::value;
              if (sixteen) {
                walk(std::uint16_t{}, TexturedRule16<P, K, B, W, A, T>{src, st.p, {bright[0], bright[1], bright[2]}},
                     width, height);
              } else {
                walk(std::uint32_t{}, TexturedRule32<P, K, B, W, A, T>{src, st.p, {bright[0], bright[1], bright[2]}},
                     width, height);
              }
            });
          });
        });
      });
    });
  });
}

// The source checks every textured triangle passes; false when nothing is drawn. Clears the
// transparency flag of a source that uses no colour key.
bool TexturedSourceUsable(const ShapeTarget& target, const MEMIMG* source, const MEMIMG* blendImage,
                          int* transparent) {
  if (source->Base == nullptr || source->Pixels == nullptr) return false;
  // Written through the pointer before the remaining checks. Both callers pass the address of
  // their own by-value parameter and read it again when they choose the rule.
  if (source->Base->ColorKeyInUse == 0) *transparent = 0;
  if (source->Base->ColorType != target.colourType) return false;
  // Texel positions hold 8191 pixels; the blend image is read wherever the source is.
  if (source->Width > CoordinateMax || source->Height > CoordinateMax) return false;
  return blendImage == nullptr || (blendImage->Base != nullptr && blendImage->Pixels != nullptr &&
                                   blendImage->Width >= source->Width && blendImage->Height >= source->Height);
}

}  // namespace

// vertices holds 12 values, x, y, u, v for one corner after another. A null source selects the
// flat fill with colour, and transparent and blendImage are then ignored; with a source, colour is
// ignored.
void MemImg_RasterTriangle(MEMIMG* destination, const MEMIMG* source, const int* vertices, int transparent,
                           const MEMIMG* blendImage, int colour) {
  ShapeTarget target;
  if (vertices == nullptr || !ReadTriangleTarget(destination, &target)) return;
  if (source != nullptr && !TexturedSourceUsable(target, source, blendImage, &transparent)) return;
  TriangleSetup setup;
  if (!SetUpTriangle(vertices, &setup)) return;
  const DrawState st = ReadDrawState();
  if (source == nullptr) {
    DrawFlat(target, st, static_cast<u32>(colour), [&](auto pixel, const auto& rule) {
      WalkTriangle<decltype(pixel), false>(setup, target, 0, 0, rule);
    });
  } else {
    DrawTextured(target, st, source, blendImage, transparent != 0,
                 [&](auto pixel, const auto& rule, u32 width, u32 height) {
                   WalkTriangle<decltype(pixel), true>(setup, target, width, height, rule);
                 });
  }
}

// Takes three x, y pairs; both limits are inclusive, and one value outside sends the callers to
// their far walks.
bool MemImg_TriangleInFixedRange(const int* xy) {
  for (int i = 0; i < 6; ++i) {
    if (xy[i] < CoordinateMin || xy[i] > CoordinateMax) return false;
  }
  return true;
}

void MemImg_RasterFarTriangle(MEMIMG* destination, const int* xy, int colour) {
  if (xy == nullptr) return;
  if (MemImg_TriangleInFixedRange(xy)) {
    // The texture slots are filled with zeros because the null source selects the untextured walk.
    const int vertices[12] = {xy[0], xy[1], 0, 0, xy[2], xy[3], 0, 0, xy[4], xy[5], 0, 0};
    MemImg_RasterTriangle(destination, nullptr, vertices, 0, nullptr, colour);
    return;
  }
  ShapeTarget target;
  if (!ReadTriangleTarget(destination, &target)) return;
  // FarTriangle takes the three x values first and then the three y values, hence the even and odd
  // indices.
  const FarTriangle far{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
  if (!FarTriangleHasArea(far)) return;
  DrawFlat(target, ReadDrawState(), static_cast<u32>(colour), [&](auto pixel, const auto& rule) {
    WalkFarTriangle<decltype(pixel)>(far, target, rule);
  });
}

// Unlike MemImg_RasterFarTriangle, this does not branch on the coordinate range: near and far
// corners go through the same walk.
void MemImg_RasterTriangleByCentres(MEMIMG* destination, const int* xy, int colour) {
  ShapeTarget target;
  if (xy == nullptr || !ReadTriangleTarget(destination, &target)) return;
  const FarTriangle triangle{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
  if (!FarTriangleHasArea(triangle)) return;
  DrawFlat(target, ReadDrawState(), static_cast<u32>(colour), [&](auto pixel, const auto& rule) {
    WalkTriangleByCentres<decltype(pixel)>(triangle, target, rule);
  });
}

void MemImg_RasterFarTexturedTriangle(MEMIMG* destination, const MEMIMG* source, const int* vertices,
                                      int transparent, const MEMIMG* blendImage) {
  if (vertices == nullptr || source == nullptr) return;
  // Picks x and y out of the four-value corners (0, 1, then 4, 5, then 8, 9), as the range test
  // wants positions alone.
  const int xy[6] = {vertices[0], vertices[1], vertices[4], vertices[5], vertices[8], vertices[9]};
  if (MemImg_TriangleInFixedRange(xy)) {
    MemImg_RasterTriangle(destination, source, vertices, transparent, blendImage, 0);
    return;
  }
  std::int32_t u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = vertices[4 * i + 2];
    v[i] = vertices[4 * i + 3];
    // A single texture coordinate outside the fixed range drops the whole triangle; only positions
    // may lie beyond it on this path.
    if (u[i] < CoordinateMin || u[i] > CoordinateMax || v[i] < CoordinateMin || v[i] > CoordinateMax) return;
  }
  ShapeTarget target;
  // The target must be read first, since the source check compares against its colour type.
  if (!ReadTriangleTarget(destination, &target) || !TexturedSourceUsable(target, source, blendImage, &transparent))
    return;
  const FarTriangle far{{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]}};
  FarTexture texture;
  if (!SetUpFarTexture(far, u, v, &texture)) return;
  DrawTextured(target, ReadDrawState(), source, blendImage, transparent != 0,
               [&](auto pixel, const auto& rule, u32 width, u32 height) {
                 WalkFarTexturedTriangle<decltype(pixel)>(far, texture, target, width, height, rule);
               });
}

}  // namespace ZeDod
