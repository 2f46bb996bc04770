// The graph-filter kinds on Direct3D 9: per kind the filter shader member, the pixel-shader
// constants (set 1 from register 0), the second texture in user-shader slot 1 and the pass
// draw; the Gauss blur also extends the bottom edge of its horizontal result.
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterSwitches.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterWorkTexture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {

using Register = float[4];

constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};

// What a kind hands to the pass: the member, its sampling, its constants, the second texture
// (slot 1: `SecondNone` leaves the slot alone, -1 clears it) and the draw's scale or vertices.
constexpr HandleValue SecondNone = -3;
struct KindPass {
  const char* Member = nullptr;
  bool Linear = false;
  const Register* Constants = nullptr;
  int RegisterCount = 0;
  HandleValue Second = SecondNone;
  int SavedSlots = 1;
  int Scale = 1;
  const D3D9FilterVertex* Vertices = nullptr;
};

int RunPass(GraphFilterContext* context, const KindPass& pass) {
  if (Graphics_Backend_Device_Exists() <= 0) return -1;
  if (!pass.Linear) SetTextureFilterMode(0);
  const int shader = Graphics_D3D9_Filter_GetShader(pass.Member);
  if (shader < 0) return -1;
  D3D9FilterShaderBindings saved{};
  Graphics_D3D9_Filter_SaveShaderBindings(&saved, pass.SavedSlots);
  if (pass.RegisterCount > 0) {
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 1, 0, pass.Constants, pass.RegisterCount,
                                      1);
  }
  int result = SetUserPixelShader(shader);
  if (result == 0 && pass.Second != SecondNone) {
    result = pass.Second >= 0 ? SetShaderTextureSlot(1, pass.Second) : SetShaderTextureSlot(1, -1);
  }
  if (result == 0) result = Graphics_D3D9_Filter_Draw(context, pass.Scale, pass.Vertices);
  Graphics_D3D9_Filter_RestoreShaderBindings(&saved);
  if (pass.RegisterCount > 0)
    Graphics_D3D9_ShaderConstants_Release(&D3D9ShaderConstants, kD3D9PixelFloat, 1, 0, pass.RegisterCount);
  return result;
}

void SetRegister(Register& r, float x, float y, float z, float w) {
  r[0] = x;
  r[1] = y;
  r[2] = z;
  r[3] = w;
}

// The size of the texture a pass samples (false for an invalid handle).
bool PassTextureSize(HandleValue handle, float* width, float* height) {
  // A shadow map (blurred after it is drawn) is one texture of its own size.
  if (handle > 0 && HandleValueType(handle) == HANDLETYPE_SHADOWMAP) {
    const D3D9ShadowMapRecord* map = GetD3D9DrawTargetParts().ShadowMap(handle);
    if (map == nullptr) return false;
    *width = static_cast<float>(map->Width);
    *height = static_cast<float>(map->Height);
    return *width > 0.0f && *height > 0.0f;
  }
  const GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->TileCount <= 0 || graph->Tiles[0].Piece == nullptr) return false;
  *width = static_cast<float>(graph->Tiles[0].Piece->TextureWidth);
  *height = static_cast<float>(graph->Tiles[0].Piece->TextureHeight);
  return *width > 0.0f && *height > 0.0f;
}

// After the horizontal pass the rows below the image in the work texture get the image's last
// row, so the vertical pass reads the edge repeated as the software blur does.
int ExtendBottomEdge(const GraphFilterContext* context) {
  // Only a work texture has rows of its own below the image.
  if (!D3D9FilterIsWorkTexture(context->PassDest)) return 0;
  const GraphRecord* work = GetGraphRecord(context->PassDest, 0);
  if (work == nullptr || work->TileCount <= 0 || work->Tiles[0].Piece == nullptr) return 0;
  const float textureWidth = static_cast<float>(work->Tiles[0].Piece->TextureWidth);
  const float textureHeight = static_cast<float>(work->Tiles[0].Piece->TextureHeight);
  const int width = context->Right - context->Left, height = context->Bottom - context->Top;
  const int end = context->DestY + height;
  if (static_cast<float>(end) >= textureHeight || width <= 0) return 0;
  struct Vertex {
    float X, Y, Z, Rhw;
    std::uint32_t Colour;
    float U, V;
  };
  const float x0 = static_cast<float>(context->DestX) - 0.5f, x1 = x0 + static_cast<float>(width);
  const float y0 = static_cast<float>(end) - 0.5f, y1 = textureHeight - 0.5f;
  const float u0 = static_cast<float>(context->DestX) / textureWidth;
  const float u1 = static_cast<float>(context->DestX + width) / textureWidth;
  // The centre of the last row, so that every row below takes it whole.
  const float v = (static_cast<float>(end) - 0.5f) / textureHeight;
  const Vertex quad[4] = {{x0, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v},
                          {x1, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v},
                          {x0, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v},
                          {x1, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v}};
  return Graphics_D3D9_DrawTexturedQuadStrip(quad, work, 0);
}

// The Bicubic and Lanczos3 quad: the whole source texture onto (0, 0)-(width, height) of the
// pass destination, each vertex with eight coordinate pairs.
void ScalerQuad(int width, int height, D3D9FilterVertex out[4]) {
  const float x[4] = {0.0f, static_cast<float>(width), 0.0f, static_cast<float>(width)};
  const float y[4] = {0.0f, 0.0f, static_cast<float>(height), static_cast<float>(height)};
  for (int k = 0; k < 4; ++k) {
    out[k] = D3D9FilterVertex{};
    out[k].X = x[k] - 0.5f;
    out[k].Y = y[k] - 0.5f;
    out[k].Z = 0.0f;
    out[k].Rhw = 1.0f;
    out[k].Diffuse = 0xFFFFFFFFu;
  }
}

const float kCornerU[4] = {0.0f, 1.0f, 0.0f, 1.0f};
const float kCornerV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

}  // namespace

int Graphics_D3D9_Filter_Mono(GraphFilterContext* context, float cb, float cr) {
  Register c[2];
  SetRegister(c[0], kLuma[0], kLuma[1], kLuma[2], 0.0f);
  SetRegister(c[1], 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
  KindPass pass;
  pass.Member = "Mono.pso";
  pass.Constants = c;
  pass.RegisterCount = 2;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights) {
  float width = 0.0f, height = 0.0f;
  if (weights == nullptr || !PassTextureSize(context->PassSource, &width, &height)) return -1;
  static const float kOffsets[16] = {0.0f,  1.5f,  3.5f,  5.5f,  7.5f,  9.5f,  11.5f, 13.5f,
                                     15.5f, 17.5f, 19.5f, 21.5f, 23.5f, 25.5f, 27.5f, 29.5f};
  Register c[21] = {};
  SetRegister(c[0], width, height, 0.0f, 0.0f);
  for (int i = 0; i < 16; ++i) c[1 + i / 4][i % 4] = weights[i];
  const bool vertical = context->PassIndex % 2 == 1;
  for (int i = 0; i < 16; ++i) {
    if (vertical) {
      SetRegister(c[5 + i], 0.0f, kOffsets[i] / height, 0.0f, 0.0f);
    } else {
      SetRegister(c[5 + i], kOffsets[i] / width, 0.0f, 0.0f, 0.0f);
    }
  }
  KindPass pass;
  pass.Member = taps == 16 ? "Gauss_16Pixel_PS.pso" : taps == 32 ? "Gauss_32Pixel_PS.pso" : "Gauss_08Pixel_PS.pso";
  pass.Linear = true;
  pass.Constants = c;
  pass.RegisterCount = 21;
  const int result = RunPass(context, pass);
  if (result == 0 && !vertical && context->PassCount > 1) ExtendBottomEdge(context);
  return result;
}

int Graphics_D3D9_Filter_DownScale(GraphFilterContext* context, int factor) {
  float width = 0.0f, height = 0.0f;
  if (!PassTextureSize(context->PassSource, &width, &height)) return -1;
  Register c[16] = {};
  int count = 1;
  const char* member = "DownScaleX2.pso";
  if (factor == 4) {
    member = "DownScaleX4.pso";
    const float at[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) SetRegister(c[i], at[i][0] / width, at[i][1] / height, 0.0f, 0.0f);
    count = 4;
  } else if (factor == 8) {
    member = "DownScaleX8.pso";
    const float steps[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) SetRegister(c[row * 4 + col], steps[col] / width, steps[row] / height, 0, 0);
    count = 16;
  } else {
    SetRegister(c[0], 0.0f, 0.0f, 0.0f, 0.0f);
  }
  KindPass pass;
  pass.Member = member;
  pass.Linear = true;
  pass.Constants = c;
  pass.RegisterCount = count;
  pass.Scale = factor == 2 || factor == 4 || factor == 8 ? factor : 1;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                    const float* fillColor, int premultiplied) {
  static const char* const kMembers[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                          "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                          "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                          "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
  const bool filled = fill == 1 && fillColor != nullptr;
  Register c[3] = {};
  SetRegister(c[0], level, level, level, level);
  SetRegister(c[1], kLuma[0], kLuma[1], kLuma[2], 0.0f);
  if (filled) SetRegister(c[2], fillColor[0], fillColor[1], fillColor[2], fillColor[3]);
  // Without a fill the clipped pixels are not drawn: they keep the destination's.
  if (!filled && D3D9FilterKeepDestinationUnderWork(context) < 0) return -1;
  KindPass pass;
  pass.Member = kMembers[(filled ? 2 : 0) + (premultiplied ? 1 : 0) + (compare == 5 ? 4 : 0)];
  pass.Constants = c;
  pass.RegisterCount = filled ? 3 : 2;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied) {
  Register c[1];
  const int span = maximum - minimum;
  SetRegister(c[0], static_cast<float>(minimum) / 255.0f, span != 0 ? 255.0f / static_cast<float>(span) : 255.0f,
              0.0f, 0.0f);
  KindPass pass;
  pass.Member = premultiplied ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso";
  pass.Constants = c;
  pass.RegisterCount = 1;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                             int premultiplied) {
  static const char* const kMembers[6] = {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                          "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso",  "Hsb_HSB_HLOCK_PMA.pso"};
  Register c[3];
  SetRegister(c[0], hue, saturation > 0.0f ? 5.0f * saturation : saturation, bright, 0.0f);
  SetRegister(c[1], 0.5f, 0.5f, 0.5f, 0.5f);
  SetRegister(c[2], 1.0f, 1.0f, 1.0f, 1.0f);
  const int step = mode == 1 ? 2 : (context->PassIndex % 2);
  KindPass pass;
  pass.Member = kMembers[(premultiplied ? 1 : 0) + 2 * step];
  pass.Constants = c;
  pass.RegisterCount = 3;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_Invert(GraphFilterContext* context, int premultiplied) {
  KindPass pass;
  pass.Member = premultiplied ? "Invert_PMA.pso" : "Invert.pso";
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                               float outMinimum, float outMaximum, HandleValue gammaGraph) {
  Register c[1];
  // An empty input range is a step at the minimum: a slope too steep for any level between.
  const float span = maximum - minimum;
  SetRegister(c[0], minimum, span > 0.0f ? 1.0f / span : 1.0e20f, outMinimum, outMaximum);
  KindPass pass;
  pass.Member = premultiplied ? "Level_PMA.pso" : "Level.pso";
  pass.Linear = true;
  pass.Constants = c;
  pass.RegisterCount = 1;
  pass.Second = gammaGraph >= 0 ? gammaGraph : -1;
  // The curve goes into slot 1, so slot 1 is among the bindings put back.
  pass.SavedSlots = 2;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                  const float* color2, int premultiplied) {
  if (color1 == nullptr || color2 == nullptr) return -1;
  Register c[3];
  SetRegister(c[0], kLuma[0], kLuma[1], kLuma[2], threshold / 255.0f);
  SetRegister(c[1], color1[0], color1[1], color1[2], color1[3]);
  SetRegister(c[2], color2[0], color2[1], color2[2], color2[3]);
  KindPass pass;
  pass.Member = premultiplied ? "TwoColor_PMA.pso" : "TwoColor.pso";
  pass.Constants = c;
  pass.RegisterCount = 3;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                     int premultiplied) {
  static const char* const kMembers[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                          "GradientMapRev_PMA.pso"};
  Register c[2];
  SetRegister(c[0], kLuma[0], kLuma[1], kLuma[2], 0.0f);
  float place[3];
  FilterGradientPlace(gradient, place);
  SetRegister(c[1], place[0], place[1], place[2], 0.0f);
  KindPass pass;
  pass.Member = kMembers[(premultiplied ? 1 : 0) + (reverse ? 2 : 0)];
  pass.Constants = c;
  pass.RegisterCount = 2;
  pass.Second = gradient >= 0 ? gradient : -1;
  pass.SavedSlots = 2;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                     const std::uint8_t* replacement) {
  if (find == nullptr || replacement == nullptr) return -1;
  // The colours come as bytes blue, green, red, alpha.
  Register c[2];
  SetRegister(c[0], find[2] / 255.0f, find[1] / 255.0f, find[0] / 255.0f, find[3] / 255.0f);
  SetRegister(c[1], replacement[2] / 255.0f, replacement[1] / 255.0f, replacement[0] / 255.0f,
              replacement[3] / 255.0f);
  KindPass pass;
  pass.Member = premultiplied ? "Replacement_PMA.pso" : "Replacement.pso";
  pass.Constants = c;
  pass.RegisterCount = 2;
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_PremultipliedAlpha(GraphFilterContext* context) {
  KindPass pass;
  pass.Member = "PremultipliedAlpha.pso";
  return RunPass(context, pass);
}

int Graphics_D3D9_Filter_InterpolatedAlpha(GraphFilterContext* context) {
  KindPass pass;
  pass.Member = "InterpolatedAlpha.pso";
  return RunPass(context, pass);
}

namespace {

// The luma pixels one chroma texel spans on a side (1, 2 or 4; a decoder's (w + 1) / 2 planes
// give 2), or 0 for another ratio, which the scale of the sizes then stands for.
int ChromaStepOf(int luma, int chroma) {
  if (chroma == luma) return 1;
  if (chroma == luma / 2 || chroma == (luma + 1) / 2) return 2;
  if (chroma == luma / 4 || chroma == (luma + 3) / 4) return 4;
  return 0;
}

// The YUV filter's register that tells it how the UV graph's texel is laid out.
constexpr int kPlaneRegister = 79;

// Whether the graph's texture is A8L8 (a movie's chroma plane where the device has it).
bool IsLumaAlphaGraph(HandleValue handle) {
  const GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->TileCount <= 0 || graph->Tiles[0].Piece == nullptr) return false;
  IDirect3DTexture9* texture = D3D9PlainTextureOf(graph->Tiles[0].Piece);
  D3DSURFACE_DESC desc{};
  return texture != nullptr && texture->GetLevelDesc(0, &desc) == S_OK && desc.Format == D3DFMT_A8L8;
}

}  // namespace

int Graphics_D3D9_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm) {
  const bool rightHalfAlpha = context->Type == 15 || context->Type == 16;
  const GraphRecord* luma = GetGraphRecord(context->PassSource, 0);
  float textureWidth = 0.0f, textureHeight = 0.0f;
  if (luma == nullptr || !PassTextureSize(context->PassSource, &textureWidth, &textureHeight)) return -1;
  const float widthRatio = static_cast<float>(luma->Width) / textureWidth;
  const float heightRatio = static_cast<float>(luma->Height) / textureHeight;
  Register c[1] = {};
  int count = 0;
  if (uvGraph >= 0) {
    const GraphRecord* uv = GetGraphRecord(uvGraph, 0);
    float uvTextureWidth = 0.0f, uvTextureHeight = 0.0f;
    if (uv == nullptr || !PassTextureSize(uvGraph, &uvTextureWidth, &uvTextureHeight)) return -1;
    const float uvWidthRatio = static_cast<float>(uv->Width) / uvTextureWidth;
    // Each luma pixel takes the chroma texel of its own place divided by the step, so that an
    // odd side's last pixel finds the last texel.
    const int stepX = ChromaStepOf(luma->Width, uv->Width), stepY = ChromaStepOf(luma->Height, uv->Height);
    const float spanX = stepX > 0 ? static_cast<float>(luma->Width) / stepX : static_cast<float>(uv->Width);
    const float spanY = stepY > 0 ? static_cast<float>(luma->Height) / stepY : static_cast<float>(uv->Height);
    SetRegister(c[0], (spanX / uvTextureWidth) / widthRatio, (spanY / uvTextureHeight) / heightRatio,
                widthRatio * 0.5f, uvWidthRatio * 0.5f);
    count = 1;
  } else if (rightHalfAlpha) {
    SetRegister(c[0], 0.0f, 0.0f, widthRatio * 0.5f, 0.0f);
    count = 1;
  }
  KindPass pass;
  // A movie's frame (always with its UV graph) has members of its range and matrix.
  pass.Member = YuvFilterMember(uvGraph >= 0, rightHalfAlpha, yuvForm);
  pass.Constants = c;
  pass.RegisterCount = count;
  pass.Second = uvGraph >= 0 ? uvGraph : -1;
  pass.SavedSlots = 2;
  // A movie's chroma plane held in a luminance-alpha texture reads as (U, U, U, V); the shader's
  // register 79 tells it, as on Direct3D 11.
  Register plane;
  SetRegister(plane, 0.0f, uvGraph >= 0 && IsLumaAlphaGraph(uvGraph) ? 1.0f : 0.0f, 0.0f, 0.0f);
  Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kD3D9PixelFloat, 1, kPlaneRegister, plane, 1, 1);
  const int result = RunPass(context, pass);
  Graphics_D3D9_ShaderConstants_Release(&D3D9ShaderConstants, kD3D9PixelFloat, 1, kPlaneRegister, 1);
  return result;
}

namespace {

// A scaler's pass: the whole source texture (w x h) onto (0, 0)-(width, height) through the
// member, each vertex's eight pairs made by `pairs` from its corner (u, v) of the texture;
// c0 = (w, h, 0, 0), c1 = (step / w, 0, 0, 0).
template <typename Pairs>
int RunScaler(GraphFilterContext* context, const char* member, int width, int height, float step, Pairs&& pairs) {
  float w = 0.0f, h = 0.0f;
  if (!PassTextureSize(context->PassSource, &w, &h)) return -1;
  D3D9FilterVertex quad[4];
  ScalerQuad(width, height, quad);
  for (int k = 0; k < 4; ++k) pairs(kCornerU[k], kCornerV[k], w, h, quad[k].Uv);
  Register c[2];
  SetRegister(c[0], w, h, 0.0f, 0.0f);
  SetRegister(c[1], step / w, 0.0f, 0.0f, 0.0f);
  KindPass pass;
  pass.Member = member;
  pass.Constants = c;
  pass.RegisterCount = 2;
  pass.Vertices = quad;
  return RunPass(context, pass);
}

}  // namespace

int Graphics_D3D9_Filter_Bicubic(GraphFilterContext* context, int width, int height) {
  // Pair 4 x column + row: columns -1.5 and -0.5 texels across, rows -1.5 .. 1.5 down.
  return RunScaler(context, "Bicubic.pso", width, height, 2.0f,
                   [](float u, float v, float w, float h, float (*uv)[2]) {
                     const float dx[2] = {-1.5f / w, -0.5f / w};
                     const float dy[4] = {-1.5f / h, -0.5f / h, 0.5f / h, 1.5f / h};
                     for (int i = 0; i < 2; ++i) {
                       for (int j = 0; j < 4; ++j) {
                         uv[i * 4 + j][0] = u + dx[i];
                         uv[i * 4 + j][1] = v + dy[j];
                       }
                     }
                   });
}

int Graphics_D3D9_Filter_Lanczos3(GraphFilterContext* context, int width, int height) {
  // Six rows -2.5 .. 2.5 texels down, half a texel left; the last two pairs stay unset.
  return RunScaler(context, "Lanczos3.pso", width, height, 1.0f,
                   [](float u, float v, float w, float h, float (*uv)[2]) {
                     for (int j = 0; j < 6; ++j) {
                       uv[j][0] = u - 0.5f / w;
                       uv[j][1] = v + (static_cast<float>(j) - 2.5f) / h;
                     }
                   });
}

// Neither has a Direct3D 9 form: nothing is drawn and the run goes on.
int Graphics_D3D9_Filter_SSAO(GraphFilterContext*, int, const float*, int, float, int) { return 0; }
int Graphics_D3D9_Filter_FloatColorScale(GraphFilterContext*, const float*, const float*) { return 0; }

}  // namespace ZeDod
