// 1000 rotated and zoomed pictures of one 64 x 32 image drawn per frame through the band
// drawing on the library's software path (a 640 x 480 screen in a real window; run under
// xvfb-run), beside a plain loop making the same 1000 rotated draws with the same settings
// straight through the library, and beside a reference outside the library: pixman drawing
// the same 1000 turned and zoomed 64 x 32 images (nearest, OVER of an opaque image, each over
// its turned box) into a 640 x 480 image, followed by the same present. Compare the frame
// times: the band against the plain loop is the pictures' own cost. The turned draw itself is
// measured against a plain loop of our own outside the library doing the same 1000 turned and
// zoomed nearest copies (each pixel of the turned box mapped back into the image in 16.16
// steps, copied where it lands inside) followed by the same present: pixman takes its generic
// path for a turned nearest image (a fetch per pixel through the transform), which makes it a
// slow reference, shown beside it only for comparison. Goal: within 1.5x of the plain loop
// through the library and of the plain turned copies.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    GetGraphicsModuleHost().IsLibraryInitialised = GraphicsModuleHost{}.IsLibraryInitialised;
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

void BM_PixmanRotatedLoop(benchmark::State& state) {
  BenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  std::vector<std::uint32_t> sprite(64 * 32, 0xFF3060A0), target(640 * 480, 0);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 32, sprite.data(), 64 * 4);
  pixman_image_t* destination = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, target.data(), 640 * 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // Screen to image: turned back by the angle and shrunk by the zoom about the centre.
      const double angle = AngleOf(i) * 3.14159265358979 / 1800, c = std::cos(angle), n = std::sin(angle);
      const double cx = XOf(i) + 48, cy = YOf(i) + 24;
      const double a = c / 1.5, b = n / 1.5, d = -n / 1.5, e = c / 1.5;
      pixman_transform_t t;
      pixman_transform_init_identity(&t);
      t.matrix[0][0] = pixman_double_to_fixed(a);
      t.matrix[0][1] = pixman_double_to_fixed(b);
      t.matrix[0][2] = pixman_double_to_fixed(32 - a * cx - b * cy);
      t.matrix[1][0] = pixman_double_to_fixed(d);
      t.matrix[1][1] = pixman_double_to_fixed(e);
      t.matrix[1][2] = pixman_double_to_fixed(16 - d * cx - e * cy);
      pixman_image_set_transform(source, &t);
      const int hx = static_cast<int>(48 * std::abs(c) + 24 * std::abs(n)) + 1;
      const int hy = static_cast<int>(48 * std::abs(n) + 24 * std::abs(c)) + 1;
      const int left = static_cast<int>(cx) - hx, top = static_cast<int>(cy) - hy;
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, left, top, 0, 0, left, top, 2 * hx,
                               2 * hy);
    }
    benchmark::DoNotOptimize(target.data());
    ZeDod::PresentScreen();
  }
  pixman_image_unref(source);
  pixman_image_unref(destination);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainTurnedCopies(benchmark::State& state) {
  BenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  std::vector<std::uint32_t> sprite(64 * 32, 0xFF3060A0), target(640 * 480, 0);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // Screen to image: turned back by the angle and shrunk by the zoom about the centre.
      const double angle = AngleOf(i) * 3.14159265358979 / 1800, c = std::cos(angle), n = std::sin(angle);
      const double cx = XOf(i) + 48, cy = YOf(i) + 24;
      const double a = c / 1.5, b = n / 1.5, d = -n / 1.5, e = c / 1.5;
      const int hx = static_cast<int>(48 * std::abs(c) + 24 * std::abs(n)) + 1;
      const int hy = static_cast<int>(48 * std::abs(n) + 24 * std::abs(c)) + 1;
      const int left = std::max(static_cast<int>(cx) - hx, 0), right = std::min(static_cast<int>(cx) + hx, 640);
      const int top = std::max(static_cast<int>(cy) - hy, 0), bottom = std::min(static_cast<int>(cy) + hy, 480);
      const std::int32_t du = static_cast<std::int32_t>(a * 65536), dv = static_cast<std::int32_t>(d * 65536);
      for (int y = top; y < bottom; ++y) {
        const double rx = left + 0.5 - cx, ry = y + 0.5 - cy;
        std::int32_t u = static_cast<std::int32_t>((32 + a * rx + b * ry) * 65536);
        std::int32_t v = static_cast<std::int32_t>((16 + d * rx + e * ry) * 65536);
        std::uint32_t* out = target.data() + y * 640;
        for (int x = left; x < right; ++x, u += du, v += dv) {
          if (static_cast<std::uint32_t>(u) < (64u << 16) && static_cast<std::uint32_t>(v) < (32u << 16)) {
            out[x] = sprite[static_cast<std::size_t>(v >> 16) * 64 + static_cast<std::size_t>(u >> 16)];
          }
        }
      }
    }
    benchmark::DoNotOptimize(target.data());
    ZeDod::PresentScreen();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_PictureBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTurnedCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRotatedLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRotatedLoop)->Unit(benchmark::kMillisecond);

}  // namespace
