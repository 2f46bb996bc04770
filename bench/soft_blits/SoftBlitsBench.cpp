// The stretched and rotated blits beside references doing the same work on the same pixels:
// a 320 x 240 32-bit image scaled to 640 x 480 by nearest sampling (the copy beside pixman's
// SRC with a nearest scale and beside SDL_BlitScaled; alpha at P 128 beside pixman OVER with
// a constant 128 mask; additive beside pixman ADD; multiply beside a plain loop of the same
// formula, (S D) >> 8 a channel over the same nearest samples, with pixman's heavier
// MULTIPLY shown too), and a 256 x 256 sprite turned by 30 degrees beside pixman's nearest
// affine SRC over the same box. Pixman rounds differently (/255), so it is a speed reference
// only. Goals: copy within 1.5x of pixman and at least SDL's speed; alpha and add within 2x;
// multiply within 1.5x of the plain loop; the turn within 1.5x.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <pixman.h>

#include <cmath>
#include <random>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"

namespace {

using namespace ZeDod;

struct Scene {
  MEMIMG source{}, destination{};
  pixman_image_t* pixSource = nullptr;
  pixman_image_t* pixDestination = nullptr;
  Scene(int sw, int sh, int dw, int dh) {
    InitializeMemImgTables();
    SetupMemImg(&source, sw, sh, 0, MemImgColorXrgb8, 0, 0);
    SetupMemImg(&destination, dw, dh, 0, MemImgColorXrgb8, 0, 0);
    source.Base->ColorKeyInUse = 0;
    std::mt19937 random(3);
    for (int y = 0; y < sh; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(source.Pixels + y * source.Base->Pitch);
      for (int x = 0; x < sw; ++x) row[x] = random() & 0xFFFFFF;
    }
    FillMemImgRect(&destination, nullptr, 0x00306090);
    const int area[4] = {0, 0, dw, dh};
    SetMemImgDrawArea(area);
    SetMemImgDrawBright(0xFFFFFF);
    pixSource = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, reinterpret_cast<std::uint32_t*>(source.Pixels),
                                         source.Base->Pitch);
    pixDestination = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh,
                                              reinterpret_cast<std::uint32_t*>(destination.Pixels),
                                              destination.Base->Pitch);
    pixman_image_set_filter(pixSource, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  ~Scene() {
    pixman_image_unref(pixSource);
    pixman_image_unref(pixDestination);
    ReleaseMemImg(&source);
    ReleaseMemImg(&destination);
  }
  void Scale(double ratio) {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(ratio), pixman_double_to_fixed(ratio));
    pixman_image_set_transform(pixSource, &t);
  }
};

void StretchOurs(benchmark::State& state, int kind, int param) {
  Scene s(320, 240, 640, 480);
  SetMemImgBlendMode(kind, param);
  const RECT rect{0, 0, 640, 480};
  for (auto _ : state) {
    MemImg_BlitStretched(&s.destination, &s.source, &rect, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void StretchPixman(benchmark::State& state, pixman_op_t op, int maskAlpha) {
  Scene s(320, 240, 640, 480);
  s.Scale(0.5);
  pixman_image_t* mask = nullptr;
  if (maskAlpha >= 0) {
    const pixman_color_t colour{0, 0, 0, static_cast<std::uint16_t>(maskAlpha * 257)};
    mask = pixman_image_create_solid_fill(&colour);
  }
  for (auto _ : state) {
    pixman_image_composite32(op, s.pixSource, mask, s.pixDestination, 0, 0, 0, 0, 0, 0, 640, 480);
    benchmark::ClobberMemory();
  }
  if (mask) pixman_image_unref(mask);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void CopyOurs(benchmark::State& state) { StretchOurs(state, 0, 255); }
void CopyPixman(benchmark::State& state) { StretchPixman(state, PIXMAN_OP_SRC, -1); }
void CopySdl(benchmark::State& state) {
  Scene s(320, 240, 640, 480);
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(s.source.Pixels, 320, 240, 32, s.source.Base->Pitch,
                                                        SDL_PIXELFORMAT_RGB888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(s.destination.Pixels, 640, 480, 32,
                                                        s.destination.Base->Pitch, SDL_PIXELFORMAT_RGB888);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  SDL_Rect to{0, 0, 640, 480};
  for (auto _ : state) {
    SDL_BlitScaled(src, nullptr, dst, &to);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
void AlphaOurs(benchmark::State& state) { StretchOurs(state, 1, 128); }
void AlphaPixman(benchmark::State& state) { StretchPixman(state, PIXMAN_OP_OVER, 128); }
void AddOurs(benchmark::State& state) { StretchOurs(state, 2, 255); }
void AddPixman(benchmark::State& state) { StretchPixman(state, PIXMAN_OP_ADD, -1); }
void MultiplyOurs(benchmark::State& state) { StretchOurs(state, 4, 255); }
void MultiplyPixman(benchmark::State& state) { StretchPixman(state, PIXMAN_OP_MULTIPLY, -1); }
void MultiplyPlainLoop(benchmark::State& state) {
  Scene s(320, 240, 640, 480);
  for (auto _ : state) {
    for (int y = 0; y < 480; ++y) {
      const auto* from = reinterpret_cast<const std::uint32_t*>(s.source.Pixels + (y / 2) * s.source.Base->Pitch);
      auto* to = reinterpret_cast<std::uint32_t*>(s.destination.Pixels + y * s.destination.Base->Pitch);
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t a = from[x / 2], d = to[x];
        std::uint32_t out = d & 0xFF000000;
        for (int shift = 0; shift <= 16; shift += 8) out |= (((a >> shift) & 0xFF) * ((d >> shift) & 0xFF) >> 8) << shift;
        to[x] = out;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

constexpr double Turn = M_PI / 6;

void TurnOurs(benchmark::State& state) {
  Scene s(256, 256, 512, 512);
  SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    MemImg_BlitRotated(&s.destination, &s.source, 256, 256, static_cast<float>(Turn), 1, 1, 1, 0, 0, nullptr);
    benchmark::ClobberMemory();
  }
}

// The same turn about the same centre, over the box the blit visits (the turned square's
// bounding box with the blit's margins).
void TurnPixman(benchmark::State& state) {
  Scene s(256, 256, 512, 512);
  const double c = std::cos(Turn), n = std::sin(Turn);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(n);
  t.matrix[1][0] = pixman_double_to_fixed(-n);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[0][2] = pixman_double_to_fixed(128 - c * 256 - n * 256);
  t.matrix[1][2] = pixman_double_to_fixed(128 + n * 256 - c * 256);
  pixman_image_set_transform(s.pixSource, &t);
  const int half = static_cast<int>(128 * (c + n)) + 1;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s.pixSource, nullptr, s.pixDestination, 256 - half - 2, 256 - half - 2,
                             0, 0, 256 - half - 2, 256 - half - 2, 2 * half + 6, 2 * half + 6);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(CopyOurs);
BENCHMARK(CopyPixman);
BENCHMARK(CopySdl);
BENCHMARK(AlphaOurs);
BENCHMARK(AlphaPixman);
BENCHMARK(AddOurs);
BENCHMARK(AddPixman);
BENCHMARK(MultiplyOurs);
BENCHMARK(MultiplyPixman);
BENCHMARK(MultiplyPlainLoop);
BENCHMARK(TurnOurs);
BENCHMARK(TurnPixman);

}  // namespace
