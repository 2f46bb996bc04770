// A 640 x 480 map scene on the software path: three tile layers (plain chips, animated
// autotile quarters, an upper layer) and 100 character sprites drawn by the map view through
// the library's BlitGraph, against SDL_BlitSurface of the very same source rectangles to the
// same places, recorded from our own frame, and against plain row copies of those rectangles
// (memcpy of each row: the same work done the plainest way), timed in the same process. The
// goal is against the row copies: "ratio" (ours over the copies) <= 1.5; "ratio_sdl" is ours
// over SDL_BlitSurface, whose per-call clipping and dispatch make it the slower reference.
// The Direct3D 11 form waits for the device back end; this is the software path's figure.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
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
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/map/CharacterSprite.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/map/TilesetView.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

constexpr int Width = 640, Height = 480, Tile = 32, Sprites = 100;

// `whole` indexes `BenchHost::wholes` and also the benchmark's `sources`, which is filled in the
// same order; reorder one without the other and the references read the wrong image.
struct Piece {
  int whole;  // index of the source image
  SDL_Rect source;
};

// The graphic cache on library graphs: three images cut into cells, each cell remembered as a
// rectangle of its image for the reference.
class BenchHost : public engine::MapViewHost {
 public:
  struct Image {
    const char* name;
    int width, height, cellW, cellH;
  };
  // A slot number is an index here. The constructor fills `slots` and `wholes` in step, and
  // `Graphic` hands out pointers into this vector, so it must not grow once the view is in use.
  std::vector<engine::CachedGraphic> slots;
  std::vector<ZeDod::HandleValue> wholes;
  // Keyed by the handle of a cut cell; the handles of the whole images are not entered.
  std::map<int, Piece> pieces;
  std::map<std::string, int> names;
  struct Draw {
    int x, y, graph;
  };
  std::vector<Draw> recorded;
  bool record = false;

  BenchHost() {
    std::mt19937 random(3);
    // The autotile image is cut at half a tile, 16 x 16, so that quarters can be drawn singly: 96
    // x 160 gives 6 x 10 = 60 cells. The base image gives 8 x 8 = 64.
    const Image images[] = {{"base", 256, 256, Tile, Tile}, {"auto", 96, 160, Tile / 2, Tile / 2},
                            {"chara", 192, 128, Tile, Tile}};
    for (const Image& image : images) {
      const ZeDod::HandleValue whole = ZeDod::CreateBlankGraph(image.width, image.height);
      ZeDod::GraphRecord* record = ZeDod::GetGraphRecord(whole, 0);
      for (int y = 0; y < image.height; ++y) {
        // The pitch counts bytes, so the row's start is found before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(record->Image.Pixels + y * record->Image.Base->Pitch);
        // The mask keeps the unused top byte 0; random colours make a misplaced cell show when the
        // frames are compared.
        for (int x = 0; x < image.width; ++x) row[x] = random() & 0xFFFFFF;
      }
      engine::CachedGraphic g;
      g.width = image.width;
      g.height = image.height;
      // Graph 0 is the whole image and the cells follow row by row, so cell n of the cutting order
      // is at index n + 1.
      g.graphs.push_back(whole);
      for (int y = 0; y + image.cellH <= image.height; y += image.cellH) {
        for (int x = 0; x + image.cellW <= image.width; x += image.cellW) {
          const int cell = ZeDod::CutGraph(x, y, image.cellW, image.cellH, whole);
          // `wholes` does not hold this image yet, so its size is the index the image gets after
          // the loop.
          pieces[cell] = {static_cast<int>(wholes.size()), {x, y, image.cellW, image.cellH}};
          g.graphs.push_back(cell);
        }
      }
      names[image.name] = static_cast<int>(slots.size());
      slots.push_back(g);
      wholes.push_back(whole);
    }
  }
  std::int32_t LoadGraphic(const std::string& name, std::int32_t, std::int32_t, std::int32_t) override {
    const auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
  }
  // Gives null for a slot out of range, which includes the -1 `LoadGraphic` returns for an unknown
  // name.
  const engine::CachedGraphic* Graphic(std::int32_t slot) const override {
    return slot >= 0 && slot < static_cast<int>(slots.size()) ? &slots[static_cast<std::size_t>(slot)] : nullptr;
  }
  void BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool transparent) override {
    // Draws are kept in call order, because later ones cover earlier ones and a replay must
    // overlap them the same way.
    if (record) recorded.push_back({x, y, graph});
    ZeDod::BlitGraph(x, y, graph, transparent ? 1 : 0);
  }
  void SetBlendModeState(std::int32_t mode, std::int32_t parameter) override {
    ZeDod::SetBlendModeState(mode, parameter);
  }
};

struct Scene {
  // Being the first member, the screen is there before the constructor body makes any graph, and
  // it goes last, after the destructor body has released the host.
  zd_bench::SoftwareScreenScope screen{Width, Height};
  Scene() {
    engine::ResetEngineGlobals();
    engine::Rules() = engine::MapRules();
    engine::RenewMapWorld();
    engine::Outside().reportError = [](const std::string&, const std::string&, const std::string&) {};
    host = std::make_unique<BenchHost>();
    engine::SetMapViewHost(host.get());
    MapBuilder b(40, 30);
    std::mt19937 random(11);
    for (int x = 0; x < 40; ++x) {
      for (int y = 0; y < 30; ++y) {
        // The 64 values match the 64 cells of the base image. The seed is fixed, so the same map
        // is built on each run.
        b.Tile(0, x, y, static_cast<int>(random() % 64));
        if (random() % 3 == 0) b.Tile(1, x, y, 200000 + static_cast<int>(random() % 5) * 1111);
        if (random() % 5 == 0) b.Tile(2, x, y, static_cast<int>(random() % 64));
      }
    }
    b.Install(engine::TheMap());
    engine::TheMap().tileImageNames[0] = "base";
    engine::TheMap().tileImageNames[1] = "auto";
    // Scroll is in quarter pixels: `DrawFrame` divides by 4, giving the origin (100, 70). Neither
    // is a multiple of 32, so tiles are cut at the screen edges and clipping is part of the work.
    engine::TheMap().scrollX = 4 * 100;
    engine::TheMap().scrollY = 4 * 70;
    // Sized once, before the loop: each sprite keeps the address of its character, and a later
    // growth would move them.
    characters.resize(Sprites);
    for (int i = 0; i < Sprites; ++i) {
      engine::Game_Character& c = characters[static_cast<std::size_t>(i)];
      c.graphicFile = "chara";
      c.eightDirections = 1;
      c.x = 2 * (4 + static_cast<int>(random() % 20));
      c.y = 2 * (3 + static_cast<int>(random() % 15));
      // `x` counts half tiles and `fineX` quarter pixels. Tile 4 gives x = 8 and fineX = 8 * 64 =
      // 512, which is pixel 128, the tile's left edge.
      c.fineX = c.x * 2 * Tile;
      c.fineY = c.y * 2 * Tile;
      c.direction = static_cast<std::int16_t>(2 + 2 * (random() % 4));
      sprites.push_back(std::make_unique<engine::CharacterSprite>(&c));
    }
    view = std::make_unique<engine::TilesetView>();
  }
  ~Scene() {
    // The sprites and the view go first, then the host is unregistered before it is destroyed, so
    // that the engine never holds a pointer to a dead host.
    sprites.clear();
    view.reset();
    engine::SetMapViewHost(nullptr);
    host.reset();
    engine::RenewMapWorld();
    engine::ResetEngineGlobals();
  }
  void DrawFrame() {
    view->SetOrigin(engine::TheMap().scrollX / 4, engine::TheMap().scrollY / 4);
    // Each frame starts with the range unset, not with what the frame before left in it.
    engine::World().MapDrawRange[0] = engine::kDrawRangeUnset;
    view->DrawMapLayers(0, -1);
    // The sprites go over what the first layer call drew and under what the second draws.
    for (auto& sprite : sprites) engine::DrawCharacterSprite(*sprite);
    view->DrawMapLayers(2, -1);
  }

  std::unique_ptr<BenchHost> host;
  std::vector<engine::Game_Character> characters;
  std::vector<std::unique_ptr<engine::CharacterSprite>> sprites;
  std::unique_ptr<engine::TilesetView> view;
};

void BM_MapSceneOverSdlBlit(benchmark::State& state) {
  Scene scene;
  // One untimed frame is recorded; recording is then off, so the timed frames do not pay for the
  // list's growth.
  scene.host->record = true;
  scene.DrawFrame();
  scene.host->record = false;
  std::vector<SDL_Surface*> sources;
  for (ZeDod::HandleValue whole : scene.host->wholes) {
    ZeDod::GraphRecord* record = ZeDod::GetGraphRecord(whole, 0);
    int w = 0, h = 0;
    ZeDod::QueryGraphSize(whole, &w, &h);
    // The surface uses the graph's own pixels without copying them, so the scene must outlive it.
    sources.push_back(SDL_CreateRGBSurfaceWithFormatFrom(record->Image.Pixels, w, h, 32, record->Image.Base->Pitch,
                                                         SDL_PIXELFORMAT_RGB888));
    SDL_SetSurfaceBlendMode(sources.back(), SDL_BLENDMODE_NONE);
  }
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, Width, Height, 32, SDL_PIXELFORMAT_RGB888);
  const std::vector<BenchHost::Draw> frame = scene.host->recorded;
  std::vector<std::uint32_t> copied(static_cast<std::size_t>(Width) * Height);
  auto copyFrame = [&] {
    for (const BenchHost::Draw& d : frame) {
      const Piece& piece = scene.host->pieces[d.graph];
      const SDL_Surface* from = sources[static_cast<std::size_t>(piece.whole)];
      // Clips by hand. A tile at x = -4 gives x0 = 0 and x1 = 28: 28 pixels are copied, starting 4
      // into the source row.
      const int x0 = std::max(d.x, 0), x1 = std::min(d.x + piece.source.w, Width);
      // A piece wholly off one side would give a negative width, which turns into a huge size for
      // memcpy. Off the top or bottom, the row loop simply does not run.
      if (x1 <= x0) continue;
      for (int y = std::max(d.y, 0); y < std::min(d.y + piece.source.h, Height); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(from->pixels) +
                                                                 (piece.source.y + y - d.y) * from->pitch);
        std::memcpy(&copied[static_cast<std::size_t>(y) * Width + x0], row + piece.source.x + (x0 - d.x),
                    static_cast<std::size_t>(x1 - x0) * 4);
      }
    }
  };
  for (auto _ : state) {
    double ours = 1e30, sdl = 1e30, copy = 1e30;
    // The three ways take turns, so a busy machine weighs on all of them, and the fastest of 15
    // runs is kept for each.
    for (int run = 0; run < 15; ++run) {
      sdl = std::min(sdl, zd_bench::WallSeconds([&] {
                       for (const BenchHost::Draw& d : frame) {
                         const Piece& piece = scene.host->pieces[d.graph];
                         SDL_Rect source = piece.source;
                         // Built anew for each draw, since SDL writes the clipped rectangle back
                         // into it.
                         SDL_Rect place{d.x, d.y, source.w, source.h};
                         SDL_BlitSurface(sources[static_cast<std::size_t>(piece.whole)], &source, target, &place);
                       }
                     }));
      ours = std::min(ours, zd_bench::WallSeconds([&] { scene.DrawFrame(); }));
      copy = std::min(copy, zd_bench::WallSeconds(copyFrame));
      benchmark::DoNotOptimize(copied.data());
    }
    if (!zd_bench::SameFrameThreeWays(target, copied, Width, Height)) state.SkipWithError("the frames differ");
    state.counters["draws"] = static_cast<double>(frame.size());
    zd_bench::CountOursSdlAndCopies(state, ours, sdl, copy);
  }
  SDL_FreeSurface(target);
  for (SDL_Surface* s : sources) SDL_FreeSurface(s);
}

}  // namespace

// One iteration is enough, as the body repeats its own runs; the reported time spans all of them,
// and the counters hold the results.
BENCHMARK(BM_MapSceneOverSdlBlit)->Iterations(1)->Unit(benchmark::kMillisecond);
