// What the software-path benchmarks that time a frame of ours against SDL_BlitSurface of the
// same pieces and against plain row copies of them share: wall seconds of a piece of work, the
// check that the three drew the same frame, and their counters ("ratio" ours over the copies,
// the goal's reference; "ratio_sdl" ours over SDL).
#pragma once

#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

namespace zd_bench {

// Wall seconds `work` takes.
template <class F>
double WallSeconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether the software back screen, SDL's target and the copied frame (width x height, 32-bit)
// show the same colours.
inline bool SameFrameThreeWays(const SDL_Surface* target, const std::vector<std::uint32_t>& copied, int width,
                               int height) {
  const ZeDod::MEMIMG& shown = ZeDod::GetSoftwareScreens().Screen;
  for (int y = 0; y < height; ++y) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(shown.Pixels + y * shown.Base->Pitch);
    const auto* b =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(target->pixels) + y * target->pitch);
    for (int x = 0; x < width; ++x) {
      if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF) ||
          (a[x] & 0xFFFFFF) != (copied[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF))
        return false;
    }
  }
  return true;
}

inline void CountOursSdlAndCopies(benchmark::State& state, double ours, double sdl, double copy) {
  state.counters["ours_ms"] = ours * 1000;
  state.counters["sdl_ms"] = sdl * 1000;
  state.counters["ratio_sdl"] = ours / sdl;
  state.counters["copy_ms"] = copy * 1000;
  state.counters["ratio"] = ours / copy;
}

}  // namespace zd_bench
