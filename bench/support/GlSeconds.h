// What the benchmarks that time the OpenGL facade against plain GL on one context share: the
// Direct3D 11 device made straight on the context, and the wall time of work with the frame it
// leaves to the GL (glFinish), so that both sides pay for what the GPU does.
// Run such benchmarks under a display with OpenGL 3.3 (xvfb-run -a).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/gpu/Gpu.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

namespace zd_bench {

// Wall seconds of `work` and of the frame it leaves to the GL.
template <class F>
double GlSeconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  glFinish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The device and its immediate context in the library's Direct3D 11 state; false, with the
// benchmark marked skipped, where the display has no OpenGL 3.3 core context.
inline bool MakeGlD3D11Device(benchmark::State& state) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (!ZdGpuAvailable() ||
      ZdGpuCreateDevice(nullptr, 0, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &ZeDod::D3D11ApiState.Device, nullptr,
                        &ZeDod::D3D11ApiState.Context) != S_OK) {
    state.SkipWithError("no OpenGL 3.3 core context here (run under xvfb-run -a)");
    return false;
  }
  return true;
}

}  // namespace zd_bench
