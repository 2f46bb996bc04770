// The back-end switch: every device operation of the graphics front end is one
// Graphics_Backend_<X> function here, which tests GraphicsApi and hands the call to the
// Direct3D 9 or Direct3D 11 back end (GraphicsDeviceEntries.h). With GraphicsApi 0 (no device)
// the switches do nothing and the caller takes its software path. Also here: the choice of the
// back end at start-up, the settings behind that choice, device re-creation and release, the
// software path's full-screen display mode, the DirectDraw vertical-blank object and the
// display list.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/Windows/ZdLibrary/Parts/GraphicsParts.h"

namespace ZeDod {

// The platform graphics layer's settings.
struct GraphicsPlatformSettings {
  int DisplayModeChangedFlag = 0;
  int DwmCompositionSetting = 0;
  int GraphicsApi = 0;  // 0 none (software), 1 Direct3D 9, 2 Direct3D 11
  int Direct3D11OffFlag = 0;
  int MultiThreadedDeviceFlag = 0;
  int FullScreenRepaintCountdown = 0;
};
GraphicsPlatformSettings& GetGraphicsPlatformSettings();
int GetGraphicsApi();

// The graphics module's fields that the switch reads and (for the software path's
// re-creation) writes. The graphics module keeps them; they start as a windowed
// 640 x 480 x 16 software screen.
struct GraphicsBackendState {
  int SoftwareOnlyFlag = 0;
  int HardwareRenderingFlag = 0;
  int ScreenWidth = 640, ScreenHeight = 480, ScreenColourBits = 16, ScreenRefreshRate = 0;
  int RequestedResolutionKind = 0;
  int ActiveResolutionKind = 0;
  int Direct3D9ExOffFlag = 0;
  // The display SelectDisplay chose (-1: none, the default display): the Direct3D 9 adapter.
  int SelectedDisplay = -1;
  // What the device's textures can be (its back end fills these): the largest side (0: the
  // device reports none), any size rather than powers of two, square only.
  int MaxTextureSize = 0;
  int AnySizeTextures = 0;
  int SquareTexturesOnly = 0;
  // Blend operations other than addition (0: the front end emulates subtraction).
  int BlendOperationCapability = 1;
  // The software present: the screen and the auxiliary surfaces (the graphics module's),
  // the 320 x 240 shown at 640 x 480 flag, the vertical-sync setting (0 = wait), the present
  // source rectangle, and a user-supplied screen image with its colour-format number 0..4.
  MEMIMG* ScreenImage = nullptr;
  MEMIMG* AuxImage = nullptr;
  int LowResolutionFlag = 0;
  int VSyncWaitOff = 1;
  int PresentRectFlag = 0;
  RECT PresentRect{};
  const void* UserScreenPixels = nullptr;
  int UserScreenFormat = 0;
  // The front end's screen-scaling filter is nearest-point (1); otherwise a stretched screen
  // is smoothed.
  int ScreenScalingNearest = 0;
  // The depth-buffer setting of the device back ends: when it is on, the screen's depth buffer
  // has the requested bit depth (24 or 32; anything else means 16), otherwise 16 bits.
  int DepthBufferSettingOn = 0;
  int DepthBufferBitDepth = 0;
};
GraphicsBackendState& GetGraphicsBackendState();

// The library window as the host gives it: the output window of a library without a window of
// its own for the output.
HWND GraphicsBackendLibraryWindow();

// What the switch calls in the rest of the library. Every slot starts at the answer noted, that
// of a library without that part, so the back ends never test a slot.
struct GraphicsBackendHost {
  int (*IsLibraryInitialised)() = [] { return 0; };
  int (*IsWindowedMode)() = [] { return 1; };
  HWND (*GetLibraryWindowHandle)() = []() -> HWND { return nullptr; };  // no window
  HWND (*GetOutputWindowHandle)() = GraphicsBackendLibraryWindow;      // the library window
  // The display mode for the current full-screen resolution kind; negative: none.
  int (*ChooseFullScreenDisplayMode)(int* width, int* height) = [](int*, int*) { return -1; };
  int (*CountQueuedASyncLoads)() = [] { return 0; };
  void (*ServeMainThreadRequests)() = [] {};
  void (*PlaceMainWindow)(int x) = [](int) {};
  // 1 x 1.
  int (*GetWindowScaleFactors)(double* x, double* y) = [](double* x, double* y) {
    if (x) *x = 1.0;
    if (y) *y = 1.0;
    return 0;
  };
  // The output rectangle of a full-screen picture (without one: the rectangle is left as the
  // caller set it, the whole client area or back buffer).
  int (*ComputeFullScreenScaling)(RECT* output) = [](RECT*) { return 0; };
  // Both layered-window flags set (0), and the layered window's image update (refused, -1).
  int (*IsLayeredWindow)() = [] { return 0; };
  int (*UpdateLayeredWindowImage)(const MEMIMG* image, int, int, int) = [](const MEMIMG*, int, int, int) {
    return -1;
  };
  // Stretches a surface over another (the software rasteriser's; without it nothing drawn).
  int (*BlitStretched)(MEMIMG* destination, const MEMIMG* source) = [](MEMIMG*, const MEMIMG*) { return 0; };
  // The client height of the output window when it has the library's tool bar (negative: no
  // tool bar).
  int (*GetToolBarClientHeight)() = [] { return -1; };
  // The window state the device presents read (0, none, or nothing).
  int (*IsMinimised)() = [] { return 0; };
  int (*IsMaximised)() = [] { return 0; };
  int (*IsUserResizable)() = [] { return 0; };
  int (*HasExplicitScale)() = [] { return 0; };
  // The main window's client rectangle as the window system keeps it (screen coordinates;
  // negative: none).
  int (*GetMainClientRect)(RECT* rect) = [](RECT*) { return -1; };
  // The maximised window's client rectangle; negative while the window is not maximised.
  int (*GetMaximisedClientRect)(RECT* rect) = [](RECT*) { return -1; };
  // Reports a maximisation since the last call once (the call clears the report).
  int (*TakeFreshMaximisation)() = [] { return 0; };
  // The window procedure is painting the inactive window's picture.
  int (*PaintsInactivePicture)() = [] { return 0; };
  int (*RunsWhileInactive)() = [] { return 0; };
  int (*FpuPreserve)() = [] { return 0; };
  void (*SetGraphicsInterfaceName)(const char16_t* name) = [](const char16_t*) {};
};
GraphicsBackendHost& GetGraphicsBackendHost();
// Back to a fresh process: settings, state, host and back ends (tests).
void ResetGraphicsBackendForTest();

// ---- lifecycle
int Graphics_Backend_Device_Setup();
int Graphics_Backend_Device_Prepare();
int Graphics_Backend_Device_SetDefaultStates();
int Graphics_Backend_Device_Recreate(int modeFlag, int width, int height, int colourBits, int refreshRate);
void Graphics_Backend_Device_Release();
int Graphics_Backend_Device_Exists();
void Graphics_Backend_Device_CheckLost();
int Graphics_Backend_Terminate();
// The library's end: the back-end choices (Direct3D 11 off, software only, no Ex device) and the
// back end in use are forgotten, so the next library start chooses afresh. A module end within
// one library start (a screen-mode change) keeps them.
void Graphics_Backend_ForgetPathChoices();
void* Graphics_Backend_GetDirectDrawObject();
int Graphics_Backend_SetDialogBoxMode(int flag);
int Graphics_Backend_SelectDirect3D9(int useEx);

// ---- settings (refused with -1 once the library has started)
int SetDirect3D11Allowed(int allowed);
int SetHardwareGraphicsFlag(int flag);
int SetUseHardwareRendering(int flag);
int SelectDirect3D9(int useEx);
int SelectDirect3D9NoEx();
int SetDialogBoxModeFlag(int flag);
int GetDialogBoxModeFlag();

// ---- the software path's display mode
int ApplyFullscreenDisplayMode();

// ---- the software present of the back screen into the output window
int PresentScreenToWindow();

// ---- DirectDraw vertical-blank waits
int DDraw_Create();
int DDraw_Release();
void* DDraw_GetObject();
void DDraw_MeasureRefreshPeriod();
// The same measurement, made beside the caller on a thread of its own (in place under the
// simulated clock or without the object); the other calls here wait for it to end first.
void DDraw_BeginMeasuringRefreshPeriod();
void DDraw_WaitVSync();
// The measured refresh period in counter ticks (all bits set: unknown) and the counter value
// taken after the last wait.
std::uint64_t DDraw_RefreshPeriodTicks();
std::uint64_t DDraw_LastVSyncTime();

// ---- the display list
int SetupDisplayInfo();
BOOL SetupDisplayInfo_MonitorProc(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);
// The list (null before SetupDisplayInfo), its length and the primary display's index.
DisplayRecord* GetDisplayList(int* count, int* primaryIndex);
void FreeDisplayList();

// ---- the switch family
void Graphics_Backend_SysMemTexturePool_Trim();
int Graphics_Backend_ReapplyDrawStates();
int Graphics_Backend_ReapplyDrawStatesAfterPresent();
int Graphics_Backend_SetRenderTargetSlot(int slot, int graph);
int Graphics_Backend_UpdateDiffuseColour();
int Graphics_Backend_SetTextureFilterMode(int mode);
int Graphics_Backend_SetAdditiveColour(int r, int g, int b);
int Graphics_Backend_SetBlendGraph(int graph, int param, int mode);
int Graphics_Backend_SetMaxAnisotropy(int value);
int Graphics_Backend_SetWorldMatrix(const void* matrix);
int Graphics_Backend_SetViewMatrix(const void* matrix);
int Graphics_Backend_ApplyProjectionMatrix(const void* matrix);
int Graphics_Backend_ApplyWorldMatrix(const void* matrix);
int Graphics_Backend_ApplyViewMatrix(const void* matrix);
int Graphics_Backend_SetTextureAddressModeUV(int modeU, int modeV, int sampler);
int Graphics_Backend_SetTextureCoordTransform(int enable, const void* matrix);
int Graphics_Backend_SetFogEnable(int flag);
int Graphics_Backend_SetFogMode(int mode);
int Graphics_Backend_SetFogColour(int r, int g, int b);
int Graphics_Backend_SetFogRange(float start, float end);
int Graphics_Backend_SyncFogEnable();
int Graphics_Backend_ClearDrawTarget(const RECT* area);
int Graphics_Backend_SetDrawTarget(int target, int surface, int mipLevel);
int Graphics_Backend_StartFrontScreenTimer(int drawTarget);
int Graphics_Backend_SetDrawArea(int x1, int y1, int x2, int y2);
// Copies the rectangle of the draw target the front end resolved (a screen handle, or a graph
// with its surface and mip level) into a readable image; the copy lives until the unlock.
int Graphics_Backend_LockDrawTarget(const RECT* area, void* image, int target, int surface, int mipLevel,
                                    int readOnly);
int Graphics_Backend_UnlockDrawTarget();
int Graphics_Backend_SubBackBuffer_Setup();
int Graphics_Backend_ValidateDrawTargetGraph(void* sharedImage);
int Graphics_Backend_GetPixel(int x, int y);
int Graphics_Backend_CopySurfaceToGraph(void* sharedImage, const void* surface);
int Graphics_Backend_SysMemTexturePool_ReleaseAll();
int Graphics_Backend_FillGraph(void* graph, int r, int g, int b, int a);
int Graphics_Backend_BltGraphToGraph(void* destination, void* source, int sourceHandle, int surface,
                                     int mipLevel, int x1, int y1, int x2, int y2, int destX, int destY);
int Graphics_Backend_BltBmpOrBaseImageToGraph3(const RECT* sourceRect, int destX, int destY, int graph,
                                               const void* image, const void* alpha, int blendGraph,
                                               int useColourKey, int wholeSharedImage, int onLoaderThread);
int Graphics_Backend_GetGraphTransferFormat(void* sharedImage, int imageFormat, int alphaFormat,
                                            int* decodeImage, int* decodeAlpha);
int Graphics_Backend_GraphTexture_Create(void* sharedImage, int onLoaderThread);
int Graphics_Backend_GraphTexture_Release(void* sharedImage);
// A whole write straight into a graph's texture (rows: a BaseImage given the locked rows), where
// the back end offers it (Direct3D 9); elsewhere nothing is locked and the rows stay as they
// were (their Data null).
int Graphics_Backend_GraphTexture_LockWhole(void* sharedImage, void* rows);
int Graphics_Backend_GraphTexture_UnlockWhole(void* sharedImage);
int Graphics_Backend_VertexBufferHandle_Terminate(int handle);
int Graphics_Backend_VertexBuffer_SetData(int handle, int start, const void* data, int count);
int Graphics_Backend_IndexBuffer_SetData(int handle, int start, const void* data, int count);
int Graphics_Backend_SetLightingEnable(int flag);
int Graphics_Backend_SetLight(int index, const void* light);
int Graphics_Backend_SetLightEnable(int index, int flag);
void Graphics_Backend_UpdateShadowMapParams();
void Graphics_Backend_UpdateShadowMapTextures();
int Graphics_Backend_UpdateShaderSelect();
int Graphics_Backend_InvalidateDrawStates();
int Graphics_Backend_Shader_Create(int handle, const void* image, int bytes);
int Graphics_Backend_Shader_Release(int handle);
int Graphics_Backend_GetShaderModelVersion();
int Graphics_Backend_ShaderConstantBuffer_Release(int handle);
int Graphics_Backend_VertexBatch_Flush(int onLoaderThread);
// 1 when the device's batch carries the bright and the blend parameter in each vertex and its
// own state setters flush on a real change (Direct3D 11): a blend or bright setting changed
// and set back between two draws then costs no flush.
int Graphics_Backend_BatchKeepsDrawSettings();
// 1 when a blend mode or parameter change alone costs no flush (both device back ends: the
// parameter rides in each vertex, and a preparation flushes before the blend state changes).
int Graphics_Backend_BatchKeepsBlendSetting();
int Graphics_Backend_BlitGraph(int x, int y, int graph, int transparent);
int Graphics_Backend_BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
int Graphics_Backend_BlitGraphDeformed(const float* corners, int graph, int transparent);
int Graphics_Backend_BlitGraphByParams(const void* params);
int Graphics_Backend_BlitGraphRotated(int x, int y, double scale, double angle, int graph, int transparent,
                                      int turn);
int Graphics_Backend_BlitGraphRotatedF(float x, float y, double scale, double angle, int graph,
                                       int transparent, int turn);
int Graphics_Backend_FillBox(int x1, int y1, int x2, int y2, unsigned colour);
int Graphics_Backend_DrawBoxFrame(int x1, int y1, int x2, int y2, unsigned colour);
int Graphics_Backend_DrawLine(int x1, int y1, int x2, int y2, unsigned colour);
int Graphics_Backend_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, unsigned colour, int fill);
int Graphics_Backend_DrawCircle(unsigned colour);
int Graphics_Backend_DrawOval(int x, int y, int rx, int ry, unsigned colour, int fill);
int Graphics_Backend_DrawQuadrangle(const float* corners, unsigned colour, int fill);
int Graphics_Backend_DrawPrimitive(const void* vertices, int count, int type, int graph, int flags);
int Graphics_Backend_SetFullscreenState(int flag);

}  // namespace ZeDod
