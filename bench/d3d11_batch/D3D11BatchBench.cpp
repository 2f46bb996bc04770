// The vertex batch of the Direct3D 11 back end against plain GL on the same context:
// 100,000 untextured quads appended (six vertices each, written straight into the mapped
// standard buffer) and flushed through the back end, then the same vertices written into one
// mapped GL buffer and drawn in one call with the program the back end used. Goal: ratio
// <= 1.5.
// Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/GlSeconds.h"
#include "platform/gpu/Gpu.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;

constexpr int kQuads = 100000;
constexpr int kSide = 256;

ID3D11Texture2D* gBenchTexture = nullptr;
ID3D11RenderTargetView* gBenchTarget = nullptr;

int MakeTarget(HWND) {
  D3D11_TEXTURE2D_DESC desc{kSide, kSide, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, D3D11_BIND_RENDER_TARGET, 0, 0};
  if (FAILED(D3D11Dev_CreateTexture2D(&desc, nullptr, &gBenchTexture))) return -1;
  if (FAILED(D3D11Dev_CreateRenderTargetView(gBenchTexture, nullptr, &gBenchTarget))) return -1;
  GetD3D11SwapChainState().Slots[0].Buffer = gBenchTexture;  // the screen the defaults bind
  GetD3D11SwapChainState().Slots[0].BufferTarget = gBenchTarget;
  return 0;
}

int ReleaseTarget() {
  if (gBenchTarget != nullptr) D3D11Release_RenderTargetView(gBenchTarget);
  if (gBenchTexture != nullptr) D3D11Release_Texture2D(gBenchTexture);
  gBenchTarget = nullptr;
  gBenchTexture = nullptr;
  GetD3D11SwapChainState().Slots[0].Buffer = nullptr;
  GetD3D11SwapChainState().Slots[0].BufferTarget = nullptr;
  return 0;
}

// Quad q: a small square on a grid, colour from its number.
inline void WriteQuad(Vertex2DNoTexture* v, int q) {
  const float x = static_cast<float>((q * 7) % (kSide - 8)), y = static_cast<float>((q * 13) % (kSide - 8));
  const std::uint32_t colour = 0xFF000000u | static_cast<std::uint32_t>(q * 2654435761u >> 8);
  const float c[6][2] = {{x, y}, {x + 8, y}, {x, y + 8}, {x + 8, y}, {x + 8, y + 8}, {x, y + 8}};
  for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], 0.0f, 1.0f, colour};
}

void BM_BatchVersusPlainGl(benchmark::State& state) {
  if (!ZdGpuAvailable()) {
    state.SkipWithError("no OpenGL 3.3 core context here (run under xvfb-run -a)");
    return;
  }
  ZdGpuRegisterD3D11Modules();
  GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
    *rect = RECT{0, 0, kSide, kSide};
    return 0;
  };
  GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
  GetD3D11SetupParts().SwapChain_Add = MakeTarget;
  GetD3D11SetupParts().SwapChain_ReleaseAll = ReleaseTarget;
  GetGraphicsBackendState().ScreenWidth = kSide;
  GetGraphicsBackendState().ScreenHeight = kSide;
  if (Graphics_D3D11_Device_Setup() < 0 || Graphics_D3D11_Device_SetDefaultStates() < 0) {
    state.SkipWithError("the back end's set-up failed");
    return;
  }
  VertexBatch.VertexType = 0;
  Graphics_D3D11_DeviceState_SetPixelShader(D3D11ShaderPacks.Objects.PixelNoTexture[0], 1);

  // One round through the back end leaves its program, framebuffer and state bound.
  auto* first = static_cast<Vertex2DNoTexture*>(Graphics_D3D11_VertexBatch_Append(6));
  WriteQuad(first, 0);
  Graphics_D3D11_VertexBatch_Flush(-1, 0);
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  const GLint position = glGetAttribLocation(static_cast<GLuint>(program), "POSITION0");
  const GLint colour = glGetAttribLocation(static_cast<GLuint>(program), "COLOR0");
  GLuint plainBuffer = 0, plainArray = 0;
  glGenVertexArrays(1, &plainArray);
  glGenBuffers(1, &plainBuffer);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(kQuads) * 6 * sizeof(Vertex2DNoTexture);
  // The reference's buffer is allocated once and written without waiting (every timed run
  // ends with glFinish), so it pays no allocation the batch does not.
  glBindBuffer(GL_ARRAY_BUFFER, plainBuffer);
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);

  std::vector<double> backends, plains;
  for (auto _ : state) {
    const double backend = zd_bench::GlSeconds([&] {
      for (int q = 0; q < kQuads; ++q) WriteQuad(static_cast<Vertex2DNoTexture*>(Graphics_D3D11_VertexBatch_Append(6)), q);
      Graphics_D3D11_VertexBatch_Flush(-1, 0);
    });
    GLint vertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    const double plain = zd_bench::GlSeconds([&] {
      glBindVertexArray(plainArray);
      glBindBuffer(GL_ARRAY_BUFFER, plainBuffer);
      auto* v = static_cast<Vertex2DNoTexture*>(
          glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
      for (int q = 0; q < kQuads; ++q) WriteQuad(v + q * 6, q);
      glUnmapBuffer(GL_ARRAY_BUFFER);
      glEnableVertexAttribArray(static_cast<GLuint>(position));
      glVertexAttribPointer(static_cast<GLuint>(position), 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2DNoTexture), nullptr);
      glEnableVertexAttribArray(static_cast<GLuint>(colour));
      glVertexAttribPointer(static_cast<GLuint>(colour), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2DNoTexture),
                            reinterpret_cast<const void*>(16));
      glDrawArrays(GL_TRIANGLES, 0, kQuads * 6);
    });
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    state.SetIterationTime(backend);
    backends.push_back(backend);
    plains.push_back(plain);
  }
  // The medians of the runs, not the last run's figures: single runs spread widely.
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double backend = median(backends), plain = median(plains);
  state.counters["backend_ms"] = backend * 1000.0;
  state.counters["plain_gl_ms"] = plain * 1000.0;
  state.counters["ratio"] = plain > 0 ? backend / plain : 0.0;
  std::printf("batch (medians of %zu runs): back end %.2f ms, plain GL %.2f ms, ratio %.2f\n", backends.size(),
              backend * 1000.0, plain * 1000.0, plain > 0 ? backend / plain : 0.0);
  glDeleteBuffers(1, &plainBuffer);
  glDeleteVertexArrays(1, &plainArray);
  Graphics_D3D11_Terminate();
}
BENCHMARK(BM_BatchVersusPlainGl)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
