// The Direct3D 9 present on the OpenGL core, read back from the window under Xvfb: the four
// quadrants of a 640 x 480 sub back buffer shown by the transfer must be, pixel for pixel, what
// the software present shows of the same screen (and the pattern itself).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

using namespace ZeDod;

struct Quadrant {
  int r, g, b;
};
constexpr Quadrant kPattern[4] = {{0xFF, 0x80, 0x40}, {0x12, 0xE7, 0x3C}, {0x81, 0x42, 0xFF}, {0xFF, 0xFF, 0xFF}};
constexpr int kWidth = 640, kHeight = 480;

HWND gShown = nullptr;

RECT QuadrantRect(int q) {
  return {(q % 2) * kWidth / 2, (q / 2) * kHeight / 2, (q % 2 + 1) * kWidth / 2, (q / 2 + 1) * kHeight / 2};
}
std::uint32_t QuadrantRgb(const Quadrant& c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); }

struct PresentCase {
  const char* name;
  int windowWidth, windowHeight;
  double scale;
  bool fullScreen;
  bool textureSubBackBuffer;
  RECT picture;  // where the 640 x 480 picture lands; black around it
};

class D3D9PresentWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZdIgnoreDisplayFocus(true);
    EnsureWinApiTable();
    ZdGpuRegisterD3D9Module();
    ResetGraphicsBackendForTest();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"D3D9PresentWindowTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    CloseShown();
    UnregisterClassW(u"D3D9PresentWindowTest", nullptr);
    ResetGraphicsBackendForTest();
    ZdGpuRegisterD3D9Module();
  }
  void OpenShown(int width, int height) {
    gShown = CreateWindowExW(0, u"D3D9PresentWindowTest", u"present", WS_POPUP, 0, 0, width, height, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(gShown, nullptr);
    ShowWindow(gShown, SW_SHOW);
    Drain();
  }
  void CloseShown() {
    if (gShown != nullptr) DestroyWindow(gShown);
    gShown = nullptr;
    Drain();
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // The case's screen mode as the host and state tell it.
  static void Arrange(const PresentCase& c) {
    static PresentCase current;
    current = c;
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    host.GetOutputWindowHandle = [] { return gShown; };
    host.GetLibraryWindowHandle = [] { return gShown; };
    host.IsWindowedMode = [] { return current.fullScreen ? 0 : 1; };
    host.GetWindowScaleFactors = [](double* x, double* y) {
      *x = *y = current.fullScreen ? 1.0 : current.scale;
      return 0;
    };
    host.ChooseFullScreenDisplayMode = [](int* w, int* h) {
      *w = current.windowWidth;
      *h = current.windowHeight;
      return 0;
    };
    host.ComputeFullScreenScaling = [](RECT* r) {
      *r = current.picture;
      return 0;
    };
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ScreenWidth = kWidth;
    s.ScreenHeight = kHeight;
    s.ScreenColourBits = 32;
    s.ActiveResolutionKind = 0;
    GetD3D9ApiHooks().ScreenScalingIsNearest = [] { return 1; };
    s.ScreenScalingNearest = 1;  // the software present scales by the nearest point too
  }

  // The pattern through the Direct3D 9 layer: device, sub back buffer filled by quadrants, transfer.
  zd_test::WindowPixels PresentThroughDirect3D9(const PresentCase& c, RECT* offScreen = nullptr) {
    OpenShown(c.windowWidth, c.windowHeight);
    Arrange(c);
    EXPECT_EQ(LoadD3D9Dll(), 0);
    EXPECT_EQ(D3D9_CreateObject(), 0);
    EXPECT_EQ(D3D9_IsEx(), 1);
    EXPECT_EQ(D3D9_CreateDeviceObject(), 0);
    IDirect3DSurface9* sub = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* back = nullptr;
    if (c.textureSubBackBuffer) {
      EXPECT_EQ(D3D9Dev_CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                      &texture, nullptr),
                S_OK);
      EXPECT_EQ(D3D9Tex_GetSurfaceLevel(texture, 0, &sub), S_OK);
    } else {
      EXPECT_EQ(D3D9Dev_CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &sub,
                                           nullptr),
                S_OK);
    }
    EXPECT_EQ(D3D9Dev_GetBackBuffer(&back), S_OK);
    D3DSURFACE_DESC backDesc{};
    back->GetDesc(&backDesc);
    D3DCAPS9 caps{};
    D3D9Dev_GetDeviceCaps(&caps);
    D3D9SubBackBuffer = {sub,  texture, kWidth, kHeight, D3DFMT_X8R8G8B8, back, static_cast<int>(backDesc.Width),
                         static_cast<int>(backDesc.Height), caps.StretchRectFilterCaps};
    for (int q = 0; q < 4; ++q) {
      const RECT r = QuadrantRect(q);
      EXPECT_EQ(D3D9Dev_ColorFill(sub, &r, 0xFF000000u | QuadrantRgb(kPattern[q])), S_OK);
    }
    EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gShown);
    if (offScreen != nullptr) {
      GraphicsBackendState& s = GetGraphicsBackendState();
      s.PresentRectFlag = 1;
      s.PresentRect = *offScreen;
      EXPECT_EQ(D3D9Dev_ColorFill(sub, nullptr, 0xFF000000u), S_OK);
      EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), -1);
      EXPECT_EQ(zd_test::ReadWindowPixels(gShown).pixels, shown.pixels) << "the window keeps its picture";
      s.PresentRectFlag = 0;
    }
    D3D9SubBackBuffer = {};
    back->Release();
    sub->Release();
    if (texture != nullptr) texture->Release();
    D3D9_ReleaseDeviceObject();
    D3D9_ReleaseObject();
    UnloadD3D9Dll();
    CloseShown();
    return shown;
  }

  // The same screen through the software present (the bars of a full screen painted black
  // first, as its repaint after a mode change does).
  zd_test::WindowPixels PresentThroughSoftware(const PresentCase& c) {
    OpenShown(c.windowWidth, c.windowHeight);
    Arrange(c);
    MEMIMG screen{}, aux{};
    EXPECT_EQ(SetupMemImg(&screen, kWidth, kHeight, 0, MemImgColorXrgb8, 0, 0), 0);
    EXPECT_EQ(SetupMemImg(&aux, kWidth, kHeight, 0, MemImgColorXrgb8, 0, 0), 0);
    for (int q = 0; q < 4; ++q) {
      const RECT r = QuadrantRect(q);
      FillMemImgRect(&screen, &r, PackPixelColor(screen.Base->Format, kPattern[q].r, kPattern[q].g, kPattern[q].b, 255));
    }
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ScreenImage = &screen;
    s.AuxImage = &aux;
    HDC dc = GetDC(gShown);
    const RECT all{0, 0, c.windowWidth, c.windowHeight};
    FillRect(dc, &all, GetStockBrush(BLACK_BRUSH));
    ReleaseDC(gShown, dc);
    EXPECT_EQ(PresentScreenToWindow(), 0);
    zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gShown);
    s.ScreenImage = s.AuxImage = nullptr;
    ReleaseMemImg(&screen);
    ReleaseMemImg(&aux);
    CloseShown();
    return shown;
  }

  static int PatternMismatches(const zd_test::WindowPixels& shown, const RECT& picture) {
    int wrong = 0;
    const int width = picture.right - picture.left, height = picture.bottom - picture.top;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        std::uint32_t expected = 0;
        if (x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom) {
          const int sx = (x - picture.left) * kWidth / width, sy = (y - picture.top) * kHeight / height;
          expected = QuadrantRgb(kPattern[(sx >= kWidth / 2 ? 1 : 0) + (sy >= kHeight / 2 ? 2 : 0)]);
        }
        wrong += shown.At(x, y) != expected ? 1 : 0;
      }
    return wrong;
  }
};

TEST_F(D3D9PresentWindow, TheTransferShowsWhatTheSoftwarePresentShows) {
  const PresentCase cases[] = {
      {"windowed at scale 1", 640, 480, 1.0, false, false, {0, 0, 640, 480}},
      {"windowed at scale 2", 1280, 960, 2.0, false, false, {0, 0, 1280, 960}},
      {"full screen of kind 0 on 1280 x 1024, a surface", 1280, 1024, 1.0, true, false, {0, 32, 1280, 992}},
      {"full screen of kind 0 on 1280 x 1024, a texture", 1280, 1024, 1.0, true, true, {0, 32, 1280, 992}},
  };
  for (const PresentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const zd_test::WindowPixels device = PresentThroughDirect3D9(c);
    ASSERT_EQ(device.width, c.windowWidth);
    ASSERT_EQ(device.height, c.windowHeight);
    EXPECT_EQ(PatternMismatches(device, c.picture), 0);
    const zd_test::WindowPixels software = PresentThroughSoftware(c);
    ASSERT_EQ(software.width, c.windowWidth);
    EXPECT_EQ(PatternMismatches(software, c.picture), 0);
    EXPECT_TRUE(device.pixels == software.pixels) << "tolerance 0";
    zd_test::SaveShownPng(device);
  }
}

TEST_F(D3D9PresentWindow, ASourceRectangleOffTheScreenFailsAndLeavesTheWindow) {
  const PresentCase c{"windowed", 640, 480, 1.0, false, false, {0, 0, 640, 480}};
  RECT offScreen{700, 500, 800, 600};
  const zd_test::WindowPixels shown = PresentThroughDirect3D9(c, &offScreen);
  EXPECT_EQ(PatternMismatches(shown, c.picture), 0);
}

}  // namespace
