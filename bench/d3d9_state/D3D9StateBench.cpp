// The Direct3D 9 state cache's cost on the real device (the OpenGL core's Direct3D 9 facade on
// a window): 1,000,000 setter calls with unchanged values (Z enable, cull, fill, filter mode)
// against the same calls on the Direct3D 11 back end's state record, goal ratio_d3d11 <= 1.5;
// and 100,000 calls with changing values (each reaches the device) against the same device
// calls made directly, goal ratio_direct <= 1.5. The batch is empty throughout, as it is for a
// change between draws that have gone out: a change then skips the flush (its cost with
// vertices pending is the draw's, not the cache's). Run under a display with OpenGL 3.3
// (xvfb-run -a).
// The outside reference is the device calls made directly (ratio_direct): a state cache has no
// plain OpenGL counterpart beyond the calls it saves.
#include <benchmark/benchmark.h>

#include <chrono>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"

namespace {

using namespace ZeDod;

constexpr int kScreenW = 320, kScreenH = 240;
constexpr int kUnchangedCalls = 1000000, kChangingCalls = 100000;
HWND g_window = nullptr;
int g_flushes = 0;

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The Direct3D 9 device on the window with its state defaults; false when it cannot be made.
bool SetUpDirect3D9() {
  UseUtf8CharCode();
  InitializeBaseImage();
  ZdIgnoreDisplayFocus(true);
  EnsureWinApiTable();
  if (!ZdHasDisplay() || !ZdGpuAvailable()) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"D3D9StateBench";
  RegisterClassExW(&wc);
  g_window = CreateWindowExW(0, u"D3D9StateBench", u"state", WS_POPUP, 0, 0, kScreenW, kScreenH,
                             nullptr, nullptr, nullptr, nullptr);
  ShowWindow(g_window, SW_SHOW);
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.ScreenWidth = kScreenW;
  s.ScreenHeight = kScreenH;
  ZdGpuRegisterD3D9Module();
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_window; };
  GetGraphicsPlatformSettings().GraphicsApi = 1;
  // The batch flush a real change calls first while vertices are pending (counted; the batch
  // stays empty here, so the count stays 0).
  Direct3D9Backend().VertexBatch_Flush = [](int) {
    ++g_flushes;
    return 0;
  };
  if (Graphics_D3D9_Device_Setup() != 0) return false;
  return Graphics_D3D9_DeviceState_SetDefaults() == 0;
}

void TearDownDirect3D9() {
  Graphics_D3D9_Terminate();
  DestroyWindow(g_window);
}

void BM_UnchangedSetters(benchmark::State& state) {
  if (!SetUpDirect3D9()) {
    state.SkipWithError("no Direct3D 9 device on an OpenGL 3.3 core context here");
    return;
  }
  // The Direct3D 11 record needs only a device to exist: these setters never call it.
  static int standIn = 0;
  ID3D11Device* kept = D3D11ApiState.Device;
  D3D11ApiState.Device = reinterpret_cast<ID3D11Device*>(&standIn);
  Graphics_D3D9_DeviceState_SetFilterMode(1);
  Graphics_D3D11_DeviceState_SetTextureFilterMode(1);
  Graphics_D3D11_DeviceState_SetDepthEnable(0);
  Graphics_D3D11_DeviceState_SetCullMode(1);
  Graphics_D3D11_DeviceState_SetFillMode(3);
  const int flushes = g_flushes;
  // The ratio of the summed times of every iteration (one iteration alone is a few
  // milliseconds, at the mercy of the machine's load).
  double nineTotal = 0, elevenTotal = 0;
  for (auto _ : state) {
    const double nine = Seconds([] {
      for (int i = 0; i < kUnchangedCalls / 4; ++i) {
        benchmark::DoNotOptimize(Graphics_D3D9_DeviceState_SetZEnable(1));
        benchmark::DoNotOptimize(Graphics_D3D9_DeviceState_SetCullMode(0));
        benchmark::DoNotOptimize(Graphics_D3D9_DeviceState_SetFillMode(3));
        benchmark::DoNotOptimize(Graphics_D3D9_DeviceState_SetFilterMode(1));
      }
    });
    const double eleven = Seconds([] {
      for (int i = 0; i < kUnchangedCalls / 4; ++i) {
        benchmark::DoNotOptimize(Graphics_D3D11_DeviceState_SetDepthEnable(0));
        benchmark::DoNotOptimize(Graphics_D3D11_DeviceState_SetCullMode(1));
        benchmark::DoNotOptimize(Graphics_D3D11_DeviceState_SetFillMode(3));
        benchmark::DoNotOptimize(Graphics_D3D11_DeviceState_SetTextureFilterMode(1));
      }
    });
    state.SetIterationTime(nine);
    nineTotal += nine;
    elevenTotal += eleven;
  }
  state.counters["ratio_d3d11"] = nineTotal / elevenTotal;
  state.counters["flushes"] = g_flushes - flushes;  // 0: unchanged values never flush
  D3D11ApiState.Device = kept;
  GetD3D11BackendHooks() = D3D11BackendHooks{};
  TearDownDirect3D9();
}
BENCHMARK(BM_UnchangedSetters)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ChangingSetters(benchmark::State& state) {
  if (!SetUpDirect3D9()) {
    state.SkipWithError("no Direct3D 9 device on an OpenGL 3.3 core context here");
    return;
  }
  const int flushes = g_flushes;
  double cachedTotal = 0, directTotal = 0;
  for (auto _ : state) {
    const double cached = Seconds([] {
      for (int i = 0; i < kChangingCalls / 4; ++i) {
        const int on = i & 1;
        Graphics_D3D9_DeviceState_SetZEnable(on);
        Graphics_D3D9_DeviceState_SetCullMode(on);
        Graphics_D3D9_DeviceState_SetFillMode(2 + on);
        Graphics_D3D9_DeviceState_SetShadeMode(1 + on);
      }
    });
    const double direct = Seconds([] {
      for (int i = 0; i < kChangingCalls / 4; ++i) {
        const DWORD on = static_cast<DWORD>(i & 1);
        D3D9Dev_SetRenderState(kD3D9RsZEnable, on);
        D3D9Dev_SetRenderState(kD3D9RsCullMode, on ? 3 : 1);
        D3D9Dev_SetRenderState(kD3D9RsFillMode, 2 + on);
        D3D9Dev_SetRenderState(kD3D9RsShadeMode, 1 + on);
      }
    });
    state.SetIterationTime(cached);
    cachedTotal += cached;
    directTotal += direct;
  }
  state.counters["ratio_direct"] = cachedTotal / directTotal;
  state.counters["flushes"] = g_flushes - flushes;
  TearDownDirect3D9();
}
BENCHMARK(BM_ChangingSetters)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
