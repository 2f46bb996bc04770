// The cost of the Direct3D 11 layer and its OpenGL facade against plain GL on the same
// context: 100,000 rounds of Map (WRITE_DISCARD) / Unmap / Draw (6 vertices) through the
// layer's wrappers, then the same GL calls in a plain loop (orphan, map, copy, unmap, draw).
// Goal: ratio <= 1.3. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/support/GlSeconds.h"
#include "platform/gpu/Gpu.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kRounds = 100000;
const float kQuad[12] = {-1, 1, 1, 1, -1, -1, 1, 1, 1, -1, -1, -1};
const char kVertex[] =
    "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
const char kPixel[] = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

void BM_MapUnmapDraw(benchmark::State& state) {
  if (!zd_bench::MakeGlD3D11Device(state)) return;
  D3D11_TEXTURE2D_DESC targetDesc{64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11Buffer* buffer = nullptr;
  const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0};
  D3D11_BUFFER_DESC bufferDesc{sizeof kQuad, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  D3D11Dev_CreateTexture2D(&targetDesc, nullptr, &texture);
  D3D11Dev_CreateRenderTargetView(texture, nullptr, &target);
  D3D11Dev_CreateVertexShader(kVertex, sizeof kVertex - 1, nullptr, &vs);
  D3D11Dev_CreatePixelShader(kPixel, sizeof kPixel - 1, nullptr, &ps);
  D3D11Dev_CreateInputLayout(&element, 1, kVertex, sizeof kVertex - 1, &layout);
  D3D11Dev_CreateBuffer(&bufferDesc, nullptr, &buffer);
  D3D11Ctx_OMSetRenderTargets(1, &target, nullptr);
  D3D11Ctx_VSSetShader(vs);
  D3D11Ctx_PSSetShader(ps);
  D3D11Ctx_IASetInputLayout(layout);
  D3D11Ctx_IASetVertexBuffers(buffer, 2 * sizeof(float), 0);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

  // The plain loop draws with the program and framebuffer the layer left bound, from a
  // buffer and vertex array of its own.
  D3D11Ctx_Draw(6);
  GLuint plainBuffer = 0, plainArray = 0;
  glGenVertexArrays(1, &plainArray);
  glGenBuffers(1, &plainBuffer);

  for (auto _ : state) {
    const double layer = zd_bench::GlSeconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        std::memcpy(mapped.pData, kQuad, sizeof kQuad);
        D3D11Ctx_Unmap(buffer, 0);
        D3D11Ctx_Draw(6);
      }
    });
    const double plain = zd_bench::GlSeconds([&] {
      glBindVertexArray(plainArray);
      glBindBuffer(GL_ARRAY_BUFFER, plainBuffer);
      glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, nullptr, GL_STREAM_DRAW);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
      for (int i = 0; i < kRounds; ++i) {
        glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, nullptr, GL_STREAM_DRAW);
        void* data = glMapBufferRange(GL_ARRAY_BUFFER, 0, sizeof kQuad, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        std::memcpy(data, kQuad, sizeof kQuad);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glDrawArrays(GL_TRIANGLES, 0, 6);
      }
    });
    state.SetIterationTime(layer);
    state.counters["ratio"] = layer / plain;
  }

  glDeleteBuffers(1, &plainBuffer);
  glDeleteVertexArrays(1, &plainArray);
  // The context's bindings go first, then the objects, then the device they were made on.
  D3D11Ctx_ClearState();
  D3D11Release_Buffer(buffer);
  D3D11Release_InputLayout(layout);
  D3D11Release_PixelShader(ps);
  D3D11Release_VertexShader(vs);
  D3D11Release_RenderTargetView(target);
  D3D11Release_Texture2D(texture);
  D3D11_ReleaseDeviceAndContext();
}
BENCHMARK(BM_MapUnmapDraw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
