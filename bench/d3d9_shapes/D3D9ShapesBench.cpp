// The Direct3D 9 back end's shapes and turned graphs against the Direct3D 11 back end's on the
// same OpenGL context: 10,000 filled boxes a frame through Graphics_D3D9_FillBox against
// Graphics_D3D11_FillBox, and 1,000 turned 32 x 32 sprites through Graphics_D3D9_BlitGraphRotated
// against Graphics_D3D11_BlitGraphRotated. Each side waits for its work with glFinish. And a
// flat oval of radii 1,000,000 x 1, outlined and filled, on each back end.
// Goals: ratio_d3d11 <= 1.3 for each; the flat ovals within 50 ms a frame. Run under a display with OpenGL 3.3 (xvfb-run -a).
// The boxes' outside reference (ratio_gl): a plain SDL2 + OpenGL program on the same driver
// building the same 10,000 boxes' vertices (two triangles each, one colour at all six corners)
// each frame, streaming them into a buffer and drawing them into a 640 x 480 colour target
// stored in the same B, G, R, A order as the Direct3D 9 side's, as many boxes a call as the
// Direct3D 9 batch sends, finished with glFinish. Its colour is interpolated, not flat, as such
// a program writes a colour that is the same at every corner; on Mesa's llvmpipe a flat input,
// a target stored R, G, B, A or one call for all 60,000 vertices each keep the two triangles
// of a box from being filled as one rectangle (each alone makes the frame 2.5 to 3.5 times as
// long; the pixels are the same). The turned sprites and the flat ovals compare with Direct3D
// 11's only: their work (the library's rotation and oval walks) has no plain GL counterpart
// beyond the draw the boxes already measure.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "bench/support/D3D9BenchDevices.h"
#include "bench/support/GpuBenchWindow.h"
#include "bench/support/PlainGlWindow.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphBlits.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Shapes.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kBoxes = 10000;
constexpr int kTurned = 1000;
using namespace zd_bench_d3d9;

// Times a frame of each side per iteration, after one untimed frame of each (what either makes
// on first use, and the memory the process grows into, come before the timing; the Direct3D 9
// side, timed first, would otherwise pay for both). The ratio is that of the summed times: one
// iteration alone is at the mercy of the load.
template <class Nine, class Eleven>
double TimeBothSides(benchmark::State& state, const Nine& nine, const Eleven& eleven) {
  nine();
  eleven();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double one = Seconds(nine);
    theirs += Seconds(eleven);
    ours += one;
    state.SetIterationTime(one);
  }
  state.counters["ratio_d3d11"] = ours / theirs;
  return ours;
}

double PlainBoxesSeconds = 0.0;
constexpr int kPlainBoxFrames = 30;
constexpr GLsizei kPlainBoxVertices = kBoxes * 6;
// The Direct3D 9 batch's untextured buffer holds one vertex short of its capacity before it
// is sent: 537 boxes a draw.
constexpr GLsizei kPlainVerticesPerDraw = (kD3D9VertexCapacity[0] - 1) / 6 * 6;

constexpr char kPlainBoxVertexShader[] =
    "#version 330 core\n"
    "layout(location = 0) in vec2 position;\n"
    "layout(location = 1) in vec4 colour;\n"
    "out vec4 shade;\n"
    "void main() {\n"
    "  gl_Position = vec4(position / vec2(640.0, 480.0) * 2.0 - 1.0, 0.0, 1.0);\n"
    "  shade = colour;\n"
    "}\n";
constexpr char kPlainBoxPixelShader[] =
    "#version 330 core\n"
    "in vec4 shade;\n"
    "out vec4 result;\n"
    "void main() { result = shade; }\n";

GLuint PlainBoxShader(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

struct PlainBoxVertex {
  float x, y;
  std::uint32_t colour;
};

void BM_Boxes_PlainOpenGl(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  SDL_Window* window = nullptr;
  SDL_GLContext context = zd_bench::OpenPlainGlWindow("plain boxes", &window);
  if (context == nullptr) {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, PlainBoxShader(GL_VERTEX_SHADER, kPlainBoxVertexShader));
  glAttachShader(program, PlainBoxShader(GL_FRAGMENT_SHADER, kPlainBoxPixelShader));
  glLinkProgram(program);
  glUseProgram(program);
  GLuint target = 0, framebuffer = 0, buffer = 0, arrays = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kScreenW, kScreenH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kScreenW, kScreenH);
  glGenVertexArrays(1, &arrays);
  glBindVertexArray(arrays);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(PlainBoxVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PlainBoxVertex),
                        reinterpret_cast<const void*>(offsetof(PlainBoxVertex, colour)));
  std::vector<PlainBoxVertex> vertices(static_cast<std::size_t>(kBoxes) * 6);
  // The buffer is made once; each frame (finished before the next) writes it again.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(PlainBoxVertex)), nullptr,
               GL_DYNAMIC_DRAW);
  const auto frame = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBoxes; ++i) {
      const float l = static_cast<float>(SpriteX(i)), t = static_cast<float>(SpriteY(i));
      const float r = l + 12, b = t + 9;
      const std::uint32_t c = static_cast<std::uint32_t>(i) | 0xFF000000u;
      PlainBoxVertex* v = &vertices[static_cast<std::size_t>(i) * 6];
      v[0] = {l, t, c}, v[1] = {r, t, c}, v[2] = {l, b, c}, v[3] = {r, t, c}, v[4] = {r, b, c}, v[5] = {l, b, c};
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(PlainBoxVertex)),
                    vertices.data());
    for (GLsizei first = 0; first < kPlainBoxVertices; first += kPlainVerticesPerDraw)
      glDrawArrays(GL_TRIANGLES, first, std::min(kPlainVerticesPerDraw, kPlainBoxVertices - first));
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  frame();  // the shader's first use outside the timing
  double sum = 0.0;
  for (auto _ : state) {
    const double seconds = frame();
    state.SetIterationTime(seconds);
    sum += seconds;
  }
  PlainBoxesSeconds = sum;
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &arrays);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Boxes_PlainOpenGl)->UseManualTime()->Iterations(kPlainBoxFrames)->Unit(benchmark::kMillisecond);

void BM_Boxes(benchmark::State& state) {
  if (!SetUpDevices(state, u"D3D9ShapesBench")) return;
  // The boxes really go through the Direct3D 9 batch.
  Graphics_D3D9_VertexBatch_Flush(0);
  if (Graphics_D3D9_FillBox(0, 0, 8, 8, 0xFFFFFFu) != 0 || D3D9VertexBatch.PendingCount != 6) {
    state.SkipWithError("the Direct3D 9 box wrote nothing");
    return;
  }
  Graphics_D3D9_VertexBatch_Flush(0);
  const auto nineBoxes = [] {
    for (int i = 0; i < kBoxes; ++i)
      Graphics_D3D9_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
    Graphics_D3D9_VertexBatch_Flush(0);
    glFinish();
  };
  const auto elevenBoxes = [] {
    for (int i = 0; i < kBoxes; ++i)
      Graphics_D3D11_FillBox(SpriteX(i), SpriteY(i), SpriteX(i) + 12, SpriteY(i) + 9, static_cast<std::uint32_t>(i));
    Graphics_D3D11_VertexBatch_Flush(0, 0);
    glFinish();
  };
  const double nineSeconds = TimeBothSides(state, nineBoxes, elevenBoxes);
  // The plain program's mean frame against ours.
  if (PlainBoxesSeconds > 0 && state.iterations() > 0)
    state.counters["ratio_gl"] = (nineSeconds / static_cast<double>(state.iterations())) / (PlainBoxesSeconds / kPlainBoxFrames);
}
BENCHMARK(BM_Boxes)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The oval walks' moves stay about the outline's length: a flat oval is no slower than a
// round one of its width. Direct3D 9's draw area is the screen's, as the front end gives it (the
// batch alone would clip to an area 2^20 pixels wide and send a million points).
void BM_FlatOval(benchmark::State& state) {
  if (!DevicesStillUp(state)) return;
  D3D9VertexBatchParts& parts = GetD3D9VertexBatchParts();
  const D3D9VertexBatchParts kept = parts;
  parts.DrawArea = [](int area[4]) {
    area[0] = area[1] = 0;
    area[2] = kScreenW;
    area[3] = kScreenH;
  };
  parts.DrawAreaF = nullptr;
  TimeBothSides(
      state,
      [] {
        Graphics_D3D9_DrawOval(320, 100, 1000000, 1, 0xFFFFFFu, 0);
        Graphics_D3D9_DrawOval(320, 200, 1000000, 1, 0xFFFFFFu, 1);
        Graphics_D3D9_VertexBatch_Flush(0);
        glFinish();
      },
      [] {
        Graphics_D3D11_DrawOval(320, 100, 1000000, 1, 0xFFFFFFu, 0);
        Graphics_D3D11_DrawOval(320, 200, 1000000, 1, 0xFFFFFFu, 1);
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        glFinish();
      });
  parts = kept;
}
BENCHMARK(BM_FlatOval)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TurnedSprites(benchmark::State& state) {
  if (!DevicesStillUp(state)) return;
  std::optional<PatternGraphs> graphs(std::in_place, 32, 32);
  TestGraph& nine = graphs->nine;
  TestGraph& eleven = graphs->eleven;
  TimeBothSides(
      state,
      [&] {
        for (int i = 0; i < kTurned; ++i)
          Graphics_D3D9_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                         static_cast<float>(SpriteY(i) + 16), &nine.graph, nullptr, 1.0, i * 0.01);
        Graphics_D3D9_VertexBatch_Flush(0);
        glFinish();
      },
      [&] {
        for (int i = 0; i < kTurned; ++i)
          Graphics_D3D11_BlitGraphRotated(SpriteX(i) + 16, SpriteY(i) + 16, static_cast<float>(SpriteX(i) + 16),
                                          static_cast<float>(SpriteY(i) + 16), &eleven.graph, nullptr, 1.0, i * 0.01);
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        glFinish();
      });
  graphs.reset();
  TearDownDevices();
}
BENCHMARK(BM_TurnedSprites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
