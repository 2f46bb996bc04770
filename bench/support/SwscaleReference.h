// libswscale's conversion of 4:2:0 planes to BGRA, one frame a benchmark step: the reference
// the benchmarks of our own YUV conversions stand beside (in programs built with libswscale,
// ZD_HAVE_SWSCALE).
#pragma once

#ifdef ZD_HAVE_SWSCALE

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zd_bench {

// `planes`: Y (pitch `width`), U and V (pitch `width` / 2); `flags` the scaler's (SWS_POINT,
// SWS_BICUBIC ...).
inline void SwscaleYuv420ToBgra(benchmark::State& state, int width, int height, const std::uint8_t* const planes[3],
                                int flags) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
  SwsContext* context =
      sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  const int sourcePitch[3] = {width, width / 2, width / 2};
  std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int destinationPitch[1] = {width * 4};
  for (auto _ : state) {
    sws_scale(context, planes, sourcePitch, 0, height, destination, destinationPitch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 4);
  sws_freeContext(context);
}

}  // namespace zd_bench

#endif
