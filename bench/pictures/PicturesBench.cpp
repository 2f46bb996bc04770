// 1000 rotated and zoomed pictures of one 64 x 32 image drawn per frame through the band
// drawing on the library's software path (a 640 x 480 screen in a real window; run under
// xvfb-run), beside a plain loop making the same 1000 rotated draws with the same settings
// straight through the library. The ratio is the pictures' own cost per frame; the frame time
// is printed beside the 60 fps budget (16.7 ms). Goal: within 1.5x of the plain loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "platform/user32/User32.h"

namespace {

HWND gBenchWindow = nullptr;

class BenchImageHost : public PlayerPictureHost {
 public:
  int image = -1;
  bool PictureFileExists(const std::string& name) override { return name == "bench.png"; }
  int LoadGraphFile(const std::string&) override { return image; }
};

struct BenchScreen {
  PlayerScreenGraphics graphics;
  BenchImageHost host;
  bool ok = false;
  BenchScreen() {
    using namespace ZeDod;
    if (!ZdHasDisplay()) return;
    ZdIgnoreDisplayFocus(true);
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PicturesBench";
    RegisterClassExW(&wc);
    gBenchWindow = CreateWindowExW(0, u"PicturesBench", u"bench", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                   nullptr, nullptr);
    ShowWindow(gBenchWindow, SW_SHOW);
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return gBenchWindow; };
    GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
    SetScreenSizeAndDepth(640, 480, 32, 0);
    GetGraphicsModuleHost().IsLibraryInitialised = nullptr;
    if (StartGraphicsModule() != 0) return;
    host.image = CreateBlankGraph(64, 32);
    engine::SetScreenGraphics(&graphics);
    engine::SetPictureHost(&host);
    ok = host.image != -1;
  }
  ~BenchScreen() {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
    ZeDod::EndGraphicsModule();
    if (gBenchWindow) DestroyWindow(gBenchWindow);
  }
};

constexpr int kCount = 1000;

int AngleOf(int i) { return (i * 37) % 3600 + 1; }
int XOf(int i) { return (i * 53) % 600; }
int YOf(int i) { return (i * 29) % 440; }

void BM_PictureBand(benchmark::State& state) {
  BenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (int i = 0; i < kCount; ++i) {
    engine::PictureShowArgs a;
    a.x = XOf(i), a.y = YOf(i), a.zoomX = a.zoomY = 150, a.angle = AngleOf(i);
    engine::ShowPictureRange(i, i, "bench.png", a);
  }
  for (auto _ : state) {
    engine::DrawPictureBand(0);
    ZeDod::PresentScreen();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainRotatedLoop(benchmark::State& state) {
  BenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // The same settings and draw the band makes for each picture.
      ZeDod::SetBlendModeState(1, 255);
      ZeDod::SetBrightnessRGB(255, 255, 255);
      ZeDod::BlitGraphTransformedAt(XOf(i) + 48, YOf(i) + 24, 32, 16, 1.5f, 1.5f,
                                    static_cast<float>(AngleOf(i) * 3.14159265358979 / 1800), screen.host.image);
      ZeDod::SetBlendModeState(0, 255);
      ZeDod::SetBrightnessRGB(255, 255, 255);
    }
    ZeDod::PresentScreen();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_PictureBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRotatedLoop)->Unit(benchmark::kMillisecond);

}  // namespace
