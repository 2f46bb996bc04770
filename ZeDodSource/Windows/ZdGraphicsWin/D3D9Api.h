// The Direct3D 9 interface layer: loads d3d9.dll at run time, creates the IDirect3D9 object
// (the Ex variant first unless switched off) and the device with its present parameters, and
// offers one small wrapper per interface method the back end calls, so the interface pointers
// live here alone. The _ASync wrappers let an asynchronous-load thread make a device call: it
// is handed to the main thread. Also here: the sub back buffer's transfer to the back buffer
// with the swap chain's Present, the quad that scales it into a full-screen back buffer, the
// front-screen redraw timer, and the packing of the draw brightness and alpha into a vertex
// colour, which both device back ends use.
//
// Results: loading and creation 0 / -1 (-2: no Ex device); the wrappers pass the interface's
// result on and log nothing. Only the main thread calls the plain wrappers.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

// The layer's process-wide state; null and 0 at load.
struct D3D9ApiStateRecord {
  HMODULE Module;
  IDirect3D9* Object;
  IDirect3D9Ex* ObjectEx;  // the same object when Direct3DCreate9Ex made it
  IDirect3DDevice9* Device;
  IDirect3DDevice9Ex* DeviceEx;  // the same device when it was made by CreateDeviceEx
  IDirect3DSwapChain9* SwapChain;
  // The back end's settings this layer reads and writes: the multisample type and quality,
  // the hardware-vertex-processing flag and the device's vertex shader version.
  int MultiSampleType;
  int MultiSampleQuality;
  int HardwareVertexProcessing;
  DWORD VertexShaderVersion;
  // A test hook: TestCooperativeLevel reports the device lost while set.
  int ForceDeviceLostForTest;
};
extern D3D9ApiStateRecord D3D9ApiState;

// The sub back buffer as the back end keeps it (the back end fills it; the transfer reads it).
struct D3D9SubBackBufferRecord {
  IDirect3DSurface9* Surface;
  IDirect3DTexture9* Texture;  // or null when the sub back buffer is a plain surface
  int Width, Height;
  D3DFORMAT Format;
  IDirect3DSurface9* BackBuffer;
  int BackBufferWidth, BackBufferHeight;
  DWORD StretchRectFilterCaps;
};
extern D3D9SubBackBufferRecord D3D9SubBackBuffer;

// The answers of the layer's hooks that need more than a line: the multimedia timer as the pool
// waits' clock, and the front screen's present through the sub back buffer.
int D3D9LayerMilliseconds();
int D3D9LayerPresentFrontScreen();

// What the layer asks of the rest of the library and of the back end. Every slot starts at the
// answer noted, that of a layer without the rest of the library. Tests replace them;
// ResetD3D9ApiHooks brings those answers back.
struct D3D9ApiHooks {
  int (*FpuPreserve)() = [] { return 0; };
  int (*GetBackgroundColour)(int rgb[3]) = [](int*) { return -1; };  // negative: none (black)
  // Negative: no compositor here (nothing done, nothing logged).
  int (*SetDwmCompositionEnabled)(int flag) = [](int) { return -1; };
  void (*SetGraphicsInterfaceName)(const char16_t* name) = [](const char16_t*) {};
  int (*ScreenScalingIsNearest)() = [] { return 0; };  // linear
  // The back end's scene bracket (without the back end: the layer brackets on the device
  // itself, D3D9SceneBracketJoined says which) and the model layer's pending draw (nothing).
  int (*BeginScene)() = [] { return 0; };
  int (*EndScene)() = [] { return 0; };
  int (*FlushPendingModelDraw)() = [] { return 0; };
  // The layered window's image from the back screen (refused, -1).
  int (*UpdateLayeredWindowFromScreen)() = [] { return -1; };
  // Window state (0; the library's own window, active).
  int (*IsMinimised)() = [] { return 0; };
  int (*IsMaximised)() = [] { return 0; };
  int (*IsUserResizable)() = [] { return 0; };
  int (*HasExplicitScale)() = [] { return 0; };
  int (*IsOwnWindow)() = [] { return 1; };
  int (*TakeFreshMaximisation)() = [] { return 0; };  // clears the report
  int (*RunsWhileInactive)() = [] { return 0; };
  int (*IsAppActive)() = [] { return 1; };
  // The system-memory surface pool: the entry, -1 while every match is busy, -2 when the
  // surface cannot be made (without a pool: -2, none can be had).
  int (*SysMemPool_GetSurface)(int width, int height, D3DFORMAT format, IDirect3DSurface9** surface) =
      [](int, int, D3DFORMAT, IDirect3DSurface9**) { return -2; };
  void (*SysMemPool_ReturnSurface)(int entry) = [](int) {};
  // The window-message pump of a wait; nonzero: the program ends (without a pump: 1, so a wait
  // ends at once).
  int (*ProcessWindowMessages)() = [] { return 1; };
  // The millisecond clock of the pool waits (the multimedia timer).
  int (*GetTimeMilliseconds)() = D3D9LayerMilliseconds;
  // Converts the user-supplied screen image into locked rows of the given format (nothing, -1).
  int (*ConvertUserScreenImage)(void* rows, int pitch, D3DFORMAT format, int width, int height) =
      [](void*, int, D3DFORMAT, int, int) { return -1; };
  // The front screen: whether it is still the draw target (screen -4, selector 0; not the
  // target) and its present through the sub back buffer (Graphics_D3D9_SubBackBuffer_Transfer).
  int (*FrontScreenIsDrawTarget)() = [] { return 0; };
  int (*PresentScreenWithSubBackBuffer)() = D3D9LayerPresentFrontScreen;
};
D3D9ApiHooks& GetD3D9ApiHooks();
void ResetD3D9ApiHooks();
// Whether the back end joined its scene bracket to the layer.
int D3D9SceneBracketJoined();
// The windows the layer works with (from the back-end host): the output window (the library's
// window when there is no other), the library's main window (the output window when there is
// none), and whether the screen mode is windowed.
HWND GetD3D9OutputWindow();
HWND GetD3D9MainWindow();
int D3D9_IsWindowed();

// The adapter the device goes on: the display SelectDisplay chose when one was chosen (and the
// object has that many adapters), else adapter 0.
int D3D9_SelectedAdapter();

// ---------------------------------------------------------------- loading and creation
int LoadD3D9Dll();
int UnloadD3D9Dll();
int D3D9_CreateObject();
int D3D9_ReleaseObject();
int D3D9_ObjectExists();
int D3D9_IsEx();
int D3D9_CreateDeviceObject();
int D3D9_ReleaseDeviceObject();
int D3D9_DeviceExists();
int D3D9Dev_TestCooperativeLevel();
int D3D9_FindMultiSampleType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict);
// The Direct3D 9 back end's Device_Setup while only this layer exists: d3d9.dll, DirectDraw,
// the object and the device are made (logging each step, with the retry without Ex), then
// everything is given back and the set-up answers -1.
int Direct3D9LayerDeviceSetup();

// ---------------------------------------------------------------- IDirect3D9 wrappers (HAL)
HRESULT D3D9_GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9* identifier);
UINT D3D9_GetAdapterModeCount(UINT adapter);
HRESULT D3D9_GetAdapterDisplayMode(D3DDISPLAYMODE* mode);
HRESULT D3D9_CheckDeviceFormat(UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                               D3DFORMAT format);
HRESULT D3D9_CheckDeviceMultiSampleType(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* quality);
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                    D3DFORMAT depthFormat);
HRESULT D3D9_GetDeviceCaps(UINT adapter, D3DCAPS9* caps);
HMONITOR D3D9_GetAdapterMonitor(UINT adapter);

// ---------------------------------------------------------------- device wrappers
HRESULT D3D9Dev_SetDialogBoxMode(BOOL enable);
HRESULT D3D9Dev_GetDeviceCaps(D3DCAPS9* caps);
HRESULT D3D9Dev_GetBackBuffer(IDirect3DSurface9** surface);
HRESULT D3D9Dev_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared);
HRESULT D3D9Dev_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* shared);
HRESULT D3D9Dev_CreateVolumeTexture(D3DPOOL pool, IDirect3DVolumeTexture9** texture);
HRESULT D3D9Dev_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9Dev_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9Dev_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9Dev_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer);
HRESULT D3D9Dev_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer);
HRESULT D3D9Dev_UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const POINT* destinationPoint);
HRESULT D3D9Dev_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);
HRESULT D3D9Dev_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination);
HRESULT D3D9Dev_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter);
HRESULT D3D9Dev_ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour);
HRESULT D3D9Dev_SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT D3D9Dev_GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
HRESULT D3D9Dev_SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT D3D9Dev_GetDepthStencilSurface(IDirect3DSurface9** surface);
HRESULT D3D9Dev_BeginScene();
HRESULT D3D9Dev_EndScene();
HRESULT D3D9Dev_Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z);
HRESULT D3D9Dev_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT D3D9Dev_SetViewport(const D3DVIEWPORT9* viewport);
HRESULT D3D9Dev_GetViewport(D3DVIEWPORT9* viewport);
HRESULT D3D9Dev_SetMaterial(const D3DMATERIAL9* material);
HRESULT D3D9Dev_GetMaterial(D3DMATERIAL9* material);
HRESULT D3D9Dev_SetLight(DWORD index, const D3DLIGHT9* light);
HRESULT D3D9Dev_LightEnable(DWORD index, BOOL enable);
HRESULT D3D9Dev_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT D3D9Dev_GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
HRESULT D3D9Dev_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT D3D9Dev_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT D3D9Dev_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT D3D9Dev_GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
HRESULT D3D9Dev_SetScissorRect(const RECT* rect);
HRESULT D3D9Dev_DrawIndexedTriangleList(INT baseVertex, UINT vertexCount, UINT startIndex, UINT primitiveCount);
HRESULT D3D9Dev_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride);
HRESULT D3D9Dev_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertices, UINT primitives, const void* indices,
                                       D3DFORMAT indexFormat, const void* data, UINT stride);
HRESULT D3D9Dev_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made);
HRESULT D3D9Dev_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT D3D9Dev_SetFVF(DWORD fvf);
HRESULT D3D9Dev_CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
HRESULT D3D9Dev_SetVertexShader(IDirect3DVertexShader9* shader);
HRESULT D3D9Dev_CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
HRESULT D3D9Dev_SetPixelShader(IDirect3DPixelShader9* shader);
// Called before each draw with the pixel shader (null: none) and render target 0 the device
// holds: the mask screen sends a draw it cannot limit in the same pass into its colour buffer
// (null: nothing).
extern void (*D3D9BeforeDrawHook)(IDirect3DPixelShader9* boundPixelShader, IDirect3DSurface9* boundTarget);
HRESULT D3D9Dev_SetVertexShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9Dev_SetVertexShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9Dev_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9Dev_SetPixelShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9Dev_SetPixelShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9Dev_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9Dev_SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride);
HRESULT D3D9Dev_SetIndices(IDirect3DIndexBuffer9* buffer);

// ---------------------------------------------------------------- resource wrappers
HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface);
HRESULT D3D9Tex_LockRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                         DWORD flags);
HRESULT D3D9Tex_UnlockRect(IDirect3DTexture9* texture, UINT level);
HRESULT D3D9Cube_GetCubeMapSurface(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                   IDirect3DSurface9** surface);
HRESULT D3D9Cube_LockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                          const RECT* rect, DWORD flags);
HRESULT D3D9Cube_UnlockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level);
HRESULT D3D9Surf_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT D3D9Surf_UnlockRect(IDirect3DSurface9* surface);
HRESULT D3D9Buf_Lock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9Buf_Unlock(IDirect3DVertexBuffer9* buffer);
HRESULT D3D9Buf_Lock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9Buf_Unlock(IDirect3DIndexBuffer9* buffer);

// ---------------------------------------------------------------- the _ASync family
// With `loaderThread` 0 the call is made at once; otherwise it runs on the main thread and
// its result comes back.
HRESULT D3D9Dev_CreateRenderTarget_ASync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                         DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared,
                                         int loaderThread);
HRESULT D3D9Dev_CreateDepthStencilSurface_ASync(UINT width, UINT height, D3DFORMAT format,
                                                D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                IDirect3DSurface9** surface, HANDLE* shared, int loaderThread);
HRESULT D3D9Dev_CreateTexture_ASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DTexture9** texture, HANDLE* shared, int loaderThread);
HRESULT D3D9Dev_CreateCubeTexture_ASync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DCubeTexture9** texture, HANDLE* shared, int loaderThread);
HRESULT D3D9Dev_CreateOffscreenPlainSurface_ASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DSurface9** surface, HANDLE* shared, int loaderThread);
int D3D9Dev_CreateVertexBuffer_ASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, int loaderThread);
int D3D9Dev_CreateIndexBuffer_ASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, int loaderThread);
HRESULT D3D9Dev_ColorFill_ASync(IDirect3DSurface9* surface, const RECT* rect, DWORD colour, int loaderThread);
HRESULT D3D9Dev_UpdateSurface_ASync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                    const POINT* destinationPoint, int loaderThread);
HRESULT D3D9Dev_UpdateTexture_ASync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination,
                                    int loaderThread);
HRESULT D3D9Dev_CreateVertexShader_ASync(const DWORD* function, IDirect3DVertexShader9** shader, int loaderThread);
HRESULT D3D9Dev_CreatePixelShader_ASync(const DWORD* function, IDirect3DPixelShader9** shader, int loaderThread);
HRESULT D3D9Tex_GetSurfaceLevel_ASync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                      int loaderThread);
HRESULT D3D9Tex_LockRect_ASync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags, int loaderThread);
HRESULT D3D9Tex_UnlockRect_ASync(IDirect3DTexture9* texture, UINT level, int loaderThread);
HRESULT D3D9Cube_GetCubeMapSurface_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                         IDirect3DSurface9** surface, int loaderThread);
HRESULT D3D9Cube_LockRect_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int loaderThread);
HRESULT D3D9Cube_UnlockRect_ASync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                  int loaderThread);
HRESULT D3D9Surf_LockRect_ASync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                                int loaderThread);
HRESULT D3D9Surf_UnlockRect_ASync(IDirect3DSurface9* surface, int loaderThread);
HRESULT D3D9Buf_Lock_ASync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                           int loaderThread);
HRESULT D3D9Buf_Unlock_ASync(IDirect3DVertexBuffer9* buffer, int loaderThread);
HRESULT D3D9Buf_Lock_ASync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                           int loaderThread);
HRESULT D3D9Buf_Unlock_ASync(IDirect3DIndexBuffer9* buffer, int loaderThread);
int D3D9_FindMultiSampleType_ASync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict,
                                   int loaderThread);

// ---------------------------------------------------------------- the pool wait
// Waits for an entry of a system-memory pool: `get` answers the entry (0 or more), -1 when
// every match is busy or -2 when the object could not be made. Busy answers pump the window
// messages and sleep 1 ms before the next ask; -2, the end of the program (the pump's answer)
// or 2000 ms of busy answers end the wait with -1.
int D3D9_WaitForPoolEntry(int (*get)(void* context), void* context);
template <typename Get>
int D3D9_WaitForPoolEntry(Get get) {
  return D3D9_WaitForPoolEntry([](void* context) { return (*static_cast<Get*>(context))(); }, &get);
}

// ---------------------------------------------------------------- present and the rest
int Graphics_D3D9_SubBackBuffer_Transfer();
int Graphics_D3D9_SubBackBuffer_DrawToBackBuffer(const RECT* sourceRect);
void Graphics_D3D9_FrontScreenTimer_Start(int arm);
void Graphics_D3D9_FrontScreenTimer_Proc(HWND window, UINT message, UINT_PTR id, DWORD time);
// The draw brightness (0xRRGGBB) and the blend alpha packed into a vertex colour:
// A<<24 | R<<16 | G<<8 | B, or A<<24 | B<<16 | G<<8 | R with the colour byte-order flag.
std::uint32_t GetDrawDiffuseColour(int blendMode, int blendParam, std::uint32_t brightness, int byteOrderFlag);

// Back to a fresh process: state, hooks, sub back buffer record (tests).
void ResetD3D9ApiForTest();

}  // namespace ZeDod
