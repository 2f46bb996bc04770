// The Direct3D 9 present: the sub back buffer's transfer into the back buffer and the swap
// chain's Present, the quad that scales it into a full-screen back buffer, and the
// front-screen redraw timer.
#include <cmath>
#include <iterator>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9StageStates.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// A frame finishes in a fixed order: queued drawing is flushed, the scene is closed, the sub back
// buffer is copied into the back buffer by a stretch or a textured quad, and the swap chain
// presents it. Layered windows leave that path early and use their own update. The sub back buffer
// record supplies surfaces and sizes, and the back-end state selects the route. The quad borrows
// the device, so targets, viewport, filters and stage states are saved before it and put back
// after it. A timer that rearms itself requests further presents while the front screen is the
// draw target.
constexpr UINT_PTR kFrontScreenTimerId = 0x7FFF;

D3D9ApiHooks& Hooks() { return GetD3D9ApiHooks(); }
GraphicsBackendState& State() { return GetGraphicsBackendState(); }
GraphicsBackendHost& Host() { return GetGraphicsBackendHost(); }

bool Windowed() { return D3D9_IsWindowed() != 0; }
HWND OutputWindow() { return GetD3D9OutputWindow(); }
HWND MainWindow() { return GetD3D9MainWindow(); }

// The background colour as alpha, red, green, blue from the highest byte down (opaque
// black without one); `set` tells whether the program chose one.
DWORD BackgroundColour(bool* set = nullptr) {
  int rgb[3] = {0, 0, 0};
  const bool chosen = Hooks().GetBackgroundColour(rgb) >= 0;
  if (set != nullptr) *set = chosen;
  // Each channel is masked to one byte before it is shifted, so 0x12, 0x34, 0x56 gives 0xFF123456.
  return 0xFF000000u | static_cast<DWORD>((rgb[0] & 0xFF) << 16 | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF));
}

// The output window's rectangle of the scaled screen (windowed, or full screen of kind 0).
RECT WindowDestination() {
  GraphicsBackendState& s = State();
  double scaleX = 1.0, scaleY = 1.0;
  Host().GetWindowScaleFactors(&scaleX, &scaleY);
  // The cast drops the fraction: a 640 wide screen at scale 1.5 gives 960, and at 1.333 gives 853.
  const int width = static_cast<int>(s.ScreenWidth * scaleX);
  const int height = static_cast<int>(s.ScreenHeight * scaleY);
  RECT destination{0, 0, width, height};
  const bool resizable = Hooks().IsUserResizable() != 0;
  const bool explicitScale = Hooks().HasExplicitScale() != 0;
  RECT client{};
  // A maximised window that is neither resizable nor explicitly scaled keeps the picture's size
  // and centres it in the client area. In other cases the picture stays at the top left corner.
  if (Hooks().IsMaximised() != 0 && !resizable && !explicitScale && GetClientRect(OutputWindow(), &client)) {
    destination.left = (client.right - width - client.left) / 2;
    destination.right = destination.left + width;
    destination.top = (client.bottom - height - client.top) / 2;
    destination.bottom = destination.top + height;
    // Edges within one pixel of the client area are snapped to it, which hides what truncation and
    // the halving leave over. With a client width of 1920 and a picture width of 1919, left is 1 /
    // 2 = 0 and right is 1919, which then becomes 1920, so no one-pixel line stays uncovered.
    if (std::abs(destination.left - client.left) <= 1) destination.left = client.left;
    if (std::abs(destination.top - client.top) <= 1) destination.top = client.top;
    if (std::abs(destination.right - client.right) <= 1) destination.right = client.right;
    if (std::abs(destination.bottom - client.bottom) <= 1) destination.bottom = client.bottom;
  }
  const int toolBarClient = Host().GetToolBarClientHeight();
  // A value of 0 or more replaces only the vertical placement; any horizontal centring from above
  // stays.
  if (toolBarClient >= 0) {
    if (resizable || explicitScale) {
      destination.top = 0;  // the library's tool bar measures 0 here
      destination.bottom = destination.top + height;
    } else {
      // The picture is aligned to the bottom edge: a tool bar client height of 500 and a picture
      // height of 480 put it from 20 to 500.
      destination.bottom = toolBarClient;
      destination.top = destination.bottom - height;
    }
  }
  return destination;
}

// The strips of the maximised client area around the picture, painted for three presents
// after a maximisation.
int stripCountdown = 0;

// Runs after a successful windowed present and paints with GDI straight onto the window, because
// the present fills only the destination rectangle. The countdown drops only while the window is
// maximised with neither resizing nor an explicit scale; a present that leaves before that point
// does not use it up.
void PaintStrips(const RECT& destination) {
  const bool toolBar = Host().GetToolBarClientHeight() >= 0;
  if (Hooks().IsOwnWindow() == 0 || toolBar) return;
  if (Hooks().IsMaximised() == 0 || Hooks().IsUserResizable() != 0 || Hooks().HasExplicitScale() != 0)
    return;
  if (Hooks().TakeFreshMaximisation() != 0) stripCountdown = 3;
  if (stripCountdown == 0) return;
  --stripCountdown;
  HWND window = OutputWindow();
  RECT client{};
  if (!GetClientRect(window, &client)) return;
  // A picture that covers the whole client area leaves no strip to paint, though this present has
  // still counted.
  if (client.left == destination.left && client.top == destination.top && client.right == destination.right &&
      client.bottom == destination.bottom)
    return;
  EnsureWinApiTable();
  if (WinApiTable.GetDCFunc == nullptr || WinApiTable.FillRectFunc == nullptr) return;
  HDC dc = WinApiTable.GetDCFunc(window);
  if (dc == nullptr) return;
  bool set = false;
  const DWORD colour = BackgroundColour(&set);
  HBRUSH brush = nullptr;
  if (set && WinApiTable.CreateSolidBrushFunc != nullptr) {
    // COLORREF order: red in the low byte.
    brush = WinApiTable.CreateSolidBrushFunc(((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16));
  }
  // Without a chosen colour, or if the brush cannot be made, the stock black brush is used. Only
  // the created brush is deleted below, since stock objects are not the caller's to delete.
  HBRUSH paint = brush != nullptr ? brush
                 : WinApiTable.GetStockObjectFunc != nullptr
                     ? static_cast<HBRUSH>(WinApiTable.GetStockObjectFunc(BLACK_BRUSH))
                     : nullptr;
  // The top and bottom strips span the full client width, and the side strips only the picture's
  // height, so corners are not painted twice. With a client of 1920 by 1080 and a picture from 240
  // to 1680 at full height, only 0 to 240 and 1680 to 1920 are filled.
  const RECT strips[4] = {{client.left, client.top, client.right, destination.top},
                          {client.left, destination.bottom, client.right, client.bottom},
                          {client.left, destination.top, destination.left, destination.bottom},
                          {destination.right, destination.top, client.right, destination.bottom}};
  const bool differs[4] = {destination.top != client.top, destination.bottom != client.bottom,
                           destination.left != client.left, destination.right != client.right};
  for (int i = 0; i < 4; ++i)
    if (differs[i] && paint != nullptr) WinApiTable.FillRectFunc(dc, &strips[i], paint);
  if (brush != nullptr && WinApiTable.DeleteObjectFunc != nullptr) WinApiTable.DeleteObjectFunc(brush);
  if (WinApiTable.ReleaseDCFunc != nullptr) WinApiTable.ReleaseDCFunc(window, dc);
}

// The user-supplied software screen image, through a pooled system-memory surface.
int TransferUserScreenImage() {
  D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  IDirect3DSurface9* surface = nullptr;
  // The wait can pump window messages and last about two seconds before it gives up with a
  // negative result, which ends the present.
  const int entry = D3D9_WaitForPoolEntry([&] {
    return Hooks().SysMemPool_GetSurface(sub.Width, sub.Height, sub.Format, &surface);
  });
  if (entry < 0) return -1;
  D3DLOCKED_RECT locked{};
  // If the lock fails, the upload is skipped and the sub back buffer keeps its former contents.
  // The pool entry is handed back on either path, as other users may be waiting for it.
  if (D3D9Surf_LockRect(surface, &locked, nullptr, D3DLOCK_DISCARD) == S_OK) {
    Hooks().ConvertUserScreenImage(locked.pBits, locked.Pitch, sub.Format, sub.Width, sub.Height);
    D3D9Surf_UnlockRect(surface);
    const POINT origin{0, 0};
    D3D9Dev_UpdateSurface(surface, nullptr, sub.Surface, &origin);
  }
  Hooks().SysMemPool_ReturnSurface(entry);
  return 0;
}

// What the back-buffer clear and the quad change, put back afterwards.
struct SavedTargetState {
  IDirect3DSurface9* targets[8] = {};
  DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, zEnable = TRUE;
  D3DVIEWPORT9 viewport{};
  bool haveViewport = false;

  void Save() {
    // GetRenderTarget adds a reference to each surface it returns, and Restore releases it, so
    // every Save needs exactly one Restore. An empty slot is kept as null and is emptied again on
    // restore.
    for (DWORD i = 0; i < 8; ++i)
      if (D3D9Dev_GetRenderTarget(i, &targets[i]) != S_OK) targets[i] = nullptr;
    D3D9Dev_GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
    D3D9Dev_GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
    D3D9Dev_GetRenderState(D3DRS_ZENABLE, &zEnable);
    haveViewport = D3D9Dev_GetViewport(&viewport) == S_OK;
  }
  void Restore() {
    for (DWORD i = 0; i < 8; ++i) {
      if (i == 0 && targets[0] == nullptr) continue;  // target 0 is never left empty
      D3D9Dev_SetRenderTarget(i, targets[i]);
      if (targets[i] != nullptr) targets[i]->Release();
      targets[i] = nullptr;
    }
    D3D9Dev_SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
    D3D9Dev_SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
    D3D9Dev_SetRenderState(D3DRS_ZENABLE, zEnable);
    // The viewport goes back after the targets, because setting render target 0 resets the
    // viewport to the full size of that target.
    if (haveViewport) D3D9Dev_SetViewport(&viewport);
  }
};

// The fixed-function states the transfer quad draws by: the texture's texel as it is on stage 0,
// the later stages off, no alpha test or blending. Whatever the frame's draws left there (an
// untextured set-up takes stage 0's colour from the vertex, which is white) would otherwise
// reach the back buffer. The device's values are put back afterwards, so the back end's stage
// cache still holds what the device does.
class QuadStates {
 public:
  // Each old value is read before the new one is written, since the write goes through the wrapper
  // whose last value is being asked for. The pointer difference is the entry's index in kStages,
  // so the saved values follow the table's order.
  void Set() {
    for (const StageValue& v : kStages) {
      stages_[&v - kStages] = D3D9Dev_LastTextureStageState(v.stage, v.type);
      D3D9Dev_SetTextureStageState(v.stage, v.type, v.value);
    }
    for (int i = 0; i < 2; ++i) {
      // A failed read is stored as 0, so Restore then leaves that state off.
      if (D3D9Dev_GetRenderState(kRenderStates[i], &render_[i]) != S_OK) render_[i] = 0;
      D3D9Dev_SetRenderState(kRenderStates[i], FALSE);
    }
  }
  void Restore() {
    for (const StageValue& v : kStages) D3D9Dev_SetTextureStageState(v.stage, v.type, stages_[&v - kStages]);
    for (int i = 0; i < 2; ++i) D3D9Dev_SetRenderState(kRenderStates[i], render_[i]);
  }

 private:
  struct StageValue {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
  };
  static constexpr D3DTEXTURESTAGESTATETYPE kTextureTransformFlags = 24;
  // Disabling stage 1 ends the fixed-function cascade, so stages 2 to 7 need no entries. An entry
  // added here is saved and restored without further changes, as the arrays take their size from
  // the table.
  static constexpr StageValue kStages[] = {
      {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
      {0, D3DTSS_TEXCOORDINDEX, 0},           {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
      {0, kTextureTransformFlags, 0},         {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}};
  // Alpha test and alpha blending enables.
  static constexpr D3DRENDERSTATETYPE kRenderStates[2] = {15, 27};
  DWORD stages_[std::size(kStages)] = {};
  DWORD render_[2] = {};
};

}  // namespace

int D3D9LayerPresentFrontScreen() { return Graphics_D3D9_SubBackBuffer_Transfer(); }

// Returns 0 on success and -1 if a transfer or present step fails. By then the scene has already
// been closed, so a caller must not assume that it is still open.
int Graphics_D3D9_SubBackBuffer_Transfer() {
  GraphicsBackendState& s = State();
  const bool windowed = Windowed();
  const bool kindZero = !windowed && s.ActiveResolutionKind == 0;
  RECT destination = windowed || kindZero ? WindowDestination() : RECT{0, 0, s.ScreenWidth, s.ScreenHeight};
  RECT source{0, 0, s.ScreenWidth, s.ScreenHeight};

  // The order matters: queued vertices and the pending model draw still need the open scene, and
  // the copy and present below come after it has ended.
  Graphics_Backend_VertexBatch_Flush(0);
  Hooks().FlushPendingModelDraw();
  Hooks().EndScene();

  // A layered window is updated from the screen image, so neither the sub back buffer copy nor the
  // swap chain is used for it.
  if (Host().IsLayeredWindow() != 0) {
    if (s.VSyncWaitOff == 0) DDraw_WaitVSync();
    if (Hooks().UpdateLayeredWindowFromScreen() < 0) return -1;
    return 0;
  }

  // Only the top left 320 by 240 pixels are shown, at 640 by 480 times the window scale: a scale
  // of 1.5 gives 960 by 720. This replaces the rectangle worked out above.
  if (s.LowResolutionFlag && (windowed || kindZero)) {
    double scaleX = 1.0, scaleY = 1.0;
    Host().GetWindowScaleFactors(&scaleX, &scaleY);
    source = {0, 0, 320, 240};
    destination = {0, 0, static_cast<int>(scaleX * 640), static_cast<int>(scaleY * 480)};
  }

  D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  if (sub.Surface != nullptr) {
    RECT copy = source;
    if (s.PresentRectFlag) {
      // The rectangle is clipped to the screen: on a 640 wide screen, -10 to 700 becomes 0 to 640.
      // One lying wholly outside, such as 650 to 700, becomes 650 to 640 and is refused as empty.
      copy = {std::max<LONG>(s.PresentRect.left, 0), std::max<LONG>(s.PresentRect.top, 0),
              std::min<LONG>(s.PresentRect.right, s.ScreenWidth), std::min<LONG>(s.PresentRect.bottom, s.ScreenHeight)};
      if (copy.right - copy.left < 1 || copy.bottom - copy.top < 1) return -1;
    }
    // The user's image has to reach the sub back buffer before any of the copies below reads it.
    if (s.UserScreenPixels != nullptr && TransferUserScreenImage() < 0) return -1;
    if (windowed) {
      // The null destination rectangle means the whole back buffer, so a smaller present rectangle
      // is enlarged to fill it, here with point filtering.
      const HRESULT result = D3D9Dev_StretchRect(sub.Surface, &copy, sub.BackBuffer, nullptr,
                                                 s.PresentRectFlag ? D3DTEXF_POINT : D3DTEXF_NONE);
      if (result != S_OK) {
        WriteLogFormat(u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", static_cast<unsigned>(result));
        return -1;
      }
    } else if (s.ActiveResolutionKind == 2) {
      const HRESULT result = D3D9Dev_StretchRect(sub.Surface, &copy, sub.BackBuffer, nullptr,
                                                 s.PresentRectFlag ? D3DTEXF_POINT : D3DTEXF_NONE);
      if (result != S_OK) {
        WriteLogFormat(u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", static_cast<unsigned>(result));
        return -1;
      }
    } else if (s.ActiveResolutionKind <= 3) {
      if (Graphics_D3D9_SubBackBuffer_DrawToBackBuffer(&copy) < 0) {
        WriteLogText(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
        return -1;
      }
    }
  }

  const bool minimised = Hooks().IsMinimised() != 0;
  // A minimised window skips the present but still counts as success.
  if (D3D9ApiState.SwapChain != nullptr && !minimised) {
    HWND window = OutputWindow();
    if (windowed) {
      // The screen scaled into the window follows the front end's filter, as the full-screen
      // quad does.
      D3D9ApiState.SwapChain->ZdSetPresentStretchFilter(Hooks().ScreenScalingIsNearest() != 0 ? D3DTEXF_POINT
                                                                                             : D3DTEXF_LINEAR);
      if (D3D9ApiState.SwapChain->Present(&source, &destination, window, nullptr, 0) != S_OK) return -1;
      PaintStrips(destination);
    } else if (D3D9ApiState.SwapChain->Present(nullptr, nullptr, window, nullptr, 0) != S_OK) {
      return -1;
    }
  }
  // With no present made, a program that goes on running while minimised waits for the vertical
  // sync here instead, unless that wait is switched off.
  if (minimised && Hooks().RunsWhileInactive() != 0 && s.VSyncWaitOff == 0) DDraw_WaitVSync();
  return 0;
}

// Fits the source rectangle into the back buffer, by StretchRect when the sub back buffer has no
// texture and by a textured quad otherwise. The output rectangle starts as the whole back buffer
// and is adjusted by the host's scaling.
int Graphics_D3D9_SubBackBuffer_DrawToBackBuffer(const RECT* sourceRect) {
  D3D9SubBackBufferRecord& sub = D3D9SubBackBuffer;
  RECT output{0, 0, sub.BackBufferWidth, sub.BackBufferHeight};
  Host().ComputeFullScreenScaling(&output);
  const bool nearest = Hooks().ScreenScalingIsNearest() != 0;

  // The picture leaves borders, for example 1440 by 1080 inside 1920 by 1080, so the whole back
  // buffer is first cleared to the background colour. Otherwise old contents would show beside the
  // picture. Setting target 0 also resets the viewport to the full buffer, which lets the clear
  // reach the borders.
  if (output.right - output.left != sub.BackBufferWidth || output.bottom - output.top != sub.BackBufferHeight) {
    SavedTargetState saved;
    saved.Save();
    D3D9Dev_SetRenderTarget(0, sub.BackBuffer);
    for (DWORD i = 1; i < 8; ++i) D3D9Dev_SetRenderTarget(i, nullptr);
    D3D9Dev_SetRenderState(D3DRS_ZENABLE, FALSE);
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, BackgroundColour(), 1.0f);
    saved.Restore();
  }

  // Linear filtering is used only if the device reports it for StretchRect; otherwise the copy
  // falls back to point filtering.
  if (sub.Texture == nullptr) {
    const D3DTEXTUREFILTERTYPE filter =
        nearest || (sub.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    const HRESULT result = D3D9Dev_StretchRect(sub.Surface, sourceRect, sub.BackBuffer, &output, filter);
    if (result != S_OK) {
      WriteLogFormat(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(result));
      return -1;
    }
    return 0;
  }

  SavedTargetState saved;
  saved.Save();
  D3D9Dev_SetRenderTarget(0, sub.BackBuffer);
  for (DWORD i = 1; i < 8; ++i) D3D9Dev_SetRenderTarget(i, nullptr);
  // Without the back end's bracket the layer brackets the quad on the device itself.
  if (D3D9SceneBracketJoined()) {
    Hooks().BeginScene();
  } else {
    D3D9Dev_BeginScene();
  }
  const DWORD filter = nearest ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  D3D9Dev_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  D3D9Dev_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, FALSE);
  // Null shaders select the fixed-function pipeline, which reads the vertex layout from the FVF.
  // The shaders, stream, indices, textures and FVF set here are not put back afterwards, so a
  // later draw has to bind its own.
  D3D9Dev_SetVertexShader(nullptr);
  D3D9Dev_SetPixelShader(nullptr);
  D3D9Dev_SetStreamSource(nullptr, 0);
  D3D9Dev_SetIndices(nullptr);
  D3D9Dev_SetTexture(0, sub.Texture);
  for (DWORD stage = 1; stage < 8; ++stage) D3D9Dev_SetTexture(stage, nullptr);
  D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  const float width = static_cast<float>(sub.Width), height = static_cast<float>(sub.Height);
  // Direct3D 9 puts pixel centres at whole coordinates, so the quad is moved by half a pixel to
  // line up texels with pixels. For 640 texels on 640 pixels, the quad runs from -0.5 to 639.5 and
  // pixel 0 samples at 0.5 / 640, the middle of texel 0. Without the shift, linear filtering would
  // blur the picture.
  const float left = static_cast<float>(output.left) - 0.5f, right = static_cast<float>(output.right) - 0.5f;
  const float top = static_cast<float>(output.top) - 0.5f, bottom = static_cast<float>(output.bottom) - 0.5f;
  // Texture coordinates are fractions of the sub back buffer's size: a source from 0 to 320 in a
  // 640 wide buffer gives 0 to 0.5.
  const float u0 = static_cast<float>(sourceRect->left) / width, u1 = static_cast<float>(sourceRect->right) / width;
  const float v0 = static_cast<float>(sourceRect->top) / height, v1 = static_cast<float>(sourceRect->bottom) / height;
  // The order top left, top right, bottom left, bottom right makes a strip of two triangles that
  // share a diagonal. The positions are already in screen space, so rhw is 1.
  const Vertex quad[4] = {{left, top, 0, 1, 0xFFFFFFFFu, u0, v0},
                          {right, top, 0, 1, 0xFFFFFFFFu, u1, v0},
                          {left, bottom, 0, 1, 0xFFFFFFFFu, u0, v1},
                          {right, bottom, 0, 1, 0xFFFFFFFFu, u1, v1}};
  // The fields must match the FVF with no padding: 16 bytes of position, 4 of colour and 8 of
  // texture coordinates.
  static_assert(sizeof(Vertex) == 28);
  QuadStates states;
  states.Set();
  const HRESULT result = D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  states.Restore();
  if (D3D9SceneBracketJoined()) {
    Hooks().EndScene();
  } else {
    D3D9Dev_EndScene();
  }
  saved.Restore();
  // The draw's result is reported only after everything has been put back, so a failed draw leaves
  // the saved state restored too.
  return result == S_OK ? 0 : -1;
}

void Graphics_D3D9_FrontScreenTimer_Start(int arm) {
  if (arm == 0) return;
  EnsureWinApiTable();
  HWND window = MainWindow();
  // Setting a timer with the same window and identifier replaces the earlier one, so repeated
  // starts do not add up.
  if (window != nullptr && WinApiTable.SetTimerFunc != nullptr)
    WinApiTable.SetTimerFunc(window, kFrontScreenTimerId, 32, Graphics_D3D9_FrontScreenTimer_Proc);
}

void Graphics_D3D9_FrontScreenTimer_Proc(HWND window, UINT, UINT_PTR, DWORD) {
  // The timer is stopped first and set again at the end, so each 32 ms interval starts after the
  // present. No second tick can then enter this function while a present pumps window messages, as
  // the pool wait does.
  if (WinApiTable.KillTimerFunc != nullptr) WinApiTable.KillTimerFunc(window, kFrontScreenTimerId);
  // These two returns leave the timer stopped; redrawing resumes only after another start with a
  // non-zero argument.
  if (Hooks().FrontScreenIsDrawTarget() == 0) return;
  if (Host().IsLayeredWindow() != 0) return;
  // An inactive program presents nothing, but the timer is still set again, so redrawing picks up
  // once it is active.
  if (Hooks().IsAppActive() != 0) {
    Hooks().PresentScreenWithSubBackBuffer();
  }
  if (WinApiTable.SetTimerFunc != nullptr)
    WinApiTable.SetTimerFunc(window, kFrontScreenTimerId, 32, Graphics_D3D9_FrontScreenTimer_Proc);
}

}  // namespace ZeDod
