// A frame of 2000 small sprites on the software path: BlitGraph of 32 x 32 graphs into the
// 32-bit back screen (the whole draw entry: handle lookup, settings, the point blit) against
// plain row copies of the same pixels to the same places (memcpy of each of a sprite's 32 rows:
// the same work done the plainest way) and against SDL_BlitSurface, timed in the same process.
// The goal is against the row copies: "ratio" (ours over the copies) <= 1.5; "ratio_sdl" is
// ours over SDL_BlitSurface, whose per-call clipping and dispatch make it the slower reference.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "bench/support/SdlBlitReference.h"
#include "bench/support/SoftwareScreenScope.h"

namespace {

constexpr int Width = 640, Height = 480, Sprite = 32, Graphs = 16, Draws = 2000;

// The module on the software path at 640 x 480 x 32 without a window.
struct SoftwareScreen {
  std::vector<ZeDod::HandleValue> graphs;
  zd_bench::SoftwareScreenScope scope{Width, Height};
  SoftwareScreen() {
    std::mt19937 random(5);
    for (int i = 0; i < Graphs; ++i) {
      const ZeDod::HandleValue graph = ZeDod::CreateBlankGraph(Sprite, Sprite);
      ZeDod::GraphRecord* record = ZeDod::GetGraphRecord(graph, 0);
      for (int y = 0; y < Sprite; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(record->Image.Pixels + y * record->Image.Base->Pitch);
        for (int x = 0; x < Sprite; ++x) row[x] = random() & 0xFFFFFF;
      }
      graphs.push_back(graph);
    }
  }
};

void BM_BlitGraphFrameOverSdlBlit(benchmark::State& state) {
  SoftwareScreen screen;
  std::mt19937 random(9);
  struct Draw {
    int x, y, graph;
  };
  std::vector<Draw> frame;
  for (int i = 0; i < Draws; ++i) {
    frame.push_back({static_cast<int>(random() % (Width - Sprite)), static_cast<int>(random() % (Height - Sprite)),
                     static_cast<int>(random() % Graphs)});
  }
  // SDL surfaces over the same pixels: the graphs' own and a screen of the same format.
  std::vector<SDL_Surface*> sources;
  for (ZeDod::HandleValue graph : screen.graphs) {
    ZeDod::GraphRecord* record = ZeDod::GetGraphRecord(graph, 0);
    sources.push_back(SDL_CreateRGBSurfaceWithFormatFrom(record->Image.Pixels, Sprite, Sprite, 32,
                                                         record->Image.Base->Pitch, SDL_PIXELFORMAT_RGB888));
    SDL_SetSurfaceBlendMode(sources.back(), SDL_BLENDMODE_NONE);
  }
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, Width, Height, 32, SDL_PIXELFORMAT_RGB888);
  std::vector<std::uint32_t> copied(static_cast<std::size_t>(Width) * Height);
  auto copyFrame = [&] {
    for (const Draw& d : frame) {
      const SDL_Surface* from = sources[d.graph];
      for (int y = 0; y < Sprite; ++y) {
        std::memcpy(&copied[static_cast<std::size_t>(d.y + y) * Width + d.x],
                    static_cast<const std::uint8_t*>(from->pixels) + y * from->pitch, Sprite * 4);
      }
    }
  };
  for (auto _ : state) {
    double ours = 1e30, sdl = 1e30, copy = 1e30;
    for (int run = 0; run < 15; ++run) {
      sdl = std::min(sdl, zd_bench::WallSeconds([&] {
                       for (const Draw& d : frame) {
                         SDL_Rect place{d.x, d.y, Sprite, Sprite};
                         SDL_BlitSurface(sources[d.graph], nullptr, target, &place);
                       }
                     }));
      ours = std::min(ours, zd_bench::WallSeconds([&] {
                        for (const Draw& d : frame) ZeDod::BlitGraph(d.x, d.y, screen.graphs[d.graph], 0);
                      }));
      copy = std::min(copy, zd_bench::WallSeconds(copyFrame));
      benchmark::DoNotOptimize(copied.data());
    }
    // Both drew the same frame.
    if (!zd_bench::SameFrameThreeWays(target, copied, Width, Height)) state.SkipWithError("the frames differ");
    zd_bench::CountOursSdlAndCopies(state, ours, sdl, copy);
  }
  SDL_FreeSurface(target);
  for (SDL_Surface* s : sources) SDL_FreeSurface(s);
}

}  // namespace

BENCHMARK(BM_BlitGraphFrameOverSdlBlit)->Iterations(1)->Unit(benchmark::kMillisecond);
