// The caps the Direct3D 9 facade reports can be those of an older adapter for tests: "ps11"
// answers as a card of vertex and pixel shaders 1.1 with two texture stages, one render target
// and no blend operation other than add, so the back end draws through its fixed-function
// stages and emulates subtraction, on the same GL context that draws everything else.
#include <cstring>

#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

bool olderAdapter = false;

}  // namespace

void ApplyD3D9CapsProfile(D3DCAPS9* caps) {
  if (!olderAdapter) return;
  caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps->PixelShaderVersion = D3DPS_VERSION(1, 1);
  caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = 2;
  caps->NumSimultaneousRTs = 1;
  caps->MaxVertexShaderConst = 96;
  caps->PrimitiveMiscCaps &= ~static_cast<DWORD>(D3DPMISCCAPS_BLENDOP);
  caps->MaxVertexShader30InstructionSlots = caps->MaxPixelShader30InstructionSlots = 0;
}

}  // namespace zd_gpu

void ZdGpuD3D9UseCapsProfileForTest(const char* profile) {
  zd_gpu::olderAdapter = profile != nullptr && std::strcmp(profile, "ps11") == 0;
}
