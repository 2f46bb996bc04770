// 10,000 textured 32 x 32 quads cycling through 20 blend set-ups: on Direct3D 9 each is the
// binding (`Graphics_D3D9_DeviceState_BindTextures`, fixed-function stages) and a
// DrawPrimitiveUP on the OpenGL device; on Direct3D 11 the same quads go through the point
// blit with its draw preparation and batch, the blend mode changed before each. Both wait for
// their frame with glFinish.
// Goal: ratio_d3d11 <= 1.5. Run under a display with OpenGL 3.3 (xvfb-run -a).
// No outside program: what is measured is the translation of the library's blend set-ups into
// the device's stage states, which a plain OpenGL program does not have (its set-up is a blend
// function call); the other back end's translation of the same set-ups is the reference. The
// quads' draw itself is measured against a plain SDL2 + OpenGL program in bench/d3d9_shapes
// (boxes, ratio_gl).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/support/D3D9BenchDevices.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using namespace zd_bench_d3d9;

constexpr int kQuads = 10000;
constexpr int kModes[20] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// Wall seconds of the work and of the frame it leaves to the GL (glFinish).
template <class F>
double Seconds(F&& f) {
  return zd_bench::Seconds([&] {
    f();
    glFinish();
  });
}

struct TexturedVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

// The Direct3D 9 half: the binding's device capabilities and a 32 x 32 texture as the draw
// texture; null when it cannot be made.
IDirect3DTexture9* SetUpNineTexture() {
  D3DCAPS9 caps{};
  D3D9Dev_GetDeviceCaps(&caps);
  D3D9Device.TextureBlendStages = static_cast<int>(caps.MaxTextureBlendStages);
  D3D9Device.StageTempRegister = 1;
  D3D9Device.BlendOpSupported = 1;
  Graphics_D3D9_TextureBinding_SetDefaults();
  IDirect3DTexture9* memory = nullptr;
  IDirect3DTexture9* texture = nullptr;
  if (D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr) != S_OK ||
      D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr) != S_OK)
    return nullptr;
  D3DLOCKED_RECT locked{};
  memory->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::uint32_t value = 0xC0000000u | static_cast<std::uint32_t>(x * 8) << 16 | static_cast<std::uint32_t>(y * 8);
      std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
    }
  memory->UnlockRect(0);
  D3D9Dev_UpdateTexture(memory, texture);
  memory->Release();
  D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  Graphics_D3D9_DeviceState_SetUseDiffuseFlag(1);
  Graphics_D3D9_DeviceState_SetUseAlphaFlag(1);
  Graphics_D3D9_DeviceState_SetDrawTexture(texture);
  return texture;
}

void BM_Binding(benchmark::State& state) {
  GetGraphicsBackendState().VSyncWaitOff = 1;
  if (!SetUpDevices(state, u"D3D9BindingBench")) return;
  BaseImage image{};
  Pattern(&image, 32, 32);
  TestGraph quad(32, 32);
  Graphics_D3D11_GraphTexture_Create(&quad.shared, 0);
  Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&quad.shared, &quad.piece, RECT{0, 0, 32, 32}, 0, 0, &image,
                                                       nullptr, 0, 0, 0);
  DisposeBaseImage(&image);
  IDirect3DTexture9* texture = SetUpNineTexture();
  if (texture == nullptr) {
    state.SkipWithError("the Direct3D 9 texture could not be made");
    return;
  }

  const int codes[6] = {};
  const auto nineQuads = [&] {
    for (int i = 0; i < kQuads; ++i) {
      Graphics_D3D9_DeviceState_SetBlendMode(kModes[i % 20], 0, codes, 0, 1);
      Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 0);
      const float l = static_cast<float>(SpriteX(i)), t = static_cast<float>(SpriteY(i));
      const TexturedVertex v[4] = {{l, t, 0, 1, 0xFFFFFFFF, 0, 0},
                                   {l + 32, t, 0, 1, 0xFFFFFFFF, 1, 0},
                                   {l, t + 32, 0, 1, 0xFFFFFFFF, 0, 1},
                                   {l + 32, t + 32, 0, 1, 0xFFFFFFFF, 1, 1}};
      D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexturedVertex));
    }
  };
  const auto elevenQuads = [&] {
    for (int i = 0; i < kQuads; ++i) {
      GetDrawSettings().BlendMode = kModes[i % 20];
      GetDrawStateExtras().SettingsChanged = 1;
      Graphics_D3D11_BlitGraph(SpriteX(i), SpriteY(i), static_cast<float>(SpriteX(i)), static_cast<float>(SpriteY(i)),
                               &quad.graph, nullptr, 1, 1);
    }
    Graphics_D3D11_VertexBatch_Flush(0, 0);
  };
  // One untimed frame of each first: the programs each side makes on first use, and the
  // memory the process and the GL grow into, come before either is timed (the Direct3D 9 side,
  // timed first, would otherwise pay for both).
  Seconds(nineQuads);
  Seconds(elevenQuads);

  // Ratios of the summed times of every iteration: one alone is at the mercy of the load.
  double nineTotal = 0, elevenTotal = 0;
  for (auto _ : state) {
    const double nine = Seconds(nineQuads);
    const double eleven = Seconds(elevenQuads);
    state.SetIterationTime(nine);
    nineTotal += nine;
    elevenTotal += eleven;
  }
  state.counters["d3d11_ms"] = elevenTotal * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_d3d11"] = nineTotal / elevenTotal;

  Graphics_D3D9_TextureBinding_SetDefaults();
  for (DWORD stage = 0; stage < 16; ++stage) D3D9Dev_SetTexture(stage, nullptr);
  texture->Release();
  g_target->Release();
  g_target = nullptr;
  ResetD3D9ApiForTest();
  Graphics_D3D11_GraphTexture_Release(&quad.shared);
  Graphics_D3D11_Terminate();
  DestroyWindow(g_nine);
  DestroyWindow(g_eleven);
}
BENCHMARK(BM_Binding)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
