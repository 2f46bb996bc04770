/*
 * Keeps one swap chain per window and brings the drawn picture to it. Drawing normally goes into a
 * screen-sized sub back buffer; the present works out which part of it lands where in the window's
 * buffer, copies or stretches it there and presents the chain. The chains, depth buffer and sub
 * back buffer live in one shared state, in which slot 0 is the main window, while the stretch
 * draws with a second set of fixed pipeline objects made on first need. A chain is made in two
 * steps, first the chain itself and then the views on its buffer, and those views must be released
 * before the buffer is resized.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d11/D3D11ViewDimensions.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

using namespace d3d11_detail;

// The single state behind the functions here; its Current field picks the slot that the present
// works on.
D3D11SwapChainState g_chains;
D3D11PresentHost g_presentHost;

// The simple transfer's fixed objects.
struct SimpleTransferObjects {
  ID3D11BlendState* Copy;
  ID3D11BlendState* AlphaBlend;
  ID3D11SamplerState* Point;
  ID3D11SamplerState* Bilinear;
  ID3D11SamplerState* PointWrap;
  ID3D11RasterizerState* Rasterizer;
  ID3D11DepthStencilState* DepthStencil;
  ID3D11Buffer* Vertices;  // four vertices of six floats
  ID3D11Buffer* Vertices8;  // four vertices of eighteen floats (a vertex block)
};
// A null member means not created yet, which lets the creation run again and fill only the gaps.
// Vertices8 is made apart from the rest, by the first transfer that brings a vertex block.
SimpleTransferObjects g_transfer;

constexpr UINT kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendOpAdd = 1;
// The numbers are Direct3D 11's own enumeration values; 0x15 is linear filtering for minification,
// magnification and mip levels.
constexpr UINT kFilterPoint = 0, kFilterLinear = 0x15, kAddressWrap = 1, kAddressClamp = 3, kComparisonAlways = 8;
constexpr UINT kFillSolid = 3, kCullBack = 3;
constexpr int kTransferVertexBytes = 24;
// Eighteen floats of 4 bytes: the x, y position and eight coordinate pairs, 2 + 16.
constexpr int kTransfer8VertexBytes = 72;


bool WindowExists(HWND window) {
  // Without the IsWindow entry in the table, a non-null handle counts as an existing window.
  return window != nullptr && (WinApiTable.IsWindowFunc == nullptr || WinApiTable.IsWindowFunc(window));
}

int Flush() { return Graphics_D3D11_VertexBatch_Flush(0, 0); }

void ReleaseSlot(SwapChainSlot& slot) {
  // The index comes from the slot's address, so the argument must be an element of g_chains.Slots
  // and not a copy. The buffer's views go first, then the chain they came from.
  Graphics_D3D11_SwapChain_ReleaseBufferViews(static_cast<int>(&slot - g_chains.Slots));
  ReleaseObject(slot.Output);
  ReleaseObject(slot.SwapChain);
}

DXGI_FORMAT DepthFormatOfRow(int row) { return D3D11DepthTextureFormat(row); }

// Cuts the destination's far edge to the buffer and the source's far edge in proportion to the
// two rectangles' extents.
void CutToBuffer(LONG& sourceFar, LONG sourceNear, LONG& destinationFar, LONG destinationNear, int buffer) {
  // Only far edges are cut. With source 0 to 640, destination 0 to 1280 and a buffer of 960, the
  // overhang is 320, the source loses 320 * 640 / 1280 = 160 and ends at 480, and the destination
  // ends at 960, so the scale of two is kept.
  if (destinationFar <= buffer) return;
  const LONG destinationExtent = destinationFar - destinationNear;
  // Uses the uncut destination edge, so it has to come before the assignment below; an extent of
  // zero or less skips the division.
  if (destinationExtent > 0) sourceFar -= (destinationFar - buffer) * (sourceFar - sourceNear) / destinationExtent;
  destinationFar = buffer;
}

}  // namespace

D3D11SwapChainState& GetD3D11SwapChainState() { return g_chains; }
D3D11PresentHost& GetD3D11PresentHost() { return g_presentHost; }

// Works from the layout alone, without device or window, and leaves both outputs untouched when it
// returns -1.
int D3D11ComputePresentRects(const D3D11PresentLayout& l, RECT* source, RECT* destination) {
  RECT src{0, 0, l.ScreenWidth, l.ScreenHeight};
  if (l.HasClientDrawRect) {
    src.left = std::max<LONG>(l.ClientDrawRect.left, 0);
    src.top = std::max<LONG>(l.ClientDrawRect.top, 0);
    src.right = std::min<LONG>(l.ClientDrawRect.right, l.ScreenWidth);
    src.bottom = std::min<LONG>(l.ClientDrawRect.bottom, l.ScreenHeight);
    // A client drawing rectangle that lies wholly outside the screen leaves nothing to show.
    if (src.left >= src.right || src.top >= src.bottom) return -1;
  }
  RECT dst{};
  if (l.Windowed && l.MainWindow && l.LowResolution) {
    // The low-resolution case replaces the source even when a client drawing rectangle was given:
    // 320x240 pixels go to 640x480 at scale 1, so each one is doubled.
    src = {0, 0, 320, 240};
    dst = {0, 0, static_cast<LONG>(640 * l.ScaleX), static_cast<LONG>(480 * l.ScaleY)};
  } else if (l.Windowed && l.MainWindow) {
    const LONG width = static_cast<LONG>(l.ScreenWidth * l.ScaleX);
    const LONG height = static_cast<LONG>(l.ScreenHeight * l.ScaleY);
    LONG x0 = 0, y0 = 0;
    // Centring applies only to a window whose size neither the user nor an explicit scale decides.
    const bool fixed = !l.Resizable && !l.ExplicitScale;
    if (l.HasDisplayRect && fixed) {
      // A display rectangle 1920 wide and a picture 640 wide give x0 = (1920 - 640) / 2 = 640. A
      // picture larger than the rectangle gives a negative start.
      x0 = (l.DisplayRect.right - l.DisplayRect.left - width) / 2;
      y0 = (l.DisplayRect.bottom - l.DisplayRect.top - height) / 2;
    }
    dst = {x0, y0, x0 + width, y0 + height};
    // A negative height means no tool bar. With one, the vertical position found above is
    // replaced, while the horizontal one stays.
    if (l.ToolBarHeight >= 0) {
      if (fixed) {
        // Aligned to the bottom of the client area: a client height of 520 and a picture of 480
        // put the top at 40.
        dst.top = l.ClientHeight - height;
        dst.bottom = l.ClientHeight;
      } else {
        dst.top = l.ToolBarHeight;
        dst.bottom = dst.top + height;
      }
    }
  } else if (l.Windowed) {
    // Windows other than the main one start at the top left and take the extra scale on top of the
    // common one.
    dst = {0, 0, static_cast<LONG>(l.ScreenWidth * l.ScaleX * l.ExtraScaleX),
           static_cast<LONG>(l.ScreenHeight * l.ScaleY * l.ExtraScaleY)};
  } else if (l.ResolutionKind == 2) {
    // Resolution kind 2 shows the screen one to one, without the full-screen scaling rectangle.
    dst = {0, 0, l.ScreenWidth, l.ScreenHeight};
  } else {
    dst = l.FullScreenOutput;
  }
  // Done last for every layout, so the far edges never pass the buffer; where they would, the
  // source shrinks with them instead of the picture being squeezed.
  CutToBuffer(src.right, src.left, dst.right, dst.left, l.BufferWidth);
  CutToBuffer(src.bottom, src.top, dst.bottom, dst.top, l.BufferHeight);
  *source = src;
  *destination = dst;
  return 0;
}

// ---------------------------------------------------------------- swap chains

int Graphics_D3D11_SwapChain_Add(HWND window) {
  int empty = -1;
  for (int i = 0; i < kD3D11SwapChainSlots; ++i) {
    // A window that already has a slot keeps it, so adding it twice returns the same index and
    // creates nothing.
    if (g_chains.Slots[i].Used && g_chains.Slots[i].Window == window) return i;
    if (!g_chains.Slots[i].Used && empty < 0) empty = i;
  }
  // Slots whose window has been destroyed are reclaimed before the table is judged full. The
  // lowest free index wins: if slot 3 was free and slot 1 is reclaimed here, the new window gets
  // slot 1.
  for (int i = 0; i < kD3D11SwapChainSlots; ++i)
    if (g_chains.Slots[i].Used && !WindowExists(g_chains.Slots[i].Window)) {
      Graphics_D3D11_SwapChain_Remove(i);
      if (empty < 0 || i < empty) empty = i;
    }
  if (g_chains.UsedCount >= kD3D11SwapChainSlots || empty < 0) return -1;
  SwapChainSlot& slot = g_chains.Slots[empty];
  slot = {};
  // The creation reads the window from the slot, so it must be set beforehand.
  slot.Window = window;
  slot.MainTarget = 1;
  // Used and the count change only after both steps succeed, so a failure just empties the slot
  // and the count still matches the used slots.
  if (Graphics_D3D11_SwapChain_Create(empty) < 0 || Graphics_D3D11_SwapChain_BufferViews(empty) < 0) {
    ReleaseSlot(slot);
    slot = {};
    return -1;
  }
  slot.Used = 1;
  ++g_chains.UsedCount;
  return empty;
}

// Makes the chain and finds its output for the window already stored in the slot; the buffer's
// views are left to the second step, which callers run next.
int Graphics_D3D11_SwapChain_Create(int index) {
  if (index < 0 || index >= kD3D11SwapChainSlots || !HasDevice()) return -1;
  SwapChainSlot& slot = g_chains.Slots[index];
  GraphicsBackendState& screen = GetGraphicsBackendState();
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  const int windowed = host.IsWindowedMode();
  int width = screen.ScreenWidth, height = screen.ScreenHeight;
  bool fullScreen = false;
  // Full screen needs all three: not windowed mode, a resolution kind other than 0 and a display
  // mode found by the host. Otherwise the chain is made windowed.
  if (!windowed && screen.ActiveResolutionKind != 0 && host.ChooseFullScreenDisplayMode(&width, &height) >= 0) {
    fullScreen = true;
    WriteLogFormat(u"[フルスクリーンモード %dx%d]", width, height);
  } else {
    // The mode search receives pointers to both values, so they are set back to the screen size
    // here.
    width = screen.ScreenWidth;
    height = screen.ScreenHeight;
    // Read for the log line only; the buffer takes the screen size, and the present fits it to the
    // client area later.
    RECT client{};
    if (WinApiTable.GetClientRectFunc != nullptr) WinApiTable.GetClientRectFunc(slot.Window, &client);
    WriteLogFormat(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, static_cast<int>(client.left),
                   static_cast<int>(client.top), static_cast<int>(client.right), static_cast<int>(client.bottom));
  }
  slot.FullScreen = fullScreen ? 1 : 0;
  if (fullScreen) g_chains.FullScreenState = 1;

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = static_cast<UINT>(width);
  desc.BufferDesc.Height = static_cast<UINT>(height);
  // A refresh rate of 0 means none was chosen, and 60/1 is asked for.
  desc.BufferDesc.RefreshRate = {static_cast<UINT>(screen.ScreenRefreshRate != 0 ? screen.ScreenRefreshRate : 60), 1};
  // The sub back buffer has this same format, which is what allows plain copies between the two.
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = 0x30;  // shader input and render-target output
  desc.BufferCount = 2;
  desc.OutputWindow = slot.Window;
  // The full-screen choice is handed to DXGI with the description, so the chain starts in that
  // mode and needs no switch afterwards.
  desc.Windowed = fullScreen ? FALSE : TRUE;
  desc.SwapEffect = 0;  // discard
  desc.Flags = 2;       // mode switches allowed
  HRESULT result;
  // The newer factory is preferred where it exists; both branches describe the same size, format,
  // usage and buffer count.
  if (D3D11ApiState.Factory2 != nullptr) {
    WriteLogText(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc1{desc.BufferDesc.Width, desc.BufferDesc.Height, desc.BufferDesc.Format, FALSE,
                                desc.SampleDesc, desc.BufferUsage, desc.BufferCount, 0 /* stretch */, 0, 0, desc.Flags};
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC full{desc.BufferDesc.RefreshRate, 0, 0, desc.Windowed};
    IDXGISwapChain1* chain = nullptr;
    result = DXGIFactory2_CreateSwapChainForHwnd(D3D11ApiState.Device, slot.Window, &desc1, &full, &chain);
    // IDXGISwapChain1 derives from IDXGISwapChain, so the slot holds either kind and later code
    // need not tell them apart.
    slot.SwapChain = chain;
    WriteLogFormat(u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x", static_cast<unsigned>(result));
  } else {
    WriteLogText(u"IDXGISwapChain を作成します.... ");
    result = DXGIFactory_CreateSwapChain(&desc, &slot.SwapChain);
    WriteLogFormat(u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x", static_cast<unsigned>(result));
  }
  if (result == S_OK) {
    // Takes the association only after the chain exists, since it concerns the window that the
    // chain is tied to.
    DXGIFactory_MakeWindowAssociation(slot.Window);
    WriteLogText(u"成功\n");
    DXGISwapChain_GetDesc(slot.SwapChain, &slot.Desc);
    WriteLogText(u"IDXGIOutput を取得します.... ");
    // Stored in the same result, so a chain without a containing output counts as a failed
    // creation and is released below.
    result = DXGISwapChain_GetContainingOutput(slot.SwapChain, &slot.Output);
    if (result == S_OK) WriteLogText(u"成功\n");
  }
  if (result != S_OK) {
    WriteLogFormat(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
    ReleaseSlot(slot);
    return -1;
  }
  return 0;
}

// Fetches buffer 0 and makes a shader view and a target view on it. The index is not checked here,
// so callers pass a valid one. What was obtained before a failure stays in the slot for the
// release function to drop.
int Graphics_D3D11_SwapChain_BufferViews(int index) {
  SwapChainSlot& slot = g_chains.Slots[index];
  if (slot.SwapChain == nullptr) return -1;
  if (DXGISwapChain_GetBuffer(slot.SwapChain, 0, &slot.Buffer) != S_OK)
    return Fail(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
  // The present compares this size with the client area to decide on a resize, so it is read anew
  // whenever the buffer is fetched.
  D3D11Tex2D_GetDesc(slot.Buffer, &slot.BufferDesc);
  // The null description gives a view of the whole texture in its own format.
  if (D3D11Dev_CreateShaderResourceView(slot.Buffer, nullptr, &slot.BufferView) != S_OK)
    return Fail(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
  if (D3D11Dev_CreateRenderTargetView(slot.Buffer, nullptr, &slot.BufferTarget) != S_OK)
    return Fail(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
  return 0;
}

void Graphics_D3D11_SwapChain_ReleaseBufferViews(int index) {
  if (index < 0 || index >= kD3D11SwapChainSlots) return;
  SwapChainSlot& slot = g_chains.Slots[index];
  // Both views refer to the buffer, so they are let go before it.
  ReleaseCounted(slot.BufferTarget);
  ReleaseCounted(slot.BufferView);
  ReleaseCounted(slot.Buffer);
}

int Graphics_D3D11_SwapChain_Remove(int index) {
  if (index < 0 || index >= kD3D11SwapChainSlots || !g_chains.Slots[index].Used) return -1;
  SwapChainSlot& slot = g_chains.Slots[index];
  // DXGI requires a chain to leave full screen before its last reference is released.
  if (slot.FullScreen && slot.SwapChain != nullptr) DXGISwapChain_SetFullscreenState(slot.SwapChain, FALSE, nullptr);
  ReleaseSlot(slot);
  // Clears Used and the window along with the pointers, which makes the slot free for the next
  // window.
  slot = {};
  --g_chains.UsedCount;
  return 0;
}

int Graphics_D3D11_SwapChain_ReleaseAll() {
  // Unused slots answer -1, which is ignored, so the loop needs no test of its own.
  for (int i = 0; i < kD3D11SwapChainSlots; ++i) Graphics_D3D11_SwapChain_Remove(i);
  g_chains.FullScreenState = 0;
  return 0;
}

int Graphics_D3D11_SwapChain_Resize(int index, int width, int height) {
  // A zero size is refused because DXGI would read it as a request to take the client area's size.
  if (index < 0 || index >= kD3D11SwapChainSlots || width == 0 || height == 0) return -1;
  SwapChainSlot& slot = g_chains.Slots[index];
  if (slot.SwapChain == nullptr) return -1;
  // ResizeBuffers fails while anything still holds a reference to the old buffers.
  Graphics_D3D11_SwapChain_ReleaseBufferViews(index);
  if (DXGISwapChain_ResizeBuffers(slot.SwapChain, static_cast<UINT>(width), static_cast<UINT>(height)) != S_OK)
    return Fail(u"バックバッファのサイズ変更に失敗しました\n");
  DXGISwapChain_GetDesc(slot.SwapChain, &slot.Desc);
  // The old texture and views are gone, so the slot can be drawn to again only after this
  // succeeds.
  return Graphics_D3D11_SwapChain_BufferViews(index);
}

// Rebuilds the chain in place, for instance after a change of mode. Window, Used and the count
// stay as they are, so the index remains valid for its holders, even when the rebuilding fails and
// the slot is left without a chain.
int Graphics_D3D11_SwapChain_Recreate(int index) {
  if (index < 0 || index >= kD3D11SwapChainSlots || !g_chains.Slots[index].Used) return -1;
  SwapChainSlot& slot = g_chains.Slots[index];
  if (slot.FullScreen && slot.SwapChain != nullptr) DXGISwapChain_SetFullscreenState(slot.SwapChain, FALSE, nullptr);
  ReleaseSlot(slot);
  if (Graphics_D3D11_SwapChain_Create(index) < 0 || Graphics_D3D11_SwapChain_BufferViews(index) < 0) {
    ReleaseSlot(slot);
    return -1;
  }
  return 0;
}

int Graphics_D3D11_SetFullscreenState(int fullScreen) {
  SwapChainSlot& main = g_chains.Slots[0];
  const int wanted = fullScreen ? 1 : 0;
  // Nothing to do is a success: no main chain, or the wanted mode is already recorded. Both sides
  // are 0 or 1, which makes the comparison valid for any non-zero argument.
  if (!main.Used || main.SwapChain == nullptr || wanted == g_chains.FullScreenState) return 0;
  DXGISwapChain_SetFullscreenState(main.SwapChain, wanted ? TRUE : FALSE, nullptr);
  g_chains.FullScreenState = wanted;
  return 0;
}

// ---------------------------------------------------------------- depth buffer, sub back buffer

int Graphics_D3D11_DepthBuffer_Release() {
  // The view is released before the texture it looks at.
  ReleaseCounted(g_chains.DepthBuffer.View);
  ReleaseCounted(g_chains.DepthBuffer.Texture);
  return 0;
}

int Graphics_D3D11_DepthBuffer_Create() {
  if (!HasDevice()) return -1;
  // The old buffer goes first, so a call after a change of screen size or depth setting builds a
  // new one.
  Graphics_D3D11_DepthBuffer_Release();
  WriteLogText(u"深度バッファを作成します.... ");
  const GraphicsBackendState& setting = GetGraphicsBackendState();
  const int requested = setting.DepthBufferSettingOn ? setting.DepthBufferBitDepth : 16;
  // Depths other than 24 and 32 become 16: a request for 15 gives 16 bits and row 0, 24 gives row
  // 1 and 32 gives row 2.
  const int bits = requested == 24 || requested == 32 ? requested : 16;
  const int row = bits == 32 ? 2 : bits == 24 ? 1 : 0;
  const GraphicsBackendState& screen = GetGraphicsBackendState();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(screen.ScreenWidth);
  desc.Height = static_cast<UINT>(screen.ScreenHeight);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DepthFormatOfRow(row);
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &g_chains.DepthBuffer.Texture) != S_OK)
    return Fail(u"深度バッファ用 Texture2D の作成に失敗しました\n");
  D3D11_DEPTH_STENCIL_VIEW_DESC view{desc.Format, D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
  if (D3D11Dev_CreateDepthStencilView(g_chains.DepthBuffer.Texture, &view, &g_chains.DepthBuffer.View) != S_OK) {
    // Leaves no texture without a view behind.
    ReleaseCounted(g_chains.DepthBuffer.Texture);
    return Fail(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
  }
  g_chains.DepthBuffer.Width = screen.ScreenWidth;
  g_chains.DepthBuffer.Height = screen.ScreenHeight;
  g_chains.DepthBuffer.Bits = bits;
  Graphics_D3D11_DeviceState_SetDepthStencilView(g_chains.DepthBuffer.Texture, g_chains.DepthBuffer.View);
  // 1.0 is the far end of the depth range, so the first pixels drawn pass an ordinary nearer-than
  // test. Only the depth part is cleared.
  D3D11Ctx_ClearDepthStencilView(g_chains.DepthBuffer.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
  WriteLogText(u"成功\n");
  return 0;
}

int Graphics_D3D11_SubBackBuffer_Release() {
  SubBackBufferRecord& sub = g_chains.SubBackBuffer;
  ReleaseCounted(sub.ResourceView);
  ReleaseCounted(sub.TargetView);
  ReleaseCounted(sub.Texture);
  ReleaseCounted(sub.MultisampleTexture);
  // Zeroes the size too; the null texture is what tells the creation that a new buffer is needed.
  sub = {};
  return 0;
}

int Graphics_D3D11_SubBackBuffer_Create() {
  SubBackBufferRecord& sub = g_chains.SubBackBuffer;
  // An existing buffer ends the call at once, so the present can ask for it on every frame.
  if (sub.Texture != nullptr) return 0;
  if (!HasDevice()) return -1;
  // Vertices still batched were meant for the old target and must reach it before its picture is
  // carried over.
  Flush();
  const GraphicsBackendState& screen = GetGraphicsBackendState();
  sub.Width = screen.ScreenWidth;
  sub.Height = screen.ScreenHeight;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(sub.Width);
  desc.Height = static_cast<UINT>(sub.Height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  // Needs both uses: the game draws into it, and the present samples it.
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  const auto failed = [&](const char16_t* text) {
    // Logged before the release, because the release zeroes the width and height used in the
    // message.
    FailFormatSize(text, desc.Format, sub.Width, sub.Height);
    Graphics_D3D11_SubBackBuffer_Release();
    return -1;
  };
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &sub.Texture) != S_OK)
    return failed(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  D3D11_RENDER_TARGET_VIEW_DESC target{desc.Format, D3D11_RTV_DIMENSION_TEXTURE2D, 0};
  if (D3D11Dev_CreateRenderTargetView(sub.Texture, &target, &sub.TargetView) != S_OK)
    return failed(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  D3D11_SHADER_RESOURCE_VIEW_DESC view{desc.Format, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1};
  if (D3D11Dev_CreateShaderResourceView(sub.Texture, &view, &sub.ResourceView) != S_OK)
    return failed(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");

  // What the window showed so far carries over; the swap chain's buffer is then cleared and the
  // game draws into the sub back buffer from here on.
  SwapChainSlot& main = g_chains.Slots[0];
  if (main.Used && main.Buffer != nullptr) {
    // Only the area both share is taken, at its own size: a 640x480 screen and an 800x600 buffer
    // carry over 640x480 from the top left.
    const LONG w = std::min<LONG>(sub.Width, static_cast<LONG>(main.BufferDesc.Width));
    const LONG h = std::min<LONG>(sub.Height, static_cast<LONG>(main.BufferDesc.Height));
    const RECT area{0, 0, w, h};
    // Of one size and format the two match pixel for pixel, and the transfer would store each
    // texel as it is: a copy gives the same picture without a draw, whose program the software
    // rasteriser would otherwise compile for this one use while the first frame waits.
    const bool samePixels = main.BufferDesc.Format == DXGI_FORMAT_R8G8B8A8_UNORM &&
                            main.BufferDesc.SampleDesc.Count <= 1 && w == sub.Width &&
                            h == sub.Height && static_cast<LONG>(main.BufferDesc.Width) == w &&
                            static_cast<LONG>(main.BufferDesc.Height) == h;
    if (samePixels) {
      // CopyResource needs equal sizes and compatible formats, which the test above establishes.
      D3D11Ctx_CopyResource(sub.Texture, main.Buffer);
    } else {
      Graphics_D3D11_StretchRect(main.Buffer, main.BufferView, &area, sub.Texture, sub.TargetView,
                                 &area, 0, 0);
    }
    const FLOAT clear[4] = {0, 0, 0, 0};
    D3D11Ctx_ClearRenderTargetView(main.BufferTarget, clear);
  }
  // Redirects drawing only after the old picture is in place, so new drawing lands on top of it.
  Graphics_D3D11_DeviceState_SetRenderTarget(sub.Texture, sub.TargetView, 0);
  return 0;
}

// ---------------------------------------------------------------- simple transfer

int Graphics_D3D11_SimpleTransferStates_Release() {
  ReleaseCounted(g_transfer.Copy);
  ReleaseCounted(g_transfer.AlphaBlend);
  ReleaseCounted(g_transfer.Point);
  ReleaseCounted(g_transfer.Bilinear);
  ReleaseCounted(g_transfer.PointWrap);
  ReleaseCounted(g_transfer.Rasterizer);
  ReleaseCounted(g_transfer.DepthStencil);
  ReleaseCounted(g_transfer.Vertices);
  ReleaseCounted(g_transfer.Vertices8);
  return 0;
}

int Graphics_D3D11_SimpleTransferStates_Create() {
  // Each object is created only while its pointer is null, so a call after a partial failure
  // resumes with the missing ones.
  if (!HasDevice()) return -1;
  WriteLogText(u"画像の単純転送処理の初期化... ");
  D3D11_BLEND_DESC blend{};
  // Source times one plus destination times zero stores the source unchanged; the mask 15 writes
  // all four channels.
  for (auto& target : blend.RenderTarget) target = {TRUE, kBlendOne, kBlendZero, kBlendOpAdd, kBlendOne, kBlendZero, kBlendOpAdd, 15};
  if (g_transfer.Copy == nullptr && D3D11Dev_CreateBlendState(&blend, &g_transfer.Copy) != S_OK)
    return Fail(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
  for (auto& target : blend.RenderTarget)
    target = {TRUE, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 15};
  if (g_transfer.AlphaBlend == nullptr && D3D11Dev_CreateBlendState(&blend, &g_transfer.AlphaBlend) != S_OK)
    return Fail(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
  const auto sampler = [](UINT filter, UINT address) {
    return D3D11_SAMPLER_DESC{filter, address, address, address, 0.0f, 16, kComparisonAlways, {0, 0, 0, 0}, -3.402823466e+38f,
                              3.402823466e+38f};
  };
  D3D11_SAMPLER_DESC s = sampler(kFilterPoint, kAddressClamp);
  if (g_transfer.Point == nullptr && D3D11Dev_CreateSamplerState(&s, &g_transfer.Point) != S_OK)
    return Fail(u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
  s = sampler(kFilterLinear, kAddressClamp);
  if (g_transfer.Bilinear == nullptr && D3D11Dev_CreateSamplerState(&s, &g_transfer.Bilinear) != S_OK)
    return Fail(u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
  s = sampler(kFilterPoint, kAddressWrap);
  if (g_transfer.PointWrap == nullptr && D3D11Dev_CreateSamplerState(&s, &g_transfer.PointWrap) != S_OK)
    return Fail(u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n");
  D3D11_RASTERIZER_DESC raster{kFillSolid, kCullBack, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
  if (g_transfer.Rasterizer == nullptr && D3D11Dev_CreateRasterizerState(&raster, &g_transfer.Rasterizer) != S_OK)
    return Fail(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthFunc = kComparisonAlways;
  depth.StencilReadMask = depth.StencilWriteMask = 255;
  depth.FrontFace = depth.BackFace = {1, 1, 1, kComparisonAlways};
  if (g_transfer.DepthStencil == nullptr && D3D11Dev_CreateDepthStencilState(&depth, &g_transfer.DepthStencil) != S_OK)
    return Fail(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
  if (g_transfer.Vertices == nullptr) {
    D3D11_BUFFER_DESC buffer{4 * kTransferVertexBytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (D3D11Dev_CreateBuffer(&buffer, nullptr, &g_transfer.Vertices) != S_OK) return -1;
  }
  WriteLogText(u"成功\n");
  return 0;
}

namespace {

// The simple transfer's shaders from the back end's shader set; -1 while the set has none.
int SimpleTransferShaders(D3D11SimpleTransferShaders* shaders) {
  shaders->VertexShader = D3D11ShaderPacks.Objects.SimpleTransferVertex[0];
  shaders->PixelShader = D3D11ShaderPacks.Objects.SimpleTransferPixel[0];
  shaders->Layout = D3D11SimpleTransferLayout;
  shaders->VertexShader8 = D3D11ShaderPacks.Objects.SimpleTransfer8Vertex[0];
  shaders->Layout8 = D3D11SimpleTransfer8Layout;
  return shaders->VertexShader != nullptr && shaders->PixelShader != nullptr ? 0 : -1;
}

}  // namespace

int Graphics_D3D11_StretchRect(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                               ID3D11Texture2D* destination, ID3D11RenderTargetView* destinationView,
                               const RECT* destinationRect, int bilinear, int alphaBlend, int,
                               ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                               ID3D11ShaderResourceView* secondView, const RECT* secondRect,
                               const D3D11TransferVertexBlock* block, ID3D11Texture2D* third,
                               ID3D11ShaderResourceView* thirdView, int thirdWrap) {
  if (!HasDevice() || source == nullptr || destination == nullptr || sourceView == nullptr || destinationView == nullptr)
    return -1;
  D3D11SimpleTransferShaders shaders{};
  if (SimpleTransferShaders(&shaders) < 0 ||
      (g_transfer.Vertices == nullptr && Graphics_D3D11_SimpleTransferStates_Create() < 0))
    return -1;
  if (block != nullptr) {
    if (shaders.VertexShader8 == nullptr || shaders.Layout8 == nullptr) return -1;
    if (g_transfer.Vertices8 == nullptr) {
      D3D11_BUFFER_DESC buffer{4 * kTransfer8VertexBytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                               D3D11_CPU_ACCESS_WRITE, 0, 0};
      if (D3D11Dev_CreateBuffer(&buffer, nullptr, &g_transfer.Vertices8) != S_OK) return -1;
    }
  }
  Flush();
  D3D11_TEXTURE2D_DESC from{}, to{};
  D3D11Tex2D_GetDesc(source, &from);
  D3D11Tex2D_GetDesc(destination, &to);
  const RECT src = sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(from.Width), static_cast<LONG>(from.Height)};
  const RECT dst = destinationRect != nullptr ? *destinationRect : RECT{0, 0, static_cast<LONG>(to.Width), static_cast<LONG>(to.Height)};
  const float dw = static_cast<float>(to.Width), dh = static_cast<float>(to.Height);
  const float sw = static_cast<float>(from.Width), sh = static_cast<float>(from.Height);
  const auto clipX = [&](float x) { return 2.0f * x / dw - 1.0f; };
  const auto clipY = [&](float y) { return -(2.0f * y / dh - 1.0f); };
  // The second texture's rectangle as coordinates (the whole texture without one).
  float u2[2] = {0.0f, 1.0f}, v2[2] = {0.0f, 1.0f};
  if (second != nullptr && secondRect != nullptr) {
    D3D11_TEXTURE2D_DESC other{};
    D3D11Tex2D_GetDesc(second, &other);
    const float ow = static_cast<float>(other.Width > 0 ? other.Width : 1);
    const float oh = static_cast<float>(other.Height > 0 ? other.Height : 1);
    u2[0] = static_cast<float>(secondRect->left) / ow;
    u2[1] = static_cast<float>(secondRect->right) / ow;
    v2[0] = static_cast<float>(secondRect->top) / oh;
    v2[1] = static_cast<float>(secondRect->bottom) / oh;
  }
  ID3D11Buffer* vertexBuffer = g_transfer.Vertices;
  UINT stride = kTransferVertexBytes;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (block != nullptr) {
    // Positions in destination pixels become clip space; the pairs go as they are.
    float vertices[4][18];
    for (int i = 0; i < 4; ++i) {
      const D3D11TransferVertexBlock::Vertex& v = block->Vertices[i];
      vertices[i][0] = clipX(v.X);
      vertices[i][1] = clipY(v.Y);
      for (int k = 0; k < 8; ++k) {
        vertices[i][2 + 2 * k] = v.Coords[k][0];
        vertices[i][3 + 2 * k] = v.Coords[k][1];
      }
    }
    vertexBuffer = g_transfer.Vertices8;
    stride = kTransfer8VertexBytes;
    if (D3D11Ctx_Map(vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
    std::memcpy(mapped.pData, vertices, sizeof vertices);
  } else {
    const auto x = [](LONG v) { return static_cast<float>(v); };
    // Top-left, top-right, bottom-left, bottom-right: clip-space x, y, then source u, v, then
    // the second texture's u, v.
    const float vertices[4][6] = {
        {clipX(x(dst.left)), clipY(x(dst.top)), x(src.left) / sw, x(src.top) / sh, u2[0], v2[0]},
        {clipX(x(dst.right)), clipY(x(dst.top)), x(src.right) / sw, x(src.top) / sh, u2[1], v2[0]},
        {clipX(x(dst.left)), clipY(x(dst.bottom)), x(src.left) / sw, x(src.bottom) / sh, u2[0], v2[1]},
        {clipX(x(dst.right)), clipY(x(dst.bottom)), x(src.right) / sw, x(src.bottom) / sh, u2[1], v2[1]},
    };
    if (D3D11Ctx_Map(vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
    std::memcpy(mapped.pData, vertices, sizeof vertices);
  }
  D3D11Ctx_Unmap(vertexBuffer, 0);

  D3D11Ctx_OMSetRenderTargets(1, &destinationView, nullptr);
  ID3D11ShaderResourceView* views[3] = {sourceView, second != nullptr ? secondView : nullptr,
                                        third != nullptr ? thirdView : nullptr};
  D3D11Ctx_PSSetShaderResources(0, 3, views);
  const D3D11_VIEWPORT viewport{0, 0, dw, dh, 0, 1};
  D3D11Ctx_RSSetViewports(&viewport);
  ID3D11SamplerState* sampler = bilinear ? g_transfer.Bilinear : g_transfer.Point;
  ID3D11SamplerState* samplers[3] = {sampler, sampler, thirdWrap ? g_transfer.PointWrap : sampler};
  D3D11Ctx_PSSetSamplers(0, 3, samplers);
  D3D11Ctx_RSSetState(g_transfer.Rasterizer);
  D3D11Ctx_OMSetDepthStencilState(g_transfer.DepthStencil);
  const FLOAT factor[4] = {1, 1, 1, 1};
  D3D11Ctx_OMSetBlendState(alphaBlend ? g_transfer.AlphaBlend : g_transfer.Copy, factor);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  D3D11Ctx_IASetInputLayout(block != nullptr ? shaders.Layout8 : shaders.Layout);
  D3D11Ctx_VSSetShader(block != nullptr ? shaders.VertexShader8 : shaders.VertexShader);
  D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : shaders.PixelShader);
  D3D11Ctx_IASetVertexBuffers(vertexBuffer, stride, 0);
  D3D11Ctx_Draw(4);
  Graphics_D3D11_DeviceState_Resend();  // what the transfer changed on the context
  return 0;
}

// ---------------------------------------------------------------- present

int Graphics_D3D11_Present() {
  if (!HasDevice()) return -1;
  GraphicsBackendState& screen = GetGraphicsBackendState();
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  SwapChainSlot& slot = g_chains.Slots[g_chains.Current];
  // An inactive program presents only while the window paints its inactive picture.
  const bool active = GetGraphicsModuleHost().IsAppActive() != 0;
  const bool paintsInactive = host.PaintsInactivePicture() != 0;
  if (!active && !paintsInactive && WindowExists(slot.Window)) return 0;

  const int windowed = host.IsWindowedMode();
  RECT clientDraw{};
  // The front end's window-client drawing rectangle.
  const bool hasClientDraw = screen.PresentRectFlag != 0;
  if (hasClientDraw) clientDraw = screen.PresentRect;
  if (windowed || screen.ActiveResolutionKind != 2 || hasClientDraw) Graphics_D3D11_SubBackBuffer_Create();
  Flush();
  if (!slot.Used || !WindowExists(slot.Window)) return 0;

  RECT client{};
  // The main window's client rectangle as the window system keeps it sizes the buffer.
  const bool kept = g_chains.Current == 0 && host.GetMainClientRect(&client) >= 0;
  if (!kept && WinApiTable.GetClientRectFunc != nullptr) WinApiTable.GetClientRectFunc(slot.Window, &client);
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  if (clientWidth != 0 && clientHeight != 0 &&
      (clientWidth != static_cast<int>(slot.BufferDesc.Width) || clientHeight != static_cast<int>(slot.BufferDesc.Height))) {
    Graphics_D3D11_SubBackBuffer_Create();
    Graphics_D3D11_SwapChain_Resize(g_chains.Current, clientWidth, clientHeight);
  }

  SubBackBufferRecord& sub = g_chains.SubBackBuffer;
  if (sub.Texture != nullptr && slot.Buffer != nullptr) {
    D3D11PresentLayout layout{};
    layout.ScreenWidth = screen.ScreenWidth;
    layout.ScreenHeight = screen.ScreenHeight;
    layout.BufferWidth = static_cast<int>(slot.BufferDesc.Width);
    layout.BufferHeight = static_cast<int>(slot.BufferDesc.Height);
    layout.Windowed = windowed;
    layout.MainWindow = g_chains.Current == 0;
    layout.LowResolution = screen.LowResolutionFlag;
    layout.ScaleX = layout.ScaleY = layout.ExtraScaleX = layout.ExtraScaleY = 1.0;
    host.GetWindowScaleFactors(&layout.ScaleX, &layout.ScaleY);
    // The window system's display rectangle: the maximised window's client area.
    layout.HasDisplayRect = host.GetMaximisedClientRect(&layout.DisplayRect) >= 0;
    layout.Resizable = host.IsUserResizable();
    layout.ExplicitScale = host.HasExplicitScale();
    layout.ToolBarHeight = host.GetToolBarClientHeight();
    layout.ClientHeight = clientHeight;
    layout.HasClientDrawRect = hasClientDraw;
    layout.ClientDrawRect = clientDraw;
    layout.ResolutionKind = screen.ActiveResolutionKind;
    layout.FullScreenOutput = {0, 0, layout.BufferWidth, layout.BufferHeight};
    host.ComputeFullScreenScaling(&layout.FullScreenOutput);
    RECT src{}, dst{};
    if (D3D11ComputePresentRects(layout, &src, &dst) < 0) return -1;
    if (layout.BufferWidth != sub.Width || layout.BufferHeight != sub.Height) {
      const int* rgba = GetDrawStateExtras().ClearColour;
      const FLOAT colour[4] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
      D3D11Ctx_ClearRenderTargetView(slot.BufferTarget, colour);
    }
    if (sub.MultisampleTexture != nullptr)
      D3D11Ctx_ResolveSubresource(sub.Texture, 0, sub.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    const int nearest = GetGraphicsState().ScalingFilter == 1 ? 1 : 0;
    // The whole screen onto the whole buffer, pixel for pixel: the transfer would sample each
    // texel at its centre and store it as it is, which is what a copy does without a draw.
    const RECT whole{0, 0, layout.BufferWidth, layout.BufferHeight};
    const auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    if (sub.MultisampleTexture == nullptr && sub.Width == layout.BufferWidth && sub.Height == layout.BufferHeight &&
        same(src, whole) && same(dst, whole)) {
      Flush();
      D3D11Ctx_CopyResource(slot.Buffer, sub.Texture);
    } else {
      Graphics_D3D11_StretchRect(sub.Texture, sub.ResourceView, &src, slot.Buffer, slot.BufferTarget, &dst,
                                 nearest ? 0 : 1, 0);
    }
  }

  // A layered window would take the back screen's pixels; no window of this library is layered.
  if (host.IsLayeredWindow()) return -1;
  if (slot.SwapChain != nullptr) {
    const UINT interval = screen.VSyncWaitOff ? 0 : 1;
    if (DXGISwapChain_Present(slot.SwapChain, interval) != S_OK) return -1;
    const bool runsInactive = host.RunsWhileInactive() != 0;
    const bool minimised = host.IsMinimised() != 0;
    if (runsInactive && !screen.VSyncWaitOff && minimised && slot.Output != nullptr) DXGIOutput_WaitForVBlank(slot.Output);
  }
  Graphics_Backend_ReapplyDrawStatesAfterPresent();
  return 0;
}

// ---------------------------------------------------------------- front-screen timer

int Graphics_D3D11_StartFrontScreenTimer(int drawTarget) {
  HWND window = g_chains.Slots[0].Window;
  if (drawTarget == -4 && window != nullptr && WinApiTable.SetTimerFunc != nullptr)
    WinApiTable.SetTimerFunc(window, kD3D11FrontScreenTimerId, 32, Graphics_D3D11_FrontScreenTimer_Proc);
  return 0;
}

void Graphics_D3D11_FrontScreenTimer_Proc(HWND window, UINT, UINT_PTR, DWORD) {
  if (WinApiTable.KillTimerFunc != nullptr) WinApiTable.KillTimerFunc(window, kD3D11FrontScreenTimerId);
  const int target = g_presentHost.GetDrawTarget();
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  if (target != -4 || host.IsLayeredWindow()) return;
  // The front end's present, through the sub back buffer as its own presents go.
  if (GetGraphicsModuleHost().IsAppActive() != 0) PresentScreenWithSubBackBuffer();
  Graphics_D3D11_StartFrontScreenTimer(target);
}

}  // namespace ZeDod
