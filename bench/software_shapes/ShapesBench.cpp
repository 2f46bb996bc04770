// The software shape rasterisers against speed references doing the same work on the same
// pixels in the same process: a 640 x 480 fill at alpha 128 against pixman compositing the same
// solid colour OVER the image (goal: ratio <= 1.5); 10,000 random one-pixel lines against a
// plain Bresenham loop that tests every pixel against the image (goal: ratio <= 1.5); 500
// filled ovals of radii 100 x 60 against a plain loop of clipped row spans from an integer
// square root a row (goal: ratio <= 1.5). Cairo stroking and filling the same shapes without
// antialiasing (a path a line, far slower) is shown beside them. The references round and
// place edges by rules of their own, so only the times compare.
// "ratio" is ours over the reference; each figure is the best of several runs.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/ZdMemImgDrawFunction3/ZdMemImgDrawFunction3.h"

namespace {

// Draws the same shapes into two equal images, one through the library and one through a
// reference, and reports the best time of each. Every benchmark builds two Screen objects, whose
// constructor also sets the library's shared draw area and brightness, then makes its random
// shapes before any timing and sets the blend mode it needs. Within an iteration all the reference
// runs come first, then all of ours, with nothing cleared between runs. The cairo and pixman
// objects draw directly into a Screen's pixels, so they are released before the Screen goes.
constexpr int Width = 640, Height = 480;

// Owns one 32-bit image, filled with a known colour, and releases it at the end of the scope. The
// draw area covers exactly this image, so shapes that reach past its edges are cut there.
struct Screen {
  ZeDod::MEMIMG image{};
  Screen() {
    ZeDod::InitializeMemImgTables();
    ZeDod::SetupMemImg(&image, Width, Height, 0, 1, 0, 0);
    ZeDod::FillMemImgRect(&image, nullptr, 0xFF306090);
    const int area[4] = {0, 0, Width, Height};
    ZeDod::SetMemImgDrawArea(area);
    ZeDod::SetMemImgDrawBright(0xFFFFFF);
  }
  ~Screen() { ZeDod::ReleaseMemImg(&image); }
  std::uint32_t* words() { return reinterpret_cast<std::uint32_t*>(image.Pixels); }
  // In bytes, as pixman and cairo take it; loops that index words() must divide it by 4.
  int pitch() const { return image.Base->Pitch; }
};

using zd_bench::Best;

// Fixes the reference's name, so each benchmark here gives the same counter names whichever
// library or loop it is set against.
void Report(benchmark::State& state, double ours, double reference) {
  zd_bench::Report(state, ours, reference, "reference");
}

void BM_FillAlpha128OverPixman(benchmark::State& state) {
  Screen ours, theirs;
  pixman_image_t* destination =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, Width, Height, theirs.words(), theirs.pitch());
  // 0xC0, 0x80, 0x40 at alpha 128, premultiplied as pixman takes it.
  const pixman_color_t colour{0xC0 * 128, 0x80 * 128, 0x40 * 128, 0x8080};
  // pixman's channels have 16 bits: 0xC0 * 128 = 0x6000, or 0x60 in 8 bits, about half of 0xC0.
  // The alpha 0x8080 is 128 * 257, the 8-bit value widened to 16.
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  ZeDod::SetMemImgBlendMode(1, 128);
  for (auto _ : state) {
    const double reference = Best(20, [&] {
      pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, destination, 0, 0, 0, 0, 0, 0, Width, Height);
    });
    // Takes the colour unmultiplied, since the alpha of 128 comes from the blend mode set above.
    // Each of the 20 fills blends over the result of the one before, as pixman's do.
    const double mine = Best(20, [&] { ZeDod::MemImg_FillRect(&ours.image, nullptr, 0xFFC08040); });
    benchmark::DoNotOptimize(ours.image.Pixels);
    Report(state, mine, reference);
  }
  pixman_image_unref(solid);
  pixman_image_unref(destination);
}

// Wraps the Screen's pixels without copying them and returns a context ready to draw. The caller
// must destroy both the context and the surface, while the Screen still exists.
cairo_t* CairoOn(Screen& screen, cairo_surface_t** surface) {
  *surface = cairo_image_surface_create_for_data(screen.image.Pixels, CAIRO_FORMAT_RGB24, Width, Height,
                                                 screen.pitch());
  cairo_t* cr = cairo_create(*surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Matches the 0xFF1AE64D of our calls: 0.1, 0.9 and 0.3 of 255 are 25.5, 229.5 and 76.5, which
  // round up to 0x1A, 0xE6 and 0x4D.
  cairo_set_source_rgb(cr, 0.1, 0.9, 0.3);
  return cr;
}

void BM_RandomLinesOverCairo(benchmark::State& state) {
  Screen ours, theirs;
  std::mt19937 random(10000);
  // End points may lie up to 40 pixels outside the image, so part of the lines need clipping.
  std::uniform_int_distribution<int> x(-40, Width + 40), y(-40, Height + 40);
  std::vector<int> lines;
  // Each pass adds one point, so 20,000 passes give 40,000 numbers: x0, y0, x1, y1 for each of
  // 10,000 lines. The braces fix the order of the two draws, x before y.
  for (int i = 0; i < 10000 * 4; i += 2) lines.insert(lines.end(), {x(random), y(random)});
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = CairoOn(theirs, &surface);
  cairo_set_line_width(cr, 1.0);
  ZeDod::SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    const double reference = Best(5, [&] {
      for (std::size_t i = 0; i < lines.size(); i += 4) {
        // Cairo's whole coordinates lie on pixel corners; the added 0.5 moves both ends to pixel
        // centres.
        cairo_move_to(cr, lines[i] + 0.5, lines[i + 1] + 0.5);
        cairo_line_to(cr, lines[i + 2] + 0.5, lines[i + 3] + 0.5);
        cairo_stroke(cr);
      }
      // Counted in the time, so that drawing cairo may still hold back is finished before the
      // clock stops.
      cairo_surface_flush(surface);
    });
    const double mine = Best(5, [&] {
      for (std::size_t i = 0; i < lines.size(); i += 4) {
        ZeDod::MemImg_RasterLine(&ours.image, lines[i], lines[i + 1], lines[i + 2], lines[i + 3],
                                 static_cast<int>(0xFF1AE64D));
      }
    });
    benchmark::DoNotOptimize(ours.image.Pixels);
    Report(state, mine, reference);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_FilledOvalsOverCairo(benchmark::State& state) {
  Screen ours, theirs;
  std::mt19937 random(500);
  // Centres run up to the image's edges, so many ovals hang over a border and are cut.
  std::uniform_int_distribution<int> x(0, Width), y(0, Height);
  std::vector<int> centres;
  for (int i = 0; i < 500; ++i) centres.insert(centres.end(), {x(random), y(random)});
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = CairoOn(theirs, &surface);
  ZeDod::SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    const double reference = Best(5, [&] {
      for (std::size_t i = 0; i < centres.size(); i += 2) {
        cairo_save(cr);
        cairo_translate(cr, centres[i] + 0.5, centres[i + 1] + 0.5);
        // A unit circle scaled by 100.5 about the pixel centre cx + 0.5 runs from cx - 100 to cx +
        // 101, which is the 201 pixels from cx - 100 to cx + 100.
        cairo_scale(cr, 100.5, 60.5);
        cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
        // The path keeps the shape it was built with, so the scale can be dropped before the fill;
        // the next oval then starts from the plain coordinates.
        cairo_restore(cr);
        cairo_fill(cr);
      }
      cairo_surface_flush(surface);
    });
    const double mine = Best(5, [&] {
      for (std::size_t i = 0; i < centres.size(); i += 2) {
        ZeDod::MemImg_RasterOval(&ours.image, centres[i], centres[i + 1], 100, 60, static_cast<int>(0xFF1AE64D), 1, 0,
                                 0);
      }
    });
    benchmark::DoNotOptimize(ours.image.Pixels);
    Report(state, mine, reference);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_RandomLinesOverPlainBresenham(benchmark::State& state) {
  Screen ours, theirs;
  // The same seed and ranges as in the cairo benchmark give the same lines, so our times in the
  // two can be compared.
  std::mt19937 random(10000);
  std::uniform_int_distribution<int> x(-40, Width + 40), y(-40, Height + 40);
  std::vector<int> lines;
  for (int i = 0; i < 10000 * 4; i += 2) lines.insert(lines.end(), {x(random), y(random)});
  std::uint32_t* words = theirs.words();
  const int pitch = theirs.pitch() / 4;
  ZeDod::SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    const double reference = Best(5, [&] {
      for (std::size_t i = 0; i < lines.size(); i += 4) {
        int x0 = lines[i], y0 = lines[i + 1];
        const int x1 = lines[i + 2], y1 = lines[i + 3];
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        // dy is kept negative, so error holds both distances in one number. From (0, 0) to (3, 1)
        // it starts at 3 - 1 = 2, and the loop visits (0, 0), (1, 0), (2, 1) and (3, 1).
        int error = dx + dy;
        for (;;) {
          if (x0 >= 0 && x0 < Width && y0 >= 0 && y0 < Height) words[y0 * pitch + x0] = 0xFF1AE64D;
          // Tested after the pixel is drawn, so the end point is included and a line of zero
          // length still draws one pixel.
          if (x0 == x1 && y0 == y1) break;
          // Taken once before either step: both tests must see the same value, or a diagonal move
          // would be judged on an error already changed by the x step.
          const int e2 = 2 * error;
          if (e2 >= dy) error += dy, x0 += sx;
          if (e2 <= dx) error += dx, y0 += sy;
        }
      }
      // Makes the compiler treat the stored pixels as read, so the drawing loop cannot be dropped.
      benchmark::ClobberMemory();
    });
    const double mine = Best(5, [&] {
      for (std::size_t i = 0; i < lines.size(); i += 4) {
        ZeDod::MemImg_RasterLine(&ours.image, lines[i], lines[i + 1], lines[i + 2], lines[i + 3],
                                 static_cast<int>(0xFF1AE64D));
      }
    });
    benchmark::DoNotOptimize(ours.image.Pixels);
    Report(state, mine, reference);
  }
}

void BM_FilledOvalsOverPlainSpans(benchmark::State& state) {
  Screen ours, theirs;
  std::mt19937 random(500);
  std::uniform_int_distribution<int> x(0, Width), y(0, Height);
  std::vector<int> centres;
  for (int i = 0; i < 500; ++i) centres.insert(centres.end(), {x(random), y(random)});
  std::uint32_t* words = theirs.words();
  const int pitch = theirs.pitch() / 4;
  ZeDod::SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    const double reference = Best(5, [&] {
      for (std::size_t i = 0; i < centres.size(); i += 2) {
        const int cx = centres[i], cy = centres[i + 1];
        for (int dy = -60; dy <= 60; ++dy) {
          const int row = cy + dy;
          if (row < 0 || row >= Height) continue;
          // Half the span: 100 sqrt(1 - (dy / 60)^2), by an integer square root.
          const std::int64_t square = std::int64_t{100} * 100 * (3600 - dy * dy) / 3600;
          // The cast cuts the root down, and the loop below lowers it if rounding left it too
          // high. At dy = 30 the square is 7500 and half is 86, since 86 * 86 = 7396 and 87 * 87 =
          // 7569.
          std::int64_t half = static_cast<std::int64_t>(std::sqrt(static_cast<double>(square)));
          while (half * half > square) --half;
          const int left = std::max(0, cx - static_cast<int>(half));
          const int right = std::min(Width - 1, cx + static_cast<int>(half));
          // The test skips spans wholly outside the image: with cx = 640 and half = 0, left is 640
          // and right is 639. The end passed to std::fill is exclusive, hence right + 1.
          if (left <= right) std::fill(words + row * pitch + left, words + row * pitch + right + 1, 0xFF1AE64Du);
        }
      }
      benchmark::ClobberMemory();
    });
    const double mine = Best(5, [&] {
      for (std::size_t i = 0; i < centres.size(); i += 2) {
        ZeDod::MemImg_RasterOval(&ours.image, centres[i], centres[i + 1], 100, 60, static_cast<int>(0xFF1AE64D), 1, 0,
                                 0);
      }
    });
    benchmark::DoNotOptimize(ours.image.Pixels);
    Report(state, mine, reference);
  }
}

}  // namespace

// Best repeats the work inside the single iteration, so the counters hold the result rather than
// the time the benchmark library prints.
BENCHMARK(BM_FillAlpha128OverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomLinesOverPlainBresenham)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledOvalsOverPlainSpans)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomLinesOverCairo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledOvalsOverCairo)->Iterations(1)->Unit(benchmark::kMillisecond);
