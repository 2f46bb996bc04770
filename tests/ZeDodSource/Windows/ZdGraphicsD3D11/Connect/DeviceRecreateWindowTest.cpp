// The device made again under the whole library: a font handle and the default font draw the
// same glyphs after Direct3D 11's re-creation and after Direct3D 9's lost device as before
// (their glyph caches lived in textures the device took with it); a re-creation while the
// window system ends leaves the device alone, and one inside a switch between window and full
// screen is seen as such.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"

namespace {

using namespace ZeDod;

enum class Remade { Direct3D11, Direct3D9Lost };
const char* RemadeName(Remade r) { return r == Remade::Direct3D11 ? "d3d11" : "d3d9"; }

int StartOnDevice(Remade r) {
  zd_test::JoinLibraryWindowed(std::string("/tmp/zd-device-recreate-") + RemadeName(r) + "-" + std::to_string(::getpid()),
                               {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
  if (r == Remade::Direct3D9Lost) SelectDirect3D9NoEx();
  return LibraryStartUp();
}

void EndOnDevice() {
  LibraryShutDown();
  ResetLibraryParts();
}

// The text in the font handle and in the default font on the cleared back screen, shown.
zd_test::WindowPixels DrawTextAndRead(int font) {
  SetDrawTarget(BackScreenHandle);
  ClearDrawTarget();
  DrawStringWithFont(20, 30, "Mg WWW 123", 0xFFFFFF, font, 0);
  DrawStringDefaultFont(20, 100, "Mg WWW 123", 0xFFFFFF, 0);
  PresentScreen();
  return zd_test::ReadWindowPixels(GetLibraryWindowHandle());
}

int InkBetween(const zd_test::WindowPixels& shown, int top, int bottom) {
  int ink = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < shown.width; ++x) ink += (shown.At(x, y) & 0xFFFFFF) != 0;
  return ink;
}

class DeviceRecreateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(DeviceRecreateWindow, FontsDrawTheSameGlyphsAfterTheDeviceIsMadeAgain) {
  for (Remade r : {Remade::Direct3D11, Remade::Direct3D9Lost}) {
    SCOPED_TRACE(RemadeName(r));
    ASSERT_EQ(StartOnDevice(r), 0);
    ASSERT_EQ(GetGraphicsApi(), r == Remade::Direct3D11 ? 2 : 1);
    const int font = CreateFontByName("", 20, -1, 0, -1, -1);
    ASSERT_GE(font, 0);
    const zd_test::WindowPixels before = DrawTextAndRead(font);
    ASSERT_EQ(before.width, 640);
    EXPECT_GT(InkBetween(before, 30, 60), 100);
    EXPECT_GT(InkBetween(before, 100, 130), 100);
    if (r == Remade::Direct3D11) {
      EXPECT_EQ(RecreateGraphicsDevice(), 0);
    } else {
      // Found lost where the window's activation checks the device.
      ZdGpuD3D9SetDeviceLostForTest(true);
      Graphics_Backend_Device_CheckLost();
      ZdGpuD3D9SetDeviceLostForTest(false);
    }
    EXPECT_EQ(IsFontHandleValid(font), 1);
    const zd_test::WindowPixels after = DrawTextAndRead(font);
    ASSERT_EQ(after.width, 640);
    int changed = 0;
    for (std::size_t i = 0; i < after.pixels.size() && i < before.pixels.size(); ++i)
      changed += after.pixels[i] != before.pixels[i];
    EXPECT_EQ(changed, 0) << "pixels that differ from the text drawn before";
    EndOnDevice();
  }
}

TEST_F(DeviceRecreateWindow, Direct3D11ReadsTheWindowSystemsEndingAndItsModeSwitch) {
  ASSERT_EQ(StartOnDevice(Remade::Direct3D11), 0);
  D3D11SetupParts& parts = GetD3D11SetupParts();
  ASSERT_NE(parts.IsWindowSystemEnding, D3D11SetupParts{}.IsWindowSystemEnding);
  ASSERT_NE(parts.IsWindowModeChanging, D3D11SetupParts{}.IsWindowModeChanging);
  EXPECT_EQ(parts.IsWindowSystemEnding(), 0);
  EXPECT_EQ(parts.IsWindowModeChanging(), 0);
  // While the library ends the device is left to the end: not released, not made again.
  ID3D11Device* device = D3D11ApiState.Device;
  ASSERT_NE(device, nullptr);
  GetWindowPumpState().EndingFlag = 1;
  EXPECT_EQ(parts.IsWindowSystemEnding(), 1);
  EXPECT_EQ(RecreateGraphicsDevice(), 0);
  GetWindowPumpState().EndingFlag = 0;
  EXPECT_EQ(D3D11ApiState.Device, device);
  // The switch to full screen and back runs the screen-mode change inside it.
  static int seenInside = -1;
  static int (*change)(int, int, int, int) = nullptr;
  change = GetLibraryParts().Graphics.ChangeScreenMode;
  GetLibraryParts().Graphics.ChangeScreenMode = [](int w, int h, int bits, int rate) {
    seenInside = GetD3D11SetupParts().IsWindowModeChanging();
    return change(w, h, bits, rate);
  };
  for (int windowed : {0, 1}) {
    seenInside = -1;
    EXPECT_EQ(ChangeWindowMode(windowed), 0);
    EXPECT_EQ(seenInside, 1) << windowed;
    EXPECT_EQ(parts.IsWindowModeChanging(), 0) << windowed;
  }
  GetLibraryParts().Graphics.ChangeScreenMode = change;
  EndOnDevice();
}

}  // namespace
