// The graphics module joins the library: its slots in the library's graphics table, and what
// the module reaches outside itself (the window, the fonts, the library's flags).
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLive2DCubism4/ZdLive2D.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"

namespace ZeDod {

namespace {

// The default font's settings and character spacing across a screen-mode change: read from
// the running font module before the graphics module ends, and handed to the stopped font
// module before it starts again, which then makes its new default font with them.
struct KeptDefaultFont {
  int Kept;
  WCHAR Face[256];
  int Size, Thickness, Type, CharSet, EdgeSize, Italic, CharSpacing;
};
KeptDefaultFont& KeptFont() {
  static KeptDefaultFont kept{};
  return kept;
}

void KeepDefaultFont() {
  KeptDefaultFont& k = KeptFont();
  k.Kept = 0;
  if (!IsFontModuleStarted() || !IsFontHandleValid(GetDefaultFontHandleValue())) return;
  if (GetDefaultFontSettings(k.Face, &k.Size, &k.Thickness, nullptr, &k.Type, &k.CharSet, &k.EdgeSize, &k.Italic) < 0)
    return;
  k.CharSpacing = GetDefaultFontCharSpacing();
  k.Kept = 1;
}

void GiveBackDefaultFont() {
  const KeptDefaultFont& k = KeptFont();
  if (!k.Kept) return;
  ChangeDefaultFontSettings(k.Face, k.Size, k.Thickness, k.Type, k.CharSet, k.EdgeSize, k.Italic);
  SetDefaultFontCharSpacing(k.CharSpacing);
}

// Graph creation and loading wait while the application is in the background, unless the
// window is active or its activation is being handled (the wait itself also lets a library
// that runs while inactive go on).
int WaitWhileInactiveForGraphs() {
  if (IsAppActive() || IsInActivation()) return 0;
  return WaitWhileInactive();
}

void ConnectGraphicsModuleHost() {
  GraphicsModuleHost& host = GetGraphicsModuleHost();
  host.IsLibraryInitialised = IsLibraryInitialized;
  host.IsWindowDestroyed = IsWindowDestroyedFlag;
  host.IsAppActive = IsAppActive;
  host.IsRunWhileInactive = GetRunWhileInactiveFlag;
  host.WaitWhileInactive = [] { WaitWhileInactive(); };
  host.IsWindowedMode = IsWindowedMode;
  host.IsWindowCreated = [] { return GetLibraryWindowHandle() != nullptr ? 1 : 0; };
  host.ApplyWindowStyle = [](int) { ApplyWindowStyle(); };
  host.ProcessWindowMessages = [] { ProcessWindowMessages(); };
  host.ApplyDragAcceptFiles = [] { ApplyDragAcceptFiles(); };
  host.GetCursorScreenPos = GetCursorScreenPos;
  host.StartFontModule = StartFontModule;
  host.EndFontModule = EndFontModule;
  host.SaveDefaultFont = KeepDefaultFont;
  host.RestoreDefaultFont = GiveBackDefaultFont;
  host.DeleteAllLive2DModels = DeleteAllLive2DModels;
  host.DeleteAllModels = DeleteAllModels;
  host.DeleteAllModelBases = DeleteAllModelBases;
  host.FlushModelDraw = [] { MV1_FlushPendingModelDraw(); };
  host.ApplyGraphFilter2 = [](int graph, int type, int first, int second) {
    return ApplyGraphFilter(graph, type, first, second);
  };
  // The back end's software present reaches the full-screen choice and scaling here.
  GraphicsBackendHost& backend = GetGraphicsBackendHost();
  backend.GetWindowScaleFactors = GetWindowScaleFactors;
  backend.ComputeFullScreenScaling = ComputeFullScreenScaling;
  backend.BlitStretched = MemImg_StretchOverWhole;
  // Loading (and the mask screen, which shares its wait) reach the window and the module here;
  // fonts come back after a device re-creation with the graphs.
  GraphLoadHost& load = GetGraphLoadHost();
  load.WaitWhileInactive = WaitWhileInactiveForGraphs;
  load.IsGraphicsModuleRunning = IsGraphicsStarted;
  load.RecreateAllFonts = RecreateAllFonts;
}

// The fonts' glyph caches and string drawing on real graphs: texture caches on a device,
// memory-image glyphs drawn straight into the software draw target otherwise.
void ConnectFontGraphics() {
  FontGraphics& f = GetFontGraphics();
  f.UsesTextureCache = [] { return GetGraphicsBackendState().HardwareRenderingFlag ? 1 : 0; };
  f.ScreenColourBits = GetScreenColourBits;
  f.ScreenSize = [](int* width, int* height) { GetScreenSizeOrDefault(width, height); };
  f.MaxTextureSize = [] {
    const int size = GetGraphicsBackendState().MaxTextureSize;
    return size > 0 ? size : 8192;
  };
  f.CreateCacheGraph = [](int width, int height, int bits, int alpha, int async) {
    GraphSetupSettings settings;
    // Antialiased glyphs keep their coverage in the alpha channel; the others are drawn in
    // the alpha-test form, so their empty pixels stay out on a device texture too.
    InitGraphSetupSettingsFixed(&settings, bits, alpha, alpha ? 0 : 1);
    const HandleValue graph = CreateGraphCore(settings, width, height, 0, 0, async, 0);
    FreeGraphSetupSettings(&settings);
    return graph;
  };
  f.CutGraph = [](int x, int y, int width, int height, int graph) { return CutGraph(x, y, width, height, graph); };
  f.QueryGraphSize = QueryGraphSize;
  f.QueryGraphTextureSize = QueryGraphTextureSize;
  f.SetGraphLostFlagPointer = SetGraphLostFlagPointer;
  f.TransferImageToGraphRect = [](const BaseImage* image, const int* rect, int x, int y, int graph) {
    const RECT source{rect[0], rect[1], rect[2], rect[3]};
    return TransferImageToGraphRect(image, nullptr, &source, x, y, graph, 0);
  };
  f.ReleaseGraph = DeleteGraph;
  f.LoadFallbackSheet = [](const void* image, int size, int* handles) {
    return LoadDivGraphFromMemoryImage(image, size, handles);
  };
  f.GetDrawBright = [] { return static_cast<unsigned>(GetDrawSettings().Brightness); };
  f.SetDrawBright = [](unsigned rgb) {
    SetBrightnessRGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                     static_cast<int>(rgb & 0xFF));
  };
  f.GetDrawArea = [](int* rect) { GetDrawArea(&rect[0], &rect[1], &rect[2], &rect[3]); };
  f.BlitGraphRect = [](int x, int y, int sourceX, int sourceY, int width, int height, int graph) {
    return BlitGraphRect(x, y, sourceX, sourceY, width, height, graph, 1);
  };
  f.BlitGraph = [](int x, int y, int graph) { return BlitGraph(x, y, graph, 1); };
  f.GetDrawTargetPixels = [](FontPixelTarget* target) {
    if (GetGraphicsBackendState().HardwareRenderingFlag || !IsGraphicsStarted()) return -1;
    MEMIMG* image = GetSoftwareDrawTarget();
    if (image == nullptr || !CheckValidMemImg(image)) return -1;
    target->Pixels = image->Pixels;
    target->Pitch = image->Base->Pitch;
    target->Width = image->Width;
    target->Height = image->Height;
    target->BytesPerPixel = GetMemImgPixelBytes(image);
    return 0;
  };
}

}  // namespace

void ConnectGraphicsParts(GraphicsParts& parts) {
  ConnectGraphicsModuleHost();
  ConnectFontGraphics();
  parts.StartGraphicsModule = StartGraphicsModule;
  // The library's own end of the module (a screen-mode change ends and starts it directly):
  // the back-end choices of this start go with it.
  parts.EndGraphicsModule = [] {
    const int result = EndGraphicsModule();
    Graphics_Backend_ForgetPathChoices();
    return result;
  };
  parts.SetDrawTarget = SetDrawTarget;
  parts.GetDrawTarget = GetDrawTarget;
  parts.GetFullScreenResolutionKind = GetFullScreenResolutionKind;
  parts.GetScreenColourBits = GetScreenColourBits;
  parts.GetScreenSizeOrDefault = GetScreenSizeOrDefault;
  parts.SetScreenSizeAndDepth = SetScreenSizeAndDepth;
  parts.GetScreenSizeAndDepth = GetScreenSizeAndDepth;
  parts.GetSelectedDisplay = [](DisplayRecord* record) {
    const GraphicsState& s = GetGraphicsState();
    int count = 0, primary = 0;
    DisplayRecord* list = GetDisplayList(&count, &primary);
    if (!s.DisplaySelected || list == nullptr || s.SelectedDisplay < 0 || s.SelectedDisplay >= count) return -1;
    if (record) *record = list[s.SelectedDisplay];
    return 0;
  };
  parts.GetDisplayModeCount = GetDisplayModeCount;
  parts.GetDisplayModeInfo = GetDisplayModeInfo;
  parts.IsSoftwareRendererOnly = [] { return GetGraphicsBackendState().SoftwareOnlyFlag; };
  parts.ChooseFullScreenDisplayMode = ChooseFullScreenDisplayMode;
  parts.SetGraphRestoreCallback = [](void (*callback)()) {
    SetGraphRestoreCallback(callback);
    return 0;
  };
  parts.HasGraphRestoreCallback = HasGraphRestoreCallback;
  parts.PresentScreenWithSubBackBuffer = PresentScreenWithSubBackBuffer;
  parts.PresentScreenWithSubBackBufferAlias = PresentScreenWithSubBackBuffer;
  parts.IsGraphicsStarted = IsGraphicsStarted;
  parts.IsPresentingNow = IsPresentingNow;
  parts.IsHardwareDeviceActive = [] { return GetGraphicsBackendState().HardwareRenderingFlag; };
  parts.GetBackgroundColour = [](int* r, int* g, int* b) {
    const DrawStateExtras& e = GetDrawStateExtras();
    if (r) *r = e.ClearColour[0];
    if (g) *g = e.ClearColour[1];
    if (b) *b = e.ClearColour[2];
    return e.ClearColourGiven;
  };
  parts.GetVSyncWait = GetVSyncWait;
  parts.SetVSyncWait = SetVSyncWait;
  // The window-mode switch is the one caller: a forced change with every value kept.
  parts.ChangeScreenMode = [](int w, int h, int bits, int rate) { return ChangeScreenMode(w, h, bits, 1, rate, 0); };
  parts.IsScreenModeChanging = [](int* savedW, int* savedH) {
    const GraphicsState& s = GetGraphicsState();
    if (savedW) *savedW = s.PreviousWidth;
    if (savedH) *savedH = s.PreviousHeight;
    return s.ChangingMode;
  };
  parts.GetMaskScreenUse = GetMaskScreenUse;
  parts.SetMaskScreenUse = SetMaskScreenUse;
  parts.DisplayToScreenPos = DisplayToScreenPos;
  parts.ScreenToDisplayPos = ScreenToDisplayPos;
  parts.RecreateGraphicsDevice = RecreateGraphicsDevice;
}

}  // namespace ZeDod
