// The graphics module joins the library: its slots in the library's graphics table, and what
// the module reaches outside itself (the window, the fonts, the library's flags).
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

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
  host.GetCursorScreenPos = GetCursorScreenPos;
  host.StartFontModule = StartFontModule;
  host.EndFontModule = EndFontModule;
  // The back end's software present reaches the full-screen choice and scaling here.
  GraphicsBackendHost& backend = GetGraphicsBackendHost();
  backend.GetWindowScaleFactors = GetWindowScaleFactors;
  backend.ComputeFullScreenScaling = ComputeFullScreenScaling;
}

}  // namespace

void ConnectGraphicsParts(GraphicsParts& parts) {
  ConnectGraphicsModuleHost();
  parts.StartGraphicsModule = StartGraphicsModule;
  parts.EndGraphicsModule = EndGraphicsModule;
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
