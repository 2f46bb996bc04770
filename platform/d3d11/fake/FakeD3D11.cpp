#include "platform/d3d11/fake/FakeD3D11.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>

#include "platform/d3d11/ComObject.h"
#include "platform/d3d11/D3D11Modules.h"

namespace {

FakeD3D11Setup setup;
std::mutex logMutex;
std::vector<std::string> calls;
std::atomic<int> liveObjects{0};
std::thread::id lastCallThread;

// The part every fake object shares: its kind for the log, its own destruction.
struct FakeBase {
  explicit FakeBase(const char* kind) : Kind(kind) { ++liveObjects; }
  virtual ~FakeBase() { --liveObjects; }
  const char* Kind;
};

std::string Describe(const void* pointer) { return pointer == nullptr ? "null" : "obj"; }

template <typename T>
void Append(std::ostringstream& out, const T& value) {
  if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_polymorphic_v<Pointee>) {
      const FakeBase* base = value == nullptr ? nullptr : dynamic_cast<const FakeBase*>(value);
      out << (value == nullptr ? "null" : base != nullptr ? base->Kind : "?");
    } else {
      out << Describe(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    out << value;
  } else if constexpr (std::is_same_v<T, BYTE>) {
    out << static_cast<unsigned>(value);
  } else {
    out << value;
  }
}

FakeD3D11UploadObserver uploadObserver;

template <typename... Args>
void Log(const char* name, const Args&... args) {
  std::ostringstream out;
  out << name << '(';
  bool first = true;
  ((out << (first ? "" : ", "), Append(out, args), first = false), ...);
  out << ')';
  std::lock_guard lock(logMutex);
  calls.push_back(out.str());
  lastCallThread = std::this_thread::get_id();
}

template <typename Interface>
class FakeObject : public ZdComObject<Interface>, public FakeBase {
 public:
  explicit FakeObject(const char* kind) : FakeBase(kind) {}
};

template <typename Interface, typename Out>
HRESULT Made(Interface* made, Out** out) {
  *out = made;
  return S_OK;
}

// The setup's answer for a creation, or S_OK; the out pointer is cleared when it is not S_OK.
template <typename Out>
bool CreationRefused(Out** out, HRESULT* result) {
  if (out == nullptr) {
    *result = E_INVALIDARG;
    return true;
  }
  *out = nullptr;
  *result = setup.CreateAnswer;
  return setup.CreateAnswer != S_OK;
}

// ---------------------------------------------------------------- resources

struct FakeBuffer : FakeObject<ID3D11Buffer> {
  explicit FakeBuffer(UINT bytes) : FakeObject("Buffer"), Bytes(bytes) {}
  std::vector<std::uint8_t> Bytes;
};

struct FakeTexture2D : FakeObject<ID3D11Texture2D> {
  explicit FakeTexture2D(const D3D11_TEXTURE2D_DESC& desc)
      : FakeObject("Texture2D"), Desc(desc), Bytes(std::size_t{desc.Width} * desc.Height * 4) {}
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override {
    Log("Texture2D.GetDesc");
    if (desc != nullptr) *desc = Desc;
  }
  bool Answers(REFIID id) const override {
    return ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_ID3D11Texture2D);
  }
  D3D11_TEXTURE2D_DESC Desc;
  std::vector<std::uint8_t> Bytes;
};

template <typename Interface>
Interface* Plain(const char* kind) {
  return new FakeObject<Interface>(kind);
}

// ---------------------------------------------------------------- the device profile

bool AtLeast(D3D_FEATURE_LEVEL level, D3D_FEATURE_LEVEL minimum) { return level >= minimum; }

}  // namespace

UINT FakeD3D11FormatSupport(D3D_FEATURE_LEVEL profile, DXGI_FORMAT format) {
  constexpr UINT texture =
      D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP;
  constexpr UINT target = D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
  constexpr UINT depth = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
  // Per format the lowest level with texture use and the lowest with render-target use (0:
  // never); 16-bit packed colours are left out, as on a system without their driver support.
  struct Row {
    DXGI_FORMAT format;
    D3D_FEATURE_LEVEL textureFrom;
    D3D_FEATURE_LEVEL targetFrom;
  };
  static const Row rows[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, D3D_FEATURE_LEVEL_9_1, D3D_FEATURE_LEVEL_9_1},
      {DXGI_FORMAT_B8G8R8A8_UNORM, D3D_FEATURE_LEVEL_9_1, D3D_FEATURE_LEVEL_9_1},
      {DXGI_FORMAT_B8G8R8X8_UNORM, D3D_FEATURE_LEVEL_9_1, D3D_FEATURE_LEVEL_9_1},
      {DXGI_FORMAT_BC1_UNORM, D3D_FEATURE_LEVEL_9_1, 0},
      {DXGI_FORMAT_BC2_UNORM, D3D_FEATURE_LEVEL_9_1, 0},
      {DXGI_FORMAT_BC3_UNORM, D3D_FEATURE_LEVEL_9_1, 0},
      {DXGI_FORMAT_BC7_UNORM, D3D_FEATURE_LEVEL_11_0, 0},
      {DXGI_FORMAT_BC7_UNORM_SRGB, D3D_FEATURE_LEVEL_11_0, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_9_3},
      {DXGI_FORMAT_R16G16B16A16_UNORM, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R32_FLOAT, D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R8_UNORM, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R8G8_UNORM, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R16_UNORM, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R16G16_UNORM, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R16_FLOAT, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R16G16_FLOAT, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
      {DXGI_FORMAT_R32G32_FLOAT, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_0},
  };
  if (format == DXGI_FORMAT_D16_UNORM || format == DXGI_FORMAT_D24_UNORM_S8_UINT) return depth;
  if (format == DXGI_FORMAT_D32_FLOAT) return AtLeast(profile, D3D_FEATURE_LEVEL_10_0) ? depth : 0;
  for (const Row& row : rows) {
    if (row.format != format) continue;
    UINT support = 0;
    if (row.textureFrom != 0 && AtLeast(profile, row.textureFrom)) support |= texture;
    if (row.targetFrom != 0 && AtLeast(profile, row.targetFrom)) support |= target;
    return support;
  }
  return 0;
}

namespace {

UINT ProfileQualityLevels(DXGI_FORMAT format, UINT count) {
  const auto found = setup.QualityLevels.find({format, count});
  if (found != setup.QualityLevels.end()) return found->second;
  const UINT support = FakeD3D11FormatSupport(setup.Profile, format);
  if ((support & (D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) == 0) return 0;
  if (count == 1) return 1;
  if (AtLeast(setup.Profile, D3D_FEATURE_LEVEL_10_0)) return count == 2 || count == 4 || count == 8 ? 4 : 0;
  return count == 4 ? 1 : 0;
}

// ---------------------------------------------------------------- DXGI

struct FakeOutput : FakeObject<IDXGIOutput> {
  explicit FakeOutput(const FakeDxgiOutput& output) : FakeObject("Output"), Output(output) {}
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    Log("Output.GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = {};
    std::memcpy(desc->DeviceName, u"FAKE", 10);
    desc->DesktopCoordinates = Output.Desktop;
    desc->AttachedToDesktop = Output.Attached;
    return S_OK;
  }
  HRESULT WaitForVBlank() override {
    Log("Output.WaitForVBlank");
    return S_OK;
  }
  FakeDxgiOutput Output;
};

struct FakeAdapter : FakeObject<IDXGIAdapter4> {
  explicit FakeAdapter(UINT index) : FakeObject("Adapter"), Index(index) {}
  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    Log("Adapter.EnumOutputs", index);
    if (output == nullptr) return E_INVALIDARG;
    const auto& outputs = setup.Adapters[Index].Outputs;
    if (index >= outputs.size()) {
      *output = nullptr;
      return DXGI_ERROR_NOT_FOUND;
    }
    *output = new FakeOutput(outputs[index]);
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    Log("Adapter.GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = {};
    const std::u16string name = u"Fake Adapter " + std::u16string(1, static_cast<char16_t>(u'0' + Index % 10));
    std::memcpy(desc->Description, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    desc->DedicatedVideoMemory = std::size_t{256} << 20;
    return S_OK;
  }
  bool Answers(REFIID id) const override {
    const IID* versions[] = {&IID_IDXGIAdapter1, &IID_IDXGIAdapter2, &IID_IDXGIAdapter3, &IID_IDXGIAdapter4};
    for (int i = 0; i < setup.AdapterVersions && i < 4; ++i)
      if (ZdSameIid(id, *versions[i])) return true;
    return ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_IDXGIAdapter);
  }
  UINT Index;
};

struct FakeSwapChain : FakeObject<IDXGISwapChain1> {
  explicit FakeSwapChain(const DXGI_SWAP_CHAIN_DESC& desc) : FakeObject("SwapChain"), Desc(desc) {}
  HRESULT Present(UINT syncInterval, UINT flags) override {
    Log("SwapChain.Present", syncInterval, flags);
    return S_OK;
  }
  HRESULT GetBuffer(UINT buffer, REFIID id, void** surface) override {
    Log("SwapChain.GetBuffer", buffer);
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    if (buffer != 0 || !ZdSameIid(id, IID_ID3D11Texture2D)) return E_NOINTERFACE;
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = Desc.BufferDesc.Width;
    texture.Height = Desc.BufferDesc.Height;
    texture.MipLevels = texture.ArraySize = 1;
    texture.Format = Desc.BufferDesc.Format;
    texture.SampleDesc = {1, 0};
    texture.BindFlags = D3D11_BIND_RENDER_TARGET;
    *surface = static_cast<ID3D11Texture2D*>(new FakeTexture2D(texture));
    return S_OK;
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    Log("SwapChain.SetFullscreenState", fullscreen, target);
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    Log("SwapChain.GetDesc");
    if (desc == nullptr) return E_INVALIDARG;
    *desc = Desc;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    Log("SwapChain.ResizeBuffers", count, width, height, format, flags);
    Desc.BufferCount = count;
    Desc.BufferDesc.Width = width;
    Desc.BufferDesc.Height = height;
    Desc.BufferDesc.Format = format;
    return S_OK;
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    Log("SwapChain.GetContainingOutput");
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    if (setup.Adapters.empty() || setup.Adapters[0].Outputs.empty()) return DXGI_ERROR_NOT_FOUND;
    *output = new FakeOutput(setup.Adapters[0].Outputs[0]);
    return S_OK;
  }
  DXGI_SWAP_CHAIN_DESC Desc;
};

struct FakeFactory : FakeObject<IDXGIFactory6> {
  FakeFactory() : FakeObject("Factory") {}
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    Log("Factory.EnumAdapters", index);
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = index < setup.Adapters.size() ? new FakeAdapter(index) : nullptr;
    return *adapter != nullptr ? S_OK : DXGI_ERROR_NOT_FOUND;
  }
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
    Log("Factory.EnumAdapters1", index);
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = index < setup.Adapters.size() ? new FakeAdapter(index) : nullptr;
    return *adapter != nullptr ? S_OK : DXGI_ERROR_NOT_FOUND;
  }
  HRESULT EnumAdapterByGpuPreference(UINT index, int preference, REFIID id, void** adapter) override {
    Log("Factory6.EnumAdapterByGpuPreference", index, preference);
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = nullptr;
    if (index >= setup.Adapters.size()) return DXGI_ERROR_NOT_FOUND;
    auto* made = new FakeAdapter(index);
    const HRESULT result = made->QueryInterface(id, adapter);
    made->Release();
    return result;
  }
  HRESULT MakeWindowAssociation(HWND window, UINT flags) override {
    Log("Factory.MakeWindowAssociation", flags);
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
    Log("Factory.CreateSwapChain", device, desc == nullptr ? 0u : desc->BufferDesc.Width,
        desc == nullptr ? 0u : desc->BufferDesc.Height);
    if (device == nullptr || desc == nullptr || swapChain == nullptr) return E_INVALIDARG;
    *swapChain = new FakeSwapChain(*desc);
    return S_OK;
  }
  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* restrictToOutput,
                                 IDXGISwapChain1** swapChain) override {
    Log("Factory2.CreateSwapChainForHwnd", device, desc == nullptr ? 0u : desc->Width,
        desc == nullptr ? 0u : desc->Height, restrictToOutput);
    if (device == nullptr || desc == nullptr || swapChain == nullptr) return E_INVALIDARG;
    const DXGI_SWAP_CHAIN_DESC plain = ZdSwapChainDescOf(*desc, window, fullscreenDesc);
    *swapChain = new FakeSwapChain(plain);
    return S_OK;
  }
  bool Answers(REFIID id) const override {
    if (ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_IDXGIFactory)) return true;
    if (ZdSameIid(id, IID_IDXGIFactory1)) return setup.FactoryVersion >= 1;
    if (ZdSameIid(id, IID_IDXGIFactory2)) return setup.FactoryVersion >= 2;
    return ZdSameIid(id, IID_IDXGIFactory6) && setup.Factory6;
  }
};

// ---------------------------------------------------------------- device and context

struct FakeContext : FakeObject<ID3D11DeviceContext> {
  FakeContext() : FakeObject("Context") {}
  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    Log("Context.VSSetConstantBuffers", start, count, buffers != nullptr ? buffers[0] : nullptr);
  }
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
    Log("Context.PSSetConstantBuffers", start, count, buffers != nullptr ? buffers[0] : nullptr);
  }
  void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    Log("Context.VSSetShaderResources", start, count);
  }
  void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    Log("Context.GSSetShaderResources", start, count);
  }
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
    Log("Context.PSSetShaderResources", start, count);
  }
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
    Log("Context.PSSetSamplers", start, count);
  }
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.VSSetShader", shader, instances, count);
  }
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.PSSetShader", shader, instances, count);
  }
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.GSSetShader", shader, instances, count);
  }
  void Draw(UINT vertexCount, UINT startVertex) override { Log("Context.Draw", vertexCount, startVertex); }
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
    Log("Context.DrawIndexed", indexCount, startIndex, baseVertex);
  }
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Log("Context.Map", resource, subresource, type, flags);
    if (resource == nullptr || mapped == nullptr) return E_INVALIDARG;
    *mapped = {};
    if (auto* buffer = dynamic_cast<FakeBuffer*>(resource)) {
      mapped->pData = buffer->Bytes.data();
      mapped->RowPitch = static_cast<UINT>(buffer->Bytes.size());
    } else if (auto* texture = dynamic_cast<FakeTexture2D*>(resource)) {
      mapped->pData = texture->Bytes.data();
      mapped->RowPitch = texture->Desc.Width * 4;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  void Unmap(ID3D11Resource* resource, UINT subresource) override { Log("Context.Unmap", resource, subresource); }
  void IASetInputLayout(ID3D11InputLayout* layout) override { Log("Context.IASetInputLayout", layout); }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    Log("Context.IASetPrimitiveTopology", topology);
  }
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override {
    Log("Context.IASetVertexBuffers", start, count, buffers != nullptr ? buffers[0] : nullptr,
        strides != nullptr ? strides[0] : 0u, offsets != nullptr ? offsets[0] : 0u);
  }
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    Log("Context.IASetIndexBuffer", buffer, format, offset);
  }
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override {
    Log("Context.OMSetRenderTargets", count, depth);
  }
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) override {
    std::ostringstream mask;
    mask << std::hex << sampleMask;
    Log("Context.OMSetBlendState", state, mask.str());
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
    Log("Context.OMSetDepthStencilState", state, stencilRef);
  }
  void RSSetState(ID3D11RasterizerState* state) override { Log("Context.RSSetState", state); }
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    Log("Context.RSSetViewports", count, viewports != nullptr ? viewports[0].Width : 0.0f,
        viewports != nullptr ? viewports[0].Height : 0.0f);
  }
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override {
    Log("Context.CopyResource", destination, source);
  }
  void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override {
    Log("Context.UpdateSubresource", destination, subresource, rowPitch, depthPitch);
    if (uploadObserver) uploadObserver(subresource, box, data, rowPitch);
  }
  void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                          UINT sourceSubresource, DXGI_FORMAT format) override {
    Log("Context.ResolveSubresource", destination, destinationSubresource, source, sourceSubresource, format);
  }
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) override {
    Log("Context.ClearRenderTargetView", view, colour[0], colour[1], colour[2], colour[3]);
  }
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil) override {
    Log("Context.ClearDepthStencilView", view, flags, depth, stencil);
  }
  void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.HSSetShader", shader, instances, count);
  }
  void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.DSSetShader", shader, instances, count);
  }
  void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) override {
    Log("Context.CSSetShader", shader, instances, count);
  }
  void ClearState() override { Log("Context.ClearState"); }
  void Flush() override { Log("Context.Flush"); }
};

// One object answering both ID3D11Device and IDXGIDevice1, as the platform's device does.
struct FakeDevice : ZdComDevice, FakeBase {
  FakeDevice() : FakeBase("Device") {}
  int refuseCount = 0;
  bool OffersDxgiDevice1() const override { return setup.DxgiDevice1; }
  HRESULT SetMaximumFrameLatency(UINT maxLatency) override {
    Log("Device.SetMaximumFrameLatency", maxLatency);
    return S_OK;
  }
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override {
    Log("Device.CreateBuffer", desc == nullptr ? 0u : desc->ByteWidth, desc == nullptr ? 0u : desc->BindFlags);
    HRESULT result;
    if (CreationRefused(buffer, &result)) return result;
    if (desc == nullptr) return E_INVALIDARG;
    if (setup.RefuseCall == "Device.CreateBuffer" && refuseCount++ == setup.RefuseAt) return E_OUTOFMEMORY;
    auto* made = new FakeBuffer(desc->ByteWidth);
    if (initial != nullptr && initial->pSysMem != nullptr) std::memcpy(made->Bytes.data(), initial->pSysMem, desc->ByteWidth);
    return Made(static_cast<ID3D11Buffer*>(made), buffer);
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) override {
    Log("Device.CreateTexture2D", desc == nullptr ? 0u : desc->Width, desc == nullptr ? 0u : desc->Height,
        desc == nullptr ? 0u : desc->Format);
    HRESULT result;
    if (CreationRefused(texture, &result)) return result;
    if (desc == nullptr) return E_INVALIDARG;
    return Made(static_cast<ID3D11Texture2D*>(new FakeTexture2D(*desc)), texture);
  }
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture3D** texture) override {
    return Simple("Device.CreateTexture3D", "Texture3D", texture);
  }
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override {
    return Simple("Device.CreateShaderResourceView", "ShaderResourceView", view, resource);
  }
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override {
    return Simple("Device.CreateRenderTargetView", "RenderTargetView", view, resource);
  }
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override {
    return Simple("Device.CreateDepthStencilView", "DepthStencilView", view, resource);
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                            ID3D11InputLayout** layout) override {
    return Simple("Device.CreateInputLayout", "InputLayout", layout, count);
  }
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override {
    return Simple("Device.CreateVertexShader", "VertexShader", shader, length, linkage);
  }
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override {
    return Simple("Device.CreateGeometryShader", "GeometryShader", shader, length, linkage);
  }
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override {
    return Simple("Device.CreatePixelShader", "PixelShader", shader, length, linkage);
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    return Simple("Device.CreateBlendState", "BlendState", state);
  }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override {
    return Simple("Device.CreateDepthStencilState", "DepthStencilState", state);
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override {
    return Simple("Device.CreateRasterizerState", "RasterizerState", state);
  }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    return Simple("Device.CreateSamplerState", "SamplerState", state);
  }
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    Log("Device.CheckFormatSupport", format);
    if (support == nullptr) return E_INVALIDARG;
    *support = FakeD3D11FormatSupport(setup.Profile, format);
    for (DXGI_FORMAT refused : setup.Unsupported)
      if (refused == format) *support = 0;
    return *support != 0 ? S_OK : E_FAIL;
  }
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override {
    Log("Device.CheckMultisampleQualityLevels", format, sampleCount);
    if (levels == nullptr) return E_INVALIDARG;
    *levels = ProfileQualityLevels(format, sampleCount);
    return S_OK;
  }

  template <typename Interface, typename... Args>
  HRESULT Simple(const char* call, const char* kind, Interface** out, const Args&... args) {
    Log(call, args...);
    HRESULT result;
    if (CreationRefused(out, &result)) return result;
    if (!setup.RefuseCall.empty() && setup.RefuseCall == call && refuseCount++ == setup.RefuseAt)
      return E_OUTOFMEMORY;
    *out = new FakeObject<Interface>(kind);
    return S_OK;
  }
};

// ---------------------------------------------------------------- exports

HRESULT FactoryAs(REFIID id, void** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  auto* made = new FakeFactory();
  const HRESULT result = made->QueryInterface(id, factory);
  made->Release();
  return result;
}

HRESULT FakeCreateDXGIFactory(REFIID id, void** factory) {
  Log("CreateDXGIFactory");
  return FactoryAs(id, factory);
}
HRESULT FakeCreateDXGIFactory1(REFIID id, void** factory) {
  Log("CreateDXGIFactory1");
  return FactoryAs(id, factory);
}
HRESULT FakeCreateDXGIFactory2(UINT flags, REFIID id, void** factory) {
  Log("CreateDXGIFactory2", flags);
  return FactoryAs(id, factory);
}

HRESULT FakeD3D11CreateDevice(IDXGIAdapter* adapter, UINT driverType, HMODULE software, UINT flags,
                              const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                              D3D_FEATURE_LEVEL* obtained, ID3D11DeviceContext** context) {
  std::ostringstream requested;
  requested << std::hex;
  for (UINT i = 0; i < levelCount; ++i) requested << (i ? " " : "") << levels[i];
  Log("D3D11CreateDevice", adapter, driverType, flags, requested.str(), sdkVersion);
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  D3D_FEATURE_LEVEL chosen = 0;
  for (UINT i = 0; i < levelCount && chosen == 0; ++i)
    if (levels[i] <= setup.Profile) chosen = levels[i];
  if (chosen == 0) return E_INVALIDARG;
  if (FAILED(setup.CreateDeviceAnswer)) return setup.CreateDeviceAnswer;
  if (device != nullptr) *device = new FakeDevice();
  if (context != nullptr) *context = new FakeContext();
  if (obtained != nullptr) *obtained = chosen;
  return setup.CreateDeviceAnswer;
}

BOOL FakeAvailable() { return setup.Available ? TRUE : FALSE; }

}  // namespace

void FakeD3D11Install(const FakeD3D11Setup& newSetup) {
  setup = newSetup;
  FakeD3D11ClearCalls();
  ZdD3D11Provider provider{};
  provider.Available = &FakeAvailable;
  provider.CreateDevice = &FakeD3D11CreateDevice;
  provider.CreateFactory = &FakeCreateDXGIFactory;
  if (setup.FactoryVersion >= 1) provider.CreateFactory1 = &FakeCreateDXGIFactory1;
  if (setup.FactoryVersion >= 2) provider.CreateFactory2 = &FakeCreateDXGIFactory2;
  ZdD3D11RegisterModules(provider);
}

const std::vector<std::string>& FakeD3D11Calls() { return calls; }

void FakeD3D11SetUploadObserver(FakeD3D11UploadObserver observer) { uploadObserver = std::move(observer); }

void FakeD3D11ClearCalls() {
  std::lock_guard lock(logMutex);
  calls.clear();
}

std::vector<std::string> FakeD3D11CallsStartingWith(const std::string& prefix) {
  std::lock_guard lock(logMutex);
  std::vector<std::string> found;
  for (const auto& call : calls)
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  return found;
}

int FakeD3D11LiveObjects() { return liveObjects.load(); }

std::thread::id FakeD3D11LastCallThread() {
  std::lock_guard lock(logMutex);
  return lastCallThread;
}
