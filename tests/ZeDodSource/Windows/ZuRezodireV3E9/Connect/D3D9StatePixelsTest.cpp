// The Direct3D 9 state cache on the real device in a 320 x 240 window: a viewport clear and two
// flat-shaded quads set up through the cache show exactly what the Direct3D 11 back end's and
// the software path's box fills show, each path presenting through its own present; and the
// first frame after the device defaults shows the clear colour at the origin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "platform/gpu/Gpu.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PollUntil.h"

namespace {

using namespace ZeDod;

enum class StatePath { Direct3D9, Direct3D11, Software };

const char* StateName(StatePath path) {
  return path == StatePath::Direct3D9    ? "d3d9"
         : path == StatePath::Direct3D11 ? "d3d11"
                                         : "software";
}

constexpr std::uint32_t kStateBackground = 0x4080C0u;

int StartStateLibrary(StatePath path) {
  zd_test::JoinLibraryWindowed(
      std::string("/tmp/zd-d3d9-state-") + StateName(path) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
  // 32 bits on every path, so that the software screen holds the colours exactly.
  SetScreenSizeAndDepth(320, 240, 32, 0);
  SetScreenClearColour(64, 128, 192, 255);
  if (path == StatePath::Direct3D9) SelectDirect3D9NoEx();
  if (path == StatePath::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
  }
  return LibraryStartUp();
}

void EndStateLibrary() {
  LibraryShutDown();
  ResetLibraryParts();
  // The next start takes the default screen again.
  SetScreenSizeAndDepth(640, 480, 16, 0);
  SetScreenSizeValues(0, 0);
}

// Polls the window until the point shows the colour (a loaded machine may be slow to deliver
// the last present); the last reading either way.
zd_test::WindowPixels ShownWhenAt(int x, int y, std::uint32_t rgb) {
  zd_test::WindowPixels shown;
  zd_test::PollUntil([&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    return shown.width > 0 && shown.At(x, y) == rgb;
  });
  return shown;
}

struct BoxVertex {
  float x, y, z, rhw;
  DWORD diffuse;
};

// Two triangles of a box, clockwise on the screen; the colour rides in the first vertex of each
// (flat shading).
void AddBox(std::vector<BoxVertex>& out, float x1, float y1, float x2, float y2, DWORD colour) {
  const BoxVertex a{x1, y1, 0, 1, colour}, b{x2, y1, 0, 1, colour}, c{x1, y2, 0, 1, colour},
      d{x2, y2, 0, 1, colour};
  out.insert(out.end(), {a, b, c, b, d, c});
}

// The three rectangles on the path, then its own present.
void DrawScene(StatePath path) {
  if (path == StatePath::Direct3D9) {
    const D3DVIEWPORT9 small{10, 10, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewport(small), 0);
    ASSERT_EQ(D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f), S_OK);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 320, 240), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetCullMode(0), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetZEnable(0), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetShadeMode(1), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(1), 0);
    ASSERT_EQ(D3D9DeviceState.FVF, 0x044);
    std::vector<BoxVertex> vertices;
    AddBox(vertices, 40, 40, 80, 60, 0xFF00FF00);
    AddBox(vertices, 60, 50, 100, 90, 0xFF0000FF);
    ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, vertices.data(), sizeof(BoxVertex)),
              S_OK);
    ASSERT_EQ(D3D9ApiState.Device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  } else if (path == StatePath::Direct3D11) {
    ASSERT_EQ(Graphics_D3D11_FillBox(10, 10, 30, 30, MakeScreenColor(255, 0, 0)), 0);
    ASSERT_EQ(Graphics_D3D11_FillBox(40, 40, 80, 60, MakeScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(Graphics_D3D11_FillBox(60, 50, 100, 90, MakeScreenColor(0, 0, 255)), 0);
    ASSERT_EQ(PresentScreen(), 0);
  } else {
    SoftFillBox(10, 10, 30, 30, static_cast<int>(MakeScreenColor(255, 0, 0)));
    SoftFillBox(40, 40, 80, 60, static_cast<int>(MakeScreenColor(0, 255, 0)));
    SoftFillBox(60, 50, 100, 90, static_cast<int>(MakeScreenColor(0, 0, 255)));
    ASSERT_EQ(PresentScreen(), 0);
  }
}

class D3D9StatePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(D3D9StatePixels, ViewportClearAndFlatQuadsThroughTheCacheMatchTheOtherPaths) {
  std::vector<zd_test::WindowPixels> shown;
  for (StatePath path : {StatePath::Direct3D9, StatePath::Direct3D11, StatePath::Software}) {
    SCOPED_TRACE(StateName(path));
    ASSERT_EQ(StartStateLibrary(path), 0);
    ASSERT_EQ(GetGraphicsApi(), path == StatePath::Direct3D9    ? 1
                                : path == StatePath::Direct3D11 ? 2
                                                                : 0);
    if (path == StatePath::Direct3D9) {
      // The first frame after the defaults: nothing drawn at the origin.
      ASSERT_EQ(D3D9ApiState.Device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
      const zd_test::WindowPixels first = ShownWhenAt(0, 0, kStateBackground);
      ASSERT_GT(first.width, 0);
      EXPECT_EQ(first.At(0, 0), kStateBackground);
      // The defaults end with a draw preparation, which sets every sampler's filter from the
      // front end's filter mode.
      EXPECT_EQ(D3D9DeviceState.FilterModeAll, GetDrawSettings().SamplingMode);
      EXPECT_EQ(D3D9DeviceState.Viewport.Width, 320u);
    }
    DrawScene(path);
    shown.push_back(ShownWhenAt(99, 89, 0x0000FFu));
    EndStateLibrary();
  }
  const zd_test::WindowPixels& d3d9 = shown[0];
  ASSERT_EQ(d3d9.width, 320);
  ASSERT_EQ(d3d9.height, 240);
  // The top-left rule: the green box covers columns 40..79 and rows 40..59.
  EXPECT_EQ(d3d9.At(10, 10), 0xFF0000u);
  EXPECT_EQ(d3d9.At(29, 29), 0xFF0000u);
  EXPECT_EQ(d3d9.At(30, 30), kStateBackground);
  EXPECT_EQ(d3d9.At(9, 9), kStateBackground);
  EXPECT_EQ(d3d9.At(40, 40), 0x00FF00u);
  EXPECT_EQ(d3d9.At(79, 49), 0x00FF00u);
  EXPECT_EQ(d3d9.At(80, 45), kStateBackground);
  EXPECT_EQ(d3d9.At(45, 60), kStateBackground);
  EXPECT_EQ(d3d9.At(79, 59), 0x0000FFu) << "blue is drawn over green";
  EXPECT_EQ(d3d9.At(99, 89), 0x0000FFu);
  EXPECT_EQ(d3d9.At(100, 90), kStateBackground);
  zd_test::SaveShownPng(d3d9);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].pixels.size(), d3d9.pixels.size()) << StateName(StatePath(i));
    std::size_t differing = 0, first = 0;
    for (std::size_t p = 0; p < d3d9.pixels.size(); ++p) {
      if (shown[i].pixels[p] == d3d9.pixels[p]) continue;
      if (differing++ == 0) first = p;
    }
    EXPECT_EQ(differing, 0u) << StateName(StatePath(i)) << ": first at (" << first % 320 << ", "
                             << first / 320 << ") " << std::hex << shown[i].pixels[first]
                             << " against " << d3d9.pixels[first];
  }
}

}  // namespace
