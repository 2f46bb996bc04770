// 10,000 32 x 32 sprites a frame through the Direct3D 11 back end's point blit (device set
// up, graph texture, batch, flush) on the OpenGL device, against the same textured quads in a
// plain GL loop on the same context (vertices written into a mapped buffer, drawn in batches of
// the back end's capacity), and against SDL_RenderCopy on SDL's OpenGL renderer. The device's
// and SDL's frames end with their presents (the swap chain's present of the sub back buffer,
// SDL_RenderPresent), and ratio_sdl compares whole frames; the plain loop has no window of its
// own, so ratio_gl compares the draws alone. The time shown is the device's whole frame.
// Goals: ratio_gl <= 2.0, ratio_sdl <= 1.0. Run under a display with OpenGL 3.3 (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/support/GpuBenchWindow.h"
#include "platform/gpu/GpuCore.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DevicePointBlit.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace ZeDod;
using zd_bench::Seconds;

constexpr int kSprites = 10000;
constexpr int kScreenW = 640, kScreenH = 480;
HWND g_window = nullptr;

// Sprite i's position, the same in every loop.
int SpriteX(int i) { return (i * 37) % (kScreenW - 32); }
int SpriteY(int i) { return (i * 53) % (kScreenH - 32); }

bool SetUpDevice(benchmark::State& state) {
  if (!zd_bench::StartGpuBench(state, u"D3D11SpritesBench")) return false;
  g_window = zd_bench::OpenGpuBenchWindow(u"D3D11SpritesBench", u"sprites", 0, kScreenW, kScreenH);
  zd_bench::AimDirect3D11At(g_window, kScreenW, kScreenH);
  if (Graphics_D3D11_Device_Setup() != 0 || Graphics_D3D11_SubBackBuffer_Create() != 0 ||
      Graphics_D3D11_Device_SetDefaultStates() != 0) {
    state.SkipWithError("the Direct3D 11 device could not be set up");
    return false;
  }
  VertexBatch.Colour = 0xFFFFFFFFu;
  return true;
}

// A 32 x 32 sprite: a texture of its own with alpha, as a graph of one tile.
struct SpriteGraph {
  SpriteGraph() {
    std::memset(record, 0, sizeof record);
    piece = {record, 0, 0, 32, 32, 32, 32};
    shared = {};
    shared.Request.DeviceTexture = 1;
    shared.Request.AlphaChannel = 1;
    shared.FormatIndex = 1;
    shared.Width = shared.Height = 32;
    shared.MipLevels = 1;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    tile = {};
    tile.Corners[0] = {0, 0, 0, 0};
    tile.Corners[1] = {32, 0, 1, 0};
    tile.Corners[2] = {0, 32, 0, 1};
    tile.Corners[3] = {32, 32, 1, 1};
    tile.Piece = &piece;
    graph = {};
    graph.Shared = &shared;
    graph.Width = graph.Height = 32;
    graph.WidthF = graph.HeightF = 32.0f;
    graph.TileCount = 1;
    graph.Tiles = &tile;
  }
  unsigned char record[36];
  GraphTexturePiece piece;
  GraphSharedImage shared;
  GraphTileDrawRecord tile;
  GraphRecord graph;
};

std::vector<std::uint8_t> SpritePixels() {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (int i = 0; i < 32 * 32; ++i) {
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(i * 3);
    rgba[i * 4 + 2] = 200;
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

const char kPlainVertex[] =
    "#version 330 core\nlayout(location = 0) in vec2 p;\nlayout(location = 1) in vec2 t;\nout vec2 uv;\n"
    "uniform vec2 size;\nvoid main() { uv = t; gl_Position = vec4(p.x * 2.0 / size.x - 1.0, 1.0 - p.y * 2.0 / size.y, 0.0, 1.0); }\n";
const char kPlainPixel[] =
    "#version 330 core\nin vec2 uv;\nout vec4 c;\nuniform sampler2D tex;\nvoid main() { c = texture(tex, uv); }\n";

GLuint CompileProgram() {
  const auto compile = [](GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
  };
  const GLuint program = glCreateProgram();
  const GLuint vs = compile(GL_VERTEX_SHADER, kPlainVertex), ps = compile(GL_FRAGMENT_SHADER, kPlainPixel);
  glAttachShader(program, vs);
  glAttachShader(program, ps);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(ps);
  return program;
}

void BM_Sprites(benchmark::State& state) {
  if (!SetUpDevice(state)) return;
  const std::vector<std::uint8_t> rgba = SpritePixels();
  BaseImage image{};
  CreateArgb8BaseImage(32, 32, &image);
  for (int i = 0; i < 32 * 32; ++i)
    SetBaseImagePixel(&image, i % 32, i / 32, rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
  SpriteGraph sprite;
  Graphics_D3D11_GraphTexture_Create(&sprite.shared, 0);
  Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&sprite.shared, &sprite.piece, RECT{0, 0, 32, 32}, 0, 0, &image,
                                                       nullptr, 0, 0, 0);
  DisposeBaseImage(&image);

  // The plain loop: its own program, texture, buffer and vertex array on the same context,
  // drawing into the same sub back buffer; quads in batches of the back end's capacity.
  const GLuint program = CompileProgram();
  GLuint texture = 0, buffer = 0, array = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenVertexArrays(1, &array);
  glGenBuffers(1, &buffer);
  const int perBatch = (kStandardVertexBufferBytes / 28 - 1) / 6;

  // SDL's OpenGL renderer in a window of its own.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_Window* sdlWindow = SDL_CreateWindow("sdl", 0, 0, kScreenW, kScreenH, SDL_WINDOW_OPENGL);
  SDL_Renderer* renderer = sdlWindow != nullptr ? SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_Texture* sdlTexture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                                                    SDL_TEXTUREACCESS_STATIC, 32, 32)
                                                : nullptr;
  if (sdlTexture != nullptr) SDL_UpdateTexture(sdlTexture, nullptr, rgba.data(), 32 * 4);
  zd_gpu::MakeHiddenCurrent();  // SDL's renderer made its own context current

  // The sprites really go through the batch: the first one leaves six vertices pending.
  if (Graphics_D3D11_BlitGraph(0, 0, 0.0f, 0.0f, &sprite.graph, nullptr, 1, 1) != 0 || VertexBatch.Count != 6) {
    state.SkipWithError("the point blit wrote nothing");
    return;
  }
  Graphics_D3D11_VertexBatch_Flush(0, 0);
  {
    BaseImage shown{};
    ID3D11Texture2D* readable = nullptr;
    const RECT one{5, 5, 6, 6};
    Graphics_D3D11_Texture_MapForRead(GetD3D11SwapChainState().SubBackBuffer.Texture, 0, 0, &one, &shown, &readable);
    const bool drawn = readable != nullptr && shown.Data[0] == rgba[(5 * 32 + 5) * 4] && shown.Data[1] == rgba[(5 * 32 + 5) * 4 + 1];
    Graphics_D3D11_Texture_UnmapRead(readable);
    if (!drawn) {
      state.SkipWithError("the sprite did not reach the target");
      return;
    }
  }

  for (auto _ : state) {
    const double ours = Seconds([&] {
      for (int i = 0; i < kSprites; ++i)
        Graphics_D3D11_BlitGraph(SpriteX(i), SpriteY(i), static_cast<float>(SpriteX(i)), static_cast<float>(SpriteY(i)),
                                 &sprite.graph, nullptr, 1, 1);
      Graphics_D3D11_VertexBatch_Flush(0, 0);
      glFinish();
    });
    const double plain = Seconds([&] {
      glUseProgram(program);
      glUniform2f(glGetUniformLocation(program, "size"), kScreenW, kScreenH);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, texture);
      glBindVertexArray(array);
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      for (int first = 0; first < kSprites; first += perBatch) {
        const int count = std::min(perBatch, kSprites - first);
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(count) * 6 * 4 * sizeof(float);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        auto* v = static_cast<float*>(
            glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
        for (int i = first; i < first + count; ++i) {
          const float l = static_cast<float>(SpriteX(i)), t = static_cast<float>(SpriteY(i)), r = l + 32, b = t + 32;
          const float quad[24] = {l, t, 0, 0, r, t, 1, 0, l, b, 0, 1, r, b, 1, 1, l, b, 0, 1, r, t, 1, 0};
          std::memcpy(v, quad, sizeof quad);
          v += 24;
        }
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
        glDrawArrays(GL_TRIANGLES, 0, count * 6);
      }
      glFinish();
    });
    // The device's frame ends with its present (the sub back buffer shown in the window); it
    // runs after the plain loop, which draws into the same target the device leaves bound.
    const double present = Seconds([&] {
      Graphics_D3D11_Present();
      glFinish();
    });
    double sdl = 0.0;
    if (sdlTexture != nullptr) {
      sdl = Seconds([&] {
        for (int i = 0; i < kSprites; ++i) {
          const SDL_Rect to{SpriteX(i), SpriteY(i), 32, 32};
          SDL_RenderCopy(renderer, sdlTexture, nullptr, &to);
        }
        SDL_RenderPresent(renderer);
        glFinish();  // waits for the draws and the swap
      });
      zd_gpu::MakeHiddenCurrent();  // the device's context again
    }
    state.SetIterationTime(ours + present);
    state.counters["present_ms"] = present * 1000;
    state.counters["ratio_gl"] = ours / plain;
    if (sdl > 0.0) state.counters["ratio_sdl"] = (ours + present) / sdl;
  }

  if (sdlTexture != nullptr) SDL_DestroyTexture(sdlTexture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (sdlWindow != nullptr) SDL_DestroyWindow(sdlWindow);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
  Graphics_D3D11_GraphTexture_Release(&sprite.shared);
  Graphics_D3D11_Terminate();
  DestroyWindow(g_window);
}
BENCHMARK(BM_Sprites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
