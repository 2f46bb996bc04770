// The software point blit against its references, timed in the same process on the same
// pixels: a 640 x 480 32-bit image with alpha drawn by its alpha (mode 0, transparency on)
// against pixman's OVER of the same image (premultiplied, as pixman takes it) onto an
// x8r8g8b8 destination (goal: ratio <= 1.2), SDL_BlitSurface with SDL_BLENDMODE_BLEND shown
// beside it; and the plain copy of mode 0 against memcpy of the same rows (goal: ratio <=
// 1.5). The "ratio" counters are ours over the reference.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"

namespace {

// Times the library's point blit on one generated 640 x 480 image and keeps the shortest of 15
// runs. A Surfaces object builds source and destination and sets the draw area, blend mode and
// brightness, which are given to the library rather than to an image, so it must exist before a
// blit is timed. The references read the same source pixels or a premultiplied copy of them. Ours
// and the references take turns within each run, and the results leave through state.counters.
constexpr int Width = 640, Height = 480;

// A sprite sheet's mix: transparent surroundings, opaque bodies and soft edges.
void PaintSprite(std::uint32_t* pixels, int pitchWords) {
  // The fixed seed gives the same colours at every start, so separate runs time the same image.
  std::mt19937 random(11);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const int cx = x % 80 - 40, cy = y % 80 - 40;
      const int r2 = cx * cx + cy * cy;
      // Squared distance from the centre of an 80 x 80 cell picks the alpha: 255 below 900 (radius
      // 30), then a linear fall, then 0 from 1300. At r2 = 1100 it is 255 - 200 * 255 / 400 = 128;
      // at 1299 it is still 1.
      std::uint32_t alpha = r2 < 900 ? 255 : r2 < 1300 ? static_cast<std::uint32_t>(255 - (r2 - 900) * 255 / 400) : 0;
      const std::uint32_t colour = random() & 0xFFFFFF;
      pixels[y * pitchWords + x] = alpha << 24 | colour;
    }
  }
}

struct Surfaces {
  ZeDod::MEMIMG source{}, destination{};
  Surfaces(int alpha) {
    ZeDod::InitializeMemImgTables();
    ZeDod::SetupMemImg(&source, Width, Height, 0, 1, 0, alpha);
    ZeDod::SetupMemImg(&destination, Width, Height, 0, 1, 0, 0);
    // Pitch is in bytes while PaintSprite steps in 32-bit words, hence the division by 4.
    PaintSprite(reinterpret_cast<std::uint32_t*>(source.Pixels), source.Base->Pitch / 4);
    ZeDod::FillMemImgRect(&destination, nullptr, 0x00306090);
    const int area[4] = {0, 0, Width, Height};
    ZeDod::SetMemImgDrawArea(area);
    ZeDod::SetMemImgBlendMode(0, 255);
    ZeDod::SetMemImgDrawBright(0xFFFFFF);
  }
  ~Surfaces() {
    ZeDod::ReleaseMemImg(&source);
    ZeDod::ReleaseMemImg(&destination);
  }
};

// Runs f once and returns its wall time in seconds; the callers take the minimum over their runs.
template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AlphaBlitOverPixman(benchmark::State& state) {
  Surfaces s(1);
  // pixman's copy of the image, premultiplied as its a8r8g8b8 is.
  std::vector<std::uint32_t> premultiplied(static_cast<std::size_t>(Width) * Height);
  // Starts at the colour that Surfaces gives our destination. pixman draws straight into this
  // vector and owns none of it, so the vector has to outlive pixDestination.
  std::vector<std::uint32_t> under(static_cast<std::size_t>(Width) * Height, 0x00306090);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, s.source.Pixels + y * s.source.Base->Pitch + x * 4, 4);
      const std::uint32_t a = v >> 24;
      std::uint32_t out = a << 24;
      // Adding 127 before the division rounds to nearest: channel 200 at alpha 128 gives (25600 +
      // 127) / 255 = 100. The result never passes 255, so it cannot spill into the next channel.
      for (int shift = 0; shift < 24; shift += 8) out |= (((v >> shift) & 0xFF) * a + 127) / 255 << shift;
      premultiplied[static_cast<std::size_t>(y) * Width + x] = out;
    }
  }
  pixman_image_t* pixSource =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, premultiplied.data(), Width * 4);
  pixman_image_t* pixDestination = pixman_image_create_bits(PIXMAN_x8r8g8b8, Width, Height, under.data(), Width * 4);
  // Borrows the source pixels, which are not premultiplied, as SDL's blend mode expects; freeing
  // the surface leaves them to Surfaces.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(s.source.Pixels, Width, Height, 32, s.source.Base->Pitch,
                                                           SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* destination = SDL_CreateRGBSurfaceWithFormat(0, Width, Height, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
  SDL_FillRect(destination, nullptr, 0x00306090);
  for (auto _ : state) {
    // 1e30 lies above any real time, so the first run always replaces it.
    double ours = 1e30, pixman = 1e30, sdl = 1e30;
    for (int run = 0; run < 15; ++run) {
      pixman = std::min(pixman, Seconds([&] {
                          pixman_image_composite32(PIXMAN_OP_OVER, pixSource, nullptr, pixDestination, 0, 0, 0, 0, 0,
                                                   0, Width, Height);
                        }));
      sdl = std::min(sdl, Seconds([&] { SDL_BlitSurface(source, nullptr, destination, nullptr); }));
      ours = std::min(ours, Seconds([&] { ZeDod::MemImg_BlitAtPoint(&s.destination, &s.source, 0, 0, 1, nullptr); }));
    }
    benchmark::DoNotOptimize(s.destination.Pixels);
    benchmark::DoNotOptimize(under.data());
    state.counters["ours_ms"] = ours * 1000;
    state.counters["pixman_ms"] = pixman * 1000;
    state.counters["ratio"] = ours / pixman;
    state.counters["sdl_ms"] = sdl * 1000;
  }
  pixman_image_unref(pixSource);
  pixman_image_unref(pixDestination);
  SDL_FreeSurface(source);
  SDL_FreeSurface(destination);
}

void BM_CopyBlitOverMemcpy(benchmark::State& state) {
  Surfaces s(0);
  const std::size_t bytes = static_cast<std::size_t>(s.source.Base->Pitch) * Height;
  std::vector<std::uint8_t> reference(bytes);
  for (auto _ : state) {
    double ours = 1e30, copy = 1e30;
    for (int run = 0; run < 15; ++run) {
      copy = std::min(copy, Seconds([&] {
                        for (int y = 0; y < Height; ++y) {
                          // Rows are copied one by one at the image's own pitch, so both buffers
                          // keep the same layout for the comparison below.
                          std::memcpy(reference.data() + y * s.source.Base->Pitch,
                                      s.source.Pixels + y * s.source.Base->Pitch, Width * 4);
                        }
                        benchmark::ClobberMemory();
                      }));
      ours = std::min(ours, Seconds([&] { ZeDod::MemImg_BlitAtPoint(&s.destination, &s.source, 0, 0, 0, nullptr); }));
    }
    // Checks outside the timing that the blit moved whole pixels, the top byte included, since
    // PaintSprite fills that byte too.
    if (std::memcmp(reference.data(), s.destination.Pixels, bytes) != 0) state.SkipWithError("the copies differ");
    state.counters["ours_ms"] = ours * 1000;
    state.counters["memcpy_ms"] = copy * 1000;
    state.counters["ratio"] = ours / copy;
  }
}

}  // namespace

// One iteration is enough because the 15 runs are inside it; a further one would overwrite the
// counters.
BENCHMARK(BM_AlphaBlitOverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBlitOverMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);
