// A Direct3D 9 device of the back end made on the recording fake, with the library log
// captured: the pools', batch's and preparation's tests draw on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/d3d9/fake/FakeD3D9.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace zd_test {

// The front end's draw settings as a started library holds them before a program changes any:
// white brightness, no alpha test, solid fill, no culling, clamped samplers, depth off.
inline void UseStartingDrawSettings() {
  ZeDod::DrawSettings& d = ZeDod::GetDrawSettings();
  d = ZeDod::DrawSettings{};
  d.Brightness = 0xFFFFFF;
  d.MaxAnisotropy = 1;
  d.AlphaTestMode = -1;
  d.FillMode = 3;
  d.Depth2D[2] = d.Depth3D[2] = 4;
  d.BlendGraph = -1;
  for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = d.AddressW[i] = 3;
}

class D3D9FakeDevice : public ::testing::Test {
 protected:
  // Makes the device on the fake with this setup; false when the set-up fails.
  bool StartDevice(const FakeD3D9Setup& setup = {}) {
    ZeDod::UseUtf8CharCode();
    ZeDod::EnsureWinApiTable();
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetD3D9DeviceForTest();
    ZeDod::ResetD3D9SysMemPoolsForTest();
    keptSettings_ = ZeDod::GetDrawSettings();
    UseStartingDrawSettings();
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    ZeDod::GraphicsBackendHost& host = ZeDod::GetGraphicsBackendHost();
    host.GetOutputWindowHandle = Window;
    host.GetLibraryWindowHandle = Window;
    ZeDod::GetGraphicsPlatformSettings().Direct3D11OffFlag = 1;
    FakeD3D9Install(setup);
    started_ = true;
    return ZeDod::Graphics_D3D9_Device_Setup() == 0;
  }
  void TearDown() override {
    if (!started_) return;
    ZeDod::Graphics_D3D9_SysMemTexturePool_ReleaseAll();
    ZeDod::Graphics_D3D9_Terminate();
    ZeDod::ResetD3D9DeviceForTest();
    ZeDod::ResetD3D9SysMemPoolsForTest();
    ZeDod::ResetD3D9ApiHooks();
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::GetDrawSettings() = keptSettings_;
    ZdSetDebugOutputCapture({});
    EXPECT_EQ(FakeD3D9LiveObjects(), 0) << "an interface pointer was not released";
  }
  // Whether the log holds the line (the log ends its lines with CR LF).
  bool Logged(std::string text) const {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return log_.find(text) != std::string::npos;
  }
  static HWND Window() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }
  std::string log_;

 private:
  bool started_ = false;
  ZeDod::DrawSettings keptSettings_{};
};

}  // namespace zd_test
