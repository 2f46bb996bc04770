// The graphics module: its start and end with the library, the screen parameters and mode
// changes, the full-screen display-mode choice and the display <-> screen position mapping,
// the draw screen (the back screen -2, the front screen -4 or a draw-target graph), its clear,
// the present of a finished frame and the CPU's read access to the draw screen's pixels.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/Windows/ZdLibrary/Parts/GraphicsParts.h"

namespace ZeDod {

inline constexpr int BackScreenHandle = -2;
inline constexpr int FrontScreenHandle = -4;
inline constexpr int MaxRenderTargetSlots = 8;

struct RenderTargetSlot {
  int Handle;
  int Surface;
  int MipLevel;
};

// One instance, zero at load. The defaulted screen size and depth, the device path flag and
// the device's texture limits are the back end's (GraphicsBackendState), which reads them.
struct GraphicsState {
  int Started;
  int Ending;
  int Presenting;
  int ChangingMode;
  int DrawingScreenLog;
  int NoHalfPixelOffset;
  // As requested: 0 = not set (width, height, bits), 0 = any (refresh rate).
  int ScreenWidth, ScreenHeight;
  int ColourBits;
  int RefreshRate;
  int PreviousWidth, PreviousHeight;
  // The full-screen display mode chosen and the output rectangle of the screen inside it.
  int ModeWidth, ModeHeight, ModeColourBits, ModeRefreshRate;
  RECT OutputRect;
  // The top-left corner of the output monitor (recorded by the back end with its device).
  int MonitorLeft, MonitorTop;
  int ScalingFilter, ScalingFilterSecond;
  RenderTargetSlot Slots[MaxRenderTargetSlots];
  int DrawScreenWidth, DrawScreenHeight;
  int BackScreenBinding;
  std::int64_t PreviousFrameStamp, CurrentFrameStamp;
  int FrameDrawCalls, LastFrameDrawCalls;
  // The screens presented so far (PresentScreenCore).
  std::uint64_t PresentCount;
  int Locked;
  int SelectedDisplay, DisplaySelected;
  // What the device made at its creation says of itself: the render targets it draws into at
  // once (0 before any device) and its driver's name and description in the library's text
  // char code (empty where the device tells none).
  int RenderTargetCount;
  char DriverName[512];
  char DriverDescription[512];
};
GraphicsState& GetGraphicsState();

// The display list of the back end, enumerated on first use: what the module reads without a
// list of the library's.
DisplayRecord* BackendDisplayList(int* count, int* primaryIndex);

// What the module calls outside the graphics front end. Every slot starts at the answer of a
// library without that part (noted beside it), so the module never tests a slot.
struct GraphicsModuleHost {
  int (*IsLibraryInitialised)() = [] { return 1; };  // tests run without a library
  int (*IsWindowDestroyed)() = [] { return 0; };
  int (*IsAppActive)() = [] { return 1; };
  int (*IsRunWhileInactive)() = [] { return 1; };
  void (*WaitWhileInactive)() = [] {};
  int (*IsWindowedMode)() = [] { return 1; };
  int (*IsWindowCreated)() = [] { return 0; };  // a mode change before the window only stores
  void (*ApplyWindowStyle)(int flag) = [](int) {};
  void (*ProcessWindowMessages)() = [] {};
  void (*ApplyDragAcceptFiles)() = [] {};
  void (*SetWindowScreenSize)(int width, int height) = [](int, int) {};
  int (*GetCursorScreenPos)(int* x, int* y) = [](int*, int*) { return -1; };  // no cursor
  int (*StartFontModule)() = [] { return 0; };
  int (*EndFontModule)() = [] { return 0; };
  // The default font's settings and spacing across a mode change (opaque to the module).
  void (*SaveDefaultFont)() = [] {};
  void (*RestoreDefaultFont)() = [] {};
  int (*StartMaskModule)() = [] { return 0; };
  int (*EndMaskModule)() = [] { return 0; };
  // Soft images do not outlive a screen-mode change.
  int (*DeleteAllSoftImages)() = [] { return 0; };
  // Live2D models do not outlive the graphics end or a screen-mode change.
  void (*DeleteAllLive2DModels)() = [] {};
  // Models do not outlive a screen-mode change; ModelBases go at the graphics end.
  int (*DeleteAllModels)() = [] { return 0; };
  int (*DeleteAllModelBases)() = [] { return 0; };
  // The on-screen log of the library (without one: off).
  int (*IsScreenLogEnabled)() = [] { return 0; };
  void (*DrawScreenLog)() = [] {};
  std::int64_t (*ReadPerformanceCounter)() = []() -> std::int64_t { return 0; };
  // The display list (without the library's: the back end's).
  DisplayRecord* (*GetDisplayList)(int* count, int* primaryIndex) = BackendDisplayList;
  // Draws a deferred model draw; every batch flush calls it (without models: nothing).
  void (*FlushModelDraw)() = [] {};
  // Advances the movie playing into a graph (without movies: nothing).
  void (*UpdateMovieFrame)(int graph) = [](int) {};
  // The device texture code let go of a movie graph's texture: the movie gives its frame again
  // at the next update (without movies: nothing).
  void (*InvalidateMovieSurface)(int movie) = [](int) {};
  // Releases the device objects of a shadow map on the active back end (none made: nothing).
  void (*ReleaseShadowMapDevice)(struct ShadowMapHandleRecord* record) = [](struct ShadowMapHandleRecord*) {};
  // Runs graph filter `type` with two int arguments on a graph or shadow map; the filters sit
  // above this module (without filters: nothing done, 0).
  int (*ApplyGraphFilter2)(int graph, int type, int first, int second) = [](int, int, int, int) { return 0; };
};
GraphicsModuleHost& GetGraphicsModuleHost();
// Module state, draw settings and host back to a fresh process (tests).
void ResetGraphicsModuleForTest();

// ---- the module
int StartGraphicsModule();
int EndGraphicsModule();
int IsGraphicsStarted();
int IsPresentingNow();
int IsScreenModeChanging();

// ---- screen parameters
int SetScreenSizeAndDepth(int width, int height, int colourBits, int refreshRate);
int SetScreenSizeValues(int width, int height);
int SetLowResolutionMode();
int SetScreenScalingFilter(int filter);
int SetFullScreenResolutionKind();
int SetFullScreenResolutionKindValue(int kind);  // the requested kind 0..3 (settings, tests)
int GetFullScreenResolutionKind();
int UsesScaledFullScreen();
int SetVSyncWait(int flag);
int GetVSyncWait();
// SetUseHardwareRendering is the back end's (GraphicsBackend.h).
int GetUseHardwareRendering();
int IsSoftwareRendering();
int GetScreenSizeOrDefault(int* width, int* height);
int GetScreenColourBits();
int GetScreenSizeAndDepth(int* width, int* height, int* colourBits);
int HasNoHalfPixelOffset();
int ChangeScreenMode(int width, int height, int colourBits, int force, int refreshRate, int force2);
int RecreateGraphicsDevice();
// One of five pixel formats (0 R5G6B5, 1 5-5-5 in the upper bits, 2 X1R5G5B5, 3 X8B8G8R8,
// 4 X8R8G8B8); null for other types.
const PixelFormat* GetScreenPixelFormat(int type);

// ---- displays
int GetDisplayCount();
int GetDisplayModeCount(int display);
int GetDisplayModeInfo(int mode, int display, int* width, int* height, int* colourBits, int* refreshRate);
int SelectDisplay(int index);
int GetDisplayRefreshRate();
// The display mode for full screen (stored in GraphicsState); 0, or -1 without any mode.
int ChooseFullScreenDisplayMode(int* width, int* height);
int ComputeFullScreenScaling(RECT* output);
int DisplayToScreenPos(int x, int y, int* screenX, int* screenY);
int ScreenToDisplayPos(int x, int y, int* displayX, int* displayY);

// ---- draw screen
int SetDrawTarget(int handle);
int GetDrawTarget();
int SetRenderTargetSlot(int slot, int handle, int surface, int mipLevel);
// The render targets a device draws into at once (at most MaxRenderTargetSlots), stored by the
// device back ends at every creation.
int SetRenderTargetCount(int count);
int ResetBackScreenTarget();
int ClearDrawTarget();

// ---- present
int PresentScreen();
int PresentScreenCore();
int PresentScreenWithSubBackBuffer();
void UpdateFrameTime();
void FlushDrawBatch();
// The screens presented so far: a movie takes at most one new frame a presented screen.
std::uint64_t GetScreenPresentCount();

// ---- pixels
int LockDrawTargetPixels(const RECT* rect, BaseImage* image, int target, int surface, int mipLevel);
int UnlockDrawTargetPixels();
int CaptureScreenToBaseImage(int width, int height, BaseImage* image);
int DrawBaseImage(int x, int y, const BaseImage* image);

}  // namespace ZeDod
