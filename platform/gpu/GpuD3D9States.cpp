// The Direct3D 9 device's states: render, sampler and texture-stage states, transforms, lights,
// material, viewport and scissor kept as the device's answers and read by its draws; the
// samplers as GL sampler objects; the six shader-constant files as uniform buffers.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "platform/gpu/GpuD3D9.h"
#include "platform/gpu/GpuState.h"

namespace zd_gpu {

namespace {

// Keeps the device's states in plain tables: setters check the index or pointer and store the
// value, getters hand it back, and no GL call is made until a draw asks for it. Two parts are
// turned into GL objects lazily. A changed sampler state drops the unit's cached sampler object,
// which ApplySamplers then looks up again through SamplerFor. Written shader constants mark their
// file dirty, and BindConstants uploads the dirty files before it binds all six.
constexpr DWORD kSampAddressU = 1, kSampAddressV = 2, kSampAddressW = 3, kSampBorderColor = 4,
                kSampMagFilter = 5, kSampMinFilter = 6, kSampMipFilter = 7, kSampMipLodBias = 8,
                kSampMaxMipLevel = 9, kSampMaxAnisotropy = 10;
constexpr DWORD kRsScissorTestEnable = 174;
// The index is the constant file's number and must mean the same file here, in kRegisterSize and
// in kBlockSlot. File 0 therefore holds 256 registers of 16 bytes, 4096 bytes in all, while file 2
// holds 16 of 4 bytes, 64 in all.
constexpr int kRegisterCount[D3D9States::kConstantFiles] = {256, 16, 16, 224, 16, 16};
// Bytes a register takes in the device's answers (bool files: one BOOL each).
constexpr int kRegisterSize[D3D9States::kConstantFiles] = {16, 16, 4, 16, 16, 4};
// The uniform-block slots: VSConstants0..2 and PSConstants0..2.
constexpr GLuint kBlockSlot[D3D9States::kConstantFiles] = {
    0, 1, 2, kConstantSlots + 0, kConstantSlots + 1, kConstantSlots + 2};

// Direct3D 9 passes float states as their bit pattern in a DWORD, so 0x3F800000 comes back as 1.0.
// Copying the bytes keeps the bits; a cast would convert the number instead.
float FloatOf(DWORD bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

D3D9States::D3D9States() {
  // Direct3D 9's initial values of the states the draws read.
  render_[7] = 0;            // ZENABLE (the device sets it from its auto depth surface)
  render_[8] = 3;            // FILLMODE solid
  render_[9] = 2;            // SHADEMODE Gouraud
  render_[14] = TRUE;        // ZWRITEENABLE
  render_[19] = 2;           // SRCBLEND one
  render_[20] = 1;           // DESTBLEND zero
  render_[22] = 3;           // CULLMODE counter-clockwise
  render_[23] = 4;           // ZFUNC less-equal
  render_[25] = 8;           // ALPHAFUNC always
  render_[26] = FALSE;       // DITHERENABLE
  render_[29] = FALSE;       // SPECULARENABLE
  render_[37] = 0x3F800000;  // FOGEND 1.0
  render_[38] = 0x3F800000;  // FOGDENSITY 1.0
  render_[60] = 0xFFFFFFFF;  // TEXTUREFACTOR
  render_[137] = TRUE;       // LIGHTING
  render_[143] = FALSE;      // NORMALIZENORMALS
  render_[145] = 1;          // DIFFUSEMATERIALSOURCE colour 1
  render_[146] = 2;          // SPECULARMATERIALSOURCE colour 2
  render_[168] = 0xF;        // COLORWRITEENABLE
  render_[171] = 1;          // BLENDOP add
  render_[207] = 2;          // SRCBLENDALPHA one
  render_[208] = 1;          // DESTBLENDALPHA zero
  render_[209] = 1;          // BLENDOPALPHA add
  for (auto& row : samplers_) {
    row[kSampAddressU] = row[kSampAddressV] = row[kSampAddressW] = 1;  // wrap
    row[kSampMagFilter] = row[kSampMinFilter] = 1;                     // point
    row[kSampMipFilter] = 0;                                           // none
    row[kSampMaxAnisotropy] = 1;
  }
  // Only stage 0 starts active; the later stages start disabled. The alpha arguments in 5 and 6
  // get the same defaults as the colour arguments in 2 and 3.
  for (DWORD stage = 0; stage < kStages; ++stage) {
    DWORD* s = stages_[stage];
    s[1] = stage == 0 ? 4 : 1;  // COLOROP: modulate on stage 0, disable after
    s[2] = 2;                   // COLORARG1 texture
    s[3] = 1;                   // COLORARG2 current
    s[4] = stage == 0 ? 2 : 1;  // ALPHAOP: select argument 1 on stage 0
    s[5] = 2;
    s[6] = 1;
    s[11] = stage;  // TEXCOORDINDEX
    s[28] = 1;      // RESULTARG current
  }
  // The files get their full size here once, because SetConstants and GetConstants copy straight
  // into and out of them without resizing.
  for (int file = 0; file < kConstantFiles; ++file)
    constants_[file].assign(static_cast<std::size_t>(kRegisterCount[file] * kRegisterSize[file]),
                            0);
}

D3D9States::~D3D9States() {
  // The map holds each sampler object once, however many units use it, so each is released once.
  // The pointers in samplerObjectOf_ are borrowed from the map and must not be released as well.
  for (auto& [key, sampler] : samplerObjects_) sampler->Release();
  if (OnOwnerThread()) {
    for (GLuint buffer : constantBuffers_)
      if (buffer != 0) glDeleteBuffers(1, &buffer);
  }
}

HRESULT D3D9States::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Only the state's number is checked. The value is stored as given, so code that reads render_
  // has to cope with any number.
  if (state >= kRenderStates) return D3DERR_INVALIDCALL;
  render_[state] = value;
  return S_OK;
}

HRESULT D3D9States::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
  if (state >= kRenderStates || value == nullptr) return D3DERR_INVALIDCALL;
  *value = render_[state];
  return S_OK;
}

// Turns Direct3D 9's sampler numbers, which have a gap between pixel and vertex samplers, into
// consecutive rows. Sampler kFirstVertexSampler + 1 gets row kPixelSamplers + 1; a number in the
// gap or past the end gives nullptr, which callers must test.
DWORD* D3D9States::SamplerRow(DWORD sampler) {
  if (sampler < kPixelSamplers) return samplers_[sampler];
  if (sampler >= kFirstVertexSampler && sampler < kFirstVertexSampler + kVertexSamplers)
    return samplers_[kPixelSamplers + sampler - kFirstVertexSampler];
  return nullptr;
}

const DWORD* D3D9States::SamplerRow(DWORD sampler) const {
  // Casting const away is harmless because the other overload only works out an address, and the
  // result is const again on return.
  return const_cast<D3D9States*>(this)->SamplerRow(sampler);
}

HRESULT D3D9States::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  DWORD* row = SamplerRow(sampler);
  if (row == nullptr || type == 0 || type >= kSamplerStates) return D3DERR_INVALIDCALL;
  // The distance from the first row divided by the row length gives the unit: a row 2 *
  // kSamplerStates entries in is unit 2. Without this reset ApplySamplers would go on binding the
  // object made for the old settings. Setting an equal value keeps the cached object and saves the
  // lookup.
  if (row[type] != value) samplerObjectOf_[(row - samplers_[0]) / kSamplerStates] = nullptr;
  row[type] = value;
  return S_OK;
}

HRESULT D3D9States::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const {
  const DWORD* row = SamplerRow(sampler);
  if (row == nullptr || type == 0 || type >= kSamplerStates || value == nullptr)
    return D3DERR_INVALIDCALL;
  *value = row[type];
  return S_OK;
}

HRESULT D3D9States::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStages || type == 0 || type >= kStageStates) return D3DERR_INVALIDCALL;
  stages_[stage][type] = value;
  return S_OK;
}

HRESULT D3D9States::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD* value) const {
  if (stage >= kStages || type == 0 || type >= kStageStates || value == nullptr)
    return D3DERR_INVALIDCALL;
  *value = stages_[stage][type];
  return S_OK;
}

HRESULT D3D9States::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  // 511 is the last world matrix, D3DTS_WORLDMATRIX(255), as these start at 256.
  if (matrix == nullptr || state > 511) return D3DERR_INVALIDCALL;
  transforms_[state] = *matrix;
  return S_OK;
}

HRESULT D3D9States::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const {
  if (matrix == nullptr || state > 511) return D3DERR_INVALIDCALL;
  // Only matrices that were set are stored; a transform never set reads as identity and is not
  // added to the map.
  const auto found = transforms_.find(state);
  if (found != transforms_.end()) {
    *matrix = found->second;
  } else {  // identity
    *matrix = {};
    for (int i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
  }
  return S_OK;
}

HRESULT D3D9States::SetMaterial(const D3DMATERIAL9* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  material_ = *material;
  return S_OK;
}

HRESULT D3D9States::GetMaterial(D3DMATERIAL9* material) const {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  *material = material_;
  return S_OK;
}

HRESULT D3D9States::SetLight(DWORD index, const D3DLIGHT9* light) {
  // The three types are point, spot and directional. The index has no upper limit, since lights
  // are kept in a map and not in an array.
  if (light == nullptr || light->Type < 1 || light->Type > 3) return D3DERR_INVALIDCALL;
  lights_[index] = *light;
  return S_OK;
}

HRESULT D3D9States::GetLight(DWORD index, D3DLIGHT9* light) const {
  const auto found = lights_.find(index);
  if (light == nullptr || found == lights_.end()) return D3DERR_INVALIDCALL;
  *light = found->second;
  return S_OK;
}

HRESULT D3D9States::LightEnable(DWORD index, BOOL enable) {
  // Enabling a light never set gives it Direct3D 9's default light (white, directional, +z).
  if (enable && lights_.find(index) == lights_.end()) {
    D3DLIGHT9 light{};
    light.Type = 3;
    light.Diffuse = {1, 1, 1, 0};
    light.Direction = {0, 0, 1};
    lights_[index] = light;
  }
  // Any nonzero value is stored as TRUE. Disabling a light never set records just this flag, so
  // GetLightEnable then succeeds for it while GetLight still fails.
  lightEnabled_[index] = enable ? TRUE : FALSE;
  return S_OK;
}

HRESULT D3D9States::GetLightEnable(DWORD index, BOOL* enable) const {
  const auto found = lightEnabled_.find(index);
  // Fails for an index never passed to LightEnable, even if SetLight has defined the light.
  if (enable == nullptr || found == lightEnabled_.end()) return D3DERR_INVALIDCALL;
  *enable = found->second;
  return S_OK;
}

HRESULT D3D9States::SetViewport(const D3DVIEWPORT9* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  return S_OK;
}

// Covers the whole width and height with the full depth range 0 to 1. The scissor rectangle is
// left as it was.
void D3D9States::ResetViewport(UINT width, UINT height) {
  viewport_ = {0, 0, width, height, 0.0f, 1.0f};
}

HRESULT D3D9States::SetScissorRect(const RECT* rect) {
  if (rect == nullptr) return D3DERR_INVALIDCALL;
  scissor_ = *rect;
  return S_OK;
}

HRESULT D3D9States::GetScissorRect(RECT* rect) const {
  if (rect == nullptr) return D3DERR_INVALIDCALL;
  *rect = scissor_;
  return S_OK;
}

// The right and bottom edges are exclusive. With a viewport of 640 by 480 at the origin and a
// scissor of 600, 100, 700, 200, the result is 600, 100, 640, 200.
RECT D3D9States::DrawArea() const {
  RECT area{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
            static_cast<LONG>(viewport_.X + viewport_.Width),
            static_cast<LONG>(viewport_.Y + viewport_.Height)};
  if (render_[kRsScissorTestEnable] != 0) {
    area.left = std::max(area.left, scissor_.left);
    area.top = std::max(area.top, scissor_.top);
    area.right = std::min(area.right, scissor_.right);
    area.bottom = std::min(area.bottom, scissor_.bottom);
  }
  // When viewport and scissor do not meet, the edges cross: a scissor from 700 to 800 over a 640
  // wide viewport gives left 700 and right 640. Right is raised to 700, so callers get an empty
  // area and never a negative size.
  if (area.right < area.left) area.right = area.left;
  if (area.bottom < area.top) area.bottom = area.top;
  return area;
}

HRESULT D3D9States::SetConstants(int file, UINT start, const void* data, UINT count) {
  // Start and count are in registers. Testing start first keeps the subtraction from wrapping, and
  // start + count, which could overflow, is never formed. For file 0, start 250 leaves room for 6,
  // so a count of 10 is refused. A count of 0 is accepted, even at start 256.
  if (file < 0 || file >= kConstantFiles || data == nullptr ||
      start > static_cast<UINT>(kRegisterCount[file]) ||
      count > static_cast<UINT>(kRegisterCount[file]) - start)
    return D3DERR_INVALIDCALL;
  const std::size_t size = static_cast<std::size_t>(kRegisterSize[file]);
  std::memcpy(constants_[file].data() + start * size, data, count * size);
  constantsDirty_[file] = true;
  return S_OK;
}

HRESULT D3D9States::GetConstants(int file, UINT start, void* data, UINT count) const {
  if (file < 0 || file >= kConstantFiles || data == nullptr ||
      start > static_cast<UINT>(kRegisterCount[file]) ||
      count > static_cast<UINT>(kRegisterCount[file]) - start)
    return D3DERR_INVALIDCALL;
  const std::size_t size = static_cast<std::size_t>(kRegisterSize[file]);
  std::memcpy(data, constants_[file].data() + start * size, count * size);
  return S_OK;
}

void D3D9States::BindConstants() {
  for (int file = 0; file < kConstantFiles; ++file) {
    if (constantBuffers_[file] == 0) {
      glGenBuffers(1, &constantBuffers_[file]);
      // A new buffer has no storage yet, so it must be filled even if no constant was set since
      // the last upload.
      constantsDirty_[file] = true;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, constantBuffers_[file]);
    if (constantsDirty_[file]) {
      // std140: every register (also a bool) takes 16 bytes.
      std::vector<unsigned char>& block = constantBlock_;
      // Starting from zeros leaves the 12 bytes after each bool cleared. Bool register 3 moves
      // from byte 12 of its file to byte 48 of the block.
      block.assign(static_cast<std::size_t>(kRegisterCount[file]) * 16, 0);
      const std::size_t size = static_cast<std::size_t>(kRegisterSize[file]);
      for (int r = 0; r < kRegisterCount[file]; ++r)
        std::memcpy(block.data() + static_cast<std::size_t>(r) * 16,
                    constants_[file].data() + r * size, size);
      glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(block.size()), block.data(),
                   GL_DYNAMIC_DRAW);
      constantsDirty_[file] = false;
    }
    // The slot is bound on each call, also for a file whose contents did not change.
    glBindBufferBase(GL_UNIFORM_BUFFER, kBlockSlot[file], constantBuffers_[file]);
  }
}

// The whole row is the key, so units with equal settings share one object and going back to
// earlier settings finds the old one. The map keeps ownership of the returned pointer until the
// destructor.
SamplerState* D3D9States::SamplerFor(const DWORD* row) {
  std::vector<DWORD> key(row, row + kSamplerStates);
  const auto found = samplerObjects_.find(key);
  if (found != samplerObjects_.end()) return found->second;
  D3D11_SAMPLER_DESC d{};
  const DWORD mag = row[kSampMagFilter], min = row[kSampMinFilter], mip = row[kSampMipFilter];
  // Either filter asking for anisotropy makes the whole sampler anisotropic, as the D3D11 filter
  // has no separate choice for each.
  if (min == 3 || mag == 3) {
    d.Filter = 0x55;  // anisotropic
  } else {
    // Values from 2 up count as linear, lower ones as point. Min 2, mag 2 and mip 1 give 0x14:
    // linear within a level, point between levels.
    d.Filter = (min >= 2 ? 0x10u : 0u) | (mag >= 2 ? 0x04u : 0u) | (mip >= 2 ? 0x01u : 0u);
  }
  // The address numbers are the same in both interfaces.
  d.AddressU = row[kSampAddressU];
  d.AddressV = row[kSampAddressV];
  d.AddressW = row[kSampAddressW];
  d.MipLODBias = FloatOf(row[kSampMipLodBias]);
  d.MaxAnisotropy = row[kSampMaxAnisotropy];
  const DWORD border = row[kSampBorderColor];
  // The border colour is packed as ARGB: 0xFF804020 gives red 128/255, green 64/255, blue 32/255
  // and alpha 1.
  d.BorderColor[0] = static_cast<float>((border >> 16) & 0xFF) / 255.0f;
  d.BorderColor[1] = static_cast<float>((border >> 8) & 0xFF) / 255.0f;
  d.BorderColor[2] = static_cast<float>(border & 0xFF) / 255.0f;
  d.BorderColor[3] = static_cast<float>(border >> 24) / 255.0f;
  // The state names the most detailed level that may be used, so it becomes the lower LOD bound. A
  // value of 2 without a mip filter sets both bounds to 2, and just level 2 is read.
  d.MinLOD = static_cast<float>(row[kSampMaxMipLevel]);
  // Without a mip filter only the top level is read.
  d.MaxLOD = mip == 0 ? d.MinLOD : FLT_MAX;
  auto* sampler = new SamplerState(d);
  samplerObjects_[key] = sampler;
  return sampler;
}

void D3D9States::ApplySamplers() {
  // Only units whose settings changed, or that were never resolved, need a lookup; afterwards no
  // entry is null.
  for (DWORD unit = 0; unit < kPixelSamplers + kVertexSamplers; ++unit)
    if (samplerObjectOf_[unit] == nullptr) samplerObjectOf_[unit] = SamplerFor(samplers_[unit]);
  zd_gpu::ApplySamplers(samplerObjectOf_, kPixelSamplers + kVertexSamplers);
}

// Bit n stands for unit n, with the vertex samplers from bit kPixelSamplers on: a mask of 5 binds
// units 0 and 2. Units outside the mask keep their GL binding, and a dropped object of theirs
// stays unresolved until a later call includes them.
void D3D9States::ApplySamplers(std::uint32_t units) {
  for (DWORD unit = 0; unit < kPixelSamplers + kVertexSamplers; ++unit) {
    if ((units >> unit & 1u) == 0) continue;
    if (samplerObjectOf_[unit] == nullptr) samplerObjectOf_[unit] = SamplerFor(samplers_[unit]);
    glBindSampler(unit, samplerObjectOf_[unit]->name);
  }
}

}  // namespace zd_gpu
