/*
 * Routes each filter step to Direct3D 11 when GetGraphicsApi gives 2, to Direct3D 9 when it gives
 * 1, and otherwise to a no-device answer. The API is asked again on every call and nothing is
 * remembered here, so a run stays on one backend only while that value stays the same. The shared
 * state travels in the GraphFilterContext. Colour kinds can also enter by number: VisitColorKind
 * turns the number into a call on DeviceColorKinds, whose members lead back into the switches
 * above it.
 */
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterSwitches.h"

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphFilter/ColorKindVisit.h"

namespace ZeDod {

namespace {

// Without a device the front end plans in software: two passes through a work image for the
// blur, one for everything else; a destination point off the source corner needs the work
// image too.
int NoDevicePlan(GraphFilterContext* context) {
  // Type 1 gets two passes, any other value one. The context is changed in place and the result is
  // always 0, so planning without a device cannot fail.
  context->PassCount = context->Type == 1 ? 2 : 1;
  // One differing axis is enough: Left 10, Top 0 with DestX 10, DestY 5 gives 1, while equal
  // corners give 0.
  context->WorkFlag = context->Left != context->DestX || context->Top != context->DestY ? 1 : 0;
  return 0;
}

// Hands back the destination already stored in the context. passDest is written without a check,
// so it must not be null.
int NoDeviceBegin(GraphFilterContext* context, HandleValue* passDest) {
  *passDest = context->PassDest;
  return 0;
}

}  // namespace

// Any API value besides 1 and 2 counts as no shader support, without asking a backend.
int Graphics_Backend_Filter_ShaderAvailable() {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_ShaderAvailable();
    case 1:
      return Graphics_D3D9_Filter_ShaderAvailable();
    default:
      return 0;
  }
}

// The params matter to the device planners alone; the no-device plan works from the context, so
// params may be null on that route.
int Graphics_Backend_Filter_Plan(GraphFilterContext* context, const GraphFilterParams* params) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Plan(context, params);
    case 1:
      return Graphics_D3D9_Filter_Plan(context, params);
    default:
      return NoDevicePlan(context);
  }
}

// Unlike the drawing switches below, the no-device route does real work here: it fills passDest,
// so the caller has a destination to use whichever API is active.
int Graphics_Backend_Filter_Begin(GraphFilterContext* context, HandleValue* passDest) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Begin(context, passDest);
    case 1:
      return Graphics_D3D9_Filter_Begin(context, passDest);
    default:
      return NoDeviceBegin(context, passDest);
  }
}

// Only Direct3D 9 has something to release, so the call may be made after a run on any API without
// the caller testing which one is active.
int Graphics_Backend_Filter_ReleaseWork(GraphFilterContext* context) {
  switch (GetGraphicsApi()) {
    case 2:
      return 0;  // Direct3D 11 keeps no draw state across a run
    case 1:
      return Graphics_D3D9_Filter_ReleaseWork(context);
    default:
      return 0;
  }
}

// Without a device the answer is 0 whatever lastResult holds, so a caller that needs the last
// pass's result on that route has to keep it itself.
int Graphics_Backend_Filter_End(GraphFilterContext* context, HandleValue lastPassDest, int lastResult) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_End(context, lastPassDest, lastResult);
    case 1:
      return Graphics_D3D9_Filter_End(context, lastPassDest, lastResult);
    default:
      return 0;
  }
}

// As in the other drawing switches, 0 without a device means that nothing was attempted, so a 0
// alone does not prove that pixels were drawn.
int Graphics_Backend_Filter_Mono(GraphFilterContext* context, float cb, float cr) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Mono(context, cb, cr);
    case 1:
      return Graphics_D3D9_Filter_Mono(context, cb, cr);
    default:
      return 0;
  }
}

// Has no counterpart in DeviceColorKinds, so the blur is reached by calling this directly and not
// through a colour kind number. The same holds for DownScale, Bicubic, Lanczos3, SSAO and
// FloatColorScale.
int Graphics_Backend_Filter_Gauss(GraphFilterContext* context, int taps, const float* weights) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Gauss(context, taps, weights);
    case 1:
      return Graphics_D3D9_Filter_Gauss(context, taps, weights);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_DownScale(GraphFilterContext* context, int factor) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_DownScale(context, factor);
    case 1:
      return Graphics_D3D9_Filter_DownScale(context, factor);
    default:
      return 0;
  }
}

// fillColor may arrive as null: the colour-kind route passes null whenever fill is 0. A backend
// must therefore test fill before reading the colour.
int Graphics_Backend_Filter_BrightClip(GraphFilterContext* context, int compare, float level, int fill,
                                       const float* fillColor, int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_BrightClip(context, compare, level, fill, fillColor, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_BrightClip(context, compare, level, fill, fillColor, premultiplied);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum,
                                            int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_BrightnessScale(context, minimum, maximum, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_BrightnessScale(context, minimum, maximum, premultiplied);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                                int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Hsb(context, mode, hue, saturation, bright, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_Hsb(context, mode, hue, saturation, bright, premultiplied);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_Invert(GraphFilterContext* context, int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Invert(context, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_Invert(context, premultiplied);
    default:
      return 0;
  }
}

// premultiplied comes second here, while most colour kinds take it last. int and float convert
// into each other silently, so a misplaced argument would still compile. gammaGraph is passed on
// unchecked.
int Graphics_Backend_Filter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum,
                                  float outMinimum, float outMaximum, HandleValue gammaGraph) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Level(context, premultiplied, minimum, maximum, outMinimum, outMaximum,
                                         gammaGraph);
    case 1:
      return Graphics_D3D9_Filter_Level(context, premultiplied, minimum, maximum, outMinimum, outMaximum,
                                        gammaGraph);
    default:
      return 0;
  }
}

// The threshold sits between the two colours. Both colours are plain float pointers, so swapping
// them compiles and exchanges their roles.
int Graphics_Backend_Filter_TwoColor(GraphFilterContext* context, const float* color1, float threshold,
                                     const float* color2, int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_TwoColor(context, color1, threshold, color2, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_TwoColor(context, color1, threshold, color2, premultiplied);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse,
                                        int premultiplied) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_GradientMap(context, gradient, reverse, premultiplied);
    case 1:
      return Graphics_D3D9_Filter_GradientMap(context, gradient, reverse, premultiplied);
    default:
      return 0;
  }
}

// find comes before replacement; the two share a type, so the compiler cannot catch a swap.
int Graphics_Backend_Filter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                                        const std::uint8_t* replacement) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Replacement(context, premultiplied, find, replacement);
    case 1:
      return Graphics_D3D9_Filter_Replacement(context, premultiplied, find, replacement);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_PremultipliedAlpha(GraphFilterContext* context) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_PremultipliedAlpha(context);
    case 1:
      return Graphics_D3D9_Filter_PremultipliedAlpha(context);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_InterpolatedAlpha(GraphFilterContext* context) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_InterpolatedAlpha(context);
    case 1:
      return Graphics_D3D9_Filter_InterpolatedAlpha(context);
    default:
      return 0;
  }
}

// uvGraph and yuvForm go on untouched; how they select a shader member is worked out by
// YuvFilterMember's rules, not in this switch.
int Graphics_Backend_Filter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Y2uvToRgb(context, uvGraph, yuvForm);
    case 1:
      return Graphics_D3D9_Filter_Y2uvToRgb(context, uvGraph, yuvForm);
    default:
      return 0;
  }
}

// Picks the pack member for a YUV conversion. Without a separate UV graph yuvForm is ignored and
// only alphaForm decides. The result points to a string literal, so it stays valid and must not be
// freed.
const char* YuvFilterMember(bool withUvGraph, bool alphaForm, int yuvForm) {
  if (!withUvGraph) return alphaForm ? "Y2uv2ToRgb_RRA.pso" : "Y2uv2ToRgb.pso";
  // By range (bit 0) and matrix (bit 1).
  static const char* const kMembers[2][4] = {
      {"Y2uv1ToRgb.pso", "Y2uv1ToRgb_Studio.pso", "Y2uv1ToRgb_709.pso", "Y2uv1ToRgb_Studio709.pso"},
      {"Y2uv1ToRgb_RRA.pso", "Y2uv1ToRgb_RRA_Studio.pso", "Y2uv1ToRgb_RRA_709.pso", "Y2uv1ToRgb_RRA_Studio709.pso"}};
  // The mask drops other bits of yuvForm, keeping the column within 0 to 3. With alphaForm set and
  // both flags on, row 1 and column 3 give Y2uv1ToRgb_RRA_Studio709.pso. Reordering a row would
  // break the match between bits and names.
  return kMembers[alphaForm ? 1 : 0][yuvForm & (YuvFormStudioRange | YuvFormBt709)];
}

int Graphics_Backend_Filter_Bicubic(GraphFilterContext* context, int width, int height) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Bicubic(context, width, height);
    case 1:
      return Graphics_D3D9_Filter_Bicubic(context, width, height);
    default:
      return 0;
  }
}

int Graphics_Backend_Filter_Lanczos3(GraphFilterContext* context, int width, int height) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_Lanczos3(context, width, height);
    case 1:
      return Graphics_D3D9_Filter_Lanczos3(context, width, height);
    default:
      return 0;
  }
}

// Direct3D 9 has no SSAO and no float colour scale: nothing is drawn there.
int Graphics_Backend_Filter_SSAO(GraphFilterContext* context, int depthGraph, const float* values, int color,
                                 float last, int depthGraph2) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_SSAO(context, depthGraph, values, color, last, depthGraph2);
    default:
      return 0;
  }
}

// API 1 falls into the default together with the no-device case, so scale and bias are not read
// there and the result is 0.
int Graphics_Backend_Filter_FloatColorScale(GraphFilterContext* context, const float* scale, const float* bias) {
  switch (GetGraphicsApi()) {
    case 2:
      return Graphics_D3D11_Filter_FloatColorScale(context, scale, bias);
    default:
      return 0;
  }
}

namespace {

// The device forms of the colour kinds. Without a fill the clip's colour is not passed on; the
// level kind draws through the curve graph of its gamma.
struct DeviceColorKinds {
  // Borrowed from the caller, not owned, and handed to each switch without a null check.
  GraphFilterContext* context;
  int Mono(float cb, float cr) const { return Graphics_Backend_Filter_Mono(context, cb, cr); }
  int BrightClip(int mode, float level, int fillFlag, const float* fill, int pm) const {
    // Null in place of an unused colour keeps a backend from receiving values that have no meaning
    // when fillFlag is 0.
    return Graphics_Backend_Filter_BrightClip(context, mode, level, fillFlag, fillFlag ? fill : nullptr, pm);
  }
  int BrightnessScale(int minimum, int maximum, int pm) const {
    return Graphics_Backend_Filter_BrightnessScale(context, minimum, maximum, pm);
  }
  int Hsb(int mode, float hue, float saturation, float bright, int pm) const {
    return Graphics_Backend_Filter_Hsb(context, mode, hue, saturation, bright, pm);
  }
  int Invert(int pm) const { return Graphics_Backend_Filter_Invert(context, pm); }
  int Level(int pm, float minimum, float maximum, float, float outMinimum, float outMaximum) const {
    // The unnamed fourth float is accepted to fit the visitor's call and then dropped, as the
    // curve graph stands in for it. The graph is fetched at each call, so it has to be prepared
    // before the level kind is drawn.
    return Graphics_Backend_Filter_Level(context, pm, minimum, maximum, outMinimum, outMaximum, GetLevelCurveGraph());
  }
  int TwoColor(const float* color1, float threshold, const float* color2, int pm) const {
    return Graphics_Backend_Filter_TwoColor(context, color1, threshold, color2, pm);
  }
  int GradientMap(HandleValue gradient, int reverse, int pm) const {
    return Graphics_Backend_Filter_GradientMap(context, gradient, reverse, pm);
  }
  int Replacement(int pm, const std::uint8_t* find, const std::uint8_t* replacement) const {
    return Graphics_Backend_Filter_Replacement(context, pm, find, replacement);
  }
  int PremultipliedAlpha() const { return Graphics_Backend_Filter_PremultipliedAlpha(context); }
  int InterpolatedAlpha() const { return Graphics_Backend_Filter_InterpolatedAlpha(context); }
  // The name differs from the switch it calls because the visitor looks members up by name.
  // DeviceColorKinds has no base class, so renaming a member or changing its parameters breaks the
  // match with VisitColorKind.
  int YuvToRgb(HandleValue uvGraph, int yuvForm) const {
    return Graphics_Backend_Filter_Y2uvToRgb(context, uvGraph, yuvForm);
  }
};

}  // namespace

// Draws the colour kind given by number. Null params give -1 before anything is drawn, which keeps
// that case apart from the 0 of the no-device route; the check must stay ahead of the dereference
// below.
int Graphics_Backend_Filter_ColorKind(GraphFilterContext* context, int kind, const GraphFilterParams* params) {
  if (params == nullptr) return -1;
  // The temporary visitor holds just the context pointer and lives until this full expression
  // ends, long enough for a draw made during the call. A new colour kind needs a member in
  // DeviceColorKinds as well as its own switch.
  return VisitColorKind(kind, *params, DeviceColorKinds{context});
}

}  // namespace ZeDod
