// The Theora decoder's frame rate beside libtheora's own decode loop, and the table conversion
// of a frame beside libswscale, each pair in the same run on the same data:
// - a 640 x 480, 30 s, 30 fps 4:2:0 movie (written here by libtheora's encoder): one frame a
//   step through AdvanceTheoraFrames (1) and ConvertTheoraFrame (RGB), beside libtheora's
//   packet-in / YUV-out loop over the same file. Goal: at least 0.85x the reference's frames
//   per second.
// - a 1280 x 720 frame: ConvertLumaChromaToBaseImage (the studio-range tables, 2 x 2 pixels a
//   chroma sample) beside sws_scale YUV420P -> BGRA on the same planes. Goal: within 4x.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/SwscaleReference.h"
#include "bench/support/TheoraBenchMovie.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace {

using namespace ZeDod;
using Bytes = std::vector<std::uint8_t>;

using zd_bench::BenchMovie;

void DecoderAdvanceAndConvert(benchmark::State& state) {
  FillYuvTables();
  const Bytes& movie = BenchMovie();
  MemoryStream* stream = CreateMemoryStream(movie.data(), static_cast<std::uint32_t>(movie.size()));
  TheoraDecoder* decoder = OpenTheoraDecoder(&GetMemoryStreamFunctions(), stream, 1, 0);
  if (decoder == nullptr) {
    state.SkipWithError("the movie did not open");
    CloseMemoryStream(stream);
    return;
  }
  for (auto _ : state) {
    AdvanceTheoraFrames(decoder, 1);
    benchmark::DoNotOptimize(ConvertTheoraFrame(decoder, 1, 0, 0, 0));
  }
  state.SetItemsProcessed(state.iterations());
  CloseTheoraDecoder(decoder);
  CloseMemoryStream(stream);
}
// Wall time: the decoding runs on the decoder's own thread, which CPU time of this one would leave out.
BENCHMARK(DecoderAdvanceAndConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// libtheora's own loop over the same file.
void LibtheoraDecodeLoop(benchmark::State& state) {
  zd_bench::LibtheoraLoop loop(BenchMovie());
  if (!loop.Ok()) {
    state.SkipWithError("no headers");
    return;
  }
  yuv_buffer yuv;
  for (auto _ : state) {
    loop.NextFrame(&yuv);
    benchmark::DoNotOptimize(yuv.y);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LibtheoraDecodeLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

constexpr int FrameWidth = 1280, FrameHeight = 720;

struct Planes {
  Bytes y, u, v, uv;
  Planes() : y(static_cast<std::size_t>(FrameWidth) * FrameHeight), u(y.size() / 4), v(y.size() / 4), uv(y.size() / 2) {
    unsigned seed = 7;
    for (auto& b : y) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (std::size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
      v[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
      uv[i * 2] = u[i];
      uv[i * 2 + 1] = v[i];
    }
  }
};

void TableConversion720p(benchmark::State& state) {
  FillYuvTables();
  const Planes planes;
  BaseImage image{};
  CreateXrgb8BaseImage(FrameWidth, FrameHeight, &image);
  for (auto _ : state) {
    ConvertLumaChromaToBaseImage(planes.y.data(), FrameWidth, FrameWidth, FrameHeight, planes.uv.data(), FrameWidth,
                                 FrameWidth / 2, FrameHeight / 2, &image);
    benchmark::DoNotOptimize(image.Data);
  }
  state.SetBytesProcessed(state.iterations() * FrameWidth * FrameHeight * 4);
  DisposeBaseImage(&image);
}
BENCHMARK(TableConversion720p)->Unit(benchmark::kMicrosecond);

#ifdef ZD_HAVE_SWSCALE
void SwscaleYuv420ToBgra720p(benchmark::State& state) {
  const Planes planes;
  // Its fast unscaled path: nearest chroma, as the table conversion takes it.
  const std::uint8_t* source[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
  zd_bench::SwscaleYuv420ToBgra(state, FrameWidth, FrameHeight, source, SWS_POINT);
}
BENCHMARK(SwscaleYuv420ToBgra720p)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
