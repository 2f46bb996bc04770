// One wrapper per interface method the back ends call, the counted releases and the _ASync
// family that hands a loader thread's call to the main thread.
#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/MainThreadCall.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod {

namespace {

// Forwards Direct3D 11 and DXGI calls to the device, context and factories held in the shared
// D3D11ApiState, or to the object passed in, so the matching member has to be set before a wrapper
// runs. A creation that answers S_OK raises the D3D11LiveObjectCounts entry for its kind, and the
// release of the same kind lowers it, which keeps each count equal to the references still to be
// given back. The _ASync forms that take a loaderThread flag call themselves again through
// OnMainThread with the flag at 0, so the second pass reaches the plain wrapper. The _ASync forms
// without that flag run on the thread that calls them.
ID3D11Device* Device() { return D3D11ApiState.Device; }
ID3D11DeviceContext* Context() { return D3D11ApiState.Context; }

// A creation's result, counting the object only when the method answered exactly S_OK.
HRESULT Counted(HRESULT result, D3D11ObjectKind kind) {
  // S_FALSE also passes a SUCCEEDED test, but Direct3D answers it when a creation is only
  // validated with a null output pointer and no object is made. Comparing with S_OK keeps such a
  // call from raising a count that no release would ever lower.
  if (result == S_OK) ++D3D11LiveObjectCounts[kind];
  return result;
}

// The count falls by one for each call, whatever reference count Release then answers, because it
// follows references and not destroyed objects. The object must not be null and the kind must be
// the one it was created under, or two counts drift apart. The count is lowered first since the
// object may be gone after Release.
template <typename Interface>
ULONG CountedRelease(Interface* object, D3D11ObjectKind kind) {
  --D3D11LiveObjectCounts[kind];
  return object->Release();
}

}  // namespace

// ---------------------------------------------------------------- device

HRESULT D3D11Dev_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                              ID3D11Buffer** buffer) {
  // A null initial pointer leaves the buffer contents undefined, and Direct3D refuses it for an
  // immutable buffer.
  return Counted(Device()->CreateBuffer(desc, initial, buffer), D3D11_OBJECT_BUFFER);
}
// The initial array, when given, needs one entry for each subresource, which is mip levels times
// array slices: a texture with 3 mips and 2 slices reads 6 entries.
HRESULT D3D11Dev_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture2D** texture) {
  return Counted(Device()->CreateTexture2D(desc, initial, texture), D3D11_OBJECT_TEXTURE2D);
}
// A volume texture has no array slices, so the initial data holds one entry for each mip level,
// and each entry uses the depth pitch as well as the row pitch.
HRESULT D3D11Dev_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Texture3D** texture) {
  return Counted(Device()->CreateTexture3D(desc, initial, texture), D3D11_OBJECT_TEXTURE3D);
}
// A null desc makes a view of the whole resource in the resource's own format, which fails for a
// typeless one. The view holds its own reference on the resource, so releasing the texture first
// does not destroy it while the view lives.
HRESULT D3D11Dev_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view) {
  return Counted(Device()->CreateShaderResourceView(resource, desc, view), D3D11_OBJECT_SHADER_RESOURCE_VIEW);
}
// The resource must have been created with the render target bind flag. As with the other views,
// the count raised here is separate from that of the texture underneath, and both need their own
// release.
HRESULT D3D11Dev_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view) {
  return Counted(Device()->CreateRenderTargetView(resource, desc, view), D3D11_OBJECT_RENDER_TARGET_VIEW);
}
// Needs a resource with the depth stencil bind flag. A typeless texture needs a desc that names a
// depth format, since there is none to take over from it.
HRESULT D3D11Dev_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view) {
  return Counted(Device()->CreateDepthStencilView(resource, desc, view), D3D11_OBJECT_DEPTH_STENCIL_VIEW);
}
// The bytecode is that of a vertex shader whose input signature the elements have to match. Its
// length is in bytes while count is in elements. The layout can serve other shaders with the same
// input signature.
HRESULT D3D11Dev_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                   SIZE_T length, ID3D11InputLayout** layout) {
  return Counted(Device()->CreateInputLayout(elements, count, bytecode, length, layout), D3D11_OBJECT_INPUT_LAYOUT);
}
// Bytecode and length describe a compiled shader, not source text. The class linkage may be null
// when the shader uses no dynamic linking.
HRESULT D3D11Dev_CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11VertexShader** shader) {
  return Counted(Device()->CreateVertexShader(bytecode, length, linkage, shader), D3D11_OBJECT_VERTEX_SHADER);
}
HRESULT D3D11Dev_CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                      ID3D11GeometryShader** shader) {
  return Counted(Device()->CreateGeometryShader(bytecode, length, linkage, shader), D3D11_OBJECT_GEOMETRY_SHADER);
}
HRESULT D3D11Dev_CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                   ID3D11PixelShader** shader) {
  return Counted(Device()->CreatePixelShader(bytecode, length, linkage, shader), D3D11_OBJECT_PIXEL_SHADER);
}
// Direct3D hands back an existing object when an identical state was made before, with one more
// reference on it. Two calls with the same desc therefore raise the count by 2 although one object
// exists, and two releases bring it back to 0.
HRESULT D3D11Dev_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  return Counted(Device()->CreateBlendState(desc, state), D3D11_OBJECT_BLEND_STATE);
}
// Shares the duplicate rule of the blend states: the count follows references, so each successful
// call needs its own release.
HRESULT D3D11Dev_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  return Counted(Device()->CreateDepthStencilState(desc, state), D3D11_OBJECT_DEPTH_STENCIL_STATE);
}
HRESULT D3D11Dev_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  return Counted(Device()->CreateRasterizerState(desc, state), D3D11_OBJECT_RASTERIZER_STATE);
}
HRESULT D3D11Dev_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  return Counted(Device()->CreateSamplerState(desc, state), D3D11_OBJECT_SAMPLER_STATE);
}
// Creates nothing and so leaves the counts alone. The support bits are meaningful only when the
// call succeeds.
HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  return Device()->CheckFormatSupport(format, support);
}
// A level count of 0 means that the format and sample count cannot be combined. The usable quality
// values run from 0 to levels - 1.
HRESULT D3D11Dev_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) {
  return Device()->CheckMultisampleQualityLevels(format, sampleCount, levels);
}

// ---------------------------------------------------------------- context

void D3D11Ctx_VSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer) { Context()->VSSetConstantBuffers(slot, 1, &buffer); }
void D3D11Ctx_PSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer) { Context()->PSSetConstantBuffers(slot, 1, &buffer); }
// Changes only the slots from start to start + count - 1; a null entry empties its slot. A
// resource that is still bound for output cannot be read at the same time, and the runtime then
// binds null in its place.
void D3D11Ctx_VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  Context()->VSSetShaderResources(start, count, views);
}
void D3D11Ctx_GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  Context()->GSSetShaderResources(start, count, views);
}
void D3D11Ctx_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
  Context()->PSSetShaderResources(start, count, views);
}
// Slots outside the given range keep their samplers. A null entry selects the default sampler
// state.
void D3D11Ctx_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  Context()->PSSetSamplers(start, count, samplers);
}
// The null and 0 say that no class instances are passed, which suits shaders made without dynamic
// linking. A null shader switches the stage off.
void D3D11Ctx_VSSetShader(ID3D11VertexShader* shader) { Context()->VSSetShader(shader, nullptr, 0); }
void D3D11Ctx_PSSetShader(ID3D11PixelShader* shader) { Context()->PSSetShader(shader, nullptr, 0); }
void D3D11Ctx_GSSetShader(ID3D11GeometryShader* shader) { Context()->GSSetShader(shader, nullptr, 0); }
void D3D11Ctx_Draw(UINT vertexCount, UINT startVertex) { Context()->Draw(vertexCount, startVertex); }
// The base vertex is added to each index before the vertex is fetched, so it is signed: index 5
// with a base of 100 reads vertex 105.
void D3D11Ctx_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  Context()->DrawIndexed(indexCount, startIndex, baseVertex);
}
// On success the mapped record holds the pointer and pitches, which stay valid until the matching
// Unmap. Rows have to be stepped by the returned row pitch, which may be larger than the width in
// bytes. With the do-not-wait flag a busy resource gives a failure result instead of a stall.
HRESULT D3D11Ctx_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  return Context()->Map(resource, subresource, type, flags, mapped);
}
// Has to name the same resource and subresource as the Map before it, and the mapped pointer must
// not be used afterwards.
void D3D11Ctx_Unmap(ID3D11Resource* resource, UINT subresource) { Context()->Unmap(resource, subresource); }
void D3D11Ctx_IASetInputLayout(ID3D11InputLayout* layout) { Context()->IASetInputLayout(layout); }
void D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) { Context()->IASetPrimitiveTopology(topology); }
// Slot 0 is the only one set here, so all vertex data drawn through this wrapper comes from a
// single stream. Stride and offset are in bytes and are passed as arrays of one, like the buffer.
void D3D11Ctx_IASetVertexBuffers(ID3D11Buffer* buffer, UINT stride, UINT offset) {
  Context()->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
}
// The offset is fixed at 0, so a draw that starts further in has to use startIndex. Direct3D
// accepts 16-bit and 32-bit unsigned index formats.
void D3D11Ctx_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  Context()->IASetIndexBuffer(buffer, format, 0);
}
// Replaces the whole output binding: targets beyond count are unbound, and a null depth leaves the
// draw without a depth buffer. Resources bound here are taken off any shader input they were still
// bound to.
void D3D11Ctx_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
  Context()->OMSetRenderTargets(count, views, depth);
}
// The mask of all ones lets every sample of a multisampled target be written. The factor matters
// only to states that blend with it, and a null one stands for four times 1.0.
void D3D11Ctx_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4]) {
  Context()->OMSetBlendState(state, factor, 0xFFFFFFFFu);
}
// The stencil reference is fixed at 0, so a stencil comparison made through this wrapper compares
// against 0.
void D3D11Ctx_OMSetDepthStencilState(ID3D11DepthStencilState* state) { Context()->OMSetDepthStencilState(state, 0); }
void D3D11Ctx_RSSetState(ID3D11RasterizerState* state) { Context()->RSSetState(state); }
// Sets one viewport and disables the others, since Direct3D drops those not given in the call.
void D3D11Ctx_RSSetViewports(const D3D11_VIEWPORT* viewport) { Context()->RSSetViewports(1, viewport); }
// The two resources must differ, have the same type and dimensions, and use compatible formats.
// The copy is only queued here, as with the other context commands.
void D3D11Ctx_CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  Context()->CopyResource(destination, source);
}
// A null box updates the whole subresource. For a 2D texture the row pitch is the distance in
// bytes between source rows and the depth pitch is not used. The source memory may be reused once
// the call returns, as Direct3D has taken its copy.
void D3D11Ctx_UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT depthPitch) {
  Context()->UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch);
}
// Turns a multisampled source into a destination with one sample. The format has to suit both
// resources, which matters when they are typeless.
void D3D11Ctx_ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format) {
  Context()->ResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
}
void D3D11Ctx_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) {
  Context()->ClearRenderTargetView(view, colour);
}
// The flags choose whether depth, stencil or both are cleared; the value for the part left out is
// ignored.
void D3D11Ctx_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) {
  Context()->ClearDepthStencilView(view, flags, depth, stencil);
}
// This wrapper and the two after it empty stages for which the file offers no way to bind a
// shader. A hull or domain shader left bound would affect every later draw.
void D3D11Ctx_HSClearShader() { Context()->HSSetShader(nullptr, nullptr, 0); }
void D3D11Ctx_DSClearShader() { Context()->DSSetShader(nullptr, nullptr, 0); }
void D3D11Ctx_CSClearShader() { Context()->CSSetShader(nullptr, nullptr, 0); }
// Returns the whole context to its defaults, including shaders, targets and viewports, so
// everything a draw needs has to be bound again. It also drops the context's references on bound
// objects, which can delay their destruction.
void D3D11Ctx_ClearState() { Context()->ClearState(); }
// Objects released earlier may be destroyed only after queued commands are submitted, so a flush
// matters before steps that need them gone.
void D3D11Ctx_Flush() { Context()->Flush(); }
void D3D11Tex2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }

// ---------------------------------------------------------------- DXGI

HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  return D3D11ApiState.Factory->EnumAdapters(index, adapter);
}
// Index 0 is the adapter that Windows ranks as the fastest, so the order can differ from the plain
// enumeration. Needs Factory6, which exists only where DXGI offers that interface.
HRESULT DXGIFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** adapter) {
  return D3D11ApiState.Factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                            IID_IDXGIAdapter, reinterpret_cast<void**>(adapter));
}
// Takes the device from the shared state, so the device has to be created first. Direct3D 11
// expects the device here and not the context.
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  return D3D11ApiState.Factory->CreateSwapChain(D3D11ApiState.Device, desc, swapChain);
}
// The null is the output restriction, so the content may appear on any output. Unlike the older
// creation wrapper, this one is told its device by the caller.
HRESULT DXGIFactory2_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                            IDXGISwapChain1** swapChain) {
  return D3D11ApiState.Factory2->CreateSwapChainForHwnd(device, window, desc, fullscreenDesc, nullptr, swapChain);
}
// Stops DXGI from watching the window's messages and from reacting to Alt+Enter, which leaves
// full-screen changes to the program's own calls.
HRESULT DXGIFactory_MakeWindowAssociation(HWND window) {
  return D3D11ApiState.Factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
}
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) { return adapter->GetDesc(desc); }
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
  return adapter->EnumOutputs(index, output);
}
HRESULT DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); }
// Blocks the calling thread until the output's next vertical blank.
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }
// An interval of 0 presents without waiting; 1 to 4 wait for that many vertical blanks. A
// successful status such as an occluded window is passed on as it comes, so callers that care must
// test for more than failure.
HRESULT DXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval) {
  return swapChain->Present(syncInterval, 0);
}
// GetBuffer adds a reference to a texture that the swap chain owns. It is counted like a created
// texture, so the caller gives it back through D3D11Release_Texture2D and the count balances.
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT buffer, ID3D11Texture2D** texture) {
  return Counted(swapChain->GetBuffer(buffer, IID_ID3D11Texture2D, reinterpret_cast<void**>(texture)),
                 D3D11_OBJECT_TEXTURE2D);
}
// The target output must be null when fullscreen is FALSE, or DXGI rejects the call.
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target) {
  return swapChain->SetFullscreenState(fullscreen, target);
}
HRESULT DXGISwapChain_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) { return swapChain->GetDesc(desc); }
// Answers the output that holds most of the window. The caller owns the reference it gets.
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output) {
  return swapChain->GetContainingOutput(output);
}
// Fails while any reference to a back buffer is left, so the texture from DXGISwapChain_GetBuffer
// and its views have to be released and unbound first. Buffer count and format are fixed at two
// buffers of 8-bit RGBA, and the flags are cleared. A width and height of 0 take the size of the
// window's client area.
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT width, UINT height) {
  return swapChain->ResizeBuffers(2, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
}

// ---------------------------------------------------------------- releases

ULONG D3D11Release_Buffer(ID3D11Buffer* object) { return CountedRelease(object, D3D11_OBJECT_BUFFER); }
// Serves textures made by D3D11Dev_CreateTexture2D and back buffers from DXGISwapChain_GetBuffer
// alike, since both raise the same count.
ULONG D3D11Release_Texture2D(ID3D11Texture2D* object) { return CountedRelease(object, D3D11_OBJECT_TEXTURE2D); }
ULONG D3D11Release_Texture3D(ID3D11Texture3D* object) { return CountedRelease(object, D3D11_OBJECT_TEXTURE3D); }
ULONG D3D11Release_ShaderResourceView(ID3D11ShaderResourceView* object) {
  return CountedRelease(object, D3D11_OBJECT_SHADER_RESOURCE_VIEW);
}
ULONG D3D11Release_RenderTargetView(ID3D11RenderTargetView* object) {
  return CountedRelease(object, D3D11_OBJECT_RENDER_TARGET_VIEW);
}
ULONG D3D11Release_DepthStencilView(ID3D11DepthStencilView* object) {
  return CountedRelease(object, D3D11_OBJECT_DEPTH_STENCIL_VIEW);
}
ULONG D3D11Release_InputLayout(ID3D11InputLayout* object) { return CountedRelease(object, D3D11_OBJECT_INPUT_LAYOUT); }
ULONG D3D11Release_VertexShader(ID3D11VertexShader* object) {
  return CountedRelease(object, D3D11_OBJECT_VERTEX_SHADER);
}
ULONG D3D11Release_GeometryShader(ID3D11GeometryShader* object) {
  return CountedRelease(object, D3D11_OBJECT_GEOMETRY_SHADER);
}
ULONG D3D11Release_PixelShader(ID3D11PixelShader* object) { return CountedRelease(object, D3D11_OBJECT_PIXEL_SHADER); }
ULONG D3D11Release_BlendState(ID3D11BlendState* object) { return CountedRelease(object, D3D11_OBJECT_BLEND_STATE); }
ULONG D3D11Release_DepthStencilState(ID3D11DepthStencilState* object) {
  return CountedRelease(object, D3D11_OBJECT_DEPTH_STENCIL_STATE);
}
ULONG D3D11Release_RasterizerState(ID3D11RasterizerState* object) {
  return CountedRelease(object, D3D11_OBJECT_RASTERIZER_STATE);
}
ULONG D3D11Release_SamplerState(ID3D11SamplerState* object) {
  return CountedRelease(object, D3D11_OBJECT_SAMPLER_STATE);
}

// ---------------------------------------------------------------- _ASync

ULONG D3D11Release_Buffer_ASync(ID3D11Buffer* object, int loaderThread) {
  if (!loaderThread) return D3D11Release_Buffer(object);
  // The flag of 0 ends the hand-off: the second pass goes straight to the counted release. The
  // count travels as a signed 32-bit value and is cast back, which leaves small counts unchanged.
  // Only the pointer is captured, so the caller must keep its reference until the call has run.
  return static_cast<ULONG>(OnMainThread([=] { return static_cast<std::int32_t>(D3D11Release_Buffer_ASync(object, 0)); }));
}
ULONG D3D11Release_VertexShader_ASync(ID3D11VertexShader* object, int loaderThread) {
  if (!loaderThread) return D3D11Release_VertexShader(object);
  return static_cast<ULONG>(
      OnMainThread([=] { return static_cast<std::int32_t>(D3D11Release_VertexShader_ASync(object, 0)); }));
}
ULONG D3D11Release_PixelShader_ASync(ID3D11PixelShader* object, int loaderThread) {
  if (!loaderThread) return D3D11Release_PixelShader(object);
  return static_cast<ULONG>(
      OnMainThread([=] { return static_cast<std::int32_t>(D3D11Release_PixelShader_ASync(object, 0)); }));
}
// There is no thread flag here, so both the release and the change of the count take place on the
// calling thread. The same holds for the next two.
ULONG D3D11Release_Texture2D_ASync(ID3D11Texture2D* object) { return D3D11Release_Texture2D(object); }
ULONG D3D11Release_Texture3D_ASync(ID3D11Texture3D* object) { return D3D11Release_Texture3D(object); }
ULONG D3D11Release_DepthStencilView_ASync(ID3D11DepthStencilView* object) {
  return D3D11Release_DepthStencilView(object);
}

HRESULT D3D11Dev_CreateBuffer_ASync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Buffer** buffer, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateBuffer(desc, initial, buffer);
  // The lambda copies the three pointers and not what they point to. The desc, the initial data
  // and the buffer variable therefore have to stay valid until the main thread has run the
  // creation, which writes the new buffer through the caller's pointer.
  return OnMainThread([=] { return D3D11Dev_CreateBuffer_ASync(desc, initial, buffer, 0); });
}
HRESULT D3D11Dev_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                       ID3D11Texture2D** texture, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateTexture2D(desc, initial, texture);
  return OnMainThread([=] { return D3D11Dev_CreateTexture2D_ASync(desc, initial, texture, 0); });
}
// Creates on the calling thread, as no flag is offered to hand the call over.
HRESULT D3D11Dev_CreateTexture3D_ASync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                       ID3D11Texture3D** texture) {
  return D3D11Dev_CreateTexture3D(desc, initial, texture);
}
HRESULT D3D11Dev_CreateShaderResourceView_ASync(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                ID3D11ShaderResourceView** view, int loaderThread) {
  // With the flag at 0 the creation and its count happen at once; otherwise the same function runs
  // again on the main thread and its HRESULT is passed back.
  if (!loaderThread) return D3D11Dev_CreateShaderResourceView(resource, desc, view);
  return OnMainThread([=] { return D3D11Dev_CreateShaderResourceView_ASync(resource, desc, view, 0); });
}
HRESULT D3D11Dev_CreateRenderTargetView_ASync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                              ID3D11RenderTargetView** view, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateRenderTargetView(resource, desc, view);
  return OnMainThread([=] { return D3D11Dev_CreateRenderTargetView_ASync(resource, desc, view, 0); });
}
HRESULT D3D11Dev_CreateDepthStencilView_ASync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                              ID3D11DepthStencilView** view, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateDepthStencilView(resource, desc, view);
  return OnMainThread([=] { return D3D11Dev_CreateDepthStencilView_ASync(resource, desc, view, 0); });
}
HRESULT D3D11Dev_CreateVertexShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                          ID3D11VertexShader** shader, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateVertexShader(bytecode, length, linkage, shader);
  // The bytecode is captured as a pointer, so the memory it was loaded into must not be freed
  // before the hand-off is complete.
  return OnMainThread([=] { return D3D11Dev_CreateVertexShader_ASync(bytecode, length, linkage, shader, 0); });
}
HRESULT D3D11Dev_CreateGeometryShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                            ID3D11GeometryShader** shader, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreateGeometryShader(bytecode, length, linkage, shader);
  return OnMainThread([=] { return D3D11Dev_CreateGeometryShader_ASync(bytecode, length, linkage, shader, 0); });
}
HRESULT D3D11Dev_CreatePixelShader_ASync(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                         ID3D11PixelShader** shader, int loaderThread) {
  if (!loaderThread) return D3D11Dev_CreatePixelShader(bytecode, length, linkage, shader);
  return OnMainThread([=] { return D3D11Dev_CreatePixelShader_ASync(bytecode, length, linkage, shader, 0); });
}
int D3D11Dev_FindMultisampleQuality_ASync(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int strict,
                                          int loaderThread) {
  if (!loaderThread) return D3D11Dev_FindMultisampleQuality(format, sampleCount, quality, strict);
  // The sample count and quality are reached through the caller's own variables, even when the
  // search runs on the main thread, so those must outlive the call.
  return OnMainThread([=] { return D3D11Dev_FindMultisampleQuality_ASync(format, sampleCount, quality, strict, 0); });
}
// Maps on the calling thread. A Direct3D 11 context may be used by one thread at a time, so the
// caller has to be the one that owns it at that moment, up to and including the Unmap.
HRESULT D3D11Ctx_Map_ASync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                           D3D11_MAPPED_SUBRESOURCE* mapped) {
  return D3D11Ctx_Map(resource, subresource, type, flags, mapped);
}
void D3D11Ctx_Unmap_ASync(ID3D11Resource* resource, UINT subresource) { D3D11Ctx_Unmap(resource, subresource); }
int D3D11Ctx_UpdateSubresource_ASync(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                     const void* data, UINT rowPitch, UINT depthPitch, int loaderThread) {
  if (!loaderThread) {
    D3D11Ctx_UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch);
    // The update answers nothing itself, and OnMainThread passes a result back, so 0 stands for a
    // call that was made.
    return 0;
  }
  // The box and the source bytes are captured by pointer and are read only when the main thread
  // runs the update; both must be left unchanged until then.
  return OnMainThread(
      [=] { return D3D11Ctx_UpdateSubresource_ASync(destination, subresource, box, data, rowPitch, depthPitch, 0); });
}
int D3D11Ctx_ClearRenderTargetView_ASync(ID3D11RenderTargetView* view, const FLOAT colour[4], int loaderThread) {
  if (!loaderThread) {
    D3D11Ctx_ClearRenderTargetView(view, colour);
    return 0;
  }
  // The colour is copied before the hand-off; the caller's array lives in its own frame.
  struct Colour {
    FLOAT value[4];
  } copy{{colour[0], colour[1], colour[2], colour[3]}};
  // The struct is captured whole, so the four floats travel inside the lambda; a bare array
  // parameter would have been captured as a pointer.
  return OnMainThread([=] { return D3D11Ctx_ClearRenderTargetView_ASync(view, copy.value, 0); });
}
int D3D11Ctx_ClearDepthStencilView_ASync(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil,
                                         int loaderThread) {
  if (!loaderThread) {
    D3D11Ctx_ClearDepthStencilView(view, flags, depth, stencil);
    return 0;
  }
  // Apart from the view, all arguments are plain values copied into the lambda, so nothing here
  // refers to the caller's frame.
  return OnMainThread([=] { return D3D11Ctx_ClearDepthStencilView_ASync(view, flags, depth, stencil, 0); });
}
// Takes any COM interface and is told no object kind. Objects with a counted release of their own
// belong there, as that is where the kind's count is lowered.
ULONG ComObject_Release_ASync(IUnknown* object, int loaderThread) {
  if (!loaderThread) return ComObject_Release(object);
  return static_cast<ULONG>(OnMainThread([=] { return static_cast<std::int32_t>(ComObject_Release_ASync(object, 0)); }));
}

}  // namespace ZeDod
