// The Direct3D 11 device over the one GL context: the objects it makes, and the creation entry
// that hands out the device with its immediate context (GpuContext.cpp).
#include <string>
#include <string_view>

#include "platform/d3d11/D3D11ViewDimensions.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuDeviceObjects.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

// Creates Direct3D 11 objects backed by GL. The create methods refuse calls off the context's
// owner thread, check their arguments, build the object and pass its first reference to the caller
// through Hand(), which does not test its out pointer. Views, shaders and plain state objects
// share private templates for these steps. ZdGpuCreateDevice() acquires the GL context before it
// makes a Device, and the Device's destructor releases it.
template <typename Made, typename Out>
HRESULT Hand(Made* made, Out** out) {
  *out = made;
  return S_OK;
}

class Device : public ZdComDevice {
 public:
  Device() { ++LiveObjects(); }
  // Balances the live count and the context that ZdGpuCreateDevice() acquired, so a Device must
  // not be constructed without a successful AcquireContext().
  ~Device() override {
    --LiveObjects();
    ReleaseContext();
  }
  // The latency value is accepted and ignored; only the calling thread decides the result.
  HRESULT SetMaximumFrameLatency(UINT) override { return OnOwnerThread() ? S_OK : DXGI_ERROR_ACCESS_DENIED; }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (desc == nullptr || out == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    auto* buffer = new Buffer(*desc);
    // The upload goes to whatever is bound at GL_COPY_WRITE_BUFFER, so the new buffer must still
    // be bound there. It reads ByteWidth bytes from the caller's memory.
    if (initial != nullptr && initial->pSysMem != nullptr)
      glBufferSubData(GL_COPY_WRITE_BUFFER, 0, desc->ByteWidth, initial->pSysMem);
    return Hand(static_cast<ID3D11Buffer*>(buffer), out);
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    GlFormat format;
    // GlFormatOf() comes last, so it runs only for a valid description, and format is filled by
    // the time the texture is built. A sample count of 0 or 1 passes.
    if (desc == nullptr || out == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 ||
        desc->Height > 16384 || desc->SampleDesc.Count > 1 || !GlFormatOf(desc->Format, &format))
      return E_INVALIDARG;
    auto* texture = new Texture2D(*desc, format);
    if (initial != nullptr && initial->pSysMem != nullptr) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // GL counts the row length in pixels, Direct3D the pitch in bytes: a pitch of 1024 at 4
      // bytes per pixel is 256. It is reset to 0 afterwards because the setting is global to the
      // context and would skew later uploads.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(initial->SysMemPitch / format.bytesPerPixel));
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(desc->Width), static_cast<GLsizei>(desc->Height),
                      format.format, format.type, initial->pSysMem);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    return Hand(static_cast<ID3D11Texture2D*>(texture), out);
  }
  // Volumes of one level in the 8-bit four-channel formats, for sampling only.
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture3D** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    GlFormat format;
    // Also false for a null desc, which lets the condition below read desc after testing this
    // first. All three formats take 4 bytes per texel, the factor in the pitch arithmetic.
    const bool eightBit = desc != nullptr && (desc->Format == DXGI_FORMAT_R8G8B8A8_UNORM ||
                                              desc->Format == DXGI_FORMAT_B8G8R8A8_UNORM ||
                                              desc->Format == DXGI_FORMAT_B8G8R8X8_UNORM);
    if (!eightBit || desc->Width == 0 || desc->Height == 0 || desc->Depth == 0 || desc->Width > 2048 ||
        desc->Height > 2048 || desc->Depth > 2048 || desc->MipLevels > 1 ||
        (desc->BindFlags & ~static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE)) != 0 ||
        !GlFormatOf(desc->Format, &format))
      return E_INVALIDARG;
    const void* data = initial != nullptr ? initial->pSysMem : nullptr;
    // A missing or zero pitch means tightly packed rows.
    const UINT pitch = initial != nullptr && initial->SysMemPitch != 0 ? initial->SysMemPitch : desc->Width * 4;
    // Checked only when there is data. At a width of 64 the pitch must be a multiple of 4 and at
    // least 256. A slice pitch, if given, must equal pitch times height, so gaps between slices
    // are refused.
    if (data != nullptr && (pitch % 4 != 0 || pitch < desc->Width * 4 ||
                            (initial->SysMemSlicePitch != 0 && initial->SysMemSlicePitch != pitch * desc->Height)))
      return E_INVALIDARG;
    return Hand(static_cast<ID3D11Texture3D*>(new Texture3D(*desc, format, data, pitch)), out);
  }
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** out) override {
    // Only volumes are handled here. Another resource, or null, makes the cast give null and goes
    // on to MakeView(), which accepts 2D textures alone.
    if (auto* volume = dynamic_cast<Texture3D*>(resource)) {
      if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
      if (out == nullptr || (desc != nullptr && desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE3D))
        return E_INVALIDARG;
      return Hand(static_cast<ID3D11ShaderResourceView*>(new ShaderResourceView(volume)), out);
    }
    return MakeView<ShaderResourceView>(resource, out);
  }
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                 ID3D11RenderTargetView** out) override {
    return MakeView<RenderTargetView>(resource, out);
  }
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                 ID3D11DepthStencilView** out) override {
    return MakeView<DepthStencilView>(resource, out);
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void*, SIZE_T,
                            ID3D11InputLayout** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    // An empty layout is valid, even with a null array.
    if (out == nullptr || (elements == nullptr && count > 0) || count > kSlots) return E_INVALIDARG;
    // Every name is checked before anything is allocated, so a refusal has nothing to free.
    for (UINT i = 0; i < count; ++i)
      if (elements[i].SemanticName == nullptr) return E_INVALIDARG;
    auto* layout = new InputLayout();
    layout->elements.assign(elements, elements + count);
    // The copied elements still point at the caller's name strings, so the layout builds its own
    // here, with the index appended: TEXCOORD with index 1 becomes "TEXCOORD1".
    for (UINT i = 0; i < count; ++i)
      layout->names.push_back(elements[i].SemanticName + std::to_string(elements[i].SemanticIndex));
    return Hand(static_cast<ID3D11InputLayout*>(layout), out);
  }
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                             ID3D11VertexShader** out) override {
    return MakeShader<VertexShader>(GL_VERTEX_SHADER, bytecode, length, out);
  }
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                               ID3D11GeometryShader** out) override {
    return MakeShader<GeometryShader>(GL_GEOMETRY_SHADER, bytecode, length, out);
  }
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                            ID3D11PixelShader** out) override {
    return MakeShader<PixelShader>(GL_FRAGMENT_SHADER, bytecode, length, out);
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    auto* state = new BlendState();
    state->desc = *desc;
    return Hand(static_cast<ID3D11BlendState*>(state), out);
  }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) override {
    return MakeDescribed<DepthStencilState>(desc, out);
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) override {
    return MakeDescribed<RasterizerState>(desc, out);
  }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    return Hand(static_cast<ID3D11SamplerState*>(new SamplerState(*desc)), out);
  }
  // Writes the support bits even when it fails: an unsupported format gives 0 and E_FAIL.
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (support == nullptr) return E_INVALIDARG;
    *support = FormatSupport(format);
    return *support != 0 ? S_OK : E_FAIL;
  }
  // Reports through levels, not the result: four samples give 0 levels with S_OK.
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (levels == nullptr) return E_INVALIDARG;
    GlFormat gl;
    // No multisampling: one sample has one level, more have none.
    *levels = sampleCount == 1 && GlFormatOf(format, &gl) ? 1 : 0;
    return S_OK;
  }

 private:
  // Takes 2D textures only; the cast gives null for a null resource as well as for another kind,
  // and both are refused. On failure *out is left untouched.
  template <typename ViewType, typename Out>
  HRESULT MakeView(ID3D11Resource* resource, Out** out) {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || out == nullptr) return E_INVALIDARG;
    return Hand(static_cast<Out*>(new ViewType(texture)), out);
  }
  // The "bytecode" is GLSL text that has to begin with #version at its very first byte.
  template <typename ShaderType, typename Out>
  HRESULT MakeShader(GLenum kind, const void* bytecode, SIZE_T length, Out** out) {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    constexpr std::string_view kVersion = "#version";
    // The length is tested before the view is made, so the comparison never reads past a shorter
    // buffer.
    if (bytecode == nullptr || length < kVersion.size() ||
        std::string_view(static_cast<const char*>(bytecode), kVersion.size()) != kVersion)
      return E_INVALIDARG;
    auto* shader = new ShaderType();
    shader->kind = kind;
    // Copies exactly length characters, so the text needs no terminator and the caller may free it
    // afterwards.
    shader->source.assign(static_cast<const char*>(bytecode), length);
    // Once the device has drawn, the shader's GL name is asked for at once, and a 0 refuses the
    // creation here. Before the first draw that call is not made, so a bad source is not reported
    // by this method.
    if (DeviceHasDrawn && shader->Name() == 0) {
      // Gives up the only reference, as *out is still null and the caller never sees the object.
      shader->Release();
      return E_INVALIDARG;
    }
    return Hand(static_cast<Out*>(shader), out);
  }
  template <typename StateType, typename Desc, typename Out>
  HRESULT MakeDescribed(const Desc* desc, Out** out) {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    auto* state = new StateType();
    state->desc = *desc;
    return Hand(static_cast<Out*>(state), out);
  }
};

}  // namespace

}  // namespace zd_gpu

// Clears both results before anything can fail, so a caller never finds stale pointers after an
// error. Either one may be null if not wanted.
HRESULT ZdGpuCreateDevice(IDXGIAdapter* adapter, UINT driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* obtained, ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  // No list means the caller accepts the default. Otherwise one entry at or below 11_0 is enough;
  // a list holding only 11_1 is refused.
  bool offersEleven = levels == nullptr || levelCount == 0;
  for (UINT i = 0; i < levelCount && levels != nullptr; ++i)
    if (levels[i] <= D3D_FEATURE_LEVEL_11_0) offersEleven = true;
  if (!offersEleven) return E_INVALIDARG;
  // Nothing has been made yet at this point, so a failure can return without cleaning up.
  if (!zd_gpu::AcquireContext()) return DXGI_ERROR_UNSUPPORTED;
  if (obtained != nullptr) *obtained = D3D_FEATURE_LEVEL_11_0;
  auto* made = new zd_gpu::Device();
  zd_gpu::DeviceHasDrawn = false;
  if (device != nullptr) {
    *device = made;
  } else {
    // With no one to take it, the new device's first reference is given back here.
    made->Release();
  }
  if (context != nullptr) *context = zd_gpu::MakeImmediateContext();
  return S_OK;
}
