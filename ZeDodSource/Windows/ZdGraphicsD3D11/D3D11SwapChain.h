// The window side of the Direct3D 11 back end: one swap chain per window (256 slots), the
// screen-size depth buffer, the sub back buffer the game draws into, the simple transfer that
// copies a texture region into a render target as one textured quad, and the present that
// stretches the sub back buffer into the window's swap chain.
#pragma once

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

inline constexpr int kD3D11SwapChainSlots = 256;

struct SwapChainSlot {
  int Used;
  HWND Window;
  int MainTarget;
  int FullScreen;
  IDXGISwapChain* SwapChain;
  DXGI_SWAP_CHAIN_DESC Desc;
  IDXGIOutput* Output;
  ID3D11Texture2D* Buffer;
  D3D11_TEXTURE2D_DESC BufferDesc;
  ID3D11ShaderResourceView* BufferView;
  ID3D11RenderTargetView* BufferTarget;
};

struct SubBackBufferRecord {
  int Width, Height;
  ID3D11Texture2D* MultisampleTexture;
  ID3D11Texture2D* Texture;
  ID3D11RenderTargetView* TargetView;
  ID3D11ShaderResourceView* ResourceView;
};

struct D3D11DepthBufferRecord {
  ID3D11Texture2D* Texture;
  ID3D11DepthStencilView* View;
  int Width, Height, Bits;
};

struct D3D11SwapChainState {
  SwapChainSlot Slots[kD3D11SwapChainSlots];
  int UsedCount;
  int Current;  // the output slot (0: the main window)
  int FullScreenState;
  SubBackBufferRecord SubBackBuffer;
  D3D11DepthBufferRecord DepthBuffer;
};
D3D11SwapChainState& GetD3D11SwapChainState();

// The simple transfer's shaders: a vertex shader over (x, y, u, v, u2, v2) floats with its input
// layout, and a pixel shader sampling Texture0 (from the back end's shader set).
struct D3D11SimpleTransferShaders {
  ID3D11VertexShader* VertexShader;
  ID3D11InputLayout* Layout;
  ID3D11PixelShader* PixelShader;
  // The transfer of eight coordinate pairs per vertex (x, y, then eight u, v): a transfer drawn
  // from a vertex block needs them (null: such a transfer fails).
  ID3D11VertexShader* VertexShader8;
  ID3D11InputLayout* Layout8;
};

// The quad of a transfer given vertex by vertex (top-left, top-right, bottom-left,
// bottom-right): positions in destination pixels and eight texture-coordinate pairs each.
struct D3D11TransferVertexBlock {
  struct Vertex {
    float X, Y;
    float Coords[8][2];
  } Vertices[4];
};

// The front-screen timer's one input from the front end: the draw target (unanswered: the back
// screen, -2, so the timer does not present). The player leaves it unanswered: after a device
// re-creation the new screen is black until the program draws again, and the timer would show
// that over the background the re-creation presents.
struct D3D11PresentHost {
  int (*GetDrawTarget)() = [] { return -2; };
};
D3D11PresentHost& GetD3D11PresentHost();

// Present's rectangles, worked out from the window and screen state alone.
struct D3D11PresentLayout {
  int ScreenWidth, ScreenHeight;
  int BufferWidth, BufferHeight;
  int Windowed;
  int MainWindow;
  int LowResolution;  // 320 x 240 shown at 640 x 480
  double ScaleX, ScaleY;
  double ExtraScaleX, ExtraScaleY;  // other windows
  int HasDisplayRect;
  RECT DisplayRect;
  int Resizable, ExplicitScale;
  int ToolBarHeight;  // negative: no tool bar
  int ClientHeight;
  int HasClientDrawRect;
  RECT ClientDrawRect;
  int ResolutionKind;  // full screen
  RECT FullScreenOutput;
};
// 0, or -1 when the client drawing rectangle leaves nothing of the screen.
int D3D11ComputePresentRects(const D3D11PresentLayout& layout, RECT* source, RECT* destination);

int Graphics_D3D11_SwapChain_Add(HWND window);
int Graphics_D3D11_SwapChain_Create(int slot);
int Graphics_D3D11_SwapChain_BufferViews(int slot);
void Graphics_D3D11_SwapChain_ReleaseBufferViews(int slot);
int Graphics_D3D11_SwapChain_Remove(int slot);
int Graphics_D3D11_SwapChain_ReleaseAll();
int Graphics_D3D11_SwapChain_Resize(int slot, int width, int height);
// Makes the slot's swap chain and its views again (leaving full-screen state first).
int Graphics_D3D11_SwapChain_Recreate(int slot);
int Graphics_D3D11_SetFullscreenState(int fullScreen);

int Graphics_D3D11_DepthBuffer_Create();
int Graphics_D3D11_DepthBuffer_Release();
int Graphics_D3D11_SubBackBuffer_Create();
int Graphics_D3D11_SubBackBuffer_Release();
int Graphics_D3D11_SimpleTransferStates_Create();
int Graphics_D3D11_SimpleTransferStates_Release();

// Copies the source rectangle of a texture into the destination rectangle of a render target
// (null rectangles: the whole textures), point-sampled or bilinear, copied or alpha-blended.
// A pixel shader of the caller's replaces the plain copy; it may read a second texture (slot
// 1, its rectangle or the whole texture mapped onto the quad, its coordinates in the second
// pair) and a third (slot 2, sampled with wrapping point sampling when thirdWrap is set). With
// a vertex block the quad's positions and eight coordinate pairs per vertex come from the
// block instead of the rectangles.
int Graphics_D3D11_StretchRect(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                               ID3D11Texture2D* destination, ID3D11RenderTargetView* destinationView,
                               const RECT* destinationRect, int bilinear, int alphaBlend, int reserved = 0,
                               ID3D11PixelShader* pixelShader = nullptr, ID3D11Texture2D* second = nullptr,
                               ID3D11ShaderResourceView* secondView = nullptr, const RECT* secondRect = nullptr,
                               const D3D11TransferVertexBlock* vertices = nullptr, ID3D11Texture2D* third = nullptr,
                               ID3D11ShaderResourceView* thirdView = nullptr, int thirdWrap = 0);

int Graphics_D3D11_Present();

// Drawing straight to the front screen (-4) shows itself every 32 ms: the timer 0x7fff on the
// main window presents while the draw target stays the front screen.
inline constexpr UINT_PTR kD3D11FrontScreenTimerId = 0x7fff;
int Graphics_D3D11_StartFrontScreenTimer(int drawTarget);
void Graphics_D3D11_FrontScreenTimer_Proc(HWND window, UINT message, UINT_PTR id, DWORD time);

}  // namespace ZeDod
