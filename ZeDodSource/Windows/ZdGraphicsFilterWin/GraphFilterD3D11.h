// The graph filters on the Direct3D 11 device: the frame around a filter run (plan, begin, end,
// work textures, filter shaders, the pass draw) and every filter kind.
#pragma once

#include <cstdint>

#include "platform/d3d11/D3D11.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

int Graphics_D3D11_Filter_ShaderAvailable();
int Graphics_D3D11_Filter_Plan(GraphFilterContext* context, const GraphFilterParams* params);
int Graphics_D3D11_Filter_Begin(GraphFilterContext* context, HandleValue* passDest);
int Graphics_D3D11_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult);

int Graphics_D3D11_Filter_Mono(GraphFilterContext* context, float cb, float cr);
int Graphics_D3D11_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights);
int Graphics_D3D11_Filter_DownScale(GraphFilterContext* context, int factor);
int Graphics_D3D11_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                     const float* fillColor, int premultiplied);
int Graphics_D3D11_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int Graphics_D3D11_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                              int premultiplied);
int Graphics_D3D11_Filter_Invert(GraphFilterContext* context, int premultiplied);
int Graphics_D3D11_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                                float outMinimum, float outMaximum, HandleValue gammaGraph);
int Graphics_D3D11_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                   const float* color2, int premultiplied);
int Graphics_D3D11_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                      int premultiplied);
int Graphics_D3D11_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                      const std::uint8_t* replacement);
int Graphics_D3D11_Filter_PremultipliedAlpha(GraphFilterContext* context);
int Graphics_D3D11_Filter_InterpolatedAlpha(GraphFilterContext* context);
int Graphics_D3D11_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm = 0);
int Graphics_D3D11_Filter_Bicubic(GraphFilterContext* context, int width, int height);
int Graphics_D3D11_Filter_Lanczos3(GraphFilterContext* context, int width, int height);
int Graphics_D3D11_Filter_SSAO(GraphFilterContext* context, int depthGraph, const float* values, int color,
                               float last, int depthGraph2);
int Graphics_D3D11_Filter_FloatColorScale(GraphFilterContext* context, const float* scale, const float* bias);

// ---- the frame's parts, used by the kinds
// The cached work texture of a float flag, a size (rounded up to powers of two) and a slot
// (0 or 1); -1 when it cannot be made.
HandleValue Graphics_D3D11_Filter_GetWorkTexture(int floatFlag, int width, int height, int slot);
// A filter shader from the cache, loaded from the built-in filter pack on first use; -1 (and a
// log line) when the member is missing.
int Graphics_D3D11_Filter_GetShader(const char* member);
// One pass: the context's source rectangle through the pixel shader into the pass destination
// at the destination point (its size divided by the scale divisor), with the filter constants
// bound at pixel slot 3.
// A second graph (-1: none) is sampled on slot 1 (its depth buffer with secondDepth), a third
// on slot 2 (wrapping point sampling with thirdSampler); a vertex block gives the quad's
// positions and eight coordinate pairs per vertex. -1 without drawing for a handle that is
// not a graph with the textures asked for.
struct D3D11TransferVertexBlock;
int Graphics_D3D11_Filter_Draw(int shader, GraphFilterContext* context, int linear, int scaleDivisor,
                               HandleValue second, int secondDepth, const D3D11TransferVertexBlock* vertices,
                               HandleValue third, int thirdSampler);
// What a pass reads or writes: a graph's first texture, or a ShadowMap's texture. False for
// a handle that is neither (or whose device objects are missing).
struct D3D11FilterSurface {
  struct GraphRecord* Graph = nullptr;  // null for a shadow map
  ID3D11Texture2D* Texture = nullptr;
  ID3D11ShaderResourceView* View = nullptr;
  ID3D11RenderTargetView* Target = nullptr;  // null when it cannot be drawn into
  int Width = 0, Height = 0;                 // the graph's or the map's pixels
  int TextureWidth = 0, TextureHeight = 0;
  int FloatFlag = 0;
};
bool D3D11FilterSurfaceOf(HandleValue handle, D3D11FilterSurface* out);
// The member's pixel Shader handle made from the Direct3D 11 filter pack, or -1.
HandleValue Graphics_D3D11_Filter_LoadShaderHandle(const char* member);
// The 64 sample vectors of the ambient-occlusion pass (x, y, z, 1 each).
const float* SsaoSampleKernel();

// How many filter passes the device has drawn since the process started (a player run tells
// by it that its filters ran on the device).
int GraphFilterD3D11DrawCount();

// Forgets the cached work textures and shaders (their handles are deleted by the caller).
void ResetGraphFilterD3D11ForTest();

}  // namespace ZeDod
