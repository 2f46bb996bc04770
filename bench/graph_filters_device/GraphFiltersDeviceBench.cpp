// The 16-tap Gauss of a 640 x 480 graph on the graphics devices, in one run: the whole library
// started in a window on Direct3D 11, then on Direct3D 9, each device's Gauss beside the
// software form of the same filter on the same library (the device's filter shaders switched
// off). Each call ends with one pixel read back, which waits for the device's work.
// Goal: the Direct3D 9 device Gauss at most 1.3x the Direct3D 11 one (the ratio_d3d11 counter
// of the Direct3D 9 device row). Run under a display with OpenGL 3.3 (xvfb-run -a).
// The outside reference, run first: a plain SDL2 + OpenGL 3.3 program on the same driver
// drawing the same two blur passes (8 weights of the same Gaussian, each on the pixels 2j-1
// and 2j away on both sides, the ends repeated) from a 640 x 480 texture through a second one
// back into a third, then reading one pixel back (ratio_gl of each device row). The software
// form is measured against a plain two-pass loop in the graph_filters benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/FullViewportShader.h"
#include "testkit/LibraryWindowJoin.h"
#include "bench/support/PlainGlWindow.h"

namespace {

using namespace ZeDod;

constexpr int kWidth = 640, kHeight = 480;
double Direct3D11DeviceSeconds = 0.0;
double PlainGlSeconds = 0.0;

constexpr char kPlainBlurShader[] =
    "#version 330 core\n"
    "uniform sampler2D source;\n"
    "uniform float weights[8];\n"
    "uniform ivec2 step;\n"
    "out vec4 colour;\n"
    "vec4 at(ivec2 p) { return texelFetch(source, clamp(p, ivec2(0), textureSize(source, 0) - 1), 0); }\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "  vec4 sum = weights[0] * at(p);\n"
    "  for (int j = 1; j < 8; ++j) {\n"
    "    sum += 0.5 * weights[j] * (at(p - (2 * j - 1) * step) + at(p - 2 * j * step) + at(p + (2 * j - 1) * step) +\n"
    "                               at(p + 2 * j * step));\n"
    "  }\n"
    "  colour = sum;\n"
    "}\n";

GLuint PlainShader(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

GLuint PlainTexture(const std::vector<std::uint32_t>* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               pixels != nullptr ? pixels->data() : nullptr);
  return texture;
}

void BM_Gauss16_PlainOpenGl(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  SDL_Window* window = nullptr;
  SDL_GLContext context = zd_bench::OpenPlainGlWindow("plain blur", &window);
  if (context == nullptr) {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  std::mt19937 random(5);
  for (auto& p : pixels) p = random() | 0xFF000000u;
  const GLuint program = glCreateProgram();
  glAttachShader(program, PlainShader(GL_VERTEX_SHADER, zd_test::kFullViewportVertexShader));
  glAttachShader(program, PlainShader(GL_FRAGMENT_SHADER, kPlainBlurShader));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == 0) state.SkipWithError("the plain blur shader did not link");
  glUseProgram(program);
  // The Gauss filter's weights for class 16 and strength 5 (500 / 100), normalised.
  float weights[8], total = 0.0f;
  for (int k = 0; k < 8; ++k) {
    weights[k] = std::exp(-0.5f * static_cast<float>(k * k) / 5.0f);
    total += k == 0 ? weights[k] : 2.0f * weights[k];
  }
  for (float& w : weights) w /= total;
  glUniform1fv(glGetUniformLocation(program, "weights"), 8, weights);
  glUniform1i(glGetUniformLocation(program, "source"), 0);
  const GLint stepAt = glGetUniformLocation(program, "step");
  const GLuint textures[3] = {PlainTexture(&pixels), PlainTexture(nullptr), PlainTexture(nullptr)};
  GLuint frames[2] = {0, 0};
  glGenFramebuffers(2, frames);
  for (int i = 0; i < 2; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, frames[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i + 1], 0);
  }
  GLuint vertices = 0;
  glGenVertexArrays(1, &vertices);
  glBindVertexArray(vertices);
  glViewport(0, 0, kWidth, kHeight);
  const auto blur = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 2; ++pass) {
      glBindFramebuffer(GL_FRAMEBUFFER, frames[pass]);
      glBindTexture(GL_TEXTURE_2D, textures[pass]);
      glUniform2i(stepAt, pass == 0 ? 1 : 0, pass == 0 ? 0 : 1);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    std::uint32_t pixel = 0;
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
    benchmark::DoNotOptimize(pixel);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  blur();  // the shader's first use outside the timing
  double sum = 0.0;
  for (auto _ : state) {
    const double seconds = blur();
    state.SetIterationTime(seconds);
    sum += seconds;
  }
  PlainGlSeconds = sum / static_cast<double>(state.iterations());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, frames);
  glDeleteTextures(3, textures);
  glDeleteVertexArrays(1, &vertices);
  glDeleteProgram(program);
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The library on the asked device; false (and ended) when that device did not come up.
bool StartOn(int api) {
  zd_test::JoinLibraryWindowed(
      "/tmp/zd-filter-bench-" + std::to_string(api) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend, ConnectGraphFilterBackEnds});
  if (api == 1) SetDirect3D11Allowed(0);
  if (LibraryStartUp() != 0) return false;
  if (GetGraphicsApi() != api) {
    LibraryShutDown();
    ResetLibraryParts();
    return false;
  }
  return true;
}

void End() {
  LibraryShutDown();
  ResetGraphFilterDeviceForTest();
  ResetLibraryParts();
}

HandleValue RandomGraph() {
  BaseImage image{};
  CreateArgb8BaseImage(kWidth, kHeight, &image);
  std::mt19937 random(5);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Data) + y * image.Pitch);
    for (int x = 0; x < kWidth; ++x) row[x] = random() | 0xFF000000u;
  }
  const HandleValue graph = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  return graph;
}

// One Gauss of the whole graph into itself, waited for by a one-pixel read.
double GaussSeconds(HandleValue graph) {
  const auto start = std::chrono::steady_clock::now();
  ApplyGraphFilter(graph, 1, 16, 500);
  BaseImage pixel{};
  const RECT one{0, 0, 1, 1};
  if (LockGraphForFilter(graph, &pixel, &one) == 0) DisposeBaseImage(&pixel);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunGauss(benchmark::State& state, int api, bool device) {
  if (!StartOn(api)) {
    state.SkipWithError("the device did not start here");
    return;
  }
  if (device && IsFilterShaderAvailable() != 1) {
    End();
    state.SkipWithError("no filter shaders on this device");
    return;
  }
  const GraphFilterDevice joined = GetGraphFilterDevice();
  if (!device) GetGraphFilterDevice().ShaderAvailable = [] { return 0; };
  const HandleValue graph = RandomGraph();
  GaussSeconds(graph);  // shaders and work textures made outside the timing
  double total = 0.0;
  for (auto _ : state) {
    const double seconds = GaussSeconds(graph);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double each = total / static_cast<double>(state.iterations());
  if (device && api == 2) Direct3D11DeviceSeconds = each;
  if (device && api == 1 && Direct3D11DeviceSeconds > 0.0) state.counters["ratio_d3d11"] = each / Direct3D11DeviceSeconds;
  if (device && PlainGlSeconds > 0.0) state.counters["ratio_gl"] = each / PlainGlSeconds;
  DeleteGraph(graph);
  GetGraphFilterDevice() = joined;
  End();
}

void BM_Gauss16_Direct3D11_Device(benchmark::State& state) { RunGauss(state, 2, true); }
void BM_Gauss16_Direct3D11_Software(benchmark::State& state) { RunGauss(state, 2, false); }
void BM_Gauss16_Direct3D9_Device(benchmark::State& state) { RunGauss(state, 1, true); }
void BM_Gauss16_Direct3D9_Software(benchmark::State& state) { RunGauss(state, 1, false); }
BENCHMARK(BM_Gauss16_PlainOpenGl)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D11_Device)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D11_Software)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D9_Device)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gauss16_Direct3D9_Software)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

