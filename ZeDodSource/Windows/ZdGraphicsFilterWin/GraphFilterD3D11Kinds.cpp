// The filter kinds on Direct3D 11: each picks its member of the filter pack, writes its
// constants into the filter constant buffer (four-float registers from the start) and draws
// the pass through Graphics_D3D11_Filter_Draw.
#include <cmath>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterSwitches.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphInternal.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

namespace {

// The luminance weights of red, green and blue.
constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};
// The filter constant buffer's registers.
constexpr int kRegisters = 80;

// What a pass draws with besides its shader and constants.
struct PassInputs {
  // Linear, Scale, Second and the rest go straight through to Graphics_D3D11_Filter_Draw. A kind
  // sets only what it needs: the defaults mean full size, no second or third graph and no vertex
  // block. The handles default to -1 because the draw takes 0 and up as a graph it must find.
  int Linear = 0;
  int Scale = 1;
  HandleValue Second = -1;
  int SecondDepth = 0;
  // Only a pointer is kept, so the block must live in the calling kind until RunPass returns.
  const D3D11TransferVertexBlock* Vertices = nullptr;
  HandleValue Third = -1;
  int ThirdSampler = 0;
};

// Registers as four floats each; unwritten ones keep what they held.
struct Registers {
  float* Floats;
  // Register r covers floats 4r to 4r + 3, so Set(2, ...) writes floats 8 to 11. The index is not
  // checked: it must stay below kRegisters, the size RunPass has made sure of.
  void Set(int r, float x, float y, float z, float w) const {
    float* p = Floats + 4 * r;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = w;
  }
};

// The common path of the kinds: find the shader, let the kind write its registers, update the
// buffer, then draw. The writer runs only after the checks have passed, and at once, so it may
// capture the kind's locals by reference.
template <typename Write>
int RunPass(GraphFilterContext* context, const char* member, Write write, const PassInputs& in = {}) {
  // Kinds that need the context earlier guard their own reads and leave the failure for a null
  // context to this test.
  if (context == nullptr || !d3d11_detail::HasDevice()) return -1;
  const int shader = Graphics_D3D11_Filter_GetShader(member);
  if (shader < 0) return -1;
  ConstantBufferRecord* constants = D3D11ConstantBuffers.Filter;
  // The room for all 80 registers (1280 bytes) is checked once here, so the writers need no bounds
  // checks of their own.
  if (constants == nullptr || constants->SystemCopy == nullptr || constants->Size < kRegisters * 16) return -1;
  write(Registers{static_cast<float*>(constants->SystemCopy)});
  // The writer filled only the system copy. The buffer is marked and updated before the draw,
  // which would otherwise run with the constants of an earlier pass.
  constants->Dirty = 1;
  Graphics_D3D11_ConstantBuffer_Update(constants);
  return Graphics_D3D11_Filter_Draw(shader, context, in.Linear, in.Scale, in.Second, in.SecondDepth, in.Vertices,
                                    in.Third, in.ThirdSampler);
}

// For members that take no constants. The buffer is still updated, with whatever the last pass
// left in it.
void NoConstants(const Registers&) {}

// The pass source's texture size (1 x 1 when there is none: the draw then fails anyway).
void SourceTextureSize(const GraphFilterContext* context, float* width, float* height) {
  *width = *height = 1.0f;
  D3D11FilterSurface source;
  if (!D3D11FilterSurfaceOf(context->PassSource, &source)) return;
  *width = static_cast<float>(source.TextureWidth);
  *height = static_cast<float>(source.TextureHeight);
}

// Gives the graph's size as well as its texture's, which can be larger. The sizes start at 1 so
// that the ratios the caller makes from them never divide by zero. Unlike SourceTextureSize it
// knows graphs only, no shadow maps.
void SizeOf(HandleValue handle, float* width, float* height, float* textureWidth, float* textureHeight) {
  *width = *height = *textureWidth = *textureHeight = 1.0f;
  const GraphRecord* graph = handle > 0 ? GetGraphRecord(handle, 0) : nullptr;
  if (graph == nullptr || graph->TileCount < 1 || graph->Tiles == nullptr || graph->Tiles[0].Piece == nullptr) return;
  *width = static_cast<float>(graph->Width);
  *height = static_cast<float>(graph->Height);
  *textureWidth = static_cast<float>(graph->Tiles[0].Piece->TextureWidth);
  *textureHeight = static_cast<float>(graph->Tiles[0].Piece->TextureHeight);
}

// The index is not checked; the callers build it from flags, so that it cannot pass the end of
// their table.
const char* Pick(const char* const* members, int index) { return members[index]; }

// The channel count a graph's texture was made with (0: the usual four).
int ChannelsOf(HandleValue handle) {
  const GraphRecord* graph = handle > 0 ? GetGraphRecord(handle, 0) : nullptr;
  return graph != nullptr && graph->Shared != nullptr ? graph->Shared->Request.ChannelCount : 0;
}

// The whole source texture scaled into (0, 0)-(width, height) of the destination, each
// vertex's pairs made from its texture corner (u, v).
template <typename Pairs>
D3D11TransferVertexBlock ScaledQuad(int width, int height, Pairs pairs) {
  // The block starts zeroed, so coordinate pairs the callback does not fill stay 0.
  D3D11TransferVertexBlock block{};
  // The four corners go top left, top right, bottom left, bottom right, and the positions and
  // texture corners must keep the same order.
  const float xs[4] = {0.0f, static_cast<float>(width), 0.0f, static_cast<float>(width)};
  const float ys[4] = {0.0f, 0.0f, static_cast<float>(height), static_cast<float>(height)};
  const float us[4] = {0.0f, 1.0f, 0.0f, 1.0f}, vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    block.Vertices[i].X = xs[i];
    block.Vertices[i].Y = ys[i];
    pairs(us[i], vs[i], block.Vertices[i].Coords);
  }
  return block;
}

// A draw of rows of the pass destination through the current shader and constants from one
// row of the source: every destination row gets the filtered source row, as if the source's
// row were repeated there.
int RepeatRow(GraphFilterContext* context, int shader, float sourceRow, int top, int bottom) {
  // Writes no constants and loads no shader, so it has to follow the RunPass whose shader and
  // registers it repeats, before another pass changes the buffer.
  float w = 1.0f, h = 1.0f;
  SourceTextureSize(context, &w, &h);
  D3D11TransferVertexBlock block{};
  const float xs[4] = {static_cast<float>(context->DestX),
                       static_cast<float>(context->DestX + context->Right - context->Left),
                       static_cast<float>(context->DestX),
                       static_cast<float>(context->DestX + context->Right - context->Left)};
  const float ys[4] = {static_cast<float>(top), static_cast<float>(top), static_cast<float>(bottom),
                       static_cast<float>(bottom)};
  const float us[4] = {context->Left / w, context->Right / w, context->Left / w, context->Right / w};
  for (int i = 0; i < 4; ++i) {
    block.Vertices[i].X = xs[i];
    block.Vertices[i].Y = ys[i];
    block.Vertices[i].Coords[0][0] = us[i];
    // All four vertices get the same v, so it does not change down the quad. The half puts it on
    // the row's centre, where linear sampling mixes in no neighbouring row: row 99 of a 128 high
    // texture gives 99.5 / 128 = 0.777.
    block.Vertices[i].Coords[0][1] = (sourceRow + 0.5f) / h;
  }
  return Graphics_D3D11_Filter_Draw(shader, context, 1, 1, -1, 0, &block, -1, 0);
}

// The texture height of the pass destination (0 for the screen or none).
int DestTextureHeight(const GraphFilterContext* context) {
  // With 0 the caller finds no rows below the image and draws none there.
  D3D11FilterSurface dest;
  return D3D11FilterSurfaceOf(context->PassDest, &dest) ? dest.TextureHeight : 0;
}

}  // namespace

int Graphics_D3D11_Filter_Mono(GraphFilterContext* context, float cb, float cr) {
  return RunPass(context, "Mono.pso", [&](const Registers& c) {
    c.Set(0, kLuma[0], kLuma[1], kLuma[2], 0.0f);
    c.Set(1, 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
  });
}

// Blurs in two passes, picked by the parity of PassIndex: even passes go across, odd ones down.
// The weights array must hold 16 floats whatever taps is, as all of them are copied. A taps value
// other than 16 or 32 takes the 8 pixel member.
int Graphics_D3D11_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights) {
  if (weights == nullptr) return -1;
  const char* member = taps == 16 ? "Gauss_16Pixel_PS.pso" : taps == 32 ? "Gauss_32Pixel_PS.pso" : "Gauss_08Pixel_PS.pso";
  float w = 1.0f, h = 1.0f;
  if (context != nullptr) SourceTextureSize(context, &w, &h);
  const bool across = context != nullptr && context->PassIndex % 2 == 0;
  // After the centre, each offset lies halfway between two texels: 1.5 is between the first and
  // second neighbour. One linear sample there reads both, which is why the pass needs Linear set.
  static constexpr float kOffsets[16] = {0.0f,  1.5f,  3.5f,  5.5f,  7.5f,  9.5f,  11.5f, 13.5f,
                                         15.5f, 17.5f, 19.5f, 21.5f, 23.5f, 25.5f, 27.5f, 29.5f};
  PassInputs in;
  in.Linear = 1;
  const int result = RunPass(
      context, member,
      [&](const Registers& c) {
        // Registers 0 to 3 take the sixteen weights, 4 to 11 the offsets, two to a register. The
        // offsets are divided by the texture size to become texture coordinates: across a 256 wide
        // texture, register 4 is 0, 0, 1.5 / 256, 0.
        for (int r = 0; r < 4; ++r) c.Set(r, weights[4 * r], weights[4 * r + 1], weights[4 * r + 2], weights[4 * r + 3]);
        for (int r = 0; r < 8; ++r) {
          const float a = kOffsets[2 * r], b = kOffsets[2 * r + 1];
          if (across)
            c.Set(4 + r, a / w, 0.0f, b / w, 0.0f);
          else
            c.Set(4 + r, 0.0f, a / h, 0.0f, b / h);
        }
      },
      in);
  // A null context has already failed in RunPass, so it is not read here. Only an across pass with
  // another pass after it needs its edges extended.
  if (result < 0 || !across || context->PassCount < 2) return result;
  // The vertical pass reads below and above the across result: those rows get the across
  // result of the source's last and first rows, as the image's edge rows repeated.
  const int shader = Graphics_D3D11_Filter_GetShader(member);
  const int height = context->Bottom - context->Top;
  // The first row under the image and the texture's height: 100 rows at DestY 0 in a 128 high
  // texture leave rows 100 to 127 to fill. Work textures are cached and reused, so without this
  // the down pass could blend old pixels into the bottom edge.
  const int below = context->DestY + height, end = DestTextureHeight(context);
  if (end > below && RepeatRow(context, shader, static_cast<float>(context->Bottom - 1), below, end) < 0) return -1;
  // Rows above the image exist only when it does not start at the top of the destination.
  if (context->DestY > 0 && RepeatRow(context, shader, static_cast<float>(context->Top), 0, context->DestY) < 0)
    return -1;
  return 0;
}

int Graphics_D3D11_Filter_DownScale(GraphFilterContext* context, int factor) {
  float w = 1.0f, h = 1.0f;
  if (context != nullptr) SourceTextureSize(context, &w, &h);
  const char* member = factor == 4 ? "DownScaleX4.pso" : factor == 8 ? "DownScaleX8.pso" : "DownScaleX2.pso";
  PassInputs in;
  in.Linear = 1;
  // The draw divides the rectangle by this and reads whole blocks only: at factor 4, a side of 101
  // reads 100 pixels and writes 25.
  in.Scale = factor == 2 || factor == 4 || factor == 8 ? factor : 1;
  return RunPass(
      context, member,
      [&](const Registers& c) {
        // Sample offsets in source texels from the centre of the block. Factor 2 keeps the single
        // zero offset: the centre of a 2 x 2 block is the corner its four texels share, so one
        // linear sample averages them.
        float pairs[16][2] = {};
        int count = 1;
        if (factor == 4) {
          // Each of the four points is the shared corner of one 2 x 2 group, so together they
          // cover the 4 x 4 block evenly.
          const float o[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
          std::memcpy(pairs, o, sizeof o);
          count = 4;
        } else if (factor == 8) {
          // The same idea for an 8 x 8 block: sixteen points, two texels apart, each averaging
          // four texels.
          static constexpr float kSteps[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
              pairs[y * 4 + x][0] = kSteps[x];
              pairs[y * 4 + x][1] = kSteps[y];
            }
          count = 16;
        }
        // Two pairs go to a register, rounded up: 1, 4 or 16 samples fill 1, 2 or 8 registers.
        // With one sample the second half is the zero pair next to it.
        for (int r = 0; r < (count + 1) / 2; ++r) {
          const float* a = pairs[2 * r];
          const float* b = pairs[2 * r + 1];
          c.Set(r, a[0] / w, a[1] / h, b[0] / w, b[1] / h);
        }
      },
      in);
}

int Graphics_D3D11_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                     const float* fillColor, int premultiplied) {
  static constexpr const char* kMembers[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                              "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                              "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                              "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
  // The flags add up to the table's order: compare 5 with fill and premultiplied gives 4 + 2 + 1 =
  // 7, the last member. A compare other than 5 takes the Less members.
  const int index = (fill ? 2 : 0) + (premultiplied ? 1 : 0) + (compare == 5 ? 4 : 0);
  return RunPass(context, Pick(kMembers, index), [&](const Registers& c) {
    c.Set(0, level, level, level, level);
    c.Set(1, kLuma[0], kLuma[1], kLuma[2], 0.0f);
    // Without a colour, register 2 keeps an earlier pass's values, so the fill members need
    // fillColor.
    if (fillColor != nullptr) c.Set(2, fillColor[0], fillColor[1], fillColor[2], fillColor[3]);
  });
}

int Graphics_D3D11_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied) {
  // Equal limits would divide by zero, so the span becomes 1. For 64 to 192 the register holds 64
  // / 255 = 0.251 and 255 / 128 = 1.992, the start and the scale of the range.
  const int span = maximum - minimum != 0 ? maximum - minimum : 1;
  return RunPass(context, premultiplied ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso",
                 [&](const Registers& c) { c.Set(0, minimum / 255.0f, 255.0f / span, 0.0f, 0.0f); });
}

int Graphics_D3D11_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                              int premultiplied) {
  static constexpr const char* kMembers[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                              "Hsb_HSB_HLOCK_PMA.pso"};
  // Mode 1 takes the HLOCK members, any other mode the BASE ones.
  const int index = (premultiplied ? 1 : 0) + 2 * (mode == 1 ? 1 : 0);
  return RunPass(context, Pick(kMembers, index), [&](const Registers& c) {
    // Only a positive saturation is stretched: 0.5 becomes 2.5 while -0.5 stays as it is. Both
    // sides meet at 0.
    c.Set(0, hue, saturation > 0.0f ? 5.0f * saturation : saturation, bright, 0.0f);
    c.Set(1, 0.5f, 0.5f, 0.5f, 0.5f);
    c.Set(2, 1.0f, 1.0f, 1.0f, 1.0f);
  });
}

int Graphics_D3D11_Filter_Invert(GraphFilterContext* context, int premultiplied) {
  return RunPass(context, premultiplied ? "Invert_PMA.pso" : "Invert.pso", NoConstants);
}

int Graphics_D3D11_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                                float outMinimum, float outMaximum, HandleValue gammaGraph) {
  PassInputs in;
  in.Linear = 1;
  in.Second = gammaGraph;
  // An empty input range is a step at the minimum: its scale is as steep as a float allows.
  const float span = maximum - minimum;
  // The scale is the inverse of the input range: 0.25 to 0.75 gives 1 / 0.5 = 2. A maximum below
  // the minimum takes the same steep step as an empty range.
  return RunPass(
      context, premultiplied ? "Level_PMA.pso" : "Level.pso",
      [&](const Registers& c) { c.Set(0, minimum, span > 0.0f ? 1.0f / span : 1e30f, outMinimum, outMaximum); }, in);
}

int Graphics_D3D11_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                   const float* color2, int premultiplied) {
  if (color1 == nullptr || color2 == nullptr) return -1;
  return RunPass(context, premultiplied ? "TwoColor_PMA.pso" : "TwoColor.pso", [&](const Registers& c) {
    // The threshold comes on a 0 to 255 scale and shares the register of the weights: 128 becomes
    // 0.502. The two colours, like the level of the brightness clip, are passed on unscaled.
    c.Set(0, kLuma[0], kLuma[1], kLuma[2], threshold / 255.0f);
    c.Set(1, color1[0], color1[1], color1[2], color1[3]);
    c.Set(2, color2[0], color2[1], color2[2], color2[3]);
  });
}

int Graphics_D3D11_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                      int premultiplied) {
  // Ordered so that premultiplied adds 1 and reverse adds 2; the direction is a choice of member,
  // not a constant.
  static constexpr const char* kMembers[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                              "GradientMapRev_PMA.pso"};
  PassInputs in;
  in.Second = gradient;
  float place[3];
  FilterGradientPlace(gradient, place);
  return RunPass(
      context, Pick(kMembers, (premultiplied ? 1 : 0) + (reverse ? 2 : 0)),
      [&](const Registers& c) {
        c.Set(0, kLuma[0], kLuma[1], kLuma[2], 0.0f);
        c.Set(1, place[0], place[1], place[2], 0.0f);
      },
      in);
}

int Graphics_D3D11_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                      const std::uint8_t* replacement) {
  if (find == nullptr || replacement == nullptr) return -1;
  // The colours come as bytes blue, green, red, alpha.
  return RunPass(context, premultiplied ? "Replacement_PMA.pso" : "Replacement.pso", [&](const Registers& c) {
    // Indices 2, 1, 0 turn the byte order into red, green, blue: the bytes 0, 128, 255, 255 become
    // 1, 0.502, 0, 1.
    c.Set(0, find[2] / 255.0f, find[1] / 255.0f, find[0] / 255.0f, find[3] / 255.0f);
    c.Set(1, replacement[2] / 255.0f, replacement[1] / 255.0f, replacement[0] / 255.0f, replacement[3] / 255.0f);
  });
}

int Graphics_D3D11_Filter_PremultipliedAlpha(GraphFilterContext* context) {
  return RunPass(context, "PremultipliedAlpha.pso", NoConstants);
}

int Graphics_D3D11_Filter_InterpolatedAlpha(GraphFilterContext* context) {
  return RunPass(context, "InterpolatedAlpha.pso", NoConstants);
}

namespace {

// The luma pixels one chroma texel spans on a side (1, 2 or 4; a decoder's (w + 1) / 2 planes
// give 2), or 0 for another ratio, which the scale of the sizes then stands for.
float ChromaStep(float luma, float chroma) {
  const int l = static_cast<int>(luma), c = static_cast<int>(chroma);
  if (c == l) return 1.0f;
  // Accepts halves rounded down or up: a luma side of 101 matches 50 and 51. This comes before the
  // quarters, so a tiny side that fits both, such as 3 against 1, counts as 2.
  if (c == l / 2 || c == (l + 1) / 2) return 2.0f;
  if (c == l / 4 || c == (l + 3) / 4) return 4.0f;
  return 0.0f;
}

}  // namespace

int Graphics_D3D11_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm) {
  const bool withUv = uvGraph >= 0;
  const bool rra = context != nullptr && (context->Type == 15 || context->Type == 16);
  // All sizes start at 1, so the divisions in the register writer hold even without a context or a
  // UV graph.
  float w = 1, h = 1, tw = 1, th = 1, uw = 1, uh = 1, utw = 1, uth = 1;
  if (context != nullptr) SizeOf(context->PassSource, &w, &h, &tw, &th);
  if (withUv) SizeOf(uvGraph, &uw, &uh, &utw, &uth);
  PassInputs in;
  in.Second = withUv ? uvGraph : -1;
  const bool lumaPlane = context != nullptr && ChannelsOf(context->PassSource) == 1;
  const bool chromaPlane = withUv && ChannelsOf(uvGraph) == 2;
  return RunPass(
      // A movie's frame (always with its UV graph) has members of its range and matrix.
      context, YuvFilterMember(withUv, rra, yuvForm),
      [&](const Registers& c) {
        if (withUv) {
          // Each luma pixel takes the chroma texel of its own place divided by the step, so that
          // an odd side's last pixel finds the last texel.
          const float stepX = ChromaStep(w, uw), stepY = ChromaStep(h, uh);
          // A side with a known step spans luma / step chroma texels, not the plane's rounded
          // size: 101 luma pixels with 51 chroma texels span 50.5. Other ratios stretch the whole
          // plane over the image.
          const float spanX = stepX > 0.0f ? w / stepX : uw, spanY = stepY > 0.0f ? h / stepY : uh;
          // The first two floats turn a luma coordinate into a chroma one. With 101 of 128 luma
          // and a span of 50.5 of 64 chroma texels, both parts are 0.789 and the factor is 1, so
          // pixel 100 at 100.5 / 128 lands at 50.25, in the last texel, 50. The other two are half
          // the used width of each texture.
          c.Set(0, (spanX / utw) / (w / tw), (spanY / uth) / (h / th), (w / tw) * 0.5f, (uw / utw) * 0.5f);
        }
        else if (rra)
          c.Set(0, 0.0f, 0.0f, (w / tw) * 0.5f, 0.0f);
        // The planes of a movie frame keep their channels from red on (the shader's last
        // register tells it, beside the registers of the kind).
        c.Set(kRegisters - 1, lumaPlane ? 1.0f : 0.0f, chromaPlane ? 1.0f : 0.0f, 0.0f, 0.0f);
      },
      in);
}

int Graphics_D3D11_Filter_Bicubic(GraphFilterContext* context, int width, int height) {
  float w = 1.0f, h = 1.0f;
  if (context != nullptr) SourceTextureSize(context, &w, &h);
  // Fills all eight pairs of a vertex: two columns of four rows, offset in texels from the sampled
  // point.
  const D3D11TransferVertexBlock block = ScaledQuad(width, height, [&](float u, float v, float (*pairs)[2]) {
    static constexpr float kAcross[2] = {-1.5f, -0.5f};
    static constexpr float kDown[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j) {
        pairs[i * 4 + j][0] = u + kAcross[i] / w;
        pairs[i * 4 + j][1] = v + kDown[j] / h;
      }
  });
  PassInputs in;
  in.Vertices = &block;
  // The register holds the texture size and a step of two texels, which takes the columns at -1.5
  // and -0.5 to 0.5 and 1.5, the other half of a 4 x 4 neighbourhood.
  return RunPass(context, "Bicubic.pso", [&](const Registers& c) { c.Set(0, w, h, 2.0f / w, 0.0f); }, in);
}

int Graphics_D3D11_Filter_Lanczos3(GraphFilterContext* context, int width, int height) {
  float w = 1.0f, h = 1.0f;
  if (context != nullptr) SourceTextureSize(context, &w, &h);
  // Six rows of a single column fill six pairs; the last two stay zero. The register's 1 / w is
  // the step of one texel from that column to the next.
  const D3D11TransferVertexBlock block = ScaledQuad(width, height, [&](float u, float v, float (*pairs)[2]) {
    static constexpr float kDown[6] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
    for (int j = 0; j < 6; ++j) {
      pairs[j][0] = u - 0.5f / w;
      pairs[j][1] = v + kDown[j] / h;
    }
  });
  PassInputs in;
  in.Vertices = &block;
  return RunPass(context, "Lanczos3.pso", [&](const Registers& c) { c.Set(0, w, h, 1.0f / w, 0.0f); }, in);
}

// Three passes chosen by PassIndex, matching the count of 3 that the plan gives type 19:
// occlusion, blur, then the mix with the colour. The first two bind the depth buffer of
// depthGraph, so the draw fails with -1 when that graph has none.
int Graphics_D3D11_Filter_SSAO(GraphFilterContext* context, int depthGraph, const float* values, int color,
                               float last, int) {
  if (context == nullptr || values == nullptr) return -1;
  float w = 1.0f, h = 1.0f;
  SourceTextureSize(context, &w, &h);
  PassInputs in;
  in.Second = depthGraph;
  in.SecondDepth = 1;
  if (context->PassIndex == 0) {
    // The noise is sampled by point with wrapping, so a small texture can repeat over the whole
    // image.
    in.Third = GetSsaoNoiseGraph();
    in.ThirdSampler = 1;
    return RunPass(
        context, "SSAO.pso",
        [&](const Registers& c) {
          const Draw3DState& state = GetDraw3DState();
          const Matrix& projection = state.Matrices.ProjectionF;
          Matrix inverse{};
          // A projection that cannot be inverted does not fail the pass; it goes on with a default
          // matrix in place of a half-written result.
          if (MatrixInverse(&inverse, &projection) < 0) inverse = Matrix{};
          c.Set(0, values[0], values[1], values[2], values[3]);
          c.Set(1, static_cast<float>(state.Camera.Near), static_cast<float>(state.Camera.Far), w, h);
          for (int col = 0; col < 4; ++col) {
            // Each register takes one column of the matrix: register 2 is m[0][0], m[1][0],
            // m[2][0], m[3][0]. The projection fills registers 2 to 5 and its inverse 6 to 9.
            c.Set(2 + col, projection.m[0][col], projection.m[1][col], projection.m[2][col], projection.m[3][col]);
            c.Set(6 + col, inverse.m[0][col], inverse.m[1][col], inverse.m[2][col], inverse.m[3][col]);
          }
          const float* kernel = SsaoSampleKernel();
          // The samples take registers 10 to 73, which still fits in the 80 of the buffer.
          for (int i = 0; i < 64; ++i)
            c.Set(10 + i, kernel[4 * i], kernel[4 * i + 1], kernel[4 * i + 2], kernel[4 * i + 3]);
        },
        in);
  }
  if (context->PassIndex == 1) {
    return RunPass(
        context, "SSAO_Blur.pso",
        [&](const Registers& c) {
          c.Set(0, 0.1f, 0.0f, 0.0f, 0.0f);
          c.Set(1, w, h, 0.0f, 0.0f);
        },
        in);
  }
  // The mix reads the second graph's colour texture instead of its depth buffer.
  in.SecondDepth = 0;
  return RunPass(
      context, "SSAO_MIX.pso",
      [&](const Registers& c) {
        int r = 0, g = 0, b = 0;
        SplitScreenColor(static_cast<std::uint32_t>(color), &r, &g, &b);
        c.Set(0, r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
        c.Set(1, last, 0.0f, 0.0f, 0.0f);
      },
      in);
}

int Graphics_D3D11_Filter_FloatColorScale(GraphFilterContext* context, const float* scale, const float* bias) {
  if (scale == nullptr || bias == nullptr) return -1;
  return RunPass(context, "FloatColorScale.pso", [&](const Registers& c) {
    c.Set(0, scale[0], scale[1], scale[2], scale[3]);
    c.Set(1, bias[0], bias[1], bias[2], bias[3]);
  });
}

// The table is built on the first call and lives until the process ends, so callers may keep the
// pointer and must not free it.
const float* SsaoSampleKernel() {
  // Directions over the upper half sphere from a fixed sequence, each scaled to its length
  // 0.1 + 0.9 (i / 64)^2, so that the samples gather near the centre; the first four are fixed.
  static const struct Kernel {
    float Values[64 * 4];
    Kernel() {
      // These skip the scaling below, as their lengths already follow it: the first is 0.1 long,
      // the fourth about 0.102.
      static constexpr float kFirst[4][3] = {{-0.079099f, 0.057714f, 0.020306f},
                                             {-0.026312f, 0.096703f, 0.000505f},
                                             {0.071966f, -0.070681f, 0.001288f},
                                             {-0.053523f, -0.057718f, 0.064833f}};
      // A fixed seed gives the same samples in each run. Changing it, or the order of the next()
      // calls, changes the look of the effect.
      std::uint32_t seed = 0x2545F491u;
      const auto next = [&seed] {
        // The product wraps at 32 bits by design. The top 24 bits are kept, which a float holds
        // exactly, so the result stays below 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;  // 0..1
      };
      for (int i = 0; i < 64; ++i) {
        float x = 0, y = 0, z = 0;
        if (i < 4) {
          x = kFirst[i][0];
          y = kFirst[i][1];
          z = kFirst[i][2];
        } else {
          float length = 0.0f;
          // Draws again until the point lies in the half ball. Dropping the corners of the box
          // keeps the directions even, and dropping very short vectors keeps the division by
          // length below stable.
          do {
            x = next() * 2.0f - 1.0f;
            y = next() * 2.0f - 1.0f;
            z = next();
            length = std::sqrt(x * x + y * y + z * z);
          } while (length < 0.05f || length > 1.0f);
          // Sample 32 has t = 0.5 and so a length of 0.1 + 0.9 * 0.25 = 0.325; the last one
          // reaches about 0.97. Dividing by the old length keeps only the direction of the drawn
          // point.
          const float t = static_cast<float>(i) / 64.0f;
          const float scale = (0.1f + 0.9f * t * t) / length;
          x *= scale;
          y *= scale;
          z *= scale;
        }
        Values[4 * i] = x;
        Values[4 * i + 1] = y;
        Values[4 * i + 2] = z;
        Values[4 * i + 3] = 1.0f;
      }
    }
  } kernel;
  return kernel.Values;
}

}  // namespace ZeDod
