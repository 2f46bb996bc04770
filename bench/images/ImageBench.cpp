// Image loading and pixel conversion against their references, timed in the same process:
// a whole 2048 x 2048 RGBA PNG through the loader table against libpng alone reading the
// same bytes (goal: ratio <= 1.2), and ARGB8 to R5G6B5 of 4 Mpixel against a plain loop
// (each pixel's top 5, 6 and 5 bits shifted into place; goal: ratio <= 1.0), with
// SDL_ConvertPixels beside it (ratio_sdl: its generic blitter is the slower reference). All
// three must give the same pixels. The "ratio" counters are ours over the reference.
#include <benchmark/benchmark.h>
#include <png.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int Side = 2048;

// Smooth gradients with some noise and hard edges, compressed at the screenshot level.
const Bytes& PngFile() {
  static const Bytes file = [] {
    std::mt19937 random(7);
    Bytes pixels(static_cast<std::size_t>(Side) * Side * 4);
    for (int y = 0; y < Side; ++y) {
      for (int x = 0; x < Side; ++x) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Side + x) * 4];
        const bool block = ((x / 64) + (y / 64)) % 3 == 0;
        p[0] = static_cast<std::uint8_t>(x / 8 + (random() & 7));
        p[1] = static_cast<std::uint8_t>(block ? 40 : y / 8);
        p[2] = static_cast<std::uint8_t>((x + y) / 16);
        p[3] = static_cast<std::uint8_t>(block ? 255 : 128 + (x & 127));
      }
    }
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
          auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
          o->insert(o->end(), data, data + length);
        },
        nullptr);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, Side, Side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Side; ++y) png_write_row(png, &pixels[static_cast<std::size_t>(y) * Side * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

double LoadThroughTable() {
  const Bytes& file = PngFile();
  ZeDod::ImageLoadSettings settings;
  ZeDod::CaptureImageLoadSettings(&settings);
  ZeDod::BaseImage image;
  const auto start = std::chrono::steady_clock::now();
  ZeDod::LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 0, &image, nullptr, nullptr);
  benchmark::DoNotOptimize(image.Data);
  ZeDod::DisposeBaseImage(&image);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct MemoryReader {
  const Bytes* file;
  std::size_t at;
};

double LoadWithLibpng() {
  const Bytes& file = PngFile();
  // The image memory is part of a load, as it is of ours.
  const auto start = std::chrono::steady_clock::now();
  auto* pixels = static_cast<png_bytep>(std::malloc(static_cast<std::size_t>(Side) * Side * 4));
  std::vector<png_bytep> rows(Side);
  for (int y = 0; y < Side; ++y) rows[y] = pixels + static_cast<std::size_t>(y) * Side * 4;
  MemoryReader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    std::memcpy(data, r->file->data() + r->at, length);
    r->at += length;
  });
  png_read_info(png, info);
  png_set_bgr(png);
  png_read_update_info(png, info);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  benchmark::DoNotOptimize(pixels);
  std::free(pixels);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The library heap hands a large block's pages back when it is freed, so every load of a
// large image writes into fresh pages; this is the cost of that alone (allocate, first
// write, free of the image's size), reported beside the ratio.
double TaggedFirstTouch() {
  const std::size_t bytes = static_cast<std::size_t>(Side) * Side * 4;
  const auto start = std::chrono::steady_clock::now();
  void* block = ZD_MALLOC(bytes);
  std::memset(block, 1, bytes);
  benchmark::DoNotOptimize(block);
  ZD_FREE(block);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PngLoadOverLibpng(benchmark::State& state) {
  PngFile();
  for (auto _ : state) {
    double ours = 1e30, reference = 1e30, touch = 1e30;
    for (int run = 0; run < 5; ++run) {
      reference = std::min(reference, LoadWithLibpng());
      ours = std::min(ours, LoadThroughTable());
      touch = std::min(touch, TaggedFirstTouch());
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["libpng_ms"] = reference * 1000;
    state.counters["heap_pages_ms"] = touch * 1000;
    state.counters["ratio"] = ours / reference;
  }
}

void BM_Argb8To565OverSdl(benchmark::State& state) {
  const int width = 2048, height = 2048;
  std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * height);
  std::mt19937 random(3);
  for (auto& p : source) p = random();
  std::vector<std::uint16_t> ours(source.size()), reference(source.size()), plain(source.size());
  ZeDod::PixelFormat argb{}, rgb565{};
  ZeDod::SetupArgb8Format(&argb);
  ZeDod::SetupRgb565Format(&rgb565);
  const RECT rect{0, 0, width, height};
  for (auto _ : state) {
    double mine = 1e30, sdl = 1e30, loop = 1e30;
    for (int run = 0; run < 7; ++run) {
      auto start = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < source.size(); ++i) {
        const std::uint32_t p = source[i];
        plain[i] = static_cast<std::uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
      }
      benchmark::DoNotOptimize(plain.data());
      loop = std::min(loop, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      start = std::chrono::steady_clock::now();
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, source.data(), width * 4, SDL_PIXELFORMAT_RGB565,
                        reference.data(), width * 2);
      sdl = std::min(sdl, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      start = std::chrono::steady_clock::now();
      ZeDod::ConvertPixelFormatRect(ours.data(), width * 2, &rgb565, source.data(), width * 4, &argb, nullptr, 0,
                                    nullptr, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
      mine = std::min(mine, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (ours != reference || ours != plain) state.SkipWithError("the conversions differ");
    state.counters["ours_ms"] = mine * 1000;
    state.counters["loop_ms"] = loop * 1000;
    state.counters["sdl_ms"] = sdl * 1000;
    state.counters["ratio"] = mine / loop;
    state.counters["ratio_sdl"] = mine / sdl;
  }
}

}  // namespace

BENCHMARK(BM_PngLoadOverLibpng)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argb8To565OverSdl)->Iterations(1)->Unit(benchmark::kMillisecond);
