// Graph filters: whole-image operations on graphs (colour tone, blur, shrink, colour and level
// corrections, YUV conversion, device-only scalers). The front end clips the rectangles, reads
// the variable arguments, runs the planned passes and hands each pass to its filter kind, which
// works on the device when shaders are there and otherwise on 32-bit ARGB work images.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

inline constexpr int GraphFilterTypeCount = 29;
inline constexpr int GraphFilterScreen = -2;

enum GraphFilterKind : int {
  FilterKindMono = 0,
  FilterKindGauss = 1,
  FilterKindDownScale = 2,
  FilterKindBrightClip = 3,
  FilterKindBrightScale = 4,
  FilterKindHsb = 5,
  FilterKindInvert = 6,
  FilterKindLevel = 7,
  FilterKindTwoColor = 8,
  FilterKindGradientMap = 9,
  FilterKindReplacement = 10,
  FilterKindPremultipliedAlpha = 11,
  FilterKindInterpolatedAlpha = 12,
  FilterKindYuvToRgb = 13,
  FilterKindBicubic = 14,
  FilterKindLanczos3 = 15,
  FilterKindSsao = 16,
  FilterKindFloatColorScale = 17,
};

// The kind each filter type runs.
int GraphFilterKindOfType(int type);

// How the YUV-to-RGB kind reads a movie frame's planes, as flags (0: the filter's own
// full-range formulas with BT.601's matrix).
enum YuvFormFlags : int {
  YuvFormStudioRange = 1,  // Y 16-235, U and V 16-240
  YuvFormBt709 = 2,        // BT.709's matrix (HD video), else BT.601's
};

// The parameters of one call, zero-filled and read from the variable arguments by type.
struct GraphFilterParams {
  int GaussPixelWidth;
  float GaussStrength;
  int BrightClipMode;
  float BrightClipLevel;
  int BrightClipFillFlag;
  float BrightClipFillColor[4];  // red, green, blue, alpha in 0..1
  int BrightScaleMin, BrightScaleMax;
  int HsbMode;
  float HsbHue, HsbSaturation, HsbBright;
  float MonoCb, MonoCr;
  float LevelMin, LevelMax, LevelGamma, LevelOutMin, LevelOutMax;
  float TwoColorThreshold;
  float TwoColor1[4], TwoColor2[4];
  int GradientGraph, GradientReverse;
  int UvGraph;
  // How the YUV-to-RGB kind reads its planes (YuvForm flags): 0 the filter's own full-range
  // BT.601 formulas (the game's filter types); the movie player asks for its frame's range and
  // colour matrix, so that studio-range video shows black as 0 and white as 255 and BT.709
  // video (HD) keeps its colours.
  int YuvForm;
  int ScaleWidth, ScaleHeight;
  std::uint8_t ReplaceFrom[4], ReplaceTo[4];  // blue, green, red, alpha
  int SsaoDepthGraph;
  float SsaoValues[4];
  int SsaoColor;
  float SsaoLast;
  int SsaoDepthGraph2;
  float ColorScale[8];
  int Premultiplied;  // types 21 to 28
};

// The work record of one filter run.
struct GraphFilterContext {
  int Type;
  HandleValue PassSource, PassDest;  // the destination may be the screen (-2)
  int ShrinkInPlace;
  int PassIndex;
  int Left, Top, Right, Bottom;  // the source rectangle, clipped
  int Divisor;
  int DestX, DestY;
  int PassCount, WorkFlag;
  int WorkWidth, WorkHeight;
  BaseImage Source, Source2, Result;  // 32-bit ARGB work images (bytes blue, green, red, alpha)
};

// The software plan of a filter call: two passes for the Gauss filter (type 1), else one, and a
// work image when the destination point is not the source's corner.
int PlanGraphFilterInSoftware(GraphFilterContext* context, const GraphFilterParams* params);

// The device's part of the filters. Every slot starts at the answer of a device without shaders:
// no shaders, the software plan, and every device pass doing nothing and answering 0. A back end
// with shaders fills them. No caller asks whether a slot is filled: IsFilterShaderAvailable() is
// the one question, and where it says no the front end runs the software forms (the kinds
// without one do nothing).
struct GraphFilterDevice {
  int (*ShaderAvailable)() = [] { return 0; };
  int (*Plan)(GraphFilterContext* context, const GraphFilterParams* params) = PlanGraphFilterInSoftware;
  // Begins a pass; hands back the graph the pass writes into (-2 for the screen).
  int (*Begin)(GraphFilterContext* context, HandleValue* workDest) = [](GraphFilterContext*, HandleValue*) {
    return 0;
  };
  int (*ReleaseWork)(GraphFilterContext* context) = [](GraphFilterContext*) { return 0; };
  int (*End)(GraphFilterContext* context, HandleValue lastWorkDest, int lastResult) =
      [](GraphFilterContext*, HandleValue, int) { return 0; };
  int (*Gauss)(GraphFilterContext* context, int widthClass, float strength, const float* weights) =
      [](GraphFilterContext*, int, float, const float*) { return 0; };
  int (*DownScale)(GraphFilterContext* context, int divisor) = [](GraphFilterContext*, int) { return 0; };
  int (*Bicubic)(GraphFilterContext* context, int width, int height) = [](GraphFilterContext*, int, int) {
    return 0;
  };
  int (*Lanczos3)(GraphFilterContext* context, int width, int height) = [](GraphFilterContext*, int, int) {
    return 0;
  };
  int (*Ssao)(GraphFilterContext* context, int depthGraph, const float* values, int color, float last,
              int depthGraph2) = [](GraphFilterContext*, int, const float*, int, float, int) { return 0; };
  int (*FloatColorScale)(GraphFilterContext* context, const float* scale, const float* bias) =
      [](GraphFilterContext*, const float*, const float*) { return 0; };
  // The per-pixel colour kinds go to the device with their parameters as a whole.
  int (*ColorKind)(GraphFilterContext* context, int kind, const GraphFilterParams* params) =
      [](GraphFilterContext*, int, const GraphFilterParams*) { return 0; };
};
GraphFilterDevice& GetGraphFilterDevice();
void ResetGraphFilterDeviceForTest();
// Whether the filters run in their device forms (1) or in software (0): the device's answer.
int IsFilterShaderAvailable();

// ---- entry points
int ApplyGraphFilter(HandleValue graph, int type, ...);
int ApplyGraphFilterTo(HandleValue source, HandleValue dest, int type, ...);
int ApplyGraphFilterRect(HandleValue source, HandleValue dest, int left, int top, int right, int bottom, int destX,
                         int destY, int type, ...);
int GraphFilterDispatch(HandleValue source, HandleValue dest, int type, const RECT* rect, int destX, int destY,
                        va_list args);
// The YUV-to-RGB filter as the movie player runs it: type 14 (the whole Y graph into the
// destination at (0, 0)) or 16 (the rectangle of an alpha movie's Y graph), with the frame's
// range and colour matrix (YuvForm flags).
int ApplyYuvFilterWithForm(HandleValue yGraph, HandleValue dest, int type, const RECT* rect, HandleValue uvGraph,
                           int yuvForm);

// ---- work images
// The graph's pixels (or the screen's, -2) in the rectangle (null: the whole graph) as a new
// 32-bit ARGB image; 0 or -1.
int LockGraphForFilter(HandleValue graph, BaseImage* image, const RECT* rect);
int PrepareFilterContext(GraphFilterContext* context, int newResult, int width, int height, const RECT* rect);
// A software graph's pixels in the rectangle (null: the whole graph) where they lie, when
// they are 32-bit blue, green, red and alpha-or-unused texels (the work image's bytes): a
// kind may read them, or write its result into them, without a work image. The view is not
// disposed. -1 for any other graph or a rectangle outside it (the caller copies).
int ViewGraphForFilter(HandleValue graph, const RECT* rect, BaseImage* view);
// After a kind wrote into such a view: the graph's states a transfer of the result resets.
int NoteFilterWroteGraph(HandleValue graph);
// Whether two images' pixel memory overlaps (a view written while another is read).
bool FilterImagesOverlap(const BaseImage& a, const BaseImage& b);
int FinishFilterContext(GraphFilterContext* context);
void FreeFilterContextImages(GraphFilterContext* context);

// ---- blur and shrink
int RunFilter_Gauss(GraphFilterContext* context, int pixelWidth, float strength);
int RunFilter_DownScale(GraphFilterContext* context, int divisor);
// The Gauss weight cache: the 16 weights and the width class and strength they were made for.
const float* GetGaussWeightCache(int* widthClass, float* strength);
void ResetGaussWeightCacheForTest();
// The width class of a pixel width: 8, 16 or 32.
int GaussWidthClass(int pixelWidth);
// One-dimensional pass of the blur over a 32-bit ARGB image: rows (vertical 0) or columns.
void GaussBlurPass(const BaseImage& source, BaseImage& dest, const std::int32_t* weights, int weightCount,
                   int vertical);
// The box shrink of a 32-bit ARGB image by 1, 2, 4 or 8 into a (width / d) x (height / d) one.
void DownScaleImage(const BaseImage& source, BaseImage& dest, int divisor);

// ---- per-pixel kinds (software forms and their device hand-offs)
int RunFilter_ColorKind(GraphFilterContext* context, int kind, const GraphFilterParams& params);
int RunFilter_Mono(GraphFilterContext* context, float cb, float cr);
int RunFilter_BrightClip(GraphFilterContext* context, int mode, float level, int fillFlag, const float* fill,
                         int premultiplied);
int RunFilter_Invert(GraphFilterContext* context, int premultiplied);
int RunFilter_Level(GraphFilterContext* context, int premultiplied, float minimum, float maximum, float gamma,
                    float outMinimum, float outMaximum);
int RunFilter_TwoColor(GraphFilterContext* context, const float* color1, float threshold, const float* color2,
                       int premultiplied);
int RunFilter_GradientMap(GraphFilterContext* context, HandleValue gradient, int reverse, int premultiplied);
int RunFilter_Replacement(GraphFilterContext* context, int premultiplied, const std::uint8_t* find,
                          const std::uint8_t* replacement);
int RunFilter_PremultipliedAlpha(GraphFilterContext* context);
int RunFilter_InterpolatedAlpha(GraphFilterContext* context);
int RunFilter_BrightnessScale(GraphFilterContext* context, int minimum, int maximum, int premultiplied);
int RunFilter_Hsb(GraphFilterContext* context, int mode, float hue, float saturation, float bright,
                  int premultiplied);
int RunFilter_Y2uvToRgb(GraphFilterContext* context, HandleValue uvGraph, int yuvForm = 0);
// The level filter's 256 x 1 curve graph for the device (-1 until made or after deletion).
HandleValue GetLevelCurveGraph();
void ResetLevelCurvesForTest();
// Whether the level filter looks sixteen pixels up at a time (on processors with AVX-512
// byte permutes); off keeps the one-pixel loop. Returns the previous setting (for the tests).
bool SetLevelWideRows(bool on);
// One pixel of the brightness scale (blue, green, red in and out), for the references.
void BrightnessScalePixel(const std::uint8_t* in, int minimum, int scale, std::uint8_t* out);
// The hue/saturation/brightness kind's integer steps: hue in 1/256 of a sixth of the circle,
// saturation scale (256 keeps), brightness step in 1/256.
struct HsbSteps {
  int Mode = 0, Hue = 0, Saturation = 256, Bright = 0;
};
// Count pixels (blue, green, red, alpha) of the kind, alpha copied.
void HsbRow(const std::uint8_t* in, std::uint8_t* out, int count, const HsbSteps& steps);
// Whether HsbRow takes eight pixels at a time (on processors with AVX2); off keeps the
// one-pixel form. Returns the previous setting (for the tests).
bool SetHsbWideRows(bool on);

}  // namespace ZeDod
