// A movie picture's frame cost: bench/theora's 640 x 480 movie loaded as a graph, each frame
// brought up by the movie clock and drawn to the screen through the library (the library
// started in a real window; run under xvfb-run), beside libtheora's own decode loop with
// sws_scale to BGRA on the same movie, 300 frames each, in the same run. The path is the
// software renderer with ZD_BENCH_SOFTWARE=1, Direct3D 11 otherwise. The library is joined up as
// the player joins it (the graph filters' device forms included: on a device the YUV conversion
// runs there). CPU time is the whole process's: the movie's decode thread and the rasteriser's
// threads are part of a frame's cost.
// Goals: <= 1.3x the reference on the software path, <= 2.5x on Direct3D 11 (llvmpipe).
// The Present variant adds the present to the window, the part of a frame a movie cannot save;
// MovieFrameUpdate leaves the screen draw out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/support/TheoraBenchMovie.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace ZeDod;

constexpr int kFrames = 300;
constexpr std::uint64_t kFrameMicroseconds = 33334;  // a little over 1/30 s: one frame a step

std::uint64_t gClock = 0;

bool SoftwarePath() {
  const char* value = std::getenv("ZD_BENCH_SOFTWARE");
  return value != nullptr && value[0] == '1';
}

// The library, started once for the run on the chosen path.
bool LibraryStarted() {
  static const bool started = [] {
    if (!ZdHasDisplay()) return false;
    ZdIgnoreDisplayFocus(true);
    ConnectLibraryParts();
    ConnectDirect3D11Backend();
    ConnectGraphFilterBackEnds();
    ChangeWindowMode(1);
    if (SoftwarePath()) {
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
      SetGraphCreateOptionB();
    }
    if (LibraryStartUp() != 0) return false;
    SetMovieClock([] { return gClock; });
    SetDrawTarget(BackScreenHandle);
    return true;
  }();
  return started;
}

// The movie as a graph, playing from the start of the movie clock; -1, with the benchmark
// marked skipped, when it does not open.
HandleValue PlayMovieGraph(benchmark::State& state, const zd_bench::Bytes& movie) {
  gClock = 1000000;
  const HandleValue graph = LoadGraphFromMemoryImage(movie.data(), static_cast<int>(movie.size()));
  if (graph < 0 || PlayGraphMovie(graph) != 0) {
    state.SkipWithError("the movie graph did not open");
    return -1;
  }
  return graph;
}

void MoviePicture(benchmark::State& state) {
  if (!LibraryStarted()) {
    state.SkipWithError("the library did not start (run under xvfb-run)");
    return;
  }
  if ((IsSoftwareRendering() == 1) != SoftwarePath()) {
    state.SkipWithError("the library did not take the asked path");
    return;
  }
  const bool present = state.range(0) != 0;
  const zd_bench::Bytes& movie = zd_bench::BenchMovie();
  for (auto _ : state) {
    state.PauseTiming();
    const HandleValue graph = PlayMovieGraph(state, movie);
    if (graph < 0) return;
    BlitGraph(0, 0, graph, 0);  // frame 0, decoded before the timing
    state.ResumeTiming();
    for (int frame = 1; frame <= kFrames; ++frame) {
      gClock += kFrameMicroseconds;
      BlitGraph(0, 0, graph, 0);
      if (present) PresentScreen();
    }
    state.PauseTiming();
    if (GetGraphMovieFrameTime(graph) < 0) state.SkipWithError("the movie stopped");
    DeleteGraph(graph);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(MoviePicture)->Arg(0)->Arg(1)->ArgName("Present")->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->MeasureProcessCPUTime();

// The same frames brought up in the movie graph by the movie clock without being drawn: the
// decode and the conversion alone (on a device the conversion's draw into the graph), the work
// the reference below does; the screen draw above is the part a movie adds to it.
void MovieFrameUpdate(benchmark::State& state) {
  if (!LibraryStarted()) {
    state.SkipWithError("the library did not start (run under xvfb-run)");
    return;
  }
  const zd_bench::Bytes& movie = zd_bench::BenchMovie();
  for (auto _ : state) {
    state.PauseTiming();
    const HandleValue graph = PlayMovieGraph(state, movie);
    if (graph < 0) return;
    UpdateGraphMovieFrame(graph);  // frame 0, decoded before the timing
    state.ResumeTiming();
    for (int frame = 1; frame <= kFrames; ++frame) {
      gClock += kFrameMicroseconds;
      UpdateGraphMovieFrame(graph);
    }
    state.PauseTiming();
    if (GetGraphMovieFrameTime(graph) < 0) state.SkipWithError("the movie stopped");
    DeleteGraph(graph);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(MovieFrameUpdate)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseRealTime()->MeasureProcessCPUTime();

// libtheora's decode loop and sws_scale to BGRA, the same 300 frames from the start.
void LibtheoraAndSwscale(benchmark::State& state) {
  const zd_bench::Bytes& movie = zd_bench::BenchMovie();
  std::vector<std::uint32_t> out(static_cast<std::size_t>(zd_bench::MovieWidth) * zd_bench::MovieHeight);
  SwsContext* context = sws_getContext(zd_bench::MovieWidth, zd_bench::MovieHeight, AV_PIX_FMT_YUV420P,
                                       zd_bench::MovieWidth, zd_bench::MovieHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                       nullptr, nullptr);
  std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int destinationPitch[1] = {zd_bench::MovieWidth * 4};
  for (auto _ : state) {
    state.PauseTiming();
    auto loop = std::make_unique<zd_bench::LibtheoraLoop>(movie);
    yuv_buffer yuv;
    loop->NextFrame(&yuv);  // frame 0, as the movie picture's
    state.ResumeTiming();
    for (int frame = 1; frame <= kFrames; ++frame) {
      loop->NextFrame(&yuv);
      const std::uint8_t* source[3] = {yuv.y, yuv.u, yuv.v};
      const int sourcePitch[3] = {yuv.y_stride, yuv.uv_stride, yuv.uv_stride};
      sws_scale(context, source, sourcePitch, 0, zd_bench::MovieHeight, destination, destinationPitch);
      benchmark::DoNotOptimize(out.data());
    }
    state.PauseTiming();
    loop.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  sws_freeContext(context);
}
BENCHMARK(LibtheoraAndSwscale)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
