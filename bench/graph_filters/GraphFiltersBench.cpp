// The graph filters on the software path, each as a whole filter call on a 640 x 480 graph
// (reading the graph into the work image, the kind's loop, writing the result back), beside a
// reference doing the same work on the same pixels:
// - Gauss class 16 (14 pixels each side, each weight on two offsets) beside a plain two-pass
//   loop doing the same sums with the same 16.16 weights on the same pixels (checked to give
//   the same pixels; the goal's reference), and beside pixman's separable Gaussian convolution
//   of about the same width (a generic path: the 2-D product kernel, and two one-dimensional
//   passes), shown for comparison; down-scale by 4 beside pixman's box-filtered quarter scaling;
// - a screen capture into a soft image beside memcpy of the same bytes;
// - HSB and level beside a plain per-pixel table-lookup loop (their "ratio" counters set the
//   whole filter call, graph read and write-back included, beside the loop in the same run);
// - YUV 4:2:0 to BGRA (the luma and chroma graphs read where they lie, the result written
//   straight into the destination graph) beside libswscale's sws_scale of the same size from
//   byte planes (nearest chroma; the goal's reference), and beside a plain per-pixel loop of
//   the same formula over the same 32-bit texels (checked to give the filter's pixels).
// Goals: Gauss within 1.5x of the plain two-pass loop; down-scale at least pixman's speed; capture within 3x of memcpy; HSB
// within 4x and level within 1.5x of the plain loop; YUV within 2x of libswscale's time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

#ifdef ZD_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace ZeDod;

constexpr int Width = 640, Height = 480;

std::vector<std::uint32_t> RandomWords(int count, unsigned seed) {
  std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
  std::mt19937 random(seed);
  for (auto& w : words) w = random() | 0xFF000000u;
  return words;
}

// The software graphics path with a 640 x 480 32-bit screen, once per process.
void StartSoftwareGraphics() {
  static bool started = false;
  if (started) return;
  started = true;
  ResetGraphicsBackendForTest();
  GetGraphicsBackendState().ScreenColourBits = 32;
  InitializeMemImgTables();
  InitializeBaseImage();
  InitializeGraphHandle();
  InitializeSoftImageHandle();
  SetupSoftwareScreens();
  GetGraphicsState().Started = 1;
  GetDrawSettings().DrawTarget = BackScreenHandle;
  SetSoftwareDrawTarget(&GetSoftwareScreens().Screen);
}

HandleValue GraphOfWords(const std::vector<std::uint32_t>& words, int width, int height) {
  BaseImage image{};
  CreateArgb8BaseImage(width, height, &image);
  for (int y = 0; y < height; ++y) std::memcpy(image.Data + y * image.Pitch, &words[y * width], width * 4u);
  const HandleValue graph = MakeGraphFromBaseImage(&image);
  DisposeBaseImage(&image);
  return graph;
}

struct PixmanPair {
  std::vector<std::uint32_t> source, dest;
  pixman_image_t* src;
  pixman_image_t* dst;
  PixmanPair(int dw, int dh) : source(RandomWords(Width * Height, 1)), dest(static_cast<std::size_t>(dw) * dh) {
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, source.data(), Width * 4);
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, dest.data(), dw * 4);
  }
  ~PixmanPair() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
};

void BM_Gauss16(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue graph = GraphOfWords(RandomWords(Width * Height, 1), Width, Height);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 1, 16, 2000));
  DeleteGraph(graph);
}
BENCHMARK(BM_Gauss16)->Unit(benchmark::kMillisecond);

// The Gauss filter's weights for class 16 and strength 20 (2000 / 100): exp(-k^2 / (2 s)) for
// k = 0..7, the centre once and the others twice in the total, each in 16.16 fixed point.
std::vector<std::uint32_t> PlainGaussWeights() {
  const int n = 8;
  const float s = 20.0f;
  float w[8], total = 0.0f;
  for (int k = 0; k < n; ++k) {
    w[k] = std::exp(-0.5f * static_cast<float>(k * k) / s);
    total += k == 0 ? w[k] : 2.0f * w[k];
  }
  std::vector<std::uint32_t> fixed(n);
  for (int k = 0; k < n; ++k) fixed[k] = static_cast<std::uint32_t>(w[k] / total * 65536.0f);
  return fixed;
}

// One direction of the blur over a plain 32-bit image: each weight j >= 1 on the four pixels
// 2j-1 and 2j away on both sides (the ends repeated), the side sums halved, all in 16.16.
// Across: per row through a padded line; down: per output row, whole rows at a time.
// Skips the benchmark unless the plain loop's pixels equal the filter's in `graph` (colour
// channels of the Width x Height words).
void CheckPlainLoopMatches(benchmark::State& state, HandleValue graph, const std::vector<std::uint32_t>& result) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr) {
    state.SkipWithError("no graph to compare with");
    return;
  }
  for (int y = 0; y < Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(record->Image.Pixels + y * record->Image.Base->Pitch);
    for (int x = 0; x < Width; ++x) {
      if ((row[x] & 0xFFFFFF) != (result[static_cast<std::size_t>(y) * Width + x] & 0xFFFFFF)) {
        state.SkipWithError("the plain loop's pixels differ from the filter's");
        return;
      }
    }
  }
}

void PlainGaussPass(const std::uint32_t* from, std::uint32_t* to, const std::vector<std::uint32_t>& w, bool down) {
  const int n = static_cast<int>(w.size());
  const int reach = 2 * (n - 1);
  if (!down) {
    std::vector<std::uint32_t> line(static_cast<std::size_t>(Width + 2 * reach));
    for (int y = 0; y < Height; ++y) {
      const std::uint32_t* row = from + static_cast<std::ptrdiff_t>(y) * Width;
      for (int i = -reach; i < Width + reach; ++i) line[static_cast<std::size_t>(i + reach)] = row[std::clamp(i, 0, Width - 1)];
      const std::uint32_t* c = line.data() + reach;
      std::uint32_t* out = to + static_cast<std::ptrdiff_t>(y) * Width;
      for (int x = 0; x < Width; ++x) {
        std::uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          std::uint32_t side = 0;
          for (int j = 1; j < n; ++j) {
            side += w[j] * ((c[x - 2 * j + 1] >> shift & 0xFF) + (c[x - 2 * j] >> shift & 0xFF) +
                            (c[x + 2 * j - 1] >> shift & 0xFF) + (c[x + 2 * j] >> shift & 0xFF));
          }
          pixel |= ((w[0] * (c[x] >> shift & 0xFF) + (side >> 1)) >> 16 & 0xFF) << shift;
        }
        out[x] = pixel;
      }
    }
    return;
  }
  std::vector<std::uint32_t> side(static_cast<std::size_t>(Width) * 4);
  for (int y = 0; y < Height; ++y) {
    std::fill(side.begin(), side.end(), 0u);
    for (int j = 1; j < n; ++j) {
      const std::uint32_t* rows[4] = {from + std::clamp(y - 2 * j + 1, 0, Height - 1) * Width,
                                      from + std::clamp(y - 2 * j, 0, Height - 1) * Width,
                                      from + std::clamp(y + 2 * j - 1, 0, Height - 1) * Width,
                                      from + std::clamp(y + 2 * j, 0, Height - 1) * Width};
      for (int x = 0; x < Width; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          const int shift = ch * 8;
          side[static_cast<std::size_t>(x) * 4 + ch] +=
              w[j] * ((rows[0][x] >> shift & 0xFF) + (rows[1][x] >> shift & 0xFF) + (rows[2][x] >> shift & 0xFF) +
                      (rows[3][x] >> shift & 0xFF));
        }
      }
    }
    const std::uint32_t* centre = from + static_cast<std::ptrdiff_t>(y) * Width;
    std::uint32_t* out = to + static_cast<std::ptrdiff_t>(y) * Width;
    for (int x = 0; x < Width; ++x) {
      std::uint32_t pixel = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const int shift = ch * 8;
        pixel |= ((w[0] * (centre[x] >> shift & 0xFF) + (side[static_cast<std::size_t>(x) * 4 + ch] >> 1)) >> 16 & 0xFF)
                 << shift;
      }
      out[x] = pixel;
    }
  }
}

void BM_PlainGaussTwoPasses(benchmark::State& state) {
  const std::vector<std::uint32_t> source = RandomWords(Width * Height, 1);
  std::vector<std::uint32_t> middle(source.size()), result(source.size());
  const std::vector<std::uint32_t> weights = PlainGaussWeights();
  // The same pixels as the filter's, once (the colour channels: the graph keeps no alpha).
  StartSoftwareGraphics();
  const HandleValue graph = GraphOfWords(source, Width, Height);
  ApplyGraphFilter(graph, 1, 16, 2000);
  PlainGaussPass(source.data(), middle.data(), weights, false);
  PlainGaussPass(middle.data(), result.data(), weights, true);
  CheckPlainLoopMatches(state, graph, result);
  DeleteGraph(graph);
  for (auto _ : state) {
    PlainGaussPass(source.data(), middle.data(), weights, false);
    PlainGaussPass(middle.data(), result.data(), weights, true);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainGaussTwoPasses)->Unit(benchmark::kMillisecond);

void BM_PixmanSeparableGauss(benchmark::State& state) {
  PixmanPair p(Width, Height);
  int count = 0;
  // A Gaussian sampled over about six pixels' spread: 30 taps or so each way.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(6.0), pixman_double_to_fixed(6.0), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN, 0, 0);
  pixman_image_set_filter(p.src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  state.counters["taps"] = params[0] >> 16;
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, p.src, nullptr, p.dst, 0, 0, 0, 0, 0, 0, Width, Height);
  free(params);
}
BENCHMARK(BM_PixmanSeparableGauss)->Unit(benchmark::kMillisecond);

// pixman's convolution applies the product of the two kernels (30 x 30 taps a pixel), so the
// fair reference is the same kernel as two one-dimensional passes through a work image (the
// other direction a one-pixel box: an impulse by an impulse breaks pixman's filter maker).
void BM_PixmanGaussTwoPasses(benchmark::State& state) {
  PixmanPair p(Width, Height);
  std::vector<std::uint32_t> work(static_cast<std::size_t>(Width) * Height);
  pixman_image_t* middle = pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, work.data(), Width * 4);
  int countX = 0, countY = 0;
  pixman_fixed_t* across = pixman_filter_create_separable_convolution(
      &countX, pixman_double_to_fixed(6.0), pixman_double_to_fixed(1.0), PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_fixed_t* down = pixman_filter_create_separable_convolution(
      &countY, pixman_double_to_fixed(1.0), pixman_double_to_fixed(6.0), PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_GAUSSIAN, 0, 0);
  pixman_image_set_filter(p.src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, across, countX);
  pixman_image_set_filter(middle, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, down, countY);
  state.counters["tapsX"] = across[0] >> 16;
  state.counters["tapsY"] = down[1] >> 16;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, p.src, nullptr, middle, 0, 0, 0, 0, 0, 0, Width, Height);
    pixman_image_composite32(PIXMAN_OP_SRC, middle, nullptr, p.dst, 0, 0, 0, 0, 0, 0, Width, Height);
  }
  pixman_image_unref(middle);
  free(across);
  free(down);
}
BENCHMARK(BM_PixmanGaussTwoPasses)->Unit(benchmark::kMillisecond);

void BM_DownScale4(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue source = GraphOfWords(RandomWords(Width * Height, 2), Width, Height);
  const HandleValue dest = GraphOfWords(RandomWords(Width / 4 * Height / 4, 3), Width / 4, Height / 4);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilterTo(source, dest, 2, 4));
  DeleteGraph(source);
  DeleteGraph(dest);
}
BENCHMARK(BM_DownScale4)->Unit(benchmark::kMillisecond);

void BM_PixmanBoxQuarter(benchmark::State& state) {
  PixmanPair p(Width / 4, Height / 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_int_to_fixed(4), pixman_int_to_fixed(4));
  pixman_image_set_transform(p.src, &t);
  int count = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_int_to_fixed(4), pixman_int_to_fixed(4), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_image_set_filter(p.src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, p.src, nullptr, p.dst, 0, 0, 0, 0, 0, 0, Width / 4, Height / 4);
  }
  free(params);
}
BENCHMARK(BM_PixmanBoxQuarter)->Unit(benchmark::kMillisecond);

void BM_CaptureToSoftImage(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue soft = MakeScreenSizeSoftImage();
  for (auto _ : state) benchmark::DoNotOptimize(CaptureScreenToSoftImage(soft));
  ReleaseSoftImage(soft);
}
BENCHMARK(BM_CaptureToSoftImage)->Unit(benchmark::kMicrosecond);

void BM_MemcpyScreen(benchmark::State& state) {
  std::vector<std::uint32_t> from = RandomWords(Width * Height, 4), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyScreen)->Unit(benchmark::kMicrosecond);

// The reference of HSB and level: every pixel of a 640 x 480 image through a 256-byte table
// per colour channel, alpha kept, into a second image.
void PlainTableLoop(const std::vector<std::uint32_t>& from, std::vector<std::uint32_t>& to,
                    const std::uint8_t* table) {
  for (std::size_t i = 0; i < from.size(); ++i) {
    const std::uint32_t w = from[i];
    to[i] = (w & 0xFF000000u) | static_cast<std::uint32_t>(table[w >> 16 & 0xFF]) << 16 |
            static_cast<std::uint32_t>(table[w >> 8 & 0xFF]) << 8 | table[w & 0xFF];
  }
  benchmark::ClobberMemory();
}

// The filter call beside the plain loop in the same run, each the best of a few rounds taken
// in turn, so that a busy machine weighs on both alike: "ratio" is the filter's time over the
// loop's.
template <typename Call>
void RatioOverPlainLoop(benchmark::State& state, Call&& call) {
  const std::vector<std::uint32_t> from = RandomWords(Width * Height, 7);
  std::vector<std::uint32_t> to(from.size());
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i / 2);
  double ours = 1e30, plain = 1e30;
  for (int round = 0; round < 20; ++round) {
    ours = std::min(ours, zd_bench::Best(1, call));
    plain = std::min(plain, zd_bench::Best(1, [&] { PlainTableLoop(from, to, table); }));
  }
  zd_bench::Report(state, ours, plain, "plain_loop");
}

void BM_Hsb(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue graph = GraphOfWords(RandomWords(Width * Height, 5), Width, Height);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 5, 0, 90, 40, 20));
  RatioOverPlainLoop(state, [&] { benchmark::DoNotOptimize(ApplyGraphFilter(graph, 5, 0, 90, 40, 20)); });
  DeleteGraph(graph);
}
BENCHMARK(BM_Hsb)->Unit(benchmark::kMillisecond);

void BM_Level(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue graph = GraphOfWords(RandomWords(Width * Height, 6), Width, Height);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilter(graph, 7, 20, 230, 150, 10, 245));
  RatioOverPlainLoop(state, [&] { benchmark::DoNotOptimize(ApplyGraphFilter(graph, 7, 20, 230, 150, 10, 245)); });
  DeleteGraph(graph);
}
BENCHMARK(BM_Level)->Unit(benchmark::kMillisecond);

void BM_PlainTableLoop(benchmark::State& state) {
  std::vector<std::uint32_t> from = RandomWords(Width * Height, 7), to(from.size());
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i / 2);
  for (auto _ : state) PlainTableLoop(from, to, table);
}
BENCHMARK(BM_PlainTableLoop)->Unit(benchmark::kMillisecond);

void BM_Yuv420(benchmark::State& state) {
  StartSoftwareGraphics();
  const HandleValue luma = GraphOfWords(RandomWords(Width * Height, 8), Width, Height);
  const HandleValue chroma = GraphOfWords(RandomWords(Width / 2 * Height / 2, 9), Width / 2, Height / 2);
  const HandleValue out = GraphOfWords(RandomWords(Width * Height, 10), Width, Height);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGraphFilterTo(luma, out, 14, chroma));
  DeleteGraph(luma);
  DeleteGraph(chroma);
  DeleteGraph(out);
}
BENCHMARK(BM_Yuv420)->Unit(benchmark::kMillisecond);

// The YUV kind's full-range formula (1/32768 units) pixel by pixel over the same 32-bit
// texels as the filter's graphs: luma in the first byte of each Y texel, U and V in the first
// two of the half-by-half UV texels, the result's texels blue, green, red and 255.
void PlainYuv420Loop(const std::uint32_t* luma, const std::uint32_t* chroma, std::uint32_t* out) {
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255 * 32768) >> 15); };
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const int l = static_cast<int>(luma[static_cast<std::size_t>(y) * Width + x] & 0xFF) * 32768;
      const std::uint32_t c = chroma[static_cast<std::size_t>(y / 2) * (Width / 2) + x / 2];
      const int u = static_cast<int>(c & 0xFF), v = static_cast<int>(c >> 8 & 0xFF);
      out[static_cast<std::size_t>(y) * Width + x] = clamp(l + (u - 128) * 58064) |
                                                     clamp(l - u * 11272 - v * 23396 + 4437504) << 8 |
                                                     clamp(l + v * 45940 - 5880320) << 16 | 0xFF000000u;
    }
  }
}

// The plain loop on the pixels BM_Yuv420 converts (checked to give the filter's pixels).
void BM_PlainYuv420Loop(benchmark::State& state) {
  const std::vector<std::uint32_t> luma = RandomWords(Width * Height, 8), chroma = RandomWords(Width / 2 * Height / 2, 9);
  std::vector<std::uint32_t> result(luma.size());
  StartSoftwareGraphics();
  const HandleValue lumaGraph = GraphOfWords(luma, Width, Height);
  const HandleValue chromaGraph = GraphOfWords(chroma, Width / 2, Height / 2);
  const HandleValue out = GraphOfWords(RandomWords(Width * Height, 10), Width, Height);
  ApplyGraphFilterTo(lumaGraph, out, 14, chromaGraph);
  PlainYuv420Loop(luma.data(), chroma.data(), result.data());
  CheckPlainLoopMatches(state, out, result);
  DeleteGraph(lumaGraph);
  DeleteGraph(chromaGraph);
  DeleteGraph(out);
  for (auto _ : state) {
    PlainYuv420Loop(luma.data(), chroma.data(), result.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainYuv420Loop)->Unit(benchmark::kMillisecond);

#ifdef ZD_HAVE_SWSCALE
// The YUV goal's reference: libswscale's own YUV 4:2:0 to BGRA (its fixed-point formula and
// studio range by default, from byte planes: a third of the bytes the graphs hold).
void BM_SwsScaleYuv420(benchmark::State& state) {
  std::vector<std::uint8_t> y(Width * Height), u(Width / 2 * Height / 2), v(u.size());
  std::mt19937 random(11);
  for (auto& b : y) b = static_cast<std::uint8_t>(random());
  for (auto& b : u) b = static_cast<std::uint8_t>(random());
  for (auto& b : v) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(Width) * Height * 4);
  SwsContext* context = sws_getContext(Width, Height, AV_PIX_FMT_YUV420P, Width, Height, AV_PIX_FMT_BGRA, SWS_POINT,
                                       nullptr, nullptr, nullptr);
  const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int strides[3] = {Width, Width / 2, Width / 2};
  std::uint8_t* outPlanes[1] = {bgra.data()};
  const int outStrides[1] = {Width * 4};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(context, planes, strides, 0, Height, outPlanes, outStrides));
  sws_freeContext(context);
}
BENCHMARK(BM_SwsScaleYuv420)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
