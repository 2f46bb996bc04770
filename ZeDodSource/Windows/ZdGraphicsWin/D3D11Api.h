// The Direct3D 11 and DXGI interface layer: loads d3d11.dll and dxgi.dll at run time,
// creates the DXGI factory, picks the adapter, creates the device with its immediate context,
// and offers one small wrapper per interface method the back ends call, so the interface
// pointers live here alone. Creating wrappers count the objects they made per kind, releasing
// ones count them down, and the teardown writes the counts to the log. The _ASync wrappers
// let an asynchronous-load thread make a device call: it is handed to the main thread.
//
// Results: loading and creation 0 / -1; the wrappers pass the interface's result on and log
// nothing. Only the main thread calls the plain wrappers.
#pragma once

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

// The counted kinds, in the counters' order.
enum D3D11ObjectKind : int {
  D3D11_OBJECT_BUFFER,
  D3D11_OBJECT_TEXTURE1D,
  D3D11_OBJECT_TEXTURE2D,
  D3D11_OBJECT_TEXTURE3D,
  D3D11_OBJECT_SHADER_RESOURCE_VIEW,
  D3D11_OBJECT_RENDER_TARGET_VIEW,
  D3D11_OBJECT_DEPTH_STENCIL_VIEW,
  D3D11_OBJECT_INPUT_LAYOUT,
  D3D11_OBJECT_VERTEX_SHADER,
  D3D11_OBJECT_GEOMETRY_SHADER,
  D3D11_OBJECT_PIXEL_SHADER,
  D3D11_OBJECT_BLEND_STATE,
  D3D11_OBJECT_DEPTH_STENCIL_STATE,
  D3D11_OBJECT_RASTERIZER_STATE,
  D3D11_OBJECT_SAMPLER_STATE,
  D3D11_OBJECT_KIND_COUNT
};

// The layer's process-wide state; all null and 0 at load.
struct D3D11ApiStateRecord {
  HMODULE D3D11Module;
  HMODULE DXGIModule;
  IDXGIFactory* Factory;  // the base pointer every factory call uses
  IDXGIFactory1* Factory1;
  IDXGIFactory2* Factory2;
  IDXGIFactory6* Factory6;
  IDXGIAdapter* Adapter;
  IDXGIAdapter1* Adapter1;
  IDXGIAdapter2* Adapter2;
  IDXGIAdapter3* Adapter3;
  IDXGIAdapter4* Adapter4;
  ID3D11Device* Device;
  ID3D11DeviceContext* Context;
  ID3D11DeviceContext* DeferredContext;  // never created here; released when present
  IDXGIDevice1* DXGIDevice1;
  D3D_FEATURE_LEVEL FeatureLevel;
  int AdapterIndex;
};
extern D3D11ApiStateRecord D3D11ApiState;
extern int D3D11LiveObjectCounts[D3D11_OBJECT_KIND_COUNT];

// The adapters as the back end enumerates them before the device is made; the adapter
// choice indexes it.
inline constexpr int kAdapterInfoMaxAdapters = 16;
inline constexpr int kAdapterInfoMaxOutputs = 32;
struct AdapterInfoRecord {
  DXGI_ADAPTER_DESC Desc;
  int OutputCount;
  DXGI_OUTPUT_DESC Outputs[kAdapterInfoMaxOutputs];
};
struct AdapterInfoTableRecord {
  int Filled;  // set by the first enumeration of the run
  int AdapterCount;
  AdapterInfoRecord Adapters[kAdapterInfoMaxAdapters];
};
extern AdapterInfoTableRecord AdapterInfoTable;

// The answers of the layer's hooks before anything else is joined: the output window's client
// rectangle in desktop coordinates (GetClientRect and ClientToScreen; 0, or -1 without a
// window), the back-end host's windowed answer and the active full-screen resolution kind.
int D3D11OutputWindowDesktopRect(RECT* rect);
int D3D11HostWindowedMode();
int D3D11ActiveResolutionKind();

// What the layer asks of the rest of the library; every slot starts at the answer noted. Tests
// replace them; ResetD3D11ApiHooks brings those answers back.
struct D3D11ApiHooks {
  // The output window's client rectangle in desktop coordinates; 0, or -1 without a window.
  int (*GetWindowDesktopRect)(RECT* rect) = D3D11OutputWindowDesktopRect;
  int (*IsWindowedMode)() = D3D11HostWindowedMode;
  int (*GetResolutionKind)() = D3D11ActiveResolutionKind;
  int (*SetDwmCompositionEnabled)(int flag) = [](int) { return -1; };  // no compositor here
};
D3D11ApiHooks& GetD3D11ApiHooks();
void ResetD3D11ApiHooks();

// ---------------------------------------------------------------- loading and creation
int LoadD3D11Dll();
int LoadDXGIDll();
int UnloadDXGIDll();
int UnloadD3D11Dll();
int DXGI_CreateFactory();
int DXGI_ReleaseFactory();
int DXGI_FactoryExists();
int DXGI_Factory6Exists();
int D3D11_CreateDeviceAndContext();
int D3D11_ReleaseDeviceAndContext();
int D3D11_DeviceExists();
int D3D11Dev_FindMultisampleQuality(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int strict);
int D3D11_DumpObjectCounts();
ULONG ComObject_Release(IUnknown* object);
// Fills AdapterInfoTable once per run (later calls return 0 at once), with a factory of its
// own when none exists; -1 only when that factory could not be made.
int D3D11_EnumerateAdapters();
// The adapter index the window's rectangle selects from AdapterInfoTable (the choice of the
// device creation; exposed for the back end's own use).
int D3D11_ChooseAdapterIndex(const RECT& window, int currentIndex);
// Test hook: forget the adapter table so the next enumeration runs again.
void ResetAdapterInfoTableForTest();
// The Direct3D 11 back end's Device_Setup while only this layer exists: loads the modules and
// creates the device (logging each step), gives it all back and answers -1.
int Direct3D11LayerDeviceSetup();

// ---------------------------------------------------------------- device wrappers
HRESULT D3D11Dev_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                              ID3D11Buffer** buffer);
HRESULT D3D11Dev_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture2D** texture);
HRESULT D3D11Dev_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture3D** texture);
HRESULT D3D11Dev_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view);
HRESULT D3D11Dev_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view);
HRESULT D3D11Dev_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view);
HRESULT D3D11Dev_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                   SIZE_T length, ID3D11InputLayout** layout);
HRESULT D3D11Dev_CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11VertexShader** shader);
HRESULT D3D11Dev_CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                      ID3D11GeometryShader** shader);
HRESULT D3D11Dev_CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                   ID3D11PixelShader** shader);
HRESULT D3D11Dev_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
HRESULT D3D11Dev_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
HRESULT D3D11Dev_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
HRESULT D3D11Dev_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
HRESULT D3D11Dev_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels);

// ---------------------------------------------------------------- context wrappers
void D3D11Ctx_VSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer);
void D3D11Ctx_PSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer);
void D3D11Ctx_VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Ctx_GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Ctx_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Ctx_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
void D3D11Ctx_VSSetShader(ID3D11VertexShader* shader);
void D3D11Ctx_PSSetShader(ID3D11PixelShader* shader);
void D3D11Ctx_GSSetShader(ID3D11GeometryShader* shader);
void D3D11Ctx_Draw(UINT vertexCount, UINT startVertex = 0);
void D3D11Ctx_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
HRESULT D3D11Ctx_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped);
void D3D11Ctx_Unmap(ID3D11Resource* resource, UINT subresource);
void D3D11Ctx_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11Ctx_IASetVertexBuffers(ID3D11Buffer* buffer, UINT stride, UINT offset);
void D3D11Ctx_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
void D3D11Ctx_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);
void D3D11Ctx_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4]);
void D3D11Ctx_OMSetDepthStencilState(ID3D11DepthStencilState* state);
void D3D11Ctx_RSSetState(ID3D11RasterizerState* state);
void D3D11Ctx_RSSetViewports(const D3D11_VIEWPORT* viewport);
void D3D11Ctx_CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
void D3D11Ctx_UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT depthPitch);
void D3D11Ctx_ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format);
void D3D11Ctx_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]);
void D3D11Ctx_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil);
void D3D11Ctx_HSClearShader();
void D3D11Ctx_DSClearShader();
void D3D11Ctx_CSClearShader();
void D3D11Ctx_ClearState();
void D3D11Ctx_Flush();
void D3D11Tex2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);

// ---------------------------------------------------------------- DXGI wrappers
HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter);
HRESULT DXGIFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** adapter);
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
HRESULT DXGIFactory2_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                            IDXGISwapChain1** swapChain);
HRESULT DXGIFactory_MakeWindowAssociation(HWND window);
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output);
HRESULT DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output);
HRESULT DXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval);
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT buffer, ID3D11Texture2D** texture);
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target);
HRESULT DXGISwapChain_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc);
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output);
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT width, UINT height);

// ---------------------------------------------------------------- releases (counter -1 first)
ULONG D3D11Release_Buffer(ID3D11Buffer* object);
ULONG D3D11Release_Texture2D(ID3D11Texture2D* object);
ULONG D3D11Release_Texture3D(ID3D11Texture3D* object);
ULONG D3D11Release_ShaderResourceView(ID3D11ShaderResourceView* object);
ULONG D3D11Release_RenderTargetView(ID3D11RenderTargetView* object);
ULONG D3D11Release_DepthStencilView(ID3D11DepthStencilView* object);
ULONG D3D11Release_InputLayout(ID3D11InputLayout* object);
ULONG D3D11Release_VertexShader(ID3D11VertexShader* object);
ULONG D3D11Release_GeometryShader(ID3D11GeometryShader* object);
ULONG D3D11Release_PixelShader(ID3D11PixelShader* object);
ULONG D3D11Release_BlendState(ID3D11BlendState* object);
ULONG D3D11Release_DepthStencilState(ID3D11DepthStencilState* object);
ULONG D3D11Release_RasterizerState(ID3D11RasterizerState* object);
ULONG D3D11Release_SamplerState(ID3D11SamplerState* object);

// ---------------------------------------------------------------- the _ASync family
// With `loaderThread` 0 the call is made at once; otherwise it runs on the main thread and
// its result comes back.
ULONG D3D11Release_Buffer_ASync(ID3D11Buffer* object, int loaderThread);
ULONG D3D11Release_VertexShader_ASync(ID3D11VertexShader* object, int loaderThread);
ULONG D3D11Release_PixelShader_ASync(ID3D11PixelShader* object, int loaderThread);
ULONG D3D11Release_Texture2D_ASync(ID3D11Texture2D* object);
ULONG D3D11Release_Texture3D_ASync(ID3D11Texture3D* object);
ULONG D3D11Release_DepthStencilView_ASync(ID3D11DepthStencilView* object);
HRESULT D3D11Dev_CreateBuffer_ASync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Buffer** buffer, int loaderThread);
HRESULT D3D11Dev_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                       ID3D11Texture2D** texture, int loaderThread);
HRESULT D3D11Dev_CreateTexture3D_ASync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                       ID3D11Texture3D** texture);
HRESULT D3D11Dev_CreateShaderResourceView_ASync(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                ID3D11ShaderResourceView** view, int loaderThread);
HRESULT D3D11Dev_CreateRenderTargetView_ASync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                              ID3D11RenderTargetView** view, int loaderThread);
HRESULT D3D11Dev_CreateDepthStencilView_ASync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                              ID3D11DepthStencilView** view, int loaderThread);
HRESULT D3D11Dev_CreateVertexShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                          ID3D11VertexShader** shader, int loaderThread);
HRESULT D3D11Dev_CreateGeometryShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                            ID3D11GeometryShader** shader, int loaderThread);
HRESULT D3D11Dev_CreatePixelShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                         ID3D11PixelShader** shader, int loaderThread);
int D3D11Dev_FindMultisampleQuality_ASync(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int strict,
                                          int loaderThread);
HRESULT D3D11Ctx_Map_ASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                           D3D11_MAPPED_SUBRESOURCE* mapped);
void D3D11Ctx_Unmap_ASync(ID3D11Resource* resource, UINT subresource);
int D3D11Ctx_UpdateSubresource_ASync(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                     const void* data, UINT rowPitch, UINT depthPitch, int loaderThread);
int D3D11Ctx_ClearRenderTargetView_ASync(ID3D11RenderTargetView* view, const FLOAT colour[4], int loaderThread);
int D3D11Ctx_ClearDepthStencilView_ASync(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil,
                                         int loaderThread);
ULONG ComObject_Release_ASync(IUnknown* object, int loaderThread);

}  // namespace ZeDod
