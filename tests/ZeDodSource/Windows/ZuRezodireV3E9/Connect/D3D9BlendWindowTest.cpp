// A translucent and an opaque graph drawn by the front end's BlitGraph in every blend mode the
// device back ends share, on a Direct3D 9 start, a Direct3D 11 start and the software path, read
// back from the real window: Direct3D 9 shows what Direct3D 11 shows within 1, and the blend
// modes the software blitter has (0-4, 10, 11) within 2 of it (more for the subtracting mode).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace d3d9_blend_window {

using namespace ZeDod;

enum class Path { Direct3D9, Direct3D11, Software };
const char* Name(Path p) { return p == Path::Direct3D9 ? "d3d9" : p == Path::Direct3D11 ? "d3d11" : "software"; }

constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11, 12, 17, 20, 21};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];
constexpr int kParam = 192;
constexpr std::uint32_t kClear = 0x4080C0;

// Where mode number i of graph g (0 translucent, 1 opaque) is drawn: eight to a row, 40 pixels
// apart, the opaque graph's rows below the translucent one's.
int ModeX(int i) { return 10 + 40 * (i % 8); }
int ModeY(int i, int g = 0) { return 10 + 40 * (i / 8) + 100 * g; }

// A 32 x 32 RGBA PNG whose every channel varies: alpha from 3 to 251, or 255 throughout.
std::vector<std::uint8_t> GraphPng(bool opaque) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t(200 - x * 4),
                               std::uint8_t(opaque ? 255 : (x + y) * 4 + 3)});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 32;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 32 * 4, nullptr);
  std::vector<std::uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 32 * 4, nullptr);
  png.resize(size);
  return png;
}

int StartLibraryInWindow(Path path) {
  ZdSetModuleFolder(std::string("/tmp/zd-d3d9-blend-") + Name(path) + "-" + std::to_string(::getpid()));
  ZdIgnoreDisplayFocus(true);
  ResetLibraryParts();
  ConnectLibraryParts();
  ConnectDirect3D11Backend();
  ConnectDirect3D9Backend();
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  SetScreenClearColour(64, 128, 192, 255);
  if (path == Path::Direct3D9) SelectDirect3D9NoEx();
  if (path == Path::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
    SetScreenSizeAndDepth(640, 480, 32, 0);
  }
  return LibraryStartUp();
}

// Direct3D 9's present is not joined yet: its sub back buffer goes to the window through the
// transfer; the others present as the player does.
void ShowFrame(Path path) {
  if (path == Path::Direct3D9)
    Graphics_D3D9_SubBackBuffer_Transfer();
  else
    PresentScreen();
}

// Polls the window until the first mode's square has left the clear colour and a corner shows it.
zd_test::WindowPixels Shown() {
  zd_test::WindowPixels shown;
  for (int attempt = 0; attempt < 200; ++attempt) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    if (shown.width > 0 && shown.At(630, 470) == kClear && shown.At(ModeX(0) + 30, ModeY(0) + 30) != kClear) break;
    usleep(20000);
  }
  return shown;
}

struct StartedLibrary {
  ~StartedLibrary() {
    LibraryShutDown();
    ResetLibraryParts();
    SetScreenSizeAndDepth(640, 480, 16, 0);
  }
};

int Channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The largest channel difference of two windows inside the square of mode i and graph g.
int LargestDifference(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, int i, int g,
                      std::string* where) {
  int largest = 0;
  for (int y = ModeY(i, g); y < ModeY(i, g) + 32; ++y)
    for (int x = ModeX(i); x < ModeX(i) + 32; ++x)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(Channel(a.At(x, y), shift) - Channel(b.At(x, y), shift));
        if (d > largest) {
          largest = d;
          *where = std::to_string(x) + "," + std::to_string(y) + " shift " + std::to_string(shift);
        }
      }
  return largest;
}

class D3D9BlendWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(D3D9BlendWindow, BlendModesShowAsOnDirect3D11AndNearlyAsOnTheSoftwarePath) {
  const std::vector<std::uint8_t> png[2] = {GraphPng(false), GraphPng(true)};
  std::vector<zd_test::WindowPixels> shown;
  for (Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path), 0) << Name(path);
    ASSERT_EQ(GetGraphicsApi(), path == Path::Direct3D9 ? 1 : path == Path::Direct3D11 ? 2 : 0);
    for (int g = 0; g < 2; ++g) {
      const HandleValue graph = LoadGraphFromMemoryImage(png[g].data(), static_cast<int>(png[g].size()));
      ASSERT_GT(graph, 0) << Name(path);
      for (int i = 0; i < kModeCount; ++i) {
        // The software blitter has no premultiplied or x4 modes: it is compared on the others only.
        if (path == Path::Software && kModes[i] > 11) continue;
        SetBlendModeState(kModes[i], kParam);
        EXPECT_EQ(BlitGraph(ModeX(i), ModeY(i, g), graph, 1), 0) << Name(path) << " mode " << kModes[i];
      }
      SetBlendModeState(0, 255);
    }
    ShowFrame(path);
    shown.push_back(Shown());
    ASSERT_EQ(shown.back().width, 640) << Name(path);
    if (path == Path::Direct3D9) zd_test::SaveShownPng(shown.back());
  }
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < kModeCount; ++i) {
      SCOPED_TRACE(std::string(g == 0 ? "translucent" : "opaque") + " graph, mode " + std::to_string(kModes[i]));
      std::string where;
      EXPECT_LE(LargestDifference(shown[0], shown[1], i, g, &where), 1) << "against Direct3D 11 at " << where;
      // The draw changed the square: the mode really reached the device.
      EXPECT_NE(shown[0].At(ModeX(i) + 28, ModeY(i, g) + 28), kClear);
      if (kModes[i] > 11) continue;
      // The software multiply darkens a translucent texel by its alpha where the devices' (zero,
      // source colour) blend ignores it: the multiply is compared on the opaque graph.
      if (kModes[i] == 4 && g == 0) continue;
      // The subtracting mode: the software path's integer steps land up to 4 from the exact
      // value (a texel of alpha 103 at parameter 192 over red 64 takes away 58.4 of red: the
      // devices show 5, the software path 9), so 4 there.
      const int tolerance = kModes[i] == 3 ? (g == 0 ? 4 : 3) : 2;
      EXPECT_LE(LargestDifference(shown[0], shown[2], i, g, &where), tolerance) << "against the software path at " << where;
    }
}

}  // namespace d3d9_blend_window
