// The graph filters' device switches: every step of a filter run (plan, begin, end, release of
// the work state) and every filter kind goes to the active graphics API's body of the same
// name. GraphicsApi 2 runs the Direct3D 11 half, 1 the Direct3D 9 half, anything else has no
// device and gives the answer with which the front end keeps the work in software.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"

namespace ZeDod {

// 1 when the active device can run the filter shaders.
int Graphics_Backend_Filter_ShaderAvailable();

// The plan: the pass count and the work-target flag of the context.
int Graphics_Backend_Filter_Plan(GraphFilterContext* context, const GraphFilterParams* params);
// One pass's textures: may replace the context's pass source (a copy of a cut or tiled graph)
// and hands back the graph the pass writes (a work texture, the destination or the screen, -2).
int Graphics_Backend_Filter_Begin(GraphFilterContext* context, HandleValue* passDest);
int Graphics_Backend_Filter_ReleaseWork(GraphFilterContext* context);
// Copies the last pass's output into the destination when it went to a work texture.
int Graphics_Backend_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult);

// ---- kinds (0 drawn, -1 failed)
int Graphics_Backend_Filter_Mono(GraphFilterContext* context, float cb, float cr);
int Graphics_Backend_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights);
int Graphics_Backend_Filter_DownScale(GraphFilterContext* context, int factor);
int Graphics_Backend_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                       const float* fillColor, int premultiplied);
int Graphics_Backend_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int Graphics_Backend_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                                int premultiplied);
int Graphics_Backend_Filter_Invert(GraphFilterContext* context, int premultiplied);
int Graphics_Backend_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                                  float outMinimum, float outMaximum, HandleValue gammaGraph);
int Graphics_Backend_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                     const float* color2, int premultiplied);
int Graphics_Backend_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                        int premultiplied);
int Graphics_Backend_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                        const std::uint8_t* replacement);
int Graphics_Backend_Filter_PremultipliedAlpha(GraphFilterContext* context);
int Graphics_Backend_Filter_InterpolatedAlpha(GraphFilterContext* context);
// yuvForm (YuvFormFlags, with a UV graph): the frame's range (studio-range video, Y 16-235, is
// shown with black 0 and white 255) and colour matrix.
int Graphics_Backend_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm = 0);
// The filter member both devices draw the YUV kind with: without a UV graph the filter's own
// forms; with one (a movie's frame) the member of the frame's range and matrix.
const char* YuvFilterMember(bool withUvGraph, bool alphaForm, int yuvForm);
int Graphics_Backend_Filter_Bicubic(GraphFilterContext* context, int width, int height);
int Graphics_Backend_Filter_Lanczos3(GraphFilterContext* context, int width, int height);
int Graphics_Backend_Filter_SSAO(GraphFilterContext* context, int depthGraph, const float* values, int color,
                                 float last, int depthGraph2);
int Graphics_Backend_Filter_FloatColorScale(GraphFilterContext* context, const float* scale, const float* bias);

// The per-pixel kinds as the front end hands them over (Mono .. Y2uvToRgb), each to its switch.
int Graphics_Backend_Filter_ColorKind(GraphFilterContext* context, int kind, const GraphFilterParams* params);

}  // namespace ZeDod
