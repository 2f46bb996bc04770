// The two devices of platform/gpu as a graph-filter pass draws on them: a filter pixel shader
// of the Direct3D 11 or the Direct3D 9 set, its constants where that device's filters put
// them (Direct3D 11: a constant buffer at pixel slot 3; Direct3D 9: the pixel float registers
// from 0), the source on texture slot 0 and a second texture on slot 1, one quad into a
// render target that starts as a copy of a given image, then read back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "tools/shaderpack/FilterSources.h"
#include "tools/shaderpack/ShaderSources.h"

namespace zd_filter_devices {

using zd_filter_test::Pixels;

// One pass: the member's text, its constants (whole registers), the sampling, the source and
// target sizes, the destination rectangle (from (0, 0)) and the optional second texture.
struct Pass {
  std::string pixelSource;
  // Four floats make one register. Direct3D 11 uses at most 320 floats and zeroes the rest;
  // Direct3D 9 fills the last register up with zeros.
  std::vector<float> constants;
  // Applies to texture slot 0 only; the other slots are always sampled by point.
  bool linear = false;
  int destWidth = 0, destHeight = 0;  // 0: the source's size
  // Used only without `eightPairs`; the left and top coordinates are always 0.
  float u1 = 1.0f, v1 = 1.0f;         // the source rectangle's right and bottom coordinates
  // Borrowed for the length of the draw; null leaves slot 1 without a texture.
  const Pixels* second = nullptr;
  const Pixels* third = nullptr;  // Direct3D 11 only
  // With a vertex block: the eight coordinate pairs of the four corners (top-left, top-right,
  // bottom-left, bottom-right), each as 16 floats.
  bool eightPairs = false;
  std::array<std::array<float, 16>, 4> pairs{};
};

inline std::string GlslFolder() { return std::string(ZD_SOURCE_ROOT) + "/tools/shaderpack/glsl"; }

// The member's text of one set (Direct3D 9: its GLSL, before it becomes our blob).
inline std::string MemberText(const std::string& name, bool d3d9) {
  // The name must match exactly; an unknown one gives an empty string, which a caller can tell
  // from a real member's text.
  for (const zd_shaderpack::NamedEntry& m : zd_shaderpack::FilterMembers(GlslFolder(), d3d9))
    if (m.name == name) return m.entry.source;
  return {};
}

// Direct3D numbers the platform headers do not name.
inline constexpr UINT kPointFilter = 0, kLinearFilter = 0x15, kWrap = 1, kClamp = 3;
inline constexpr D3DRENDERSTATETYPE kAlphaBlendEnable = 27, kAlphaTestEnable = 15, kCullMode = 22;

// Takes the pointer by reference and nulls it, so stopping a device twice, or after a start that
// failed halfway, releases nothing a second time.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Runs passes on a Direct3D 11 device. Start must succeed before Draw, and Stop must be called by
// the owner since there is no destructor to do it. Only the device, its context and the two vertex
// shader texts outlive a draw; textures, shaders, buffers and samplers are made anew for each
// pass, so passes do not depend on one another.
class D3D11Filters {
 public:
  bool Start() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    if (ZdGpuCreateDevice(nullptr, 0, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 1, D3D11_SDK_VERSION,
                          &device_, &level, &context_) != S_OK)
      return false;
    const zd_shaderpack::SourceFiles files = zd_shaderpack::ReadSourceFiles(GlslFolder());
    // The two vertex texts are picked by their place counted from the end of this list, third from
    // last and second from last. Adding or moving entries at its end changes which shaders the
    // passes get.
    const std::vector<zd_shaderpack::Entry> base = zd_shaderpack::Base2DEntries(files);
    // The simple transfer and the eight-coordinate transfer, as the base set holds them.
    simple_ = base[base.size() - 3].source;
    eight_ = base[base.size() - 2].source;
    return true;
  }
  // Clearing the state first makes the context drop its references to bound objects, so that the
  // releases after it can really free the device.
  void Stop() {
    if (context_ != nullptr) context_->ClearState();
    ReleaseObject(context_);
    ReleaseObject(device_);
  }

  // Draws the pass from `source` into a target that starts as `target`; the target's pixels
  // after the draw, or empty on a failure.
  Pixels Draw(const Pass& pass, const Pixels& source, const Pixels& target) {
    // References owned by this draw, gathered as objects are made and given back together at the
    // end, whichever step the setup stopped at.
    std::vector<IUnknown*> made;
    Pixels out;
    ID3D11ShaderResourceView* sourceView = View(source, made);
    ID3D11ShaderResourceView* secondView = pass.second != nullptr ? View(*pass.second, made) : nullptr;
    ID3D11ShaderResourceView* thirdView = pass.third != nullptr ? View(*pass.third, made) : nullptr;
    // The render target is created with the target image as its content, so pixels the quad does
    // not cover come back unchanged.
    ID3D11Texture2D* targetTexture = Texture(target, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    made.push_back(targetTexture);
    ID3D11RenderTargetView* targetView = nullptr;
    if (targetTexture != nullptr && device_->CreateRenderTargetView(targetTexture, nullptr, &targetView) == S_OK)
      made.push_back(targetView);
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ID3D11Buffer* vertices = nullptr;
    ID3D11Buffer* constants = nullptr;
    ID3D11SamplerState* samplers[3] = {};
    // The choice of vertex text, the number of input elements and the layout of the corner data
    // all follow `eightPairs` and must change together.
    const std::string& vsText = pass.eightPairs ? eight_ : simple_;
    if (sourceView != nullptr && targetView != nullptr &&
        device_->CreateVertexShader(vsText.data(), vsText.size(), nullptr, &vs) == S_OK &&
        device_->CreatePixelShader(pass.pixelSource.data(), pass.pixelSource.size(), nullptr, &ps) == S_OK) {
      made.push_back(vs);
      made.push_back(ps);
      D3D11_INPUT_ELEMENT_DESC elements[9] = {};
      elements[0] = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0};
      // The simple transfer takes two pairs although only the first carries coordinates; the
      // second is filled with zeros below.
      const UINT pairs = pass.eightPairs ? 8 : 2;
      // Pairs follow the 8-byte position without gaps: pair 0 starts at byte 8, pair 1 at byte 16,
      // pair 7 at byte 64.
      for (UINT i = 0; i < pairs; ++i)
        elements[1 + i] = {"TEXCOORD", i, DXGI_FORMAT_R32G32_FLOAT, 0, 8 + 8 * i, 0, 0};
      // 24 bytes a corner for two pairs, 72 for eight.
      const UINT stride = 8 + 8 * pairs;
      const float dw = static_cast<float>(target.Width), dh = static_cast<float>(target.Height);
      const float right = static_cast<float>(pass.destWidth != 0 ? pass.destWidth : source.Width);
      const float bottom = static_cast<float>(pass.destHeight != 0 ? pass.destHeight : source.Height);
      // Top-left, top-right, bottom-left, bottom-right: the order a triangle strip needs to make a
      // rectangle of four vertices, and the order of `Pass::pairs`.
      const float corners[4][2] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
      std::vector<float> data;
      for (int c = 0; c < 4; ++c) {
        // Target pixels become clip coordinates from -1 to 1, with y turned over because clip
        // space points up. On a 64 x 64 target, x = 32 gives 2 * 32 / 64 - 1 = 0, while y = 0
        // gives 1 and y = 64 gives -1.
        data.push_back(2.0f * corners[c][0] / dw - 1.0f);
        data.push_back(1.0f - 2.0f * corners[c][1] / dh);
        if (pass.eightPairs) {
          data.insert(data.end(), pass.pairs[c].begin(), pass.pairs[c].end());
        } else {
          // Odd corners are the right ones and corners 2 and 3 the bottom ones, so corner 1 gets
          // (u1, 0) and corner 2 gets (0, v1).
          data.push_back(c % 2 == 1 ? pass.u1 : 0.0f);
          data.push_back(c >= 2 ? pass.v1 : 0.0f);
          data.push_back(0.0f);
          data.push_back(0.0f);
        }
      }
      const D3D11_SUBRESOURCE_DATA vertexData{data.data(), 0, 0};
      D3D11_BUFFER_DESC vb{static_cast<UINT>(data.size() * 4), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
      // The filter constant buffer: 1280 bytes, the kind's registers from its start.
      std::vector<float> registers(320, 0.0f);
      // The copy is bounded by the 320 floats of the buffer (320 * 4 = 1280 bytes); registers the
      // pass does not give stay zero.
      std::memcpy(registers.data(), pass.constants.data(), std::min<std::size_t>(320, pass.constants.size()) * 4);
      const D3D11_SUBRESOURCE_DATA constantData{registers.data(), 0, 0};
      D3D11_BUFFER_DESC cb{1280, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
      // Makes a sampler with the same address mode on all axes and no limit on the mip level, and
      // tells whether it worked so that calls can be chained in the condition below.
      const auto sampler = [&](UINT filter, UINT address, ID3D11SamplerState** out) {
        D3D11_SAMPLER_DESC s{filter, address, address, address, 0.0f, 16, 8, {0, 0, 0, 0},
                             -3.402823466e+38f, 3.402823466e+38f};
        return device_->CreateSamplerState(&s, out) == S_OK;
      };
      // The chain stops at the first failure, and the draw is then skipped with `out` still empty.
      // The layout is created against the same vertex text as the shader, since the two are
      // matched by their inputs.
      if (device_->CreateInputLayout(elements, 1 + pairs, vsText.data(), vsText.size(), &layout) == S_OK &&
          device_->CreateBuffer(&vb, &vertexData, &vertices) == S_OK &&
          device_->CreateBuffer(&cb, &constantData, &constants) == S_OK &&
          sampler(pass.linear ? kLinearFilter : kPointFilter,
                  kClamp, &samplers[0]) &&
          sampler(kPointFilter, kClamp, &samplers[1]) &&
          sampler(kPointFilter, kWrap, &samplers[2])) {
        made.insert(made.end(), {layout, vertices, constants, samplers[0], samplers[1], samplers[2]});
        context_->OMSetRenderTargets(1, &targetView, nullptr);
        // The viewport spans the whole target even when the destination rectangle is smaller,
        // because the corners were scaled by the target's size.
        const D3D11_VIEWPORT viewport{0, 0, dw, dh, 0, 1};
        context_->RSSetViewports(1, &viewport);
        ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
        // All three slots are set each time; a missing second or third image binds null there.
        context_->PSSetShaderResources(0, 3, views);
        context_->PSSetSamplers(0, 3, samplers);
        context_->PSSetConstantBuffers(3, 1, &constants);
        // No blend or rasterizer state is set, so the defaults hold: the shader's output replaces
        // the target's pixels, and back faces are culled. The corners run clockwise on screen,
        // which counts as the front.
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context_->IASetInputLayout(layout);
        const UINT offset = 0;
        context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context_->VSSetShader(vs, nullptr, 0);
        context_->PSSetShader(ps, nullptr, 0);
        context_->Draw(4, 0);
        out = ReadBack(targetTexture, target.Width, target.Height);
      }
    }
    // Unbinds this pass's objects before they are released and returns the context to its defaults
    // for the next draw.
    context_->ClearState();
    for (IUnknown* object : made) object->Release();
    return out;
  }

 private:
  // Makes a single-level texture holding the image, whose rows are packed without padding (Width *
  // 4 bytes each). The caller owns the reference; null means failure.
  ID3D11Texture2D* Texture(const Pixels& p, UINT bind) {
    D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(p.Width), static_cast<UINT>(p.Height), 1, 1,
                              DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{p.Words.data(), static_cast<UINT>(p.Width * 4), 0};
    ID3D11Texture2D* texture = nullptr;
    if (device_->CreateTexture2D(&desc, &data, &texture) != S_OK) return nullptr;
    return texture;
  }
  ID3D11ShaderResourceView* View(const Pixels& p, std::vector<IUnknown*>& made) {
    ID3D11Texture2D* texture = Texture(p, D3D11_BIND_SHADER_RESOURCE);
    if (texture == nullptr) return nullptr;
    // Listed before the view is made, so the texture is released even when the view fails.
    made.push_back(texture);
    ID3D11ShaderResourceView* view = nullptr;
    if (device_->CreateShaderResourceView(texture, nullptr, &view) != S_OK) return nullptr;
    made.push_back(view);
    return view;
  }
  // Copies the texture's pixels out, or gives an empty image when it cannot be mapped. Rows are
  // copied one by one because the mapped row pitch may be larger than width * 4.
  Pixels ReadBack(ID3D11Texture2D* texture, int width, int height) {
    Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (context_->Map(texture, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) return {};
    for (int y = 0; y < height; ++y)
      std::memcpy(&out.Words[static_cast<std::size_t>(y) * width], static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                  static_cast<std::size_t>(width) * 4);
    context_->Unmap(texture, 0);
    return out;
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  // Vertex shader texts filled by Start and compiled again by each Draw.
  std::string simple_, eight_;
};

// The Direct3D 9 counterpart, with the same order of calls: Start, any number of draws, Stop.
// Device state lasts from one draw to the next here, so Draw sets the states it relies on each
// time and unbinds its own objects afterwards.
class D3D9Filters {
 public:
  // The device needs a window and a back buffer, but the passes draw into textures of their own,
  // so the 64 x 64 size does not limit them. After a false result, Stop still releases whatever
  // was created.
  bool Start(HWND window) {
    if (ZdGpuDirect3DCreate9Ex(D3D_SDK_VERSION, &object_) != S_OK) return false;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    return object_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr,
                                   &device_) == S_OK;
  }
  void Stop() {
    if (device_ != nullptr) {
      device_->SetPixelShader(nullptr);
      for (DWORD i = 0; i < 3; ++i) device_->SetTexture(i, nullptr);
      // Making the back buffer the render target again lets the device drop its reference to any
      // other surface. GetBackBuffer adds a reference, hence the Release after use.
      IDirect3DSurface9* back = nullptr;
      if (device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == S_OK) {
        device_->SetRenderTarget(0, back);
        back->Release();
      }
    }
    // The device goes before the Direct3D object that created it.
    ReleaseObject(device_);
    ReleaseObject(object_);
  }

  // Gives the target's pixels after the pass, or an empty image on a failure, as the Direct3D 11
  // class does. `Pass::third` is not used.
  Pixels Draw(const Pass& pass, const Pixels& source, const Pixels& target) {
    std::vector<IUnknown*> made;
    Pixels out;
    IDirect3DTexture9* sourceTexture = Texture(source, made);
    IDirect3DTexture9* secondTexture = pass.second != nullptr ? Texture(*pass.second, made) : nullptr;
    IDirect3DTexture9* targetTexture = nullptr;
    IDirect3DSurface9* targetSurface = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    const std::vector<std::uint8_t> blob = zd_shaderpack::D3D9Blob(false, pass.pixelSource);
    // CreatePixelShader takes 32-bit words, so the byte blob is copied into storage of that type.
    // Only whole words are kept: a blob of 10 bytes would give 2 words.
    std::vector<DWORD> words(blob.size() / 4);
    std::memcpy(words.data(), blob.data(), words.size() * 4);
    if (sourceTexture != nullptr &&
        device_->CreateTexture(static_cast<UINT>(target.Width), static_cast<UINT>(target.Height), 1,
                               D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &targetTexture,
                               nullptr) == S_OK) {
      made.push_back(targetTexture);
      // A default-pool render target cannot be locked and filled directly, so the starting image
      // goes into a system-memory texture first and UpdateTexture copies it over. Both have the
      // same size and format, as that call requires.
      IDirect3DTexture9* initial = Texture(target, made, D3DPOOL_SYSTEMMEM);
      if (initial != nullptr && device_->UpdateTexture(initial, targetTexture) == S_OK &&
          targetTexture->GetSurfaceLevel(0, &targetSurface) == S_OK) {
        made.push_back(targetSurface);
        if (device_->CreatePixelShader(words.data(), &shader) == S_OK) made.push_back(shader);
      }
    }
    // The shader is created last, so a non-null shader means that the source, the target and its
    // surface are ready too.
    if (shader != nullptr) {
      device_->SetRenderTarget(0, targetSurface);
      const D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(target.Width), static_cast<DWORD>(target.Height), 0, 1};
      // Set after the render target, because SetRenderTarget resets the viewport.
      device_->SetViewport(&viewport);
      // Blending, alpha test and depth test are off so that the filter's result, alpha included,
      // reaches the target as the shader gave it.
      device_->SetRenderState(kAlphaBlendEnable, FALSE);
      device_->SetRenderState(kAlphaTestEnable, FALSE);
      device_->SetRenderState(D3DRS_ZENABLE, FALSE);
      device_->SetRenderState(kCullMode, 1);  // none
      device_->SetTexture(0, sourceTexture);
      device_->SetTexture(1, secondTexture);
      const DWORD filter = pass.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
      // Slot 0 follows the pass's choice of filter and slot 1 stays on point sampling; address
      // mode 3 clamps both at the edges.
      for (DWORD s = 0; s < 2; ++s) {
        device_->SetSamplerState(s, D3DSAMP_MINFILTER, s == 0 ? filter : D3DTEXF_POINT);
        device_->SetSamplerState(s, D3DSAMP_MAGFILTER, s == 0 ? filter : D3DTEXF_POINT);
        device_->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
        device_->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
      }
      std::vector<float> registers(pass.constants);
      // Constants are set in whole registers, so the count is rounded up to a multiple of four: 5
      // floats become (5 + 3) / 4 * 4 = 8, which is 2 registers.
      registers.resize((registers.size() + 3) / 4 * 4, 0.0f);
      if (!registers.empty())
        device_->SetPixelShaderConstantF(0, registers.data(), static_cast<UINT>(registers.size() / 4));
      device_->SetPixelShader(shader);
      // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel
      // to line texels up with pixels. For a width of 4 it runs from -0.5 to 3.5; pixel 0 then
      // samples at 0.5 / 4, the centre of the first texel.
      const float right = static_cast<float>(pass.destWidth != 0 ? pass.destWidth : source.Width) - 0.5f;
      const float bottom = static_cast<float>(pass.destHeight != 0 ? pass.destHeight : source.Height) - 0.5f;
      const float corners[4][2] = {{-0.5f, -0.5f}, {right, -0.5f}, {-0.5f, bottom}, {right, bottom}};
      HRESULT drawn = E_FAIL;
      if (pass.eightPairs) {
        // Format 0x844: position with rhw, diffuse, eight coordinate pairs (84 bytes).
        std::vector<std::uint8_t> data(4 * 84, 0);
        for (int c = 0; c < 4; ++c) {
          // Positions are already in target pixels; with rhw = 1 the device takes them as
          // transformed and no vertex shader is needed.
          const float position[4] = {corners[c][0], corners[c][1], 0.0f, 1.0f};
          std::memcpy(&data[static_cast<std::size_t>(c) * 84], position, 16);
          const std::uint32_t white = 0xFFFFFFFFu;
          std::memcpy(&data[static_cast<std::size_t>(c) * 84 + 16], &white, 4);
          // Byte layout of a corner: position at 0, diffuse at 16, and the 16 coordinate floats at
          // 20, ending at 84.
          std::memcpy(&data[static_cast<std::size_t>(c) * 84 + 20], pass.pairs[c].data(), 64);
        }
        // The format is the sum of 0x004 (position with rhw), 0x040 (diffuse) and 0x800 (eight
        // coordinate sets). It must agree with the 84-byte stride.
        device_->SetFVF(0x844);
        // The 2 counts triangles, not vertices: a strip of four corners makes two.
        drawn = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, data.data(), 84);
      } else {
        // Format 0x2C4: position with rhw, diffuse, specular, two coordinate pairs (40 bytes).
        std::vector<std::uint8_t> data(4 * 40, 0);
        for (int c = 0; c < 4; ++c) {
          const float position[4] = {corners[c][0], corners[c][1], 0.0f, 1.0f};
          const float uv[4] = {c % 2 == 1 ? pass.u1 : 0.0f, c >= 2 ? pass.v1 : 0.0f, 0.0f, 0.0f};
          std::memcpy(&data[static_cast<std::size_t>(c) * 40], position, 16);
          // Coordinates start at byte 24, after the position (16) and two colours (4 each); the
          // colours stay zero.
          std::memcpy(&data[static_cast<std::size_t>(c) * 40 + 24], uv, 16);
        }
        // 0x004 + 0x040 + 0x080 (specular) + 0x200 (two coordinate sets).
        device_->SetFVF(0x2C4);
        drawn = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, data.data(), 40);
      }
      device_->SetPixelShader(nullptr);
      if (drawn == S_OK) out = ReadBack(targetSurface, target.Width, target.Height);
    }
    // Runs after a failed setup as well: the device must not keep this pass's textures or target
    // bound once they are released.
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
    IDirect3DSurface9* back = nullptr;
    if (device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == S_OK) {
      device_->SetRenderTarget(0, back);
      back->Release();
    }
    // Released in reverse order of creation, so the surface goes before the texture it belongs to.
    for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
    return out;
  }

 private:
  // Makes a texture holding the image and lists it in `made`, which owns it from then on. The pool
  // is a parameter because UpdateTexture needs its source in system memory.
  IDirect3DTexture9* Texture(const Pixels& p, std::vector<IUnknown*>& made, D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DTexture9* texture = nullptr;
    if (device_->CreateTexture(static_cast<UINT>(p.Width), static_cast<UINT>(p.Height), 1, 0, D3DFMT_A8R8G8B8, pool,
                               &texture, nullptr) != S_OK)
      return nullptr;
    // Listed before the lock, so a failed lock still leaves the texture to be released by Draw.
    made.push_back(texture);
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) != S_OK) return nullptr;
    // Rows are placed by the locked pitch, which may be wider than the image's own rows.
    for (int y = 0; y < p.Height; ++y)
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, &p.Words[static_cast<std::size_t>(y) * p.Width],
                  static_cast<std::size_t>(p.Width) * 4);
    texture->UnlockRect(0);
    return texture;
  }
  // The render target cannot be locked itself, so its pixels are first copied to a system-memory
  // surface of the same size and format, which is then read row by row.
  Pixels ReadBack(IDirect3DSurface9* surface, int width, int height) {
    IDirect3DSurface9* copy = nullptr;
    if (device_->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8,
                                             D3DPOOL_SYSTEMMEM, &copy, nullptr) != S_OK)
      return {};
    Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    D3DLOCKED_RECT locked{};
    // The lock is tried only once the copy has succeeded; either failure releases the surface and
    // gives an empty image.
    if (device_->GetRenderTargetData(surface, copy) != S_OK || copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK) {
      copy->Release();
      return {};
    }
    for (int y = 0; y < height; ++y)
      std::memcpy(&out.Words[static_cast<std::size_t>(y) * width], static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                  static_cast<std::size_t>(width) * 4);
    copy->UnlockRect();
    copy->Release();
    return out;
  }

  IDirect3D9Ex* object_ = nullptr;
  IDirect3DDevice9Ex* device_ = nullptr;
};

}  // namespace zd_filter_devices
