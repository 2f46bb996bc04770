// The screenshot savers against their libraries writing the same pixels to a file, timed in the
// same process on a 640 x 480 32-bit software screen: SaveScreenAsPng of a graph against libpng
// at compression level 6 taking the graph's rows as they lie (goal: ratio <= 1.1), and
// SaveScreenAsJpeg of the draw screen against libjpeg at quality 95 taking the screen's rows as
// they lie (goal: ratio <= 1.5). The savers write through the library's file layer, which
// replaces a file only once the new one is whole and has it synced. For the JPEG saver the
// "ratio" counter sets ours beside libjpeg encoding into memory and writing those bytes through
// the same file layer (the same write on both sides); "stdio_ratio" sets it beside libjpeg
// writing a plain stdio file, which is never synced. For the PNG saver "ratio" is against the
// stdio file and "durable_ratio" against the same write.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

// After the platform types, which libjpeg's TRUE and FALSE would otherwise replace.
extern "C" {
#include <jpeglib.h>
}

namespace {

using namespace ZeDod;

constexpr int kWidth = 640, kHeight = 480;
const char* const kOursPath = "/tmp/screenshot_bench_ours";
const char* const kReferencePath = "/tmp/screenshot_bench_reference";
const char* const kStdioPath = "/tmp/screenshot_bench_stdio";

// A game-like frame: smooth gradients, flat boxes and a little noise.
void PaintFrame(MEMIMG& image) {
  std::mt19937 random(5);
  for (int y = 0; y < image.Height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch);
    for (int x = 0; x < image.Width; ++x) {
      const bool box = (x / 80 + y / 60) % 4 == 0;
      const unsigned r = box ? 200 : x * 255 / kWidth, g = box ? 40 : y * 255 / kHeight;
      const unsigned b = ((x + y) / 5 + (random() & 3)) & 255;
      row[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
}

// The graphics module's software path at 640 x 480 x 32 without a window, as its tests set it.
bool StartSoftwareScreen() {
  UseUtf8CharCode();
  ResetGraphicsBackendForTest();
  ResetGraphicsModuleForTest();
  ResetGraphCreateOptionsForTest();
  GetGraphicsBackendState().ScreenColourBits = 32;
  if (InitializeGraphHandle() != 0) return false;
  InitializeMemImgTables();
  GetGraphicsState().Started = 1;
  GetGraphicsState().DrawScreenWidth = kWidth;
  GetGraphicsState().DrawScreenHeight = kHeight;
  GetDrawSettings().DrawTarget = BackScreenHandle;
  return SetupSoftwareScreens() == 0;
}

void EndSoftwareScreen() {
  ReleaseSoftwareScreens();
  TerminateGraphHandle();
  ResetGraphicsModuleForTest();
  ResetGraphicsBackendForTest();
  std::remove(kOursPath);
  std::remove(kReferencePath);
  std::remove(kStdioPath);
}

// The same bytes through the library's file layer, as the savers write them.
void WriteThroughFileLayer(const std::uint8_t* bytes, std::size_t size) {
  const HANDLE file = CreateFileForWrite(u"/tmp/screenshot_bench_reference");
  WriteFileBytes(file, bytes, size);
  CloseWriteFile(file);
}
void WriteThroughFileLayer(const std::vector<std::uint8_t>& bytes) { WriteThroughFileLayer(bytes.data(), bytes.size()); }

// libpng writing the image to a file, or into memory when memory is given.
void WriteWithLibpng(const MEMIMG& image, std::vector<std::uint8_t>* memory = nullptr) {
  FILE* file = memory == nullptr ? std::fopen(kReferencePath, "wb") : nullptr;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (memory != nullptr) {
    memory->clear();
    png_set_write_fn(
        png, memory,
        [](png_structp p, png_bytep data, png_size_t length) {
          auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
          out->insert(out->end(), data, data + length);
        },
        nullptr);
  } else {
    png_init_io(png, file);
  }
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The pixels are B, G, R, X in memory: libpng drops the fourth byte and swaps the order.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (file != nullptr) std::fclose(file);
}

// libjpeg writing the image to a stdio file, or (throughFileLayer) into memory and then
// through the library's file layer in one write.
void WriteWithLibjpeg(const MEMIMG& image, bool throughFileLayer = false) {
  FILE* file = !throughFileLayer ? std::fopen(kStdioPath, "wb") : nullptr;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (throughFileLayer) {
    jpeg_mem_dest(&info, &buffer, &size);
  } else {
    jpeg_stdio_dest(&info, file);
  }
  info.image_width = kWidth;
  info.image_height = kHeight;
  // libjpeg-turbo reads B, G, R, X rows itself.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = image.Pixels + static_cast<std::ptrdiff_t>(info.next_scanline) * image.Base->Pitch;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (throughFileLayer) {
    WriteThroughFileLayer(buffer, size);
    std::free(buffer);
  } else {
    std::fclose(file);
  }
}

void BM_SaveScreenAsPngOverLibpng(benchmark::State& state) {
  if (!StartSoftwareScreen()) return state.SkipWithError("no software screen");
  const HandleValue graph = CreateRenderTargetGraph(kWidth, kHeight, 0);
  GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr) return state.SkipWithError("no graph");
  PaintFrame(record->Image);
  SetScreenShotSizeSource([](int* w, int* h) {
    *w = kWidth;
    *h = kHeight;
  });
  for (auto _ : state) {
    const double reference = zd_bench::Best(5, [&] { WriteWithLibpng(record->Image); });
    const double ours = zd_bench::Best(5, [&] { SaveScreenAsPng(graph, kOursPath); });
    std::vector<std::uint8_t> bytes;
    const double durable = zd_bench::Best(5, [&] {
      WriteWithLibpng(record->Image, &bytes);
      WriteThroughFileLayer(bytes);
    });
    zd_bench::Report(state, ours, reference, "libpng");
    state.counters["durable_ratio"] = ours / durable;
  }
  DeleteGraph(graph);
  EndSoftwareScreen();
}

void BM_SaveScreenAsJpegOverLibjpeg(benchmark::State& state) {
  if (!StartSoftwareScreen()) return state.SkipWithError("no software screen");
  MEMIMG& screen = GetSoftwareScreens().Screen;
  PaintFrame(screen);
  SetScreenShotSizeSource([](int* w, int* h) {
    *w = kWidth;
    *h = kHeight;
  });
  for (auto _ : state) {
    // Rounds taken in turn, ours and the same-write reference first one then the other, each
    // side the best of its rounds, so that a busy machine or a sync behind weighs on both
    // alike. The stdio file comes last in the round (its close starts the write-back of the
    // file it truncated, which would slow whichever came next).
    double ours = 1e30, durable = 1e30, plain = 1e30;
    for (int round = 0; round < 15; ++round) {
      for (int side = 0; side < 2; ++side) {
        if ((side + round) % 2 == 0) {
          ours = std::min(ours, zd_bench::Best(1, [&] { SaveScreenAsJpeg(kOursPath); }));
        } else {
          durable = std::min(durable, zd_bench::Best(1, [&] { WriteWithLibjpeg(screen, true); }));
        }
      }
      plain = std::min(plain, zd_bench::Best(1, [&] { WriteWithLibjpeg(screen); }));
    }
    zd_bench::Report(state, ours, durable, "libjpeg_same_write");
    state.counters["libjpeg_stdio_ms"] = plain * 1000;
    state.counters["stdio_ratio"] = ours / plain;
  }
  EndSoftwareScreen();
}

}  // namespace

BENCHMARK(BM_SaveScreenAsPngOverLibpng)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScreenAsJpegOverLibjpeg)->Iterations(1)->Unit(benchmark::kMillisecond);
