// Direct3D 11 as the layer calls it: our own declarations of the shapes. ID3D11Device and
// ID3D11DeviceContext carry exactly the methods the layer's wrappers call; resources,
// views, shaders and states are opaque objects released through IUnknown.
#pragma once

#include "platform/d3d11/Dxgi.h"

using D3D_FEATURE_LEVEL = UINT;
// The top hex digit is the major version and the next one the minor (0xA100 is 10.1), so a plain
// unsigned comparison orders the levels from old to new.
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_1 = 0x9100;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_2 = 0x9200;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_3 = 0x9300;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xA000;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xA100;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xB000;
inline constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_1 = 0xB100;

// This is the value for the sdkVersion argument of the creation function.
inline constexpr UINT D3D11_SDK_VERSION = 7;
inline constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 1;
// Direct3D 11 wants this driver type when the caller passes an adapter of its own; another type
// together with an adapter is an invalid argument.
inline constexpr UINT D3D_DRIVER_TYPE_UNKNOWN = 0;

// Usage, binding, access.
inline constexpr UINT D3D11_USAGE_DEFAULT = 0;
// The contents are fixed at creation, so initial data has to be given there.
inline constexpr UINT D3D11_USAGE_IMMUTABLE = 1;
// This is the usage for data the CPU rewrites often through Map, with write access requested in
// CPUAccessFlags.
inline constexpr UINT D3D11_USAGE_DYNAMIC = 2;
// Staging resources take part in copies and are mapped by the CPU; they cannot be bound to the
// pipeline, so their BindFlags stay 0.
inline constexpr UINT D3D11_USAGE_STAGING = 3;
// The bind values are single bits joined with OR: a texture that is drawn to and then sampled
// needs 0x20 | 0x8 = 0x28. Direct3D 11 does not let the constant buffer bit be combined with
// others.
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
// These are creation-time permissions and not the D3D11_MAP values: write access is 0x10000 here,
// while the matching map type is 2.
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

using D3D11_MAP = UINT;
inline constexpr D3D11_MAP D3D11_MAP_READ = 1;
inline constexpr D3D11_MAP D3D11_MAP_WRITE = 2;
inline constexpr D3D11_MAP D3D11_MAP_READ_WRITE = 3;
// The old contents are given up and the whole resource counts as undefined, so the caller must
// write again everything it will use.
inline constexpr D3D11_MAP D3D11_MAP_WRITE_DISCARD = 4;
// The caller promises to leave alone the data that earlier draws may still read. The usual pattern
// appends with this type and goes back to discard when the buffer is full.
inline constexpr D3D11_MAP D3D11_MAP_WRITE_NO_OVERWRITE = 5;

// Bits for the flags of ClearDepthStencilView; 1 | 2 = 3 clears depth and stencil together.
inline constexpr UINT D3D11_CLEAR_DEPTH = 1;
inline constexpr UINT D3D11_CLEAR_STENCIL = 2;

// CheckFormatSupport bits.
inline constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
// A format can have several of these at once, so test them with & and not with ==.
inline constexpr UINT D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
inline constexpr UINT D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x100;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;

using D3D11_PRIMITIVE_TOPOLOGY = UINT;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
// After the first triangle each vertex adds one: 6 vertices make 4 triangles, against 2 as a list.
inline constexpr D3D11_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// Sizes are in bytes. Direct3D 11 wants the ByteWidth of a constant buffer to be a multiple of 16,
// so 20 bytes of constants need a buffer of 32.
struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// MipLevels 0 asks Direct3D 11 for the full chain down to 1x1: a 256x256 texture then gets 9
// levels. The real count has to be read back with GetDesc.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  UINT Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// The pitches are byte distances in the caller's memory, from one row to the next and from one
// depth slice to the next. For block-compressed formats a row is a row of 4x4 blocks: BC1 at width
// 256 has 64 blocks of 8 bytes, a pitch of 512. A texture takes an array of these, one for each
// subresource.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// RowPitch may be larger than the bytes of one row, so copy row by row and step by RowPitch; a
// single block copy would shear the picture.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

// All three near edges come first, then the far ones, which are exclusive. A 16x8 region at (4, 2)
// of a 2D texture is {4, 2, 0, 20, 10, 1}; with back left at 0 the box would be empty.
struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// The origin is the top left corner of the target. A zero-filled viewport has MaxDepth 0, which
// squeezes all depth values to 0, so the depth range has to be set as well.
struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

// View descriptions: the format and the kind of view; the mip and slice choice is the
// first mip level of the whole resource, which is all the back ends ask for.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  UINT MostDetailedMip;
  // This counts levels starting from MostDetailedMip and is not the index of the last one.
  UINT MipLevels;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  UINT MipSlice;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  UINT ViewDimension;
  // Flags comes before MipSlice here, unlike in the render target description, so a positional
  // initializer cannot be carried over from one to the other.
  UINT Flags;
  UINT MipSlice;
};

struct D3D11_INPUT_ELEMENT_DESC {
  // Only the pointer is held, so the name must outlive the description; string literals do.
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  // The offset is in bytes from the start of the vertex within its own InputSlot: a colour that
  // follows three floats of position sits at 12.
  UINT AlignedByteOffset;
  UINT InputSlotClass;
  UINT InstanceDataStepRate;
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  UINT SrcBlend;
  UINT DestBlend;
  UINT BlendOp;
  UINT SrcBlendAlpha;
  UINT DestBlendAlpha;
  UINT BlendOpAlpha;
  // One bit per channel, red in the lowest; 0xF writes all four, and the 0 of a zero-filled
  // description writes none.
  BYTE RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // While this is FALSE, Direct3D 11 applies RenderTarget[0] to every target and ignores the other
  // seven entries.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC {
  UINT StencilFailOp;
  UINT StencilDepthFailOp;
  UINT StencilPassOp;
  UINT StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  UINT DepthWriteMask;
  UINT DepthFunc;
  BOOL StencilEnable;
  // The read mask is applied to both the reference and the stored value before they are compared;
  // the write mask limits which bits an operation may change.
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// A zero-filled description is not the Direct3D 11 default: 0 is no valid FillMode or CullMode,
// and DepthClipEnable would be FALSE where the default is TRUE.
struct D3D11_RASTERIZER_DESC {
  UINT FillMode;
  UINT CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

struct D3D11_SAMPLER_DESC {
  UINT Filter;
  UINT AddressU;
  UINT AddressV;
  UINT AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  UINT ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  // Left at 0, this holds sampling to the most detailed level even when the texture has a full mip
  // chain.
  FLOAT MaxLOD;
};

// Opaque objects: the layer only binds and releases them.
struct ID3D11DeviceChild : IUnknown {
 protected:
  // Protected and not virtual: deleting through this type does not compile, so holders go through
  // Release, and no destructor entry is added to the method table.
  ~ID3D11DeviceChild() = default;
};
// The empty types below add no methods; they exist so that the compiler tells a buffer from a
// texture or one shader stage from another.
struct ID3D11Resource : ID3D11DeviceChild {};
struct ID3D11Buffer : ID3D11Resource {};
struct ID3D11Texture2D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};
struct ID3D11Texture3D : ID3D11Resource {};
struct ID3D11View : ID3D11DeviceChild {};
struct ID3D11ShaderResourceView : ID3D11View {};
struct ID3D11RenderTargetView : ID3D11View {};
struct ID3D11DepthStencilView : ID3D11View {};
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11HullShader : ID3D11DeviceChild {};
struct ID3D11DomainShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : ID3D11DeviceChild {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};
struct ID3D11BlendState : ID3D11DeviceChild {};
struct ID3D11DepthStencilState : ID3D11DeviceChild {};
struct ID3D11RasterizerState : ID3D11DeviceChild {};
struct ID3D11SamplerState : ID3D11DeviceChild {};

// Creation methods return a status and hand the new object out through the last parameter; by COM
// convention the caller then owns one reference and must release it. Callers and implementers have
// to be built against this same declaration, since the order of the methods fixes the method
// table.
struct ID3D11Device : IUnknown {
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture3D** texture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // The bytecode is that of a vertex shader: Direct3D 11 checks the elements against its input
  // signature, so a layout fits only shaders with a compatible one.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                    SIZE_T length, ID3D11InputLayout** layout) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // A result of 0 levels means the sample count is not supported for the format; otherwise the
  // valid Quality values run from 0 to levels - 1.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) = 0;

 protected:
  ~ID3D11Device() = default;
};

// What is bound here stays bound from draw to draw until it is replaced or ClearState is called,
// so a pass has to undo or overwrite what the one before it left.
struct ID3D11DeviceContext : IUnknown {
  // The array fills slots start to start + count - 1: start 2 and count 3 set slots 2, 3 and 4. A
  // null entry empties its slot.
  virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  // A texture about to become a render target should first be taken out of its slot here; Direct3D
  // 11 does not keep one subresource bound for reading and writing at once.
  virtual void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  // baseVertex is added to each index after it is read, so index 5 with base 100 fetches vertex
  // 105. This lets several meshes share one vertex buffer.
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  // pData may be used only after a successful return and only until the matching Unmap.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  // buffers, strides and offsets run in parallel and each need count entries; strides and offsets
  // are in bytes.
  virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  // The format is DXGI_FORMAT_R16_UINT or DXGI_FORMAT_R32_UINT, and the offset is in bytes, unlike
  // startIndex in DrawIndexed.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
  // factor is really a pointer, so the compiler does not check for four values. A sampleMask of
  // 0xFFFFFFFF lets all samples through.
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  // rowPitch describes the source data and not the texture. Subresources count mips first: with 10
  // levels, mip 2 of array slice 1 is 2 + 1 * 10 = 12.
  virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                 const void* data, UINT rowPitch, UINT depthPitch) = 0;
  // Averages a multisampled source into a destination with one sample per pixel; CopyResource
  // cannot do this, as it needs matching sample counts.
  virtual void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                  UINT sourceSubresource, DXGI_FORMAT format) = 0;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  // Puts the pipeline back to its defaults, so everything needed by the next draw must be bound
  // again.
  virtual void ClearState() = 0;
  virtual void Flush() = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

inline constexpr IID IID_ID3D11Texture2D = {0x6F15AAF2, 0xD208, 0x4E89, {0x9A, 0xB4, 0x48, 0x95, 0x35, 0xD3, 0x4F, 0x9C}};

// The creation function d3d11.dll exports.
using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter* adapter, UINT driverType, HMODULE software, UINT flags,
                                            const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* obtained,
                                            ID3D11DeviceContext** context);
