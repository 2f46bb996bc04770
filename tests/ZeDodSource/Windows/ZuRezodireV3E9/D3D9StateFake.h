// A recording Direct3D 9 device for the state cache's tests: every state call is logged as a
// short line ("RS 7 0", "SS 0 5 2", "VSF 10 1"), the shader constants sent are kept per
// register file, and the fixture routes the front end's batch flush into the same log
// ("Flush") with the cached values it saw, so a test reads what reached the device, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "platform/d3d11/ComObject.h"
#include "platform/d3d9/D3D9.h"

namespace d3d9_state_test {

// Stands in for the real device while the state cache runs: StateDevice's setters append to one
// log shared by the whole program, and StateFixture points the device slot, the batch flush and
// the EndScene hook at that log. A test drives the cache, calls Take() to collect and empty the
// log, and reads constants or the material straight from the device's public fields. The log has
// no lock, so the logging calls must come from one thread.
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline void Log(const std::string& line) { Calls().push_back(line); }

class FakeSurface : public ZdComObject<IDirect3DSurface9> {
 public:
  FakeSurface(UINT width, UINT height) : width_(width), height_(height) {}
  // The description is zeroed first, so every field other than the size reads as 0.
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    *desc = {};
    desc->Width = width_;
    desc->Height = height_;
    return S_OK;
  }
  // Locking is refused and the output rectangle is left untouched: this surface has a size but no
  // pixels.
  HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }

 private:
  UINT width_, height_;
};

// Nothing is filtered here: a state sent twice gives two lines, so a missing line means the caller
// did not send it.
class StateDevice : public ZdD3D9DeviceDefaults<ZdComObject<IDirect3DDevice9>> {
 public:
  // The register files as the device received them (bool files one BOOL a register).
  float vertexFloat[256][4] = {};
  int vertexInt[16][4] = {};
  BOOL vertexBool[16] = {};
  float pixelFloat[224][4] = {};
  int pixelInt[16][4] = {};
  BOOL pixelBool[16] = {};
  // Kept whole because the "Material" log line carries no values.
  D3DMATERIAL9 material{};
  // When true, SetViewport still logs its line but answers D3DERR_INVALIDCALL.
  bool refuseViewport = false;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    // Values print as unsigned decimals, so a float state passed as its bits shows the bit
    // pattern: 1.0f appears as 1065353216.
    Log("RS " + std::to_string(state) + " " + std::to_string(value));
    return S_OK;
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    Log("SS " + std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value));
    return S_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Log("TSS " + std::to_string(stage) + " " + std::to_string(type) + " " + std::to_string(value));
    return S_OK;
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    // Only set or none is logged, since pointer values differ between runs; two different textures
    // on a stage give the same line.
    Log("Tex " + std::to_string(stage) + (texture != nullptr ? " set" : " none"));
    return S_OK;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX*) override {
    Log("Transform " + std::to_string(state));
    return S_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* m) override {
    material = *m;
    Log("Material");
    return S_OK;
  }
  // Reads back the last material set and logs nothing, so a query does not disturb the expected
  // sequence.
  HRESULT GetMaterial(D3DMATERIAL9* m) override {
    *m = material;
    return S_OK;
  }
  HRESULT SetLight(DWORD index, const D3DLIGHT9*) override {
    Log("Light " + std::to_string(index));
    return S_OK;
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    Log("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    return S_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    // Logged before the answer is chosen, so a refused viewport is still visible as an attempt.
    // The depth range is not part of the line.
    Log("Viewport " + std::to_string(v->X) + " " + std::to_string(v->Y) + " " +
        std::to_string(v->Width) + " " + std::to_string(v->Height));
    return refuseViewport ? D3DERR_INVALIDCALL : S_OK;
  }
  HRESULT SetScissorRect(const RECT* r) override {
    // These are edges, not a size: a 30 by 40 rectangle at 10, 20 logs "Scissor 10 20 40 60".
    Log("Scissor " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
        std::to_string(r->right) + " " + std::to_string(r->bottom));
    return S_OK;
  }
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9*) override {
    Log("RT " + std::to_string(index));
    return S_OK;
  }
  HRESULT SetFVF(DWORD fvf) override {
    // Decimal, so a format of 0x44 logs as "FVF 68".
    Log("FVF " + std::to_string(fvf));
    return S_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
    Log(std::string("Decl ") + (d != nullptr ? "set" : "none"));
    return S_OK;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
    Log(std::string("VS ") + (s != nullptr ? "set" : "none"));
    return S_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
    Log(std::string("PS ") + (s != nullptr ? "set" : "none"));
    return S_OK;
  }
  HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9* b, UINT, UINT stride) override {
    // Stream number and offset are dropped; a bound buffer with 28-byte vertices logs "Stream set
    // 28".
    Log(std::string("Stream ") + (b != nullptr ? "set " : "none ") + std::to_string(stride));
    return S_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* b) override {
    Log(std::string("Indices ") + (b != nullptr ? "set" : "none"));
    return S_OK;
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    return Keep("VSF", vertexFloat[0], 4, start, data, count);
  }
  HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
    return Keep("VSI", vertexInt[0], 4, start, data, count);
  }
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override {
    return Keep("VSB", vertexBool, 1, start, data, count);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    return Keep("PSF", pixelFloat[0], 4, start, data, count);
  }
  HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
    return Keep("PSI", pixelInt[0], 4, start, data, count);
  }
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override {
    return Keep("PSB", pixelBool, 1, start, data, count);
  }

 private:
  // Copies a run of registers into a file treated as one flat array; registers outside the run
  // keep their earlier values. With four floats a register, start 10 and count 2 copy 8 floats to
  // flat index 40, which is rows 10 and 11. The caller must keep start + count within the file's
  // size, as no range is checked.
  template <typename T>
  HRESULT Keep(const char* name, T* file, int perRegister, UINT start, const T* data, UINT count) {
    Log(std::string(name) + " " + std::to_string(start) + " " + std::to_string(count));
    std::memcpy(file + start * static_cast<UINT>(perRegister), data,
                sizeof(T) * count * static_cast<UINT>(perRegister));
    return S_OK;
  }
};

// A fresh state record and shader constants on a recording device; the batch flush of the
// front end's switch logs "Flush" and the Z enable and cull mode the cache held at that moment.
// The batch holds a vertex throughout (the fake flush leaves it there), so every real change
// has something to draw first.
class StateFixture : public ::testing::Test {
 protected:
  // The resets run first so that the hooks and values set after them stand.
  void SetUp() override {
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetD3D9ApiForTest();
    ZeDod::ResetD3D9DeviceStateForTest();
    ZeDod::GetGraphicsPlatformSettings().GraphicsApi = 1;
    // Reads the cache when the flush runs, so a line with the old values proves the flush came
    // before the cache was changed.
    ZeDod::Direct3D9Backend().VertexBatch_Flush = [](int) {
      Log("Flush z=" + std::to_string(ZeDod::D3D9DeviceState.ZEnable) +
          " cull=" + std::to_string(ZeDod::D3D9DeviceState.CullMode));
      return 0;
    };
    ZeDod::GetD3D9ApiHooks().EndScene = [] {
      Log("EndScene");
      return 0;
    };
    ZeDod::D3D9Device.TextureBlendStages = 8;
    ZeDod::D3D9Device.Caps.MaxAnisotropy = 16;
    // The fixture owns this object; the single Release in TearDown answers this new.
    device = new StateDevice;
    ZeDod::D3D9ApiState.Device = device;
    ZeDod::D3D9VertexBatch.PendingCount = 1;
    // Cleared last, so a test starts with an empty log whatever the set-up wrote.
    Calls().clear();
  }
  void TearDown() override {
    // The device and the pending vertex are taken away before the release, so the resets below
    // find neither a freed device to call nor anything to draw.
    ZeDod::D3D9ApiState.Device = nullptr;
    ZeDod::D3D9VertexBatch.PendingCount = 0;
    device->Release();
    ZeDod::ResetD3D9DeviceStateForTest();
    ZeDod::ResetD3D9ApiForTest();
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetGraphicsDeviceBackends();
    // Fresh records undo the 8 blend stages and the anisotropy of 16 from SetUp, which would
    // otherwise carry over into later tests.
    ZeDod::D3D9Device = ZeDod::D3D9DeviceRecord{};
    ZeDod::GetD3D9DeviceParts() = ZeDod::D3D9DeviceParts{};
    Calls().clear();
  }
  // The lines logged since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    // The swap empties the shared log in the same step, so a second Take() right after returns
    // nothing.
    taken.swap(Calls());
    return taken;
  }
  // Matches whole lines only: "RS 7" does not find "RS 7 0". It tells nothing of order or repeats;
  // compare the vector itself for those.
  static bool Has(const std::vector<std::string>& calls, const std::string& line) {
    for (const std::string& c : calls)
      if (c == line) return true;
    return false;
  }
  // Held by its concrete type so tests can reach the register files and refuseViewport.
  StateDevice* device = nullptr;
};

}  // namespace d3d9_state_test
