// The movie renderer's cost per frame beside libswscale, in the same run on the same planes:
// DoRenderSample of a 640 x 480 YV12 sample on a device without shaders (conversion to XRGB8
// and the copy into the frame buffer) beside sws_scale YUV420P -> BGRA of the same planes.
// Goal: within 2.2x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/SwscaleReference.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"

namespace {

using namespace ZeDod;
using Bytes = std::vector<std::uint8_t>;

constexpr int FrameWidth = 640, FrameHeight = 480;
constexpr std::size_t LumaBytes = static_cast<std::size_t>(FrameWidth) * FrameHeight;
constexpr std::size_t ChromaBytes = LumaBytes / 4;

// A YV12 frame of noise: Y, then V, then U.
Bytes NoiseYv12() {
  Bytes frame(LumaBytes + ChromaBytes * 2);
  unsigned seed = 11;
  for (auto& b : frame) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return frame;
}

int NoShaders() { return 0; }

void RenderYv12Sample640x480(benchmark::State& state) {
  GetStrmFilterServices().GetShaderModelVersion = &NoShaders;
  HRESULT hr = S_OK;
  D_CMovieRender* render = D_CMovieRender::CreateInstance(nullptr, &hr);
  render->AddRef();
  D_CMediaType type(MEDIATYPE_Video);
  type.subtype = MEDIASUBTYPE_YV12;
  type.formattype = FORMAT_VideoInfo;
  VIDEOINFOHEADER header{};
  header.bmiHeader.biWidth = FrameWidth;
  header.bmiHeader.biHeight = FrameHeight;
  header.bmiHeader.biBitCount = 12;
  type.SetFormat(&header, sizeof header);
  if (render->CheckMediaType(&type) != S_OK || render->SetMediaType(&type) != S_OK) {
    state.SkipWithError("the type was refused");
    render->Release();
    return;
  }
  const Bytes frame = NoiseYv12();
  auto* allocator = new D_CMemAllocator("bench", nullptr, &hr);
  allocator->AddRef();
  ALLOCATOR_PROPERTIES wanted{1, static_cast<LONG>(frame.size()), 16, 0}, actual{};
  allocator->SetProperties(&wanted, &actual);
  allocator->Commit();
  D_IMediaSample* sample = nullptr;
  allocator->GetBuffer(&sample, nullptr, nullptr, 0);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::memcpy(data, frame.data(), frame.size());
  for (auto _ : state) {
    render->DoRenderSample(sample);
    benchmark::DoNotOptimize(render->FrameBuffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(LumaBytes) * 4);
  sample->Release();
  allocator->Decommit();
  allocator->Release();
  render->Release();
  ResetStrmFilterServices();
}
BENCHMARK(RenderYv12Sample640x480)->Unit(benchmark::kMicrosecond);

#ifdef ZD_HAVE_SWSCALE
void SwscaleYuv420ToBgra640x480(benchmark::State& state) {
  const Bytes frame = NoiseYv12();
  // The same planes: U is the YV12 frame's last plane, V the one before it.
  const std::uint8_t* source[3] = {frame.data(), frame.data() + LumaBytes + ChromaBytes, frame.data() + LumaBytes};
  zd_bench::SwscaleYuv420ToBgra(state, FrameWidth, FrameHeight, source, SWS_BICUBIC);
}
BENCHMARK(SwscaleYuv420ToBgra640x480)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
