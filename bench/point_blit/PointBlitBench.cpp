// The software point blit beside pixman, timed in the same process on the same pixels:
//  - a 640 x 480 16-bit source with alpha drawn by its alpha onto a 5:6:5 image (mode 0,
//    transparency on) beside pixman OVER of the same colours and alphas (a8r8g8b8) onto an
//    r5g6b5 image;
//  - a 640 x 480 16-bit source at alpha 128 (mode 1, parameter 128) beside pixman OVER with
//    a solid mask of 128 onto r5g6b5;
//  - a 640 x 480 32-bit blit through a blend graph (mode 1 at 255, the screen transition's
//    settings) beside pixman OVER with the blend graph's factors as an a8 mask.
// pixman rounds differently, so it is a speed reference only. Goal: ratio (ours over pixman)
// at most 2. Each figure is the best of 15 runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace {

constexpr int Width = 640, Height = 480;

// A sprite sheet's alpha: transparent surroundings, opaque bodies and soft edges.
std::uint32_t SpriteAlpha(int x, int y) {
  const int cx = x % 80 - 40, cy = y % 80 - 40;
  const int r2 = cx * cx + cy * cy;
  return r2 < 900 ? 255 : r2 < 1300 ? static_cast<std::uint32_t>(255 - (r2 - 900) * 255 / 400) : 0;
}

template <class F>
double BestSeconds(F&& f) {
  double best = 1e30;
  for (int run = 0; run < 15; ++run) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void Report(benchmark::State& state, double ours, double pixman) {
  state.counters["ours_ms"] = ours * 1000;
  state.counters["pixman_ms"] = pixman * 1000;
  state.counters["ratio"] = ours / pixman;
}

void ResetDrawState(int mode, int param) {
  ZeDod::InitializeMemImgTables();
  const int area[4] = {0, 0, Width, Height};
  ZeDod::SetMemImgDrawArea(area);
  ZeDod::SetMemImgBlendMode(mode, param);
  ZeDod::SetMemImgDrawBright(0xFFFFFF);
}

pixman_image_t* Wrap(pixman_format_code_t format, const ZeDod::MEMIMG& image) {
  return pixman_image_create_bits(format, Width, Height, reinterpret_cast<std::uint32_t*>(image.Pixels),
                                  image.Base->Pitch);
}

// A 640 x 480 image that releases itself, optionally filled with one raw value.
struct Image {
  ZeDod::MEMIMG m{};
  Image(int colorType, int alpha, std::uint32_t fill = 0) {
    ZeDod::SetupMemImg(&m, Width, Height, 0, colorType, 0, alpha);
    ZeDod::FillMemImgRect(&m, nullptr, fill);
  }
  ~Image() { ZeDod::ReleaseMemImg(&m); }
  std::uint8_t* Row(int y) { return m.Pixels + static_cast<std::ptrdiff_t>(y) * m.Base->Pitch; }
};

// Times our blit and pixman's OVER of the same picture, then drops the pixman images.
template <class Ours>
void Compare(benchmark::State& state, Ours&& ours, pixman_image_t* source, pixman_image_t* mask,
             pixman_image_t* destination, const std::uint8_t* oursPixels) {
  for (auto _ : state) {
    const double oursSeconds = BestSeconds(ours);
    const double pixmanSeconds = BestSeconds([&] {
      pixman_image_composite32(PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, Width, Height);
    });
    benchmark::DoNotOptimize(oursPixels);
    Report(state, oursSeconds, pixmanSeconds);
  }
  for (pixman_image_t* image : {source, mask, destination}) {
    if (image != nullptr) pixman_image_unref(image);
  }
}

void BM_Alpha16OverPixman(benchmark::State& state) {
  ResetDrawState(0, 255);
  Image source(ZeDod::MemImgColor565, 1), destination(ZeDod::MemImgColor565, 0, 0x3186);
  Image pixDestination(ZeDod::MemImgColor565, 0, 0x3186);
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(Width) * Height);
  std::mt19937 random(5);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const std::uint32_t word = random() & 0xFFFF, a = SpriteAlpha(x, y);
      const std::uint32_t ours = word | a << 16;
      std::memcpy(source.Row(y) + 4 * x, &ours, 4);
      // The same colour at 8 bits a channel, premultiplied as pixman expects.
      const std::uint32_t r = (word >> 11) << 3, g = ((word >> 5) & 63) << 2, b = (word & 31) << 3;
      argb[static_cast<std::size_t>(y) * Width + x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | b * a / 255;
    }
  }
  Compare(
      state, [&] { ZeDod::MemImg_BlitAtPoint(&destination.m, &source.m, 0, 0, 1, nullptr); },
      pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, argb.data(), Width * 4), nullptr,
      Wrap(PIXMAN_r5g6b5, pixDestination.m), destination.m.Pixels);
}
BENCHMARK(BM_Alpha16OverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Uniform128At16OverPixman(benchmark::State& state) {
  ResetDrawState(1, 128);
  Image source(ZeDod::MemImgColor565, 0), destination(ZeDod::MemImgColor565, 0, 0x3186);
  Image pixDestination(ZeDod::MemImgColor565, 0, 0x3186);
  std::vector<std::uint32_t> xrgb(static_cast<std::size_t>(Width) * Height);
  std::mt19937 random(6);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const std::uint16_t word = static_cast<std::uint16_t>(random());
      std::memcpy(source.Row(y) + 2 * x, &word, 2);
      xrgb[static_cast<std::size_t>(y) * Width + x] =
          static_cast<std::uint32_t>((word >> 11) << 19 | ((word >> 5) & 63) << 10 | (word & 31) << 3);
    }
  }
  const pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
  Compare(
      state, [&] { ZeDod::MemImg_BlitAtPoint(&destination.m, &source.m, 0, 0, 0, nullptr); },
      pixman_image_create_bits(PIXMAN_x8r8g8b8, Width, Height, xrgb.data(), Width * 4),
      pixman_image_create_solid_fill(&half), Wrap(PIXMAN_r5g6b5, pixDestination.m), destination.m.Pixels);
}
BENCHMARK(BM_Uniform128At16OverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BlendGraph32OverPixmanMask(benchmark::State& state) {
  ResetDrawState(1, 255);
  ZeDod::SetMemImgBlendGraphBorder(128, 64);  // mid-transition: factors from 0 to 255
  Image source(ZeDod::MemImgColorXrgb8, 0), destination(ZeDod::MemImgColorXrgb8, 0, 0x00306090);
  Image pixDestination(ZeDod::MemImgColorXrgb8, 0, 0x00306090);
  Image graph(ZeDod::MemImgColorSingle8, 0), factors(ZeDod::MemImgColorSingle8, 0);
  std::mt19937 random(7);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const std::uint32_t colour = random() & 0xFFFFFF;
      std::memcpy(source.Row(y) + 4 * x, &colour, 4);
      const std::uint8_t b = static_cast<std::uint8_t>((x + y) * 255 / (Width + Height));
      graph.Row(y)[x] = b;
      factors.Row(y)[x] = ZeDod::MemImgBorderTable[b];
    }
  }
  Compare(
      state, [&] { ZeDod::MemImg_BlitAtPoint(&destination.m, &source.m, 0, 0, 0, &graph.m); },
      Wrap(PIXMAN_x8r8g8b8, source.m), Wrap(PIXMAN_a8, factors.m), Wrap(PIXMAN_x8r8g8b8, pixDestination.m),
      destination.m.Pixels);
}
BENCHMARK(BM_BlendGraph32OverPixmanMask)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
