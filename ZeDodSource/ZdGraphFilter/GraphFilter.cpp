/*
 * Runs one image filter over a rectangle of a graph and puts the result into another graph, the
 * same graph or the screen. The variadic entry points end in DispatchFilter, which checks the
 * handles, clips the rectangle, reads the type's arguments into one parameter record, has the
 * passes planned and hands each pass to RunKind. One shared device record decides whether shaders
 * or the software forms do the work, and it is asked again at each step. The functions after the
 * dispatcher serve passes that work on pixels in memory: PrepareFilterContext fetches source and
 * result images, FinishFilterContext writes the result back and frees them, and
 * FreeFilterContextImages frees them without writing.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

// Indexed by the public type number. Types 13 to 16 share kind 13, so the types after them sit
// higher than their kinds (17 is kind 14), and types 21 to 28 repeat kinds 3 to 10 for
// premultiplied pixels. The order must agree with the switch in ReadFilterArguments.
constexpr std::uint8_t KindOfType[GraphFilterTypeCount] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 13,
                                                           13, 13, 14, 15, 16, 17, 3, 4, 5, 6, 7, 8, 9, 10};

// A function-local static is built on first use, so code that runs during static initialisation of
// another source file can already fill it in.
GraphFilterDevice& Device() {
  static GraphFilterDevice device;
  return device;
}

GraphRecord* FilterGraph(HandleValue handle) { return GetGraphRecord(handle, 0); }

// A graph, or on a device with filter shaders a ShadowMap (blurred after it is drawn): the
// software forms have no image of a shadow map to work on.
bool FilterTargetValid(HandleValue handle) {
  if (FilterGraph(handle) != nullptr) return true;
  return handle > 0 && HandleValueType(handle) == HANDLETYPE_SHADOWMAP && IsFilterShaderAvailable() &&
         GetShadowMapRecord(handle) != nullptr;
}

// Rounds a requested shrink factor up to a supported divisor: 3 becomes 4 and 5 becomes 8.
// Everything above 8 is held at 8, and zero or negative factors mean no shrinking.
int DivisorOfFactor(int factor) {
  if (factor <= 1) return 1;
  if (factor == 2) return 2;
  if (factor <= 4) return 4;
  return 8;
}

// A screen colour and an alpha as four floats in 0..1 (red, green, blue, alpha).
void SplitColorToFloats(int color, int alpha, float* out) {
  int r = 0, g = 0, b = 0;
  SplitScreenColor(static_cast<std::uint32_t>(color), &r, &g, &b);
  out[0] = r / 255.0f;
  out[1] = g / 255.0f;
  out[2] = b / 255.0f;
  out[3] = alpha / 255.0f;
}

// Reads the variable arguments of the type into the parameter record.
void ReadFilterArguments(int type, va_list args, GraphFilterParams& p) {
  // The premultiplied types take the same arguments as the plain ones 18 below them: 21 is read as
  // 3 and 28 as 10, which matches the last eight entries of KindOfType. Only this local copy of
  // the type changes.
  if (type >= 21) {
    p.Premultiplied = 1;
    type -= 18;
  }
  switch (type) {
    case 0:
      // The caller passes chroma on a 255 scale and the filter works in percent: 255 gives 100 and
      // -51 gives -20.
      p.MonoCb = va_arg(args, int) * 100.0f / 255.0f;
      p.MonoCr = va_arg(args, int) * 100.0f / 255.0f;
      break;
    case 1:
      p.GaussPixelWidth = va_arg(args, int);
      p.GaussStrength = va_arg(args, int) / 100.0f;
      break;
    case 2:
      p.GaussPixelWidth = 0;
      break;  // the factor was read before the clipping
    case 3: {
      p.BrightClipMode = va_arg(args, int);
      p.BrightClipLevel = static_cast<float>(va_arg(args, int));
      p.BrightClipFillFlag = va_arg(args, int);
      const int color = va_arg(args, int);
      const int alpha = va_arg(args, int);
      // Colour and alpha are fetched whatever the flag says, so the caller must pass both. With
      // the flag at 0 the fill colour keeps the zeros the record was created with.
      if (p.BrightClipFillFlag) SplitColorToFloats(color, alpha, p.BrightClipFillColor);
      break;
    }
    case 4:
      p.BrightScaleMin = va_arg(args, int);
      p.BrightScaleMax = va_arg(args, int);
      break;
    case 5:
      p.HsbMode = va_arg(args, int);
      p.HsbHue = static_cast<float>(va_arg(args, int));
      p.HsbSaturation = va_arg(args, int) * 100.0f / 255.0f;
      p.HsbBright = va_arg(args, int) * 100.0f / 255.0f;
      break;
    case 7:
      p.LevelMin = static_cast<float>(va_arg(args, int));
      p.LevelMax = static_cast<float>(va_arg(args, int));
      p.LevelGamma = va_arg(args, int) / 100.0f;
      p.LevelOutMin = static_cast<float>(va_arg(args, int));
      p.LevelOutMax = static_cast<float>(va_arg(args, int));
      break;
    case 8: {
      p.TwoColorThreshold = static_cast<float>(va_arg(args, int));
      // The values go into locals first because function arguments are evaluated in no fixed
      // order; va_arg calls written inside the SplitColorToFloats calls could swap a colour with
      // its alpha.
      const int c1 = va_arg(args, int), a1 = va_arg(args, int);
      const int c2 = va_arg(args, int), a2 = va_arg(args, int);
      SplitColorToFloats(c1, a1, p.TwoColor1);
      SplitColorToFloats(c2, a2, p.TwoColor2);
      break;
    }
    case 9:
      p.GradientGraph = va_arg(args, int);
      p.GradientReverse = va_arg(args, int);
      break;
    case 10: {
      int v[8];
      for (int& x : v) x = va_arg(args, int);
      // The first three values of each group of four are stored in reverse and the fourth stays
      // last: arguments 10, 20, 30, 40 become the bytes 30, 20, 10, 40. The casts keep only the
      // low eight bits, so 256 turns into 0.
      const std::uint8_t from[4] = {static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[1]),
                                    static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[3])};
      const std::uint8_t to[4] = {static_cast<std::uint8_t>(v[6]), static_cast<std::uint8_t>(v[5]),
                                  static_cast<std::uint8_t>(v[4]), static_cast<std::uint8_t>(v[7])};
      std::memcpy(p.ReplaceFrom, from, 4);
      std::memcpy(p.ReplaceTo, to, 4);
      break;
    }
    case 13:
    case 15:
      // These two types bring no second graph; -1 marks its absence for the kind they share with
      // 14 and 16.
      p.UvGraph = -1;
      break;
    case 14:
    case 16:
      p.UvGraph = va_arg(args, int);
      break;
    case 17:
    case 18:
      p.ScaleWidth = va_arg(args, int);
      p.ScaleHeight = va_arg(args, int);
      break;
    case 19:
      p.SsaoDepthGraph = va_arg(args, int);
      // Floats passed through an ellipsis arrive as doubles, so they must be fetched as double. A
      // caller who passes a plain integer here makes the behaviour undefined.
      for (float& v : p.SsaoValues) v = static_cast<float>(va_arg(args, double));
      p.SsaoColor = va_arg(args, int);
      p.SsaoLast = static_cast<float>(va_arg(args, double));
      p.SsaoDepthGraph2 = p.SsaoDepthGraph;
      break;
    case 20:
      for (float& v : p.ColorScale) v = static_cast<float>(va_arg(args, double));
      break;
    default:
      break;
  }
}

// A UV graph's side is the source's, half or a quarter of it; an odd side's chroma rounds
// either way (a decoder's (w + 1) / 2 planes give the last column or row a texel of its own).
bool UvSideFits(int uv, int source) {
  // For a source side of 1921 the accepted sizes are 1921, 960, 961, 480 and 481.
  return uv == source || uv == source / 2 || uv == (source + 1) / 2 || uv == source / 4 || uv == (source + 3) / 4;
}

// Clips one axis of the rectangle against the source and the destination; false when nothing
// is left to filter.
bool ClipAxis(int& low, int& high, int& dest, int sourceSize, int destSize, int divisor) {
  if (low < 0) {
    dest += -low;
    low = 0;
  }
  if (dest < 0) {
    low += -dest;
    dest = 0;
  }
  // From here on low and dest are not negative, so only the far ends of the source and the
  // destination remain to be checked.
  high = std::min(high, sourceSize);
  if (high <= low || low >= sourceSize || high <= 0 || dest >= destSize) return false;
  int w = high - low;
  // The width is kept in source pixels while the destination holds width / divisor. With divisor
  // 4, a source span of 0 to 256 and dest 40 in a 64-pixel destination, 64 + 40 passes the edge,
  // so the span shrinks to (64 - 40) * 4 = 96 source pixels.
  if (w / divisor + dest > destSize) w = (destSize - dest) * divisor;
  high = low + w;
  return w > 0;
}

int RunKind(GraphFilterContext* context, int kind, const GraphFilterParams& p) {
  GraphFilterDevice& device = Device();
  switch (kind) {
    case FilterKindGauss:
      return RunFilter_Gauss(context, p.GaussPixelWidth, p.GaussStrength);
    case FilterKindDownScale:
      // The divisor comes from the context, not from the parameter record, because DispatchFilter
      // needed it for clipping before the record was filled.
      return RunFilter_DownScale(context, context->Divisor);
    case FilterKindBicubic:
    case FilterKindLanczos3:
    case FilterKindSsao:
    case FilterKindFloatColorScale:
      // No software form: without shaders nothing happens.
      // A device kind that fails fails the filter.
      if (!IsFilterShaderAvailable()) return 0;
      if (kind == FilterKindBicubic) return device.Bicubic(context, p.ScaleWidth, p.ScaleHeight);
      if (kind == FilterKindLanczos3) return device.Lanczos3(context, p.ScaleWidth, p.ScaleHeight);
      if (kind == FilterKindSsao) {
        return device.Ssao(context, p.SsaoDepthGraph, p.SsaoValues, p.SsaoColor, p.SsaoLast, p.SsaoDepthGraph2);
      }
      // The values are handed over as two groups, the first four and those from index 4 on.
      return device.FloatColorScale(context, p.ColorScale, p.ColorScale + 4);
    default:
      return RunFilter_ColorKind(context, kind, p);
  }
}

void DisposeIfMade(BaseImage& image) {
  // Resetting the image after disposal makes a second call do nothing, which is why the clean-up
  // functions may run more than once on one context.
  if (image.Data != nullptr) DisposeBaseImage(&image);
  image = BaseImage{};
}

}  // namespace

int GraphFilterKindOfType(int type) {
  // The range test comes first, so an unknown type answers -1 instead of reading past the table.
  return type >= 0 && type < GraphFilterTypeCount ? KindOfType[type] : -1;
}

GraphFilterDevice& GetGraphFilterDevice() { return Device(); }
void ResetGraphFilterDeviceForTest() { Device() = GraphFilterDevice{}; }
// Only an answer of exactly 1 counts as available; every other value selects the software route.
int IsFilterShaderAvailable() { return Device().ShaderAvailable() == 1; }

namespace {

// The whole source into the destination at (0, 0).
int FilterWholeGraph(HandleValue source, HandleValue dest, int type, va_list args) {
  int width = 0, height = 0;
  if (QueryGraphSize(source, &width, &height) < 0) return -1;
  const RECT rect{0, 0, width, height};
  return GraphFilterDispatch(source, dest, type, &rect, 0, 0, args);
}

}  // namespace

// Filters in place: the same handle is source and destination. The arguments after the type must
// match what ReadFilterArguments fetches for it in number and kind, since nothing can check them.
int ApplyGraphFilter(HandleValue graph, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = FilterWholeGraph(graph, graph, type, args);
  va_end(args);
  return result;
}

int ApplyGraphFilterTo(HandleValue source, HandleValue dest, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = FilterWholeGraph(source, dest, type, args);
  va_end(args);
  return result;
}

int ApplyGraphFilterRect(HandleValue source, HandleValue dest, int left, int top, int right, int bottom, int destX,
                         int destY, int type, ...) {
  const RECT rect{left, top, right, bottom};
  va_list args;
  va_start(args, type);
  const int result = GraphFilterDispatch(source, dest, type, &rect, destX, destY, args);
  va_end(args);
  return result;
}

namespace {

// The dispatcher's work; `given` (the movie player's YUV filter) stands for the parameters the
// variable arguments would bring.
int DispatchFilter(HandleValue source, HandleValue dest, int type, const RECT* rect, int destX, int destY,
                   va_list args, const GraphFilterParams* given) {
  // Bad handles, an empty or reversed rectangle and an unknown type all end in -1 before any
  // argument is read.
  int sourceWidth = 0, sourceHeight = 0;
  if (!FilterTargetValid(source) || QueryGraphSize(source, &sourceWidth, &sourceHeight) < 0) return -1;
  int destWidth = 0, destHeight = 0;
  if (dest == GraphFilterScreen) {
    GetScreenSizeOrDefault(&destWidth, &destHeight);
  } else if (!FilterTargetValid(dest) || QueryGraphSize(dest, &destWidth, &destHeight) < 0) {
    return -1;
  }
  if (rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom || type < 0 ||
      type >= GraphFilterTypeCount) {
    return -1;
  }
  GraphFilterParams params{};
  int divisor = 1;
  int left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  if (given != nullptr) {
    params = *given;
    if (!ClipAxis(left, right, destX, sourceWidth, destWidth, divisor) ||
        !ClipAxis(top, bottom, destY, sourceHeight, destHeight, divisor)) {
      // A rectangle that lies wholly outside is a success with nothing to do, unlike the invalid
      // rectangles refused above.
      return 0;
    }
  } else {
    va_list local;
    // The arguments are read from a copy, which needs its own va_end on each way out; the caller
    // still ends the original list.
    va_copy(local, args);
    // Type 2 must take its factor before clipping, since the divisor decides how much source fits
    // the destination. This uses up its one argument, so ReadFilterArguments fetches nothing more
    // for that type.
    if (type == 2) divisor = DivisorOfFactor(va_arg(local, int));
    if (!ClipAxis(left, right, destX, sourceWidth, destWidth, divisor) ||
        !ClipAxis(top, bottom, destY, sourceHeight, destHeight, divisor)) {
      va_end(local);
      return 0;
    }
    ReadFilterArguments(type, local, params);
    va_end(local);
  }
  if (type == 14 || type == 16) {
    int uvWidth = 0, uvHeight = 0;
    // The chroma graph is measured against the whole source graph, not the clipped rectangle, so a
    // small rectangle does not change which graphs are accepted.
    if (QueryGraphSize(params.UvGraph, &uvWidth, &uvHeight) < 0 || !UvSideFits(uvWidth, sourceWidth) ||
        !UvSideFits(uvHeight, sourceHeight)) {
      return -1;
    }
  }

  // Everything not set here starts at zero, including the pass count, which is left to the
  // planning step. A plan of no passes skips the loop and returns 0.
  GraphFilterContext context{};
  context.Type = type;
  context.PassSource = source;
  context.PassDest = dest;
  context.ShrinkInPlace = type == 2 ? 1 : 0;
  context.Left = left;
  context.Top = top;
  context.Right = right;
  context.Bottom = bottom;
  context.Divisor = divisor;
  context.DestX = destX;
  context.DestY = destY;
  GraphFilterDevice& device = Device();
  if (IsFilterShaderAvailable()) {
    device.Plan(&context, &params);
  } else {
    PlanGraphFilterInSoftware(&context, &params);
  }

  const int kind = GraphFilterKindOfType(type);
  HandleValue passSource = source, workDest = dest;
  int passesRun = 0, kindFailed = 0, lastResult = 0;
  // Passes form a chain: the first reads the source graph, and each later one reads what the pass
  // before it wrote. Leaving the loop early keeps passesRun below the planned count or sets
  // kindFailed, and either one turns the final answer into -1.
  for (int i = 0; i < context.PassCount; ++i) {
    context.PassIndex = i;
    context.PassSource = passSource;
    context.PassDest = dest;
    workDest = dest;
    // On a device, Begin may replace workDest with another graph for this pass, so the result is
    // checked again before use. In software each pass writes straight to dest.
    if (IsFilterShaderAvailable() && device.Begin(&context, &workDest) < 0) break;
    if (workDest != GraphFilterScreen && !FilterTargetValid(workDest)) break;
    context.PassDest = workDest;
    if (i > 0 && passSource == workDest && !IsFilterShaderAvailable()) {
      // In software a later pass reads the previous result where it was written.
      context.Left = context.DestX;
      context.Top = context.DestY;
      context.Right = context.DestX + (right - left);
      context.Bottom = context.DestY + (bottom - top);
    }
    lastResult = RunKind(&context, kind, params);
    if (lastResult < 0) kindFailed = 1;
    ++passesRun;
    passSource = workDest;
    if (kindFailed) break;
  }
  // The loop left the handles of its last pass in the context; the caller's own are put back
  // before the device releases its work graphs and finishes.
  context.PassSource = source;
  context.PassDest = dest;
  if (IsFilterShaderAvailable()) device.ReleaseWork(&context);
  if (IsFilterShaderAvailable()) device.End(&context, workDest, lastResult);
  // Catches images that a pass left in the context, for example when it stopped halfway. Images
  // already disposed of are empty and are skipped.
  FreeFilterContextImages(&context);
  // A kind that failed fails the call as well.
  return passesRun == context.PassCount && !kindFailed ? 0 : -1;
}

// Only to call DispatchFilter with parameters of its own: no argument is read from it.
int DispatchWithParams(HandleValue source, HandleValue dest, int type, const RECT* rect,
                       const GraphFilterParams* params, ...) {
  // The language has no portable way to write an empty va_list, so this function takes an ellipsis
  // just to be able to start one.
  va_list none;
  va_start(none, params);
  const int result = DispatchFilter(source, dest, type, rect, 0, 0, none, params);
  va_end(none);
  return result;
}

}  // namespace

int GraphFilterDispatch(HandleValue source, HandleValue dest, int type, const RECT* rect, int destX, int destY,
                        va_list args) {
  return DispatchFilter(source, dest, type, rect, destX, destY, args, nullptr);
}

int ApplyYuvFilterWithForm(HandleValue yGraph, HandleValue dest, int type, const RECT* rect, HandleValue uvGraph,
                           int yuvForm) {
  // Only the types with a separate UV graph are accepted, because the graph is supplied here and
  // not read from arguments.
  if (type != 14 && type != 16) return -1;
  RECT whole{};
  if (rect == nullptr) {
    int width = 0, height = 0;
    if (QueryGraphSize(yGraph, &width, &height) < 0) return -1;
    whole = RECT{0, 0, width, height};
    rect = &whole;
  }
  GraphFilterParams params{};
  params.UvGraph = uvGraph;
  // Bits other than these two are dropped, so the filter kind sees known form flags only.
  params.YuvForm = yuvForm & (YuvFormStudioRange | YuvFormBt709);
  return DispatchWithParams(yGraph, dest, type, rect, &params);
}

// Fills image with an ARGB8 copy of the rectangle, whatever format the graph has. No lock is held
// on return, the caller owns the copy, and changes to it reach the graph only when they are
// transferred back. On failure after the copy was made it is disposed of here.
int LockGraphForFilter(HandleValue graph, BaseImage* image, const RECT* rectIn) {
  if (image == nullptr) return -1;
  RECT rect{};
  GraphRecord* record = nullptr;
  if (graph == GraphFilterScreen) {
    int w = 0, h = 0;
    GetScreenSizeOrDefault(&w, &h);
    rect = rectIn ? *rectIn : RECT{0, 0, w, h};
  } else {
    record = FilterGraph(graph);
    if (record == nullptr || record->Shared == nullptr) return -1;
    rect = rectIn ? *rectIn : RECT{0, 0, record->Width, record->Height};
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || CreateArgb8BaseImage(width, height, image) < 0) return -1;

  if (record != nullptr && !record->Shared->Request.DeviceTexture) {
    // A software graph: its own view of the shared surface, whatever its format.
    const MEMIMG& view = record->Image;
    if (view.Base == nullptr || view.Base->Format == nullptr || rect.left < 0 || rect.top < 0 ||
        rect.right > view.Width || rect.bottom > view.Height) {
      DisposeIfMade(*image);
      return -1;
    }
    // This image only borrows the graph's pixels and must not be disposed of. Its data starts at
    // the rectangle's corner: for left 10, top 5, a pitch of 256 and 4-byte pixels that is 5 * 256
    // + 10 * 4 = 1320 bytes in.
    BaseImage alias{};
    alias.Format = *view.Base->Format;
    alias.Width = width;
    alias.Height = height;
    alias.Pitch = view.Base->Pitch;
    alias.Data = view.Pixels + rect.top * view.Base->Pitch + rect.left * view.Base->Format->PixelBytes;
    ConvertBaseImageRect(width, height, 0, 0, &alias, image);
    return 0;
  }
  if (record != nullptr && record->TileCount > 1) {
    // A graph spread over several textures: each overlapping piece is locked on its own (the
    // back end finds the piece a rectangle lies in).
    for (int i = 0; i < record->TileCount; ++i) {
      const GraphTileDrawRecord& tile = record->Tiles[i];
      const RECT piece{std::max<LONG>(rect.left, tile.DestX), std::max<LONG>(rect.top, tile.DestY),
                       std::min<LONG>(rect.right, tile.DestX + tile.Width),
                       std::min<LONG>(rect.bottom, tile.DestY + tile.Height)};
      // Pieces the rectangle does not touch would have zero or negative sizes, so they are passed
      // over.
      if (piece.left >= piece.right || piece.top >= piece.bottom) continue;
      BaseImage locked{};
      if (LockDrawTargetPixels(&piece, &locked, graph, 0, 0) < 0) {
        DisposeIfMade(*image);
        return -1;
      }
      // The target position is relative to the rectangle: with rect.left at 100, a piece that
      // starts at column 256 lands at column 156 of the copy. Each piece is unlocked before the
      // next one is locked.
      ConvertBaseImageRect(piece.right - piece.left, piece.bottom - piece.top, piece.left - rect.left,
                           piece.top - rect.top, &locked, image);
      UnlockDrawTargetPixels();
    }
    return 0;
  }
  BaseImage locked{};
  // The screen constant is this module's own marker, so the back screen's handle is locked in its
  // place.
  if (LockDrawTargetPixels(&rect, &locked, graph == GraphFilterScreen ? BackScreenHandle : graph, 0, 0) < 0) {
    DisposeIfMade(*image);
    return -1;
  }
  ConvertBaseImageRect(width, height, 0, 0, &locked, image);
  UnlockDrawTargetPixels();
  return 0;
}

namespace {

// A software graph's own pixels when they are 32-bit texels of blue, green and red with alpha
// or an unused byte above: what a work image holds in its first three bytes, and what a work
// image's rows are copied into unchanged when it is transferred there. Null otherwise.
MemImgBase* WorkTexelBase(HandleValue graph) {
  if (graph == GraphFilterScreen) return nullptr;
  GraphRecord* record = FilterGraph(graph);
  if (record == nullptr || record->Shared == nullptr || record->Shared->Request.DeviceTexture ||
      record->Shared->Request.CubeMap || !CheckValidMemImg(&record->Image)) {
    return nullptr;
  }
  MemImgBase* base = record->Image.Base;
  if (base->ColorType != MemImgColorXrgb8 || base->PaletteFlag || base->Format == nullptr) return nullptr;
  const PixelFormat& f = *base->Format;
  // All conditions must hold together: uncompressed 32-bit pixels with blue in the lowest byte,
  // then green, then red. Any other layout would need converting and has to go through
  // LockGraphForFilter.
  const bool texels = f.CompressedType == 0 && f.ChannelCount == 0 && f.PixelBytes == 4 && f.ColorBits == 32 &&
                      f.RedMask == 0xFF0000u && f.GreenMask == 0xFF00u && f.BlueMask == 0xFFu &&
                      (f.AlphaMask == 0 || f.AlphaMask == 0xFF000000u);
  return texels ? base : nullptr;
}

}  // namespace

// Gives direct access to the graph's own memory where LockGraphForFilter makes a copy. Writes take
// effect at once, the view must not be disposed of, and code that writes through it should call
// NoteFilterWroteGraph afterwards. It answers -1 for graphs that WorkTexelBase refuses.
int ViewGraphForFilter(HandleValue graph, const RECT* rectIn, BaseImage* view) {
  if (view == nullptr) return -1;
  MemImgBase* base = WorkTexelBase(graph);
  if (base == nullptr) return -1;
  // The record cannot be null here, since WorkTexelBase has just found it for the same handle.
  const GraphRecord& record = *FilterGraph(graph);
  const MEMIMG& image = record.Image;
  const RECT rect = rectIn ? *rectIn : RECT{0, 0, image.Width, image.Height};
  // The rectangle must fit both the memory image and the graph record, whichever is smaller. It is
  // refused rather than clipped, so the caller gets exactly the size it asked for.
  if (rect.left < 0 || rect.top < 0 || rect.right > std::min(image.Width, record.Width) ||
      rect.bottom > std::min(image.Height, record.Height) || rect.left >= rect.right || rect.top >= rect.bottom) {
    return -1;
  }
  *view = BaseImage{};
  view->Format = *base->Format;
  view->Width = rect.right - rect.left;
  view->Height = rect.bottom - rect.top;
  view->Pitch = base->Pitch;
  view->Data = image.Pixels + static_cast<std::ptrdiff_t>(rect.top) * base->Pitch + rect.left * 4;
  return 0;
}

int NoteFilterWroteGraph(HandleValue graph) {
  MemImgBase* base = WorkTexelBase(graph);
  if (base == nullptr) return -1;
  // What a transfer of the result (made without a colour key) would have reset.
  if (!base->AlphaFlag) base->ColorKeyInUse = 0;
  // These two flags vouch for data kept beside the pixels; after a direct write that data may no
  // longer match, so both are cleared.
  base->SecondPlaneValid = 0;
  base->RunTableValid = 0;
  return 0;
}

// Compares address ranges, not pixels, so it may say yes too often but does not miss shared bytes.
// With a pitch of 400, columns 0 to 9 and 50 to 59 of the same ten rows count as overlapping,
// because their ranges interleave. The test assumes a positive pitch.
bool FilterImagesOverlap(const BaseImage& a, const BaseImage& b) {
  if (a.Data == nullptr || b.Data == nullptr || a.Width <= 0 || a.Height <= 0 || b.Width <= 0 || b.Height <= 0) {
    return false;
  }
  const auto end = [](const BaseImage& i) {
    // The range ends after the last used pixel of the last row, not after a full pitch, so the
    // padding there does not count.
    return i.Data + static_cast<std::ptrdiff_t>(i.Height - 1) * i.Pitch +
           static_cast<std::ptrdiff_t>(i.Width) * i.Format.PixelBytes;
  };
  return a.Data < end(b) && b.Data < end(a);
}

int PrepareFilterContext(GraphFilterContext* context, int newResult, int width, int height, const RECT* rectIn) {
  const RECT rect = rectIn ? *rectIn : RECT{context->Left, context->Top, context->Right, context->Bottom};
  // The given size is used only when both values are zero or more; one negative value makes both
  // sides follow the rectangle. FinishFilterContext later writes back exactly this size.
  context->WorkWidth = width >= 0 && height >= 0 ? width : rect.right - rect.left;
  context->WorkHeight = width >= 0 && height >= 0 ? height : rect.bottom - rect.top;
  if (LockGraphForFilter(context->PassSource, &context->Source, &rect) < 0) {
    FreeFilterContextImages(context);
    return -1;
  }
  int result = 0;
  // A new result suits a filter that writes every pixel. Otherwise the destination's present
  // pixels are copied in, so those the filter leaves alone survive the write-back.
  if (newResult) {
    result = CreateArgb8BaseImage(context->WorkWidth, context->WorkHeight, &context->Result);
  } else {
    const RECT destRect{context->DestX, context->DestY, context->DestX + context->WorkWidth,
                        context->DestY + context->WorkHeight};
    result = LockGraphForFilter(context->PassDest, &context->Result, &destRect);
  }
  if (result < 0) {
    FreeFilterContextImages(context);
    return -1;
  }
  return 0;
}

int FinishFilterContext(GraphFilterContext* context) {
  // The sources are no longer needed once the result exists, so they are released before the
  // write-back.
  DisposeIfMade(context->Source);
  DisposeIfMade(context->Source2);
  if (context->Result.Data != nullptr) {
    if (context->PassDest == GraphFilterScreen) {
      // Drawing to the screen needs a blend mode of its own, so the caller's mode and parameter
      // are saved here and restored after the draw.
      int mode = 0, parameter = 0;
      GetBlendModeState(&mode, &parameter);
      if (IsSoftwareRendering()) {
        // The software renderer has no blend mode 14 (the device's copy of colour and alpha):
        // the result is drawn as a plain copy, its pixels read as XRGB.
        BaseImage copy = context->Result;
        // Only the format of this shallow copy changes. It shares its pixels with the result, so
        // the result alone is disposed of at the end.
        SetupXrgb8Format(&copy.Format);
        SetBlendModeState(0, 255);
        DrawBaseImage(context->DestX, context->DestY, &copy);
      } else {
        SetBlendModeState(14, 255);
        DrawBaseImage(context->DestX, context->DestY, &context->Result);
      }
      SetBlendModeState(mode, parameter);
    } else {
      const RECT rect{0, 0, context->WorkWidth, context->WorkHeight};
      TransferBaseImageToGraph(&rect, context->DestX, context->DestY, context->PassDest, &context->Result, nullptr,
                               0, 0, 0, 0);
    }
  }
  DisposeIfMade(context->Result);
  return 0;
}

// The way out for failures: nothing reaches the destination. It may follow FinishFilterContext or
// a partly failed PrepareFilterContext, since empty images are skipped.
void FreeFilterContextImages(GraphFilterContext* context) {
  DisposeIfMade(context->Source);
  DisposeIfMade(context->Source2);
  DisposeIfMade(context->Result);
}

}  // namespace ZeDod
