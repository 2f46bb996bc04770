// The Direct3D 9 back end as the player starts it: the whole library in a real window, on
// Direct3D 9 with a plain object, shows its start in the background colour exactly as the
// Direct3D 11 and software starts do, before and after a re-creation of the device; and the
// device's maximum-brightness volume texture on the OpenGL core holds the Direct3D 11 texture's
// bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PollUntil.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"

namespace {

using namespace ZeDod;

enum class Path { Direct3D9, Direct3D11, Software, Direct3D9Failing };

const char* Name(Path path) {
  return path == Path::Direct3D9 ? "d3d9" : path == Path::Direct3D11 ? "d3d11" : path == Path::Software ? "software" : "failing";
}

// The whole library started as the player starts it, in a 640 x 480 window with the background
// colour (66, 130, 198), on the path asked for. 0 on success. The colour is one a 16-bit screen
// keeps whole: 5:6:5 fields 8, 32, 24 widen back to it by repeating their high bits.
int StartLibraryInWindow(Path path) {
  zd_test::JoinLibraryWindowed(
      std::string("/tmp/zd-d3d9-connect-") + Name(path) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
  SetScreenClearColour(66, 130, 198, 255);
  if (path == Path::Direct3D9 || path == Path::Direct3D9Failing) SelectDirect3D9NoEx();
  if (path == Path::Direct3D9Failing) {
    // The device is made on the window, then the chain fails late (a Z buffer larger than any
    // texture) and gives everything back.
    D3D9Device.ZBufferSizeSet = 1;
    D3D9Device.ZBufferWidth = D3D9Device.ZBufferHeight = 1 << 16;
  }
  if (path == Path::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
  }
  return LibraryStartUp();
}

void EndLibrary() {
  LibraryShutDown();
  ResetLibraryParts();
  D3D9Device.ZBufferSizeSet = 0;
}

class D3D9ConnectWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override { ZdSetDebugOutputCapture({}); }
  std::string log_;
  // Polls the window until the two points show their colours (a loaded machine may be slow to
  // deliver the last present); the last reading either way.
  static zd_test::WindowPixels ShownWhen(int x1, int y1, std::uint32_t rgb1, int x2, int y2, std::uint32_t rgb2,
                                         bool same) {
    zd_test::WindowPixels shown;
    zd_test::PollUntil([&] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
      return shown.width > 0 && shown.At(x1, y1) == rgb1 && (shown.At(x2, y2) == rgb2) == same;
    });
    return shown;
  }
  static zd_test::WindowPixels ShownWhenFilled(std::uint32_t rgb) { return ShownWhen(0, 0, rgb, 639, 479, rgb, true); }
};

TEST_F(D3D9ConnectWindow, StartOnDirect3D9ShowsWhatDirect3D11AndSoftwareShowAlsoAfterARecreation) {
  constexpr std::uint32_t kBackground = 0x4282C6u;
  std::vector<zd_test::WindowPixels> started, recreated;
  for (Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    ASSERT_EQ(StartLibraryInWindow(path), 0) << Name(path);
    const int api = path == Path::Direct3D9 ? 1 : path == Path::Direct3D11 ? 2 : 0;
    EXPECT_EQ(GetGraphicsApi(), api) << Name(path);
    if (path == Path::Direct3D9) {
      EXPECT_EQ(D3D9_IsEx(), 0);
      EXPECT_EQ(D3D9_DeviceExists(), 1);
      EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 1);
      EXPECT_EQ(IsSoftwareRendering(), 0);
    }
    started.push_back(ShownWhenFilled(kBackground));
    EXPECT_EQ(RecreateGraphicsDevice(), 0) << Name(path);
    EXPECT_EQ(GetGraphicsApi(), api) << Name(path);
    recreated.push_back(ShownWhenFilled(kBackground));
    if (path == Path::Direct3D9) {
      EXPECT_EQ(D3D9_DeviceExists(), 1);
      zd_test::SaveShownPng(recreated.back());
    }
    EndLibrary();
  }
  ASSERT_EQ(started[0].width, 640);
  ASSERT_EQ(started[0].height, 480);
  EXPECT_EQ(started[0].At(320, 240), kBackground);
  for (std::size_t i = 1; i < started.size(); ++i) {
    EXPECT_EQ(started[i].pixels, started[0].pixels) << i;
    EXPECT_EQ(recreated[i].pixels, started[0].pixels) << i;
  }
  EXPECT_EQ(recreated[0].pixels, started[0].pixels);
  EXPECT_EQ(GetGraphicsBackendState().HardwareRenderingFlag, 0);
}

// A device made on the window and given back again (a chain that fails late) leaves the
// window to the software path, which then paints its 16-bit screen as a software start does.
TEST_F(D3D9ConnectWindow, SoftwarePathAfterAFailedDirect3D9StartPaintsAsASoftwareStart) {
  std::vector<zd_test::WindowPixels> shown;
  for (Path path : {Path::Software, Path::Direct3D9Failing}) {
    log_.clear();
    ASSERT_EQ(StartLibraryInWindow(path), 0) << Name(path);
    EXPECT_EQ(GetGraphicsApi(), 0) << Name(path);
    EXPECT_EQ(IsSoftwareRendering(), 1) << Name(path);
    if (path == Path::Direct3D9Failing) {
      EXPECT_NE(log_.find("Ｚバッファの作成に失敗しました"), std::string::npos);
      EXPECT_NE(log_.find("IDirect3DDevice9 オブジェクトを取得します"), std::string::npos);
    }
    EXPECT_EQ(GetGraphicsBackendState().ScreenColourBits, 16) << Name(path);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(66, 130, 198), 1);
    DrawBoxShape(100, 60, 300, 200, MakeScreenColor(250, 30, 7), 1);
    PresentScreen();
    shown.push_back(ShownWhen(20, 20, 0x4282C6u, 150, 100, 0x4282C6u, false));
    EndLibrary();
  }
  ASSERT_EQ(shown[0].width, 640);
  EXPECT_NE(shown[0].At(150, 100), 0x4282C6u);
  EXPECT_EQ(shown[0].At(20, 20), 0x4282C6u);
  EXPECT_EQ(shown[1].pixels, shown[0].pixels);
  zd_test::SaveShownPng(shown[1]);
}

// Read back from the device's own texture: its 8 MB are the Direct3D 11 back end's texture's.
TEST_F(D3D9ConnectWindow, VolumeTextureOnTheOpenGlCoreHoldsTheDirect3D11TexturesBytes) {
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  // The volume comes with the programmable shaders, made at its first read; make it here
  // whatever the chain wanted.
  ASSERT_EQ(Graphics_D3D9_MaxBrightnessTexture_Create(), 0);
  IDirect3DVolumeTexture9* volume = D3D9MaxBrightnessVolume();
  ASSERT_NE(volume, nullptr);
  D3DLOCKED_BOX locked{};
  ASSERT_EQ(volume->LockBox(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  ASSERT_EQ(locked.RowPitch, 128 * 4);
  ASSERT_EQ(locked.SlicePitch, 128 * 128 * 4);
  std::vector<unsigned char> d3d9(static_cast<const unsigned char*>(locked.pBits),
                                  static_cast<const unsigned char*>(locked.pBits) + 128 * 128 * 128 * 4);
  volume->UnlockBox(0);
  EndLibrary();
  // The Direct3D 11 texture as that back end fills it: texel (x, y, z) from the colour
  // (2z, 2y, 2x), stored red, green, blue, alpha.
  std::vector<unsigned char> d3d11(d3d9.size());
  unsigned char* at = d3d11.data();
  for (int z = 0; z < 128; ++z)
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x, at += 4) D3D11MaxBrightnessTexel(2 * z, 2 * y, 2 * x, at);
  EXPECT_TRUE(d3d9 == d3d11);
  const auto texel = [&](int x, int y, int z) {
    const unsigned char* t = d3d9.data() + ((static_cast<std::size_t>(z) * 128 + y) * 128 + x) * 4;
    return std::vector<int>{t[2], t[1], t[0]};
  };
  EXPECT_EQ(texel(127, 63, 0), (std::vector<int>{255, 126, 0}));
  EXPECT_EQ(texel(127, 0, 0), (std::vector<int>{255, 0, 0}));
}

}  // namespace
