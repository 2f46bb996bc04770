#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

// The Direct3D 11 back end's own clear, which the mask's clear wraps.
int (*g_d3d11Clear)(const RECT* rect) = nullptr;
int ClearD3D11DrawTarget(const RECT* rect) {
  return g_d3d11Clear != nullptr ? Graphics_D3D11_MaskScreen_ClearDrawTarget(g_d3d11Clear, rect) : 0;
}

// The Direct3D 11 set-up's graph restore binds the draw target again; a mask in use takes
// render target 0 back after it.
void (*g_d3d11Restore)() = nullptr;
void RestoreD3D11Graphs() {
  if (g_d3d11Restore != nullptr) g_d3d11Restore();
  if (IsMaskScreenActive()) Graphics_Backend_MaskScreen_SetUse(1);
}

}  // namespace

void ConnectMaskScreenBackEnds() {
  MaskScreenDevice& device = GetMaskScreenDevice();
  device.Create = Graphics_Backend_MaskScreen_Create;
  device.Release = Graphics_Backend_MaskScreen_Release;
  device.SaveOld = Graphics_Backend_MaskScreen_SaveOld;
  device.CopyOld = Graphics_Backend_MaskScreen_CopyOld;
  device.SetUse = Graphics_Backend_MaskScreen_SetUse;
  device.BeginDraw = Graphics_Backend_MaskScreen_BeginDraw;
  device.Apply = Graphics_Backend_MaskScreen_Apply;
  device.UploadRect = Graphics_Backend_MaskImage_UploadRect;
  device.UploadAll = Graphics_Backend_MaskImage_UploadAll;
  GetD3D9DrawTargetParts().MaskDrawSurface = Graphics_D3D9_MaskScreen_DrawSurface;
  // Both devices' states hand their pixel shaders through the mask, which swaps in the twins.
  GetD3D11BackendHooks().DrawnPixelShader = Graphics_D3D11_MaskScreen_DrawnPixelShader;
  GetD3D9DeviceStateHooks().DrawnPixelShader = Graphics_D3D9_MaskScreen_DrawnPixelShader;
  D3D9BeforeDrawHook = Graphics_D3D9_MaskScreen_BeforeDraw;
  // Direct3D 11's device release and re-creation take the mask's buffers with them.
  D3D11SetupParts& setup = GetD3D11SetupParts();
  setup.ReleaseMaskScreenBuffers = ReleaseMaskScreenBuffers;
  setup.RecreateMaskScreen = RecreateMaskScreen;
  if (setup.RunGraphRestore != RestoreD3D11Graphs) {
    g_d3d11Restore = setup.RunGraphRestore;
    setup.RunGraphRestore = RestoreD3D11Graphs;
  }
  GraphicsDeviceBackend& d3d11 = Direct3D11Backend();
  if (d3d11.ClearDrawTarget != ClearD3D11DrawTarget) {
    g_d3d11Clear = d3d11.ClearDrawTarget;
    d3d11.ClearDrawTarget = ClearD3D11DrawTarget;
  }

  // The on-screen log: open only with a device to draw on, drawn at the present.
  SetScreenLogHardwareCheck(Graphics_Backend_DrawDeviceAvailable);
  GraphicsModuleHost& host = GetGraphicsModuleHost();
  host.IsScreenLogEnabled = IsScreenLogEnabled;
  host.DrawScreenLog = [] { DrawScreenLog(); };
  ScreenLogDrawParts& log = GetScreenLogDrawParts();
  log.CreateFont = [](int size) { return CreateFontWithCurrentSettings(nullptr, size, -1, -1, -1, -1); };
  log.DeleteFont = DeleteFontHandle;
  log.SetFontLostFlag = SetFontLostFlag;
  log.FontSize = GetFontSizeOfHandle;
  log.TextWidth = GetWideStringWidth;
  log.DrawText = DrawWideStringWithFont;
  log.DrawArea = [](int area[4]) { GetDrawArea(&area[0], &area[1], &area[2], &area[3]); };
  log.ScreenSize = [](int* width, int* height) {
    *width = GetGraphicsBackendState().ScreenWidth;
    *height = GetGraphicsBackendState().ScreenHeight;
  };
}

}  // namespace ZeDod
