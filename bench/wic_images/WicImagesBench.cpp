// The platform loader against its libraries alone, timed in the same process on 512 x 512
// images: LoadImageWithWic of a GIF against giflib's DGifSlurp plus the expansion of its
// palette to B, G, R, A (goal: ratio <= 1.25), and of a lossy WebP against WebPDecodeBGRA
// (goal: ratio <= 1.25). Both sides start from the file's bytes in memory and end with the
// pixels in a buffer of their own; "ratio" is ours over the reference.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "tools/wicimages/WicTestImages.h"

namespace {

using namespace ZeDod;
using zd_tools::Bytes;
// Both pictures are kSide x kSide, so the loops below and the two encoders must use the same
// value.
constexpr int kSide = 512;

// The picture is built on first use and then shared. Its indices run from 0 to 127 + 63 = 190, and
// index 0 covers the 4 x 8 block at the top left, so the transparent entry really occurs in the
// raster.
const Bytes& GifFile() {
  static const Bytes file = [] {
    std::vector<zd_tools::GifColour> palette;
    for (int i = 0; i < 256; ++i) {
      palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 7)});
    }
    zd_tools::GifFrameSpec frame;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) frame.indices.push_back(static_cast<std::uint8_t>((x / 4 + y / 8) & 255));
    }
    frame.transparentIndex = 0;
    return zd_tools::MakeGif(kSide, kSide, palette, {frame}, false);
  }();
  return file;
}

const Bytes& WebpFile() {
  static const Bytes file = [] {
    std::vector<std::uint8_t> bgr;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        bgr.insert(bgr.end(), {static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(y / 2),
                               static_cast<std::uint8_t>((x ^ y) & 255)});
      }
    }
    return zd_tools::MakeLossyWebp(bgr, kSide, kSide, 85);
  }();
  return file;
}

// The stream reads from the memory object, so that is closed last, after the image is disposed of.
// Opening and closing count towards the time, as they do in SlurpAndExpandGif.
void LoadWithWic(const Bytes& file) {
  MemoryStream* memory = CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
  StreamSource stream{GetMemoryStreamFunctions(), memory};
  BaseImage image{};
  LoadImageWithWic(&stream, &image, 0);
  benchmark::DoNotOptimize(image.Data);
  DisposeBaseImage(&image);
  CloseMemoryStream(memory);
}

void SlurpAndExpandGif(const Bytes& file) {
  zd_tools::GifMemoryReader reader{&file};
  int error = 0;
  GifFileType* gif = zd_tools::OpenGifFromMemory(&reader, &error);
  DGifSlurp(gif);
  const SavedImage& image = gif->SavedImages[0];
  // A frame's own colour table takes precedence over the file's global one.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  std::uint32_t palette[256];
  // Filling all 256 entries keeps every 8-bit raster value inside the table; entries past
  // ColorCount become opaque black.
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
    // Packed as 0xAARRGGBB, which a little-endian machine stores as B, G, R, A.
    palette[i] = 0xFF000000u | static_cast<std::uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue;
  }
  // Index 0 is the one GifFile marks transparent. Only its alpha is cleared: green 0xFF00FF00
  // becomes 0x0000FF00. A different transparentIndex there needs the same change here.
  palette[0] &= 0x00FFFFFFu;
  const std::size_t pixels = static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
  std::vector<std::uint32_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i) out[i] = palette[image.RasterBits[i]];
  benchmark::DoNotOptimize(out.data());
  // Closing frees the raster and the colour maps, so it must follow the last use of image and map.
  DGifCloseFile(gif, &error);
}

// libwebp allocates the output itself, so the buffer has to go back through WebPFree.
void DecodeWebpAlone(const Bytes& file) {
  int width = 0, height = 0;
  std::uint8_t* pixels = WebPDecodeBGRA(file.data(), file.size(), &width, &height);
  benchmark::DoNotOptimize(pixels);
  WebPFree(pixels);
}

// The function table is ensured before the factory starts. The static keeps the first result, so
// both benchmarks share one initialisation and a failed one is not retried.
bool StartFactory() {
  EnsureWinApiTable();
  static const bool started = InitializeBaseImage() == 0;
  return started;
}

void BM_GifOverGiflib(benchmark::State& state) {
  if (!StartFactory()) return state.SkipWithError("no imaging factory");
  // Fetched before the loop, so that building the picture is not timed.
  const Bytes& file = GifFile();
  for (auto _ : state) {
    const double reference = zd_bench::Best(9, [&] { SlurpAndExpandGif(file); });
    const double ours = zd_bench::Best(9, [&] { LoadWithWic(file); });
    zd_bench::Report(state, ours, reference, "giflib");
  }
}

void BM_WebpOverLibwebp(benchmark::State& state) {
  if (!StartFactory()) return state.SkipWithError("no imaging factory");
  const Bytes& file = WebpFile();
  for (auto _ : state) {
    const double reference = zd_bench::Best(9, [&] { DecodeWebpAlone(file); });
    const double ours = zd_bench::Best(9, [&] { LoadWithWic(file); });
    zd_bench::Report(state, ours, reference, "libwebp");
  }
}

}  // namespace

// One iteration is enough, because each side already goes through Best with a count of 9.
BENCHMARK(BM_GifOverGiflib)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpOverLibwebp)->Iterations(1)->Unit(benchmark::kMillisecond);
