// The graph filters on the Direct3D 9 device: the frame around a filter run (plan, the begin
// of each pass with its work textures and tile copy, the end's copy back, the draw state the
// run changes and puts back), the filter shaders from the back end's built-in pack, the pass
// draw through the user-shader path, and every filter kind.
//
// A run changes the draw settings (copy blend, bilinear sampling, no alpha test, fog,
// lighting or 3D depth) and the render targets from its plan until its release step; each
// kind saves the user-shader bindings it touches and puts them back after its draw, and
// releases the shader constants it wrote (set 1 of the constant cache).
//
// Kinds return 0 when drawn and -1 when the device, a work texture or a filter shader is
// missing (nothing drawn); SSAO and the float colour scale have no Direct3D 9 form and return
// 0 without drawing.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"

namespace ZeDod {

// ---- the frame
int Graphics_D3D9_Filter_ShaderAvailable();
int Graphics_D3D9_Filter_Plan(GraphFilterContext* context, const GraphFilterParams* params);
int Graphics_D3D9_Filter_Begin(GraphFilterContext* context, HandleValue* passDest);
// Puts back the draw state the plan saved.
int Graphics_D3D9_Filter_ReleaseWork(GraphFilterContext* context);
int Graphics_D3D9_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult);

// ---- kinds
int Graphics_D3D9_Filter_Mono(GraphFilterContext* context, float cb, float cr);
int Graphics_D3D9_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights);
int Graphics_D3D9_Filter_DownScale(GraphFilterContext* context, int factor);
int Graphics_D3D9_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                    const float* fillColor, int premultiplied);
int Graphics_D3D9_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int Graphics_D3D9_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                             int premultiplied);
int Graphics_D3D9_Filter_Invert(GraphFilterContext* context, int premultiplied);
int Graphics_D3D9_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                               float outMinimum, float outMaximum, HandleValue gammaGraph);
int Graphics_D3D9_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                  const float* color2, int premultiplied);
int Graphics_D3D9_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                     int premultiplied);
int Graphics_D3D9_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                     const std::uint8_t* replacement);
int Graphics_D3D9_Filter_PremultipliedAlpha(GraphFilterContext* context);
int Graphics_D3D9_Filter_InterpolatedAlpha(GraphFilterContext* context);
int Graphics_D3D9_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm = 0);
int Graphics_D3D9_Filter_Bicubic(GraphFilterContext* context, int width, int height);
int Graphics_D3D9_Filter_Lanczos3(GraphFilterContext* context, int width, int height);
int Graphics_D3D9_Filter_SSAO(GraphFilterContext* context, int depthGraph, const float* values, int color,
                              float last, int depthGraph2);
int Graphics_D3D9_Filter_FloatColorScale(GraphFilterContext* context, const float* scale, const float* bias);

// ---- the frame's parts
// Work textures by [float][32-bit channels][width exponent][height exponent][slot]; a size s
// has the exponent of the smallest power of two >= s.
inline constexpr int kD3D9FilterSizeExponents = 18;
inline constexpr int kD3D9FilterWorkTextures = 2 * 2 * kD3D9FilterSizeExponents * kD3D9FilterSizeExponents * 2;
int D3D9FilterSizeExponent(int size);
// The cached drawable graph of the kind and size class, made on first use (and again after it
// was deleted); -1 with a log line when it cannot be made.
HandleValue Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int channelBits, int width, int height, int slot);
// 1 when the graph is one of the cached work textures.
int D3D9FilterIsWorkTexture(HandleValue handle);
// For a pass that leaves pixels undrawn: when it writes a work texture that stands in for the
// run's destination graph, the work texture first takes that graph's pixels, so the undrawn
// ones keep what the destination held.
int D3D9FilterKeepDestinationUnderWork(const GraphFilterContext* context);
// A pixel Shader handle made from the member of the back end's filter pack; -1 when the pack
// or the member is missing.
int Graphics_D3D9_Filter_LoadShader(const char* member);
// The member's shader from the filter shader cache both devices share, loaded on first use;
// -1 and a log line naming the member when it cannot be had.
int Graphics_D3D9_Filter_GetShader(const char* member);

// What a filter run changes of the draw state, kept from its plan to its release.
struct D3D9FilterSavedDrawState {
  IDirect3DSurface9* RenderTargets[kD3D9RenderTargets];
  int RenderTargetCount;
  IDirect3DSurface9* DepthStencil;  // one reference held while saved
  int BlendMode, BlendParam;
  int AlphaTestMode, AlphaTestRef;
  int UseZBuffer3D;
  int FilterMode;
  int FogEnable;
  int LightingEnable;
  HandleValue Destination;  // the run's own destination
  int Saved;
};
extern D3D9FilterSavedDrawState D3D9FilterSavedState;
int Graphics_D3D9_Filter_SaveDrawState(const GraphFilterContext* context);
int Graphics_D3D9_Filter_RestoreDrawState();

// The user-shader bindings a kind touches: shaders and the first `Count` texture slots.
struct D3D9FilterShaderBindings {
  int VertexShader, PixelShader;
  int Slots[ShaderTextureSlotCount];
  int Count;
};
int Graphics_D3D9_Filter_SaveShaderBindings(D3D9FilterShaderBindings* bindings, int count);
int Graphics_D3D9_Filter_RestoreShaderBindings(const D3D9FilterShaderBindings* bindings);

// A pre-transformed vertex with eight coordinate pairs (FVF 0x844, 84 bytes).
struct D3D9FilterVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Diffuse;
  float Uv[8][2];
};
static_assert(sizeof(D3D9FilterVertex) == 84);
// One pass: the context's source rectangle (or the four given vertices, top-left, top-right,
// bottom-left, bottom-right) through the user pixel shader into the pass destination at the
// destination point, its size divided by the scale divisor. 0, or -1 for an invalid handle.
int Graphics_D3D9_Filter_Draw(GraphFilterContext* context, int scaleDivisor, const D3D9FilterVertex* vertices);

// The state of a draw through the user's shaders: no draw texture, the preparation with the
// caller's flags and the shader-keeping bits, constant sets 0 and 1, the user shaders, the
// texture-coordinate indices and the user texture slots with the current blend mode. The
// caller draws.
int Graphics_D3D9_DrawWithUserShaders(std::uint32_t flags, int vertexType, int modeA, int modeB);

// The work-texture table (tests) and a fresh process's table and saved state (tests: the
// handles are deleted by the caller or with every graph).
const HandleValue* D3D9FilterWorkTextureTable();
void ResetGraphFilterD3D9ForTest();

}  // namespace ZeDod
